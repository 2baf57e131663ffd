/*
 * Exercises reading and writing of INI files against the rules of the Windows profile functions,
 * down to exact bytes. The fixture gives a test its own copy of a sample file, so writes never
 * reach the shared data. Reads are checked both straight from the file and through a document read
 * once. Writes are checked by editing the expected text alongside and comparing the whole file,
 * and a last test lets several processes write at once.
 */
#include "platform/ini.h"
#include "qv_paths.h"
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qv::platform;

namespace {

using namespace platform_test;

// Holds a temporary folder with one writable copy of the sample file in it.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = (m_dir / "QvCfg.ini").string();
        fs::copy_file(fs::path(QV_TEST_DATA_DIR) / "qvcfg.ini", m_file);
    }
    // Must stay above m_dir, which is a reference to the path inside this object.
    TempDir m_folder{"qv-ini"};
    const fs::path& m_dir = m_folder.path();
    std::string m_file;
};

} // namespace

TEST_F(IniFile, GetStringAsTheProfileFunctions) {
    struct Row {
        std::string section, key, fallback;
        size_t size;
        std::string expected;
    };
    // The size limits work in bytes with the terminator included. LANG is two characters of two
    // bytes: size 4 leaves three bytes, so one character fits and the second would be split; size
    // 2 leaves one byte, so nothing fits. Size 0 gives an empty string as well and is not an
    // error.
    const std::vector<Row> rows = {
        {"BASE", "SKIN", "x", 260, "Default"}, // blanks around names and values
        {" base ", "skin", "x", 260, "Default"},
        {"BASE", "LANG", "", 260, "\xc7\xd1\xb1\xdb"},
        {"BASE", "QUOTED", "", 260, "  spaced  "}, // one pair of quotes removed
        {"BASE", "SINGLE", "", 260, "x"},
        {"BASE", "HALF", "", 260, "\"x"},
        {"BASE", "EMPTY", "def", 260, ""}, // present and empty is not missing
        {"BASE", "BARE", "def", 260, ""},
        {"BASE", ";COMMENT", "def", 260, "def"},
        {"BASE", "MISSING", "def  ", 260, "def"}, // trailing spaces of the default go
        {"NOSECTION", "SKIN", "def", 260, "def"},
        {"CFG", "SKIN", "", 260, "second section key"}, // the first of duplicate keys
        {"\xc7\xd1", "KEY", "", 260, "korean section"},
        {"VER", "DB", "", 260, "2024.01.01"}, // last line without a line end
        {"BASE", "SKIN", "", 4, "Def"},       // the size counts the terminator
        {"BASE", "SKIN", "", 1, ""},
        {"BASE", "SKIN", "", 0, ""},
        {"BASE", "LANG", "", 4, "\xc7\xd1"}, // no half of a double-byte character
        {"BASE", "LANG", "", 3, "\xc7\xd1"},
        {"BASE", "LANG", "", 2, ""},
    };
    // A document read once answers as the file read at each call.
    const ini::Document doc = ini::Document::read(m_file);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.section + "/" + row.key + " size " + std::to_string(row.size));
        EXPECT_EQ(ini::get_string(m_file, row.section, row.key, row.fallback, row.size), row.expected);
        EXPECT_EQ(ini::get_string(doc, row.section, row.key, row.fallback, row.size), row.expected);
    }
    // A file that does not exist reads like one without the key: the default comes back, also with
    // its trailing blanks cut.
    EXPECT_EQ(ini::get_string((m_dir / "none.ini").string(), "A", "B", "def"), "def");
    EXPECT_EQ(ini::get_string(ini::Document::read((m_dir / "none.ini").string()), "A", "B", "def "), "def");
}

TEST_F(IniFile, GetIntAsTheProfileFunctions) {
    struct Row {
        std::string key;
        int expected;
    };
    // The default is 77 in each row, so a result of 0 for SKIN can only come from reading its text
    // as a number.
    for (const Row& row : std::vector<Row>{{"QUARANTIN_KEEP_DAY", 30},
                                           {"HEX", 31},
                                           {"NEG", -5},
                                           {"JUNK", 12},
                                           {"SKIN", 0}, // text reads as 0, not the default
                                           {"MISSING", 77}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(ini::get_int(m_file, "CFG", row.key, 77), row.expected);
    }
    // A key that is present but empty gives the default here, whereas get_string returns the empty
    // value for it.
    EXPECT_EQ(ini::get_int(m_file, "BASE", "EMPTY", 77), 77);
}

TEST_F(IniFile, EnumeratesSectionsAndKeys) {
    // Names come in file order and with their own spelling, so BASE and base are both listed
    // although lookups ignore case.
    EXPECT_EQ(ini::section_names(m_file),
              (std::vector<std::string>{"BASE", "CFG", "\xc7\xd1", "base", "VER"}));
    // Asked for as "base", yet the keys include those read from BASE above; the commented line
    // ;COMMENT is not among them.
    EXPECT_EQ(ini::key_names(m_file, "base"),
              (std::vector<std::string>{"SKIN", "LANG", "QUOTED", "SINGLE", "HALF", "EMPTY", "BARE"}));
    auto entries = ini::read_section(m_file, "CFG");
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"QUARANTIN_KEEP_DAY", "30"}));
    // A missing section or file gives an empty list.
    EXPECT_TRUE(ini::key_names(m_file, "NONE").empty());
    EXPECT_TRUE(ini::section_names((m_dir / "none.ini").string()).empty());
}

TEST_F(IniFile, WritesChangeOnlyTheirLines) {
    const std::string before = read_text(m_file);
    // Section and key are given in another case than in the file and must still find the existing
    // line instead of adding a second one.
    ASSERT_TRUE(ini::write_string(m_file, "cfg", "quarantin_keep_day", "7"));
    ASSERT_TRUE(ini::write_string(m_file, "BASE", "NEWKEY", "\xc7\xd1"));
    ASSERT_TRUE(ini::write_string(m_file, "VER", "ENGINE", "3"));
    ASSERT_TRUE(ini::write_string(m_file, "QVMON", "RUN", "1"));
    std::string expected = before;
    // Edits the first match in the expected text. The assertion inside it leaves only the lambda,
    // so a text that is not found marks the test as failed and the rest still runs.
    auto replace = [&](std::string_view from, std::string_view to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("QUARANTIN_KEEP_DAY=30\r\n", "QUARANTIN_KEEP_DAY=7\r\n"); // the key keeps its spelling
    replace(";COMMENT=1\r\n",
            ";COMMENT=1\r\nNEWKEY=\xc7\xd1\r\n"); // after the section's last line but blanks
    // The last line of the file had no line end, so one is written before ENGINE=3; without it the
    // new key would join the VER value. A new section goes to the end of the file.
    expected += "\r\nENGINE=3\r\n[QVMON]\r\nRUN=1\r\n";
    EXPECT_EQ(read_text(m_file), expected);
    EXPECT_EQ(ini::get_int(m_file, "CFG", "QUARANTIN_KEEP_DAY", 0), 7);

    ASSERT_TRUE(ini::delete_key(m_file, "BASE", "newkey"));
    // Deleting something that is not there counts as success and leaves the bytes alone, as the
    // comparison below shows.
    ASSERT_TRUE(ini::delete_key(m_file, "BASE", "NOTTHERE"));
    ASSERT_TRUE(ini::delete_section(m_file, "QVMON"));
    ASSERT_TRUE(ini::delete_section(m_file, "NOTTHERE"));
    replace(";COMMENT=1\r\nNEWKEY=\xc7\xd1\r\n", ";COMMENT=1\r\n");
    replace("[QVMON]\r\nRUN=1\r\n", "");
    EXPECT_EQ(read_text(m_file), expected);

    // Deleting a section takes its lines up to the next section.
    ASSERT_TRUE(ini::delete_section(m_file, "cfg"));
    EXPECT_EQ(ini::section_names(m_file), (std::vector<std::string>{"BASE", "\xc7\xd1", "base", "VER"}));
    EXPECT_EQ(ini::get_string(m_file, "base", "skin", ""), "Default");

    // A line break in a key or value would create lines of its own in the file, and a key needs a
    // section to stand in, so these writes are refused.
    EXPECT_FALSE(ini::write_string(m_file, "A", "B\nC", "x"));
    EXPECT_FALSE(ini::write_string(m_file, "", "B", "x"));
    EXPECT_FALSE(ini::write_string(m_file, "A", "B", "x\r\ny"));
}

TEST_F(IniFile, WriteMakesTheFileWithWindowsLineEnds) {
    const std::string file = (m_dir / "Opt.ini").string();
    // Deleting from a file that does not exist succeeds without creating it.
    ASSERT_TRUE(ini::delete_key(file, "A", "B"));
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(ini::write_string(file, "OPT", "A", "1"));
    ASSERT_TRUE(ini::write_string(file, "OPT", "B", "2"));
    EXPECT_EQ(read_text(file), "[OPT]\r\nA=1\r\nB=2\r\n");
    // A file written with LF line ends keeps them.
    write_text(file, "[OPT]\nA=1");
    // The last line has no end here either; the one added before B=2 is LF, like the line end
    // already in the file.
    ASSERT_TRUE(ini::write_string(file, "OPT", "B", "2"));
    EXPECT_EQ(read_text(file), "[OPT]\nA=1\nB=2\n");
    // The file is created on demand but its folder is not, so this write fails.
    EXPECT_FALSE(ini::write_string((m_dir / "no-such-folder" / "x.ini").string(), "A", "B", "C"));
}

TEST_F(IniFile, DoubleByteNamesCompareAsWindowsDoes) {
    // 0x81 0x41 and 0x81 0x61 are two Korean characters whose second bytes look like 'A' and 'a'.
    ASSERT_TRUE(ini::write_string(m_file, "K", "\x81\x41", "first"));
    // Folding case byte by byte would turn 0x61 into 0x41 and overwrite the first key; the two
    // reads below show that both survived.
    ASSERT_TRUE(ini::write_string(m_file, "K", "\x81\x61", "second"));
    EXPECT_EQ(ini::get_string(m_file, "K", "\x81\x41", ""), "first");
    EXPECT_EQ(ini::get_string(m_file, "k", "\x81\x61", ""), "second");
    // Full-width capital A (0xA3 0xC1) and small a (0xA3 0xE1) are one letter in two cases.
    ASSERT_TRUE(ini::write_string(m_file, "K", "\xA3\xC1", "wide"));
    // Written with the capital and read with the small letter, so case folding has to work on
    // whole double-byte characters and not only on ASCII.
    EXPECT_EQ(ini::get_string(m_file, "K", "\xA3\xE1", ""), "wide");
}

// Four processes add 25 different keys each to one section. Every write has to read the file and
// put it back, so two that overlap without a lock would drop one another's keys.
TEST_F(IniFile, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kKeys = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves through _exit on both paths. Returning from the test instead would
            // run the fixture's cleanup in the child and remove the folder the others still use.
            for (int i = 0; i < kKeys; ++i)
                if (!ini::write_string(m_file, "RACE", "W" + std::to_string(w) + "_" + std::to_string(i),
                                       "1"))
                    _exit(1);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 4 writers times 25 keys: 100 names must be there.
    EXPECT_EQ(ini::key_names(m_file, "RACE").size(), static_cast<size_t>(kWriters * kKeys));
    // The INI file is the only entry left, so no lock or temporary file may stay beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}
