// The library as its callers bind it: libkiven.so and its seven exports, nothing else.

#include "kiven/kiven.h"
#include "kiven_test_util.h"
#include "qv_paths.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace kiven_test;

TEST(Exports, OnlyTheSevenFunctionsAreVisible) {
    std::string listing = run("nm -D --defined-only " + std::string(QV_BIN_DIR) + "/libkiven.so");
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::string name = line.substr(line.rfind(' ') + 1);
        if (!name.empty() && name[0] != '_')
            names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"kiv_build", "kiv_load", "kiv_scanfile", "kiv_scanmd5",
                                            "kiv_scanopt", "kiv_settempdir", "kiv_unload"}));
}

TEST(Exports, ALoadBuildScanUnloadCycle) {
    CScratch scratch;
    fs::path infected = write_file(scratch / "eicar.com", eicar());
    fs::path clean = write_file(scratch / "clean.txt", noise(5000, 7));

    kiv_scan_result result;
    std::memset(&result, 0x5A, sizeof result);
    EXPECT_EQ(kiv_scanfile(infected.c_str(), &result), KIV_EMALFDB);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&result)[0], 0x5A);

    EXPECT_EQ(kiv_scanopt(0), 0u);
    fs::path database =
        write_file(scratch / "qvavusercdb.qvd", "Eicar-Test-Signature:0:*:" + hex(eicar()) + "\r\n");
    ASSERT_EQ(kiv_load(database.c_str(), KIV_MODE_PLAIN_NDB), KIV_OK);
    fs::path temp = scratch / "windows" / "temp";
    EXPECT_EQ(kiv_settempdir(temp.c_str()), static_cast<int>(temp.string().size()));
    ASSERT_EQ(kiv_build(), KIV_OK);

    // The real-time monitor's buffer: the name pointer and the 4 bytes the scan clears.
    struct {
        const char* name;
        char cleared[4];
    } small;
    std::memset(&small, 0x5A, sizeof small);
    ASSERT_EQ(kiv_scanfile(infected.c_str(), reinterpret_cast<kiv_scan_result*>(&small)), KIV_MATCH);
    EXPECT_STREQ(small.name, "Eicar-Test-Signature");
    EXPECT_EQ(std::string(small.cleared, 4), std::string(4, '\0'));
    EXPECT_EQ(kiv_scanfile(clean.c_str(), &result), KIV_OK);
    EXPECT_EQ(kiv_scanfile((scratch / "missing").c_str(), &result), KIV_EOPEN);
    EXPECT_EQ(kiv_scanopt(0x60), 0x60u);
    EXPECT_EQ(kiv_scanfile(infected.c_str(), &result), KIV_MATCH);

    std::memset(&result, 0, sizeof result);
    EXPECT_EQ(kiv_scanmd5(clean.c_str(), &result), KIV_OK);
    EXPECT_STREQ(result.section_md5, "Not Section!");
    EXPECT_EQ(result.section_size, 0u);

    EXPECT_EQ(kiv_unload(), KIV_OK);
    EXPECT_EQ(kiv_scanfile(infected.c_str(), &result), KIV_EMALFDB);
    EXPECT_EQ(kiv_build(), KIV_EMALFDB);
    EXPECT_EQ(kiv_load(nullptr, KIV_MODE_PLAIN_NDB), KIV_EOPEN);
    EXPECT_EQ(kiv_scanfile(nullptr, &result), KIV_EMALFDB);
}

} // namespace

namespace {

// Another library's destructor may call kiven after kiven's own engine is gone at process exit (the
// detection engine's object is destroyed late): the call must fail with "no engine", not crash.
TEST(ExportsDeathTest, ACallAfterTheEngineIsGoneAtExitFailsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the engine exists, so it runs after the engine's destructor.
            std::atexit([] {
                kiv_scan_result result{};
                _exit(kiv_scanfile("/bin/sh", &result) == KIV_EMALFDB && kiv_unload() == KIV_EMALFDB ? 7 : 8);
            });
            kiv_scanopt(0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
