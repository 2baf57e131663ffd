/*
 * Checks the table parser on a small sample, then the finished archive by running unzip on it. The
 * second test skips itself when the archive or unzip is absent.
 */
#include "device_scanner.h"
#include "pci_ids.h"
#include "qv_paths.h"
#include "test_files.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

TEST(ReportDll, TablesFromPciIds) {
    const char* ids = "# comment\n"
                      "8086  Intel Corporation\n"
                      "\t7190  440BX/ZX/DX - 82443BX/ZX/DX Host bridge\n"
                      "\t\t0e11 0500  Armada 1750 Laptop\n"
                      "1af4  Red Hat, Inc.\n"
                      "\t1041  Virtio 1.0 network device\n"
                      "C 06  Bridge\n"
                      "\t00  Host bridge\n"
                      "\t\t00  Normal decode\n";
    const auto t = reportdll::ParsePciIds(ids);
    EXPECT_EQ(t.vendors, "8086\tIntel Corporation\r\n1AF4\tRed Hat, Inc.\r\n");
    EXPECT_EQ(t.devices, "80867190\t440BX/ZX/DX - 82443BX/ZX/DX Host bridge\r\n"
                         "1AF41041\tVirtio 1.0 network device\r\n");
    // The first class line is 20 bytes long: 6 for the key, 1 for the tab, 11 for the name and 2
    // for CR LF.
    EXPECT_EQ(t.classes.substr(0, 20), "060000\tHost bridge\r\n");
    EXPECT_NE(t.classes.find("0600FF\tHost bridge\r\n"), std::string::npos);
    EXPECT_EQ(t.classes.find("Normal decode"), std::string::npos);
}

// The archive the build made from Debian's pci.ids opens with Info-ZIP's unzip under the password the
// library builds.
TEST(ReportDll, BuildsArchiveOpensWithUnzip) {
    const std::string archive = std::string(QV_BIN_DIR) + "/report.dll";
    if (!std::filesystem::exists(archive))
        GTEST_SKIP() << "no report.dll in the build (no /usr/share/misc/pci.ids: install hwdata)";
    const std::string out = platform_test::run_command("unzip -P " + sysinfo::ReportArchivePassword() +
                                                       " -t '" + archive + "' 2>&1");
    // The command joins standard error to its output, so a shell's "not found" shows up here; once
    // "testing" appears, unzip did run and the checks below apply.
    if (out.find("not found") != std::string::npos && out.find("testing") == std::string::npos)
        GTEST_SKIP() << "unzip is not installed";
    for (const char* member : {"testing: P.DLL", "testing: V.DLL", "testing: C.DLL", "No errors detected"})
        EXPECT_NE(out.find(member), std::string::npos) << member << "\n" << out;
}
