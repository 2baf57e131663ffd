#include "pci_ids.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(t.classes.substr(0, 20), "060000\tHost bridge\r\n");
    EXPECT_NE(t.classes.find("0600FF\tHost bridge\r\n"), std::string::npos);
    EXPECT_EQ(t.classes.find("Normal decode"), std::string::npos);
}
