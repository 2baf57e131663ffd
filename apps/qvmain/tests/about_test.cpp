// The About lines from the version stamps of our own files, with the language file's words.
#include "qv_paths.h"
#include "qvmain/about.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Makes the bytes of a file with a version stamp: junk, the marker, a NUL, the pairs, and a
// closing NUL. Names and values alternate in pairs, each ended by its own NUL, so a full stamp
// ends in two. The literals need the s suffix, since a plain C string would stop at its first NUL.
std::string Stamp(const std::string& pairs) {
    std::string marker = "QV-VERSION-";
    return "\x7f"
           "ELF junk" +
           marker + "STAMP" + "\0"s + pairs + "\0"s;
}

TEST(About, LinesFromStampsAndWords) {
    qv_test::TempFolder dir("qv-about");
    dir.Write("Lang/KR.INI",
              "[LANG]\r\nID_VERSION=Version \r\nID_ENGINE_VERSION=Engine \r\nID_BUILD_NUM=build \r\n"
              "ID_ABOUT_TITLE=About Qv\r\nID_URL_HOME=http://h/\r\nID_URL_EMAIL=mailto:a@b\r\n"
              "ID_DB_DATE=Databases:\r\n");
    dir.Write("QvCfg.ini", "[VER]\r\nDB=2007041203\r\nENGINE=1.2\r\n");
    const std::string config = (dir.path() / "QvCfg.ini").string();
    const std::string lang = (dir.path() / "Lang/KR.INI").string();
    // The literal is split after each \0 that a digit follows: "\077" in one piece would be a
    // single octal character, not a NUL and "77".
    dir.Write("prog", Stamp("ProductVersion\0"
                            "1.2\0SpecialBuild\0"
                            "77\0"s));
    dir.Write("engine", Stamp("ProductVersion\0"
                              "3.4\0"s)); // no SpecialBuild
    dir.Write("plain", "no stamp at all");

    auto t = qvmain::ReadAboutTexts(lang, (dir.path() / "prog").string(), (dir.path() / "engine").string(),
                                    config);
    // Trailing blanks of INI values are dropped, as the profile functions do.
    EXPECT_EQ(t.program_line, "Version1.2(build77)");
    // The missing SpecialBuild leaves its place empty, but the word and the brackets stay.
    EXPECT_EQ(t.engine_line, "Engine3.4(build)");
    // 2007041203 is cut into 4, 2, 2 and 2 digits.
    EXPECT_EQ(t.database_line, "Databases: 2007.04.12.03")
        << "the databases' version as the home page shows it";
    EXPECT_EQ(t.title, "About Qv");
    EXPECT_EQ(t.home_caption, "http://h/");
    EXPECT_EQ(t.mail_caption, "mailto:a@b");

    // A file without a stamp and a file that does not exist give the same result: the words alone,
    // with no version.
    t = qvmain::ReadAboutTexts(lang, (dir.path() / "plain").string(), (dir.path() / "missing").string(),
                               (dir.path() / "missing.ini").string());
    EXPECT_EQ(t.program_line, "Version(build)");
    EXPECT_EQ(t.engine_line, "Engine(build)");
}

TEST(About, TheBuiltProgramsCarryStamps) {
    const std::string engine = std::string(QV_BIN_DIR) + "/" + qvmain::kEngineLibrary;
    // Reads the engine library from the build's output folder, so it must be built before this
    // test runs.
    const auto v = qvmain::ReadVersionStrings(engine);
    EXPECT_TRUE(v.product.has_value());
    EXPECT_TRUE(v.build.has_value());
}

} // namespace
