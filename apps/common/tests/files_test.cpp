// Where the programs find their files: the language file by country code (looked up without regard to
// case, as the Windows programs spell its folder either way), names from the language file, separators.

#include "common/files.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

namespace stdfs = std::filesystem;

// The rows give 81 and 86 files of their own, and each of the other codes, 0 and a negative one
// included, ends at Lang/KR.INI.
TEST(LanguageFile, CountryCodeChoosesTheFile) {
    struct Row {
        int country;
        const char* file;
    };
    // 886 and -81 show that the whole number is compared: a code that merely begins with 86 or has
    // 81 behind a minus sign gets the fallback.
    const Row rows[] = {{81, "Lang/JP.INI"}, {86, "Lang/CN.INI"},  {82, "Lang/KR.INI"}, {1, "Lang/KR.INI"},
                        {0, "Lang/KR.INI"},  {886, "Lang/KR.INI"}, {-81, "Lang/KR.INI"}};
    qv_test::TempFolder folder("qv-common-lang");
    // The base ends in '/', so the expected path is a plain joining of the two strings; the next
    // test passes it without one.
    const std::string base = folder.path().string() + "/";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.country);
        EXPECT_EQ(common::LanguageFileName(row.country), row.file);
        // Nothing installed: the path is spelled as the name is.
        EXPECT_EQ(common::GetLanguageFilePath(row.country, base), base + row.file);
    }
}

TEST(LanguageFile, InstalledSpellingIsFoundWithoutRegardToCase) {
    qv_test::TempFolder folder("qv-common-lang");
    folder.Write("LANG/kr.ini", "[LANG]\r\n");
    folder.Write("LANG/JP.INI", "[LANG]\r\n");
    const std::string base = folder.path().string(); // without its trailing '/'
    EXPECT_EQ(common::GetLanguageFilePath(82, base), base + "/LANG/kr.ini");
    EXPECT_EQ(common::GetLanguageFilePath(81, base), base + "/LANG/JP.INI");
    // The folder is found under its installed spelling LANG, but no file matches CN.INI, so that
    // part stays as the code spells it.
    EXPECT_EQ(common::GetLanguageFilePath(86, base), base + "/LANG/CN.INI");
}

TEST(ProgramFolder, IsTheFolderOfThisProgramWithItsSeparator) {
    const std::string folder = common::GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // equivalent() compares what the two paths lead to, not their spelling, so the trailing '/'
    // makes no difference.
    EXPECT_TRUE(stdfs::equivalent(stdfs::path(folder), stdfs::read_symlink("/proc/self/exe").parent_path()));
    EXPECT_EQ(common::GetConfigPath(folder), folder + "QvCfg.ini");
    // A folder passed without its separator gets one before the file name is added.
    EXPECT_EQ(common::GetConfigPath("/opt/qv"), "/opt/qv/QvCfg.ini");
}

TEST(ProgramFolderFile, NamesOneFileOfTheFolder) {
    struct Row {
        const char* name;
        const char* path; // nullptr: refused
    };
    // A name is one part and no more: both kinds of slash are refused, the backslash too, although
    // a Linux file name could hold it. "." and ".." would name a folder.
    const Row rows[] = {
        {"QvCfg.ini", "/opt/qv/QvCfg.ini"},
        {"\xB0\xCB\xBB\xE7.log", "/opt/qv/\xEA\xB2\x80\xEC\x82\xAC.log"}, // 검사.log, CP949 to UTF-8
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"a/b", nullptr},
        {"..\\QvCfg.ini", nullptr},
        {"\xB0", nullptr}, // a lead byte without its trail byte
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto path = common::ProgramFolderFile("/opt/qv/", row.name);
        if (row.path == nullptr) {
            // ASSERT guards the next line, since error() has a meaning only on a failed result; it
            // also ends the test, so later rows do not run.
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error().code(), qv::ErrorCode::Invalid);
        } else {
            ASSERT_TRUE(path) << path.error().message();
            EXPECT_EQ(*path, row.path);
        }
    }
}

TEST(ProgramFolderPath, FindsEachPartWithoutRegardToCaseAndStaysInside) {
    qv_test::TempFolder folder("qv-common-path");
    folder.Write("data/QvUser.qvd", "x");
    folder.Write("data/ptb.usr", "x");
    const std::string base = folder.path().string() + "/";
    struct Row {
        const char* relative;
        const char* path; // below base; nullptr: refused
    };
    // Each part is looked up below the folder already found: "DATA/PTB.USR" becomes data, then
    // ptb.usr. A last part that is not there keeps its spelling, so a file yet to be made can be
    // named. An empty part, as in "data\\\\x" or after a closing backslash, is refused like "..",
    // a leading slash and a drive letter.
    const Row rows[] = {
        {"data\\qvuser.qvd", "data/QvUser.qvd"},
        {"Data\\ptb.usr", "data/ptb.usr"}, // the Windows programs spell one folder two ways
        {"DATA/PTB.USR", "data/ptb.usr"},
        {"data\\missing.qvd", "data/missing.qvd"},
        {"\xB0\xCB\xBB\xE7.log", "\xEA\xB2\x80\xEC\x82\xAC.log"},
        {"", nullptr},
        {"..\\QvCfg.ini", nullptr},
        {"data\\..\\..\\x", nullptr},
        {"\\data\\x", nullptr},
        {"/etc/passwd", nullptr},
        {"C:\\x", nullptr},
        {"data\\\\x", nullptr},
        {"data\\", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.relative);
        auto path = common::ProgramFolderPath(base, row.relative);
        if (row.path == nullptr) {
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error().code(), qv::ErrorCode::Invalid);
        } else {
            ASSERT_TRUE(path) << path.error().message();
            EXPECT_EQ(*path, base + row.path);
        }
    }
}

TEST(AppendPathSeparator, AddsOneSeparatorUnlessThereIsOne) {
    struct Row {
        const char* path;
        bool forward;
        const char* result;
    };
    // The flag picks the separator to add, not the one to look for: "C:\\a/" and "a\\" both count
    // as ended. An empty path stays empty, since a lone '/' would turn it into the root.
    const Row rows[] = {
        {"", false, ""},
        {"C:", false, "C:\\"},
        {"C:\\a", false, "C:\\a\\"},
        {"C:\\a\\", false, "C:\\a\\"},
        {"C:\\a/", false, "C:\\a/"},
        {"/opt/qv", true, "/opt/qv/"},
        {"/opt/qv/", true, "/opt/qv/"},
        {"a\\", true, "a\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(common::AppendPathSeparator(row.path, row.forward), row.result);
    }
}

} // namespace
