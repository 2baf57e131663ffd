// The settings store: QvCfg.ini keys written here are read back by Python's configparser (an outside INI
// reader) and by the profile-string reader; registry values land in the target's user.reg as Wine writes
// them, and read back as a fresh registry sees them.

#include "../../../platform/tests/test_files.h"
#include "common/settings.h"
#include "config_parser.h"
#include "platform/registry.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using registry::Root;

using qv_test::ConfigParserValue;

TEST(ConfigFile, WritesReadBackByAnOutsideReader) {
    qv_test::TempFolder folder("qv-common-ini");
    // An installed file: comments, another program's keys, CRLF lines.
    const std::string file = folder.Write("QvCfg.ini", "; installed\r\n[BASE]\r\nSKIN=Default\r\n"
                                                       "REALTIME=0\r\n[QVTOOL]\r\nDB_USE=1\r\n");
    struct Row {
        const char* section;
        const char* key;
        std::string text; // written as text
        // Set for the rows written as numbers; it decides which of the two writing functions is
        // called, and the text is then not used.
        std::optional<std::int32_t> number;
        const char* expected;
    };
    // The numbers reach both ends of the 32-bit range. The lowest is written as -2147483647 - 1
    // because 2147483648 by itself does not fit an int.
    const Row rows[] = {
        {"BASE", "REALTIME", "1", {}, "1"},
        {"CFG", "SCAN_EXCEPT", "", 1, "1"},
        {"QVMON", "ALERT_INIT_POS_X", "", -20, "-20"},
        {"QVMON", "ALERT_INIT_POS_Y", "", 2147483647, "2147483647"},
        {"QVMON", "ALERT_INIT_POS_X2", "", -2147483647 - 1, "-2147483648"},
        {"BASE",
         "LAST_SCAN",
         "2007\xB3\xE2 03\xBF\xF9 04\xC0\xCF \xBF\xC0\xC8\xC4 13:05:06",
         {},
         "2007\xB3\xE2 03\xBF\xF9 04\xC0\xCF \xBF\xC0\xC8\xC4 13:05:06"},
        {"VER", "DB", "2007030401", {}, "2007030401"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        auto written = row.number ? common::WriteConfigInt(row.section, row.key, *row.number, file)
                                  : common::WriteConfigString(row.section, row.key, row.text, file);
        ASSERT_TRUE(written) << written.error().message();
    }
    // Reading starts after the last write, so a write that spoiled an earlier key would be seen
    // here.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(common::GetLangText(row.section, row.key, file), row.expected);
        if (row.number) {
            EXPECT_EQ(common::ReadConfigInt(row.section, row.key, file), *row.number);
        }
        // configparser reads the bytes as Latin-1; print() gives them back as UTF-8.
        std::string latin1;
        // Turns each byte into the UTF-8 form of the Latin-1 character with that number: 0xB3
        // becomes 0xC2 0xB3, since 0xB3 >> 6 is 2 and its low six bits are 0x33. Bytes below 0x80
        // stay as they are.
        for (unsigned char c : std::string(row.expected)) {
            if (c < 0x80) {
                latin1 += static_cast<char>(c);
            } else {
                latin1 += static_cast<char>(0xC0 | (c >> 6));
                latin1 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        EXPECT_EQ(ConfigParserValue(file, row.section, row.key), latin1);
    }
    // What was there stays.
    EXPECT_EQ(ConfigParserValue(file, "BASE", "SKIN"), "Default");
    EXPECT_EQ(ConfigParserValue(file, "QVTOOL", "DB_USE"), "1");
    // REALTIME is changed on its own line, from 0 to 1, so the comment, the order of the keys and
    // the line ends of an installed file survive.
    EXPECT_TRUE(platform_test::read_text(file).starts_with(
        "; installed\r\n[BASE]\r\nSKIN=Default\r\nREALTIME=1\r\n"));

    // Written as it is, this value would end its line and open a section named EVIL; the write is
    // refused, and the check below finds no such section in the file.
    auto refused = common::WriteConfigString("BASE", "SKIN", "x\r\n[EVIL]", file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), qv::ErrorCode::Invalid);
    EXPECT_EQ(ConfigParserValue(file, "EVIL", "x"), "<missing>");
}

TEST(ConfigFile, ReadsGiveEmptyOrZeroWhenMissing) {
    qv_test::TempFolder folder("qv-common-ini");
    const std::string file = folder.Write("QvCfg.ini", "[CFG]\r\nA=12\r\nB=-3\r\nC=abc\r\nD=7x\r\nE=\r\n"
                                                       "F= 42 \r\n");
    struct Row {
        const char* key;
        int number;
        const char* text;
    };
    // A number is read up to the first character that does not belong to it: "7x" gives 7 and
    // "abc" 0. A result of 0 can thus mean a stored 0, an empty text, other text or no key. Spaces
    // around a value are cut off.
    const Row rows[] = {{"A", 12, "12"}, {"B", -3, "-3"}, {"C", 0, "abc"},   {"D", 7, "7x"},
                        {"E", 0, ""},    {"F", 42, "42"}, {"MISSING", 0, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(common::ReadConfigInt("CFG", row.key, file), row.number);
        // The section is asked for as "cfg" and stands in the file as [CFG]; case does not matter.
        EXPECT_EQ(common::GetLangText("cfg", row.key, file), row.text);
    }
    EXPECT_EQ(common::GetLangText("LANG", "ID_APP_TITLE", folder.path() / "missing.ini"), "");
    // A language text is cut to what a 260-byte buffer holds.
    folder.Write("long.ini", "[LANG]\r\nID_LONG=" + std::string(300, 'x') + "\r\n");
    // The last of the 260 bytes belongs to the closing NUL, so 259 of the 300 letters remain.
    EXPECT_EQ(common::GetLangText("LANG", "ID_LONG", folder.path() / "long.ini"), std::string(259, 'x'));
}

// The language file is read once into a table; a text changed afterwards is still seen, whether the file
// is rewritten in place with a text of the same length (an old file: its times alone show the change) or
// replaced by another file, and a fallback stands only for a missing or empty text.
TEST(LanguageTexts, AChangedFileIsReadAgainAndTheFallbackStandsForMissingTexts) {
    qv_test::TempFolder folder("qv-common-lang");
    const std::string file = folder.Write("KR.INI", "[LANG]\r\nID_A=first\r\nID_EMPTY=\r\n");
    // An old file, as an installed language file is: its table is kept.
    const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    // Both times are set an hour back, so the write further down gives the file a clearly newer
    // time.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    EXPECT_EQ(common::LangText(file, "ID_A", "fallback"), "first");
    // The key is there but its text is empty, and that is treated like a missing key.
    EXPECT_EQ(common::LangText(file, "ID_EMPTY", "fallback"), "fallback");
    EXPECT_EQ(common::LangText(file, "ID_NONE", "fallback"), "fallback");
    EXPECT_EQ(common::LangText(file, "ID_NONE"), "");

    {
        // Opened for reading and writing, the file is not cut to nothing. The 13 bytes of
        // "[LANG]\r\nID_A=" are passed over and five letters replace five, so the size stays the
        // same. The end of the block closes the stream, which brings the bytes to the file before
        // it is read.
        std::fstream same(file, std::ios::in | std::ios::out | std::ios::binary);
        same.seekp(static_cast<std::streamoff>(std::string("[LANG]\r\nID_A=").size()));
        same << "FIRST";
    }
    EXPECT_EQ(common::LangText(file, "ID_A"), "FIRST");

    folder.Write("KR.new", "[LANG]\r\nID_A=second\r\n");
    // The rename puts a different file at the old name, with its own times and size, and the next
    // lookup must not answer from the table of the old one.
    stdfs::rename(folder.path() / "KR.new", file);
    EXPECT_EQ(common::LangText(file, "ID_A"), "second");
    stdfs::remove(file);
    // Once the file is gone the texts read earlier no longer count either.
    EXPECT_EQ(common::LangText(file, "ID_A", "fallback"), "fallback");
}

TEST(ConfigFile, VersionTextsAreGroupedByDots) {
    struct Row {
        const char* stored; // nullptr: no key
        const char* shown;
    };
    // The text is cut after 4, 6, 8 and 10 characters. All three dots are there however short it
    // is, so "200703" shows as "2007.03.."; an eleventh character is dropped.
    const Row rows[] = {
        {"2007030401", "2007.03.04.01"},  {"200703", "2007.03.."}, {"", "..."}, {nullptr, "..."},
        {"20070304019", "2007.03.04.01"}, {"20", "20..."}};
    qv_test::TempFolder folder("qv-common-ini");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored ? row.stored : "(none)");
        // DB and ENGINE get the same text, so one expected value serves both kinds.
        const std::string file =
            folder.Write("QvCfg.ini", row.stored ? std::string("[VER]\r\nDB=") + row.stored +
                                                       "\r\nENGINE=" + row.stored + "\r\n"
                                                 : std::string("[BASE]\r\n"));
        EXPECT_EQ(common::GetVersionText(common::VersionKind::Databases, file), row.shown);
        EXPECT_EQ(common::GetVersionText(common::VersionKind::Engine, file), row.shown);
        // For the value 2 the result is the empty form, even in the rows where both keys hold a
        // version.
        EXPECT_EQ(common::GetVersionText(static_cast<common::VersionKind>(2), file), "...");
    }
}

class RegistrySettings : public testing::Test {
protected:
    // Each test gets a newly built target, so what one test writes or deletes does not reach
    // another. If a step here fails, the test body is not run.
    void SetUp() override {
        // Four holds the same number as Dword, as raw bytes with the lowest first: 78 56 34 12 is
        // 0x12345678. Long has five bytes and Big 300 letters, each too long for its reader.
        auto description = targetgen::parse_description(R"(
[HKCU\Software\Numbers]
Dword = dword:0x12345678
Four = hex:78,56,34,12
Long = hex:01,02,03,04,05
Text = sz:abc
Big = sz:)" + std::string(300, 'y') + R"(
[HKCU\Software\Parent\Child]
)");
        ASSERT_TRUE(description) << description.error().message();
        targetgen::Options options;
        options.bare = true;
        auto built = targetgen::build_target(*description, m_prefix.string(), options);
        ASSERT_TRUE(built) << built.error().message();
    }
    // Reads the files of the target anew on each call, so a test can see what has reached the disk
    // and not what an earlier object remembers.
    registry::Registry Open() const {
        auto reg =
            registry::Registry::open({(m_prefix / "system.reg").string(), (m_prefix / "user.reg").string(),
                                      (m_prefix / "userdef.reg").string()});
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one to
        // give.
        EXPECT_TRUE(reg) << reg.error().message();
        return std::move(*reg);
    }

    // Must stay above m_prefix, which is made from it: members are set up in the order they are
    // declared.
    qv_test::TempFolder m_folder{"qv-common-reg"};
    stdfs::path m_prefix = m_folder.path() / "prefix";
};

TEST_F(RegistrySettings, ReadsGiveNothingOrEmptyAsTheKeyOrValueIsMissing) {
    const auto reg = Open();
    struct Row {
        const char* key;
        const char* name;
        std::optional<std::uint32_t> dword;
        std::optional<std::string> text;
    };
    // A missing key gives nothing in both columns, while a missing value gives nothing as a number
    // but an empty text. Four bytes are what the number reader needs, not a number type: "abc" and
    // its NUL are 61 62 63 00, lowest first, so 0x00636261. A text that is too long comes back
    // empty and is not cut, unlike a language text.
    const Row rows[] = {
        {"Software\\Numbers", "Dword", 0x12345678u, ""},
        {"Software\\Numbers", "Four", 0x12345678u, ""},
        {"Software\\Numbers", "Long", {}, ""},
        {"Software\\Numbers", "Text", 0x00636261u, "abc"}, // "abc" and its NUL fill the 4 bytes
        {"Software\\Numbers", "Big", {}, ""},              // longer than the 260-byte buffer
        {"Software\\Numbers", "Missing", {}, ""},
        {"Software\\Missing", "Dword", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "\\" + row.name);
        EXPECT_EQ(common::ReadRegistryDword(reg, Root::CurrentUser, row.key, row.name), row.dword);
        EXPECT_EQ(common::ReadRegistryText(reg, Root::CurrentUser, row.key, row.name), row.text);
    }
}

TEST_F(RegistrySettings, WritesOnAMissingKeyCreateItAndWrite) {
    {
        const auto reg = Open();
        // The key must be missing at the start, or the writes below would not show that they
        // create it.
        ASSERT_FALSE(reg.key_exists(Root::CurrentUser, "Software\\MORVA"));
        auto text = common::WriteRegistryString(reg, Root::CurrentUser, common::kSettingsKey,
                                                "START_PAGE_URL", "about:blank");
        ASSERT_TRUE(text) << text.error().message();
        // Here the missing key lies one level further down.
        auto number =
            common::WriteRegistryDword(reg, Root::CurrentUser, "Software\\MORVA\\Deeper", "QUARANTINE", 1);
        ASSERT_TRUE(number) << number.error().message();
        ASSERT_TRUE(common::WriteRegistryString(reg, Root::CurrentUser, common::kSettingsKey,
                                                "QUARANTIN_KEEP_DAY", "7"));
        ASSERT_TRUE(
            common::WriteRegistryDword(reg, Root::CurrentUser, common::kSettingsKey, "BIG", 0xFFFFFFFFu));
    }
    // user.reg as Wine writes such values.
    const std::string user = platform_test::read_text(m_prefix / "user.reg");
    // In the file a backslash is doubled, and each of those is doubled again in this literal. The
    // search ends after the space behind the bracket because Wine writes a time there.
    EXPECT_NE(user.find("[Software\\\\MORVA] "), std::string::npos) << user;
    EXPECT_NE(user.find("\"START_PAGE_URL\"=\"about:blank\"\n"), std::string::npos) << user;
    EXPECT_NE(user.find("\"QUARANTIN_KEEP_DAY\"=\"7\"\n"), std::string::npos) << user;
    // 0xFFFFFFFF is kept as an unsigned number with its eight digits, not as -1.
    EXPECT_NE(user.find("\"BIG\"=dword:ffffffff\n"), std::string::npos) << user;
    EXPECT_NE(user.find("[Software\\\\MORVA\\\\Deeper] "), std::string::npos) << user;
    EXPECT_NE(user.find("\"QUARANTINE\"=dword:00000001\n"), std::string::npos) << user;

    const auto reg = Open();
    auto stored = reg.open_key(Root::CurrentUser, "Software\\MORVA")->query("START_PAGE_URL");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, registry::ValueType::String);
    // The stored data includes the closing NUL: 11 letters and one more byte, hence the length 12,
    // which takes the NUL of the literal along.
    EXPECT_EQ(std::string(stored->data.begin(), stored->data.end()), std::string("about:blank", 12));
    EXPECT_EQ(common::ReadRegistryDword(reg, Root::CurrentUser, "Software\\MORVA", "BIG"), 0xFFFFFFFFu);
}

TEST_F(RegistrySettings, DeleteRemovesAValueOrAKeyWithoutSubkeys) {
    const auto reg = Open();
    struct Row {
        const char* key;
        // An empty name means the key itself and not one of its values.
        const char* name;
        std::optional<qv::ErrorCode> error;
    };
    // The rows work on one registry and their order matters: Text is gone the second time, and
    // Parent, refused while it has a subkey, can be deleted once Child is gone. A backslash at the
    // end of a key is ignored. A key that is empty, or holds nothing but backslashes, would mean
    // the root and is refused.
    const Row rows[] = {
        {"Software\\Numbers", "Text", {}},
        {"Software\\Numbers", "Text", qv::ErrorCode::NotFound},
        {"Software\\Missing", "Text", qv::ErrorCode::NotFound},
        {"Software\\Parent", "", qv::ErrorCode::Denied}, // it has a subkey
        {"Software\\Parent\\Child", "", {}},
        {"Software\\Parent\\Child", "", qv::ErrorCode::NotFound},
        {"Software\\Parent\\", "", {}},
        {"", "", qv::ErrorCode::Invalid},
        {"\\\\", "", qv::ErrorCode::Invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "|" + row.name);
        auto deleted = common::DeleteRegistryValue(reg, Root::CurrentUser, row.key, row.name);
        if (row.error) {
            ASSERT_FALSE(deleted);
            EXPECT_EQ(deleted.error().code(), *row.error) << deleted.error().message();
        } else {
            EXPECT_TRUE(deleted) << deleted.error().message();
        }
    }
    // A newly opened registry shows that the deletions reached the files.
    EXPECT_FALSE(Open().key_exists(Root::CurrentUser, "Software\\Parent"));
    EXPECT_TRUE(Open().key_exists(Root::CurrentUser, "Software\\Numbers"));
    // The value beside the deleted Text is unharmed, so deleting a value leaves its key and the
    // rest of it alone.
    EXPECT_EQ(common::ReadRegistryDword(Open(), Root::CurrentUser, "Software\\Numbers", "Dword"),
              0x12345678u);
}

} // namespace
