/*
 * Checks the list that holds update information by section and key, and its two ways in from text.
 * Parse takes a server's list and fills the walked key lists besides the entries; Load reads a
 * configuration file into entries alone and remembers the path for Save. Lookups ignore letter
 * case, while the key lists keep the spelling and the repeats they were given. The file tests run
 * Load, Set and Save in that order, including after a failed Load. The last test makes sure that
 * reads of a FIFO return.
 */
#include "../src/list_file.h"
#include "fifo_swap.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "temp_folder.h"
#include "updater/install_plan.h"
#include "updater/update_info.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using updater::CUpdateInfo;
using updater::SkippedLine;
using Reason = SkippedLine::Reason;

namespace {

// Binary mode keeps the CRs and NULs, which the layout comparisons depend on. The size comes from
// the file system, so a missing file throws.
std::string ReadBytes(const std::string& path) {
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

using Keys = std::vector<std::string>;

// One Get and what it must return. An empty value stands for an entry that is absent, because Get
// returns the same for both.
struct Lookup {
    const char* section;
    std::string key;
    std::string value;
};

TEST(UpdateListParse, FillsEntriesAndTheWalkedKeyLists) {
    // The defaults let a row stop after the last field it cares about; what it leaves out is then
    // expected to be empty.
    struct Case {
        const char* name;
        std::string text;
        std::vector<Lookup> lookups = {};
        Keys file = {};
        Keys db = {};
        Keys ext = {};
        Keys server = {};
        std::string engine = {};
        std::string autoUpdate = {};
        std::vector<SkippedLine> skipped = {};
    };
    // Skipped lines are numbered from 1. With a header further down, the lines before it are
    // dropped without being reported, but they still count: in "x, y, [FILE], bad" the reported
    // line is 4. Without a header the same kind of line is kept in the empty section, or reported
    // when it has no equals sign.
    const Case cases[] = {
        {"a whole server list",
         "[SERVER]\r\nSERVER_01=http://a/list.txt\r\nSERVER_02=http://b/"
         "list.txt\r\n\r\n[FILE]\r\nQvMain.exe=12\r\n"
         "qvCore.dll=7\r\n[DB]\r\nmain.db=2007\r\n[ENGINE]\r\nkiven.dll=3\r\n[AUTOUPDATE]\r\nRenovo.exe=5\r\n"
         "[EXTERN]\r\ntool.exe=1\r\n[DOWN]\r\nQvMain.exe=http://a/pack/QvMain.exe\r\n[PATH]\r\n"
         "QvMain.exe=$APP_PATH\r\n[DB_VER]\r\nVER=2007.12.13\r\n",
         {{"DOWN", "QvMain.exe", "http://a/pack/QvMain.exe"},
          {"path", "qvmain.EXE", "$APP_PATH"},
          {"DB_VER", "VER", "2007.12.13"},
          {"SERVER", "SERVER_02", "http://b/list.txt"}},
         {"QvMain.exe", "qvCore.dll"},
         {"main.db"},
         {"tool.exe"},
         {"SERVER_01", "SERVER_02"},
         "kiven.dll",
         "Renovo.exe",
         {}},
        {"blanks around the equals sign stay in key and value",
         "[FILE]\r\nA.exe = 3\r\n",
         {{"FILE", "A.exe ", " 3"}, {"FILE", "A.exe", ""}},
         {"A.exe "}},
        {"a lower-case header is found but not walked", "[file]\nA=1\n", {{"FILE", "a", "1"}}},
        {"a repeated key keeps the last value and is listed twice",
         "[FILE]\nA=3\nA=4\n",
         {{"FILE", "A", "4"}},
         {"A", "A"}},
        {"text before the first bracket is dropped",
         "garbage=1\nmore\n[DB]\nX=2\n",
         {{"", "garbage", ""}, {"DB", "X", "2"}},
         {},
         {"X"}},
        {"a text without a header keeps its entries in the empty section",
         "A=1\nB\n",
         {{"", "A", "1"}},
         {},
         {},
         {},
         {},
         "",
         "",
         {{2, Reason::NoEquals}}},
        {"a line beginning with the equals sign is skipped",
         "[FILE]\n=x\nB=1=2\n",
         {{"FILE", "B", "1=2"}},
         {"B"},
         {},
         {},
         {},
         "",
         "",
         {{2, Reason::EmptyKey}}},
        {"the text ends at a NUL",
         std::string("[FILE]\nA=1\0\nB=2\n", 17),
         {{"FILE", "A", "1"}, {"FILE", "B", ""}},
         {"A"}},
        {"the last ENGINE and AUTOUPDATE key win",
         "[ENGINE]\na=1\nb=2\n[AUTOUPDATE]\nc=1\nd=2\n",
         {{"ENGINE", "a", "1"}, {"ENGINE", "b", "2"}},
         {},
         {},
         {},
         {},
         "b",
         "d"},
        {"headers are trimmed, their inside is not",
         "  [DB]  \nA=1\n[ DB ]\nB=2\n",
         {{"DB", "A", "1"}, {" DB ", "B", "2"}, {"DB", "B", ""}},
         {},
         {"A"}},
        {"an empty header and a lone bracket",
         "[]\nA=1\n[\n",
         {{"", "A", "1"}},
         {},
         {},
         {},
         {},
         "",
         "",
         {{3, Reason::NoEquals}}},
        {"a CR inside a line stays in the value", "[FILE]\r\nA=1\r2\r\n", {{"FILE", "A", "1\r2"}}, {"A"}},
        {"lines are counted from the start of the whole text",
         "x\ny\n[FILE]\nbad\nA=1\n",
         {{"FILE", "A", "1"}},
         {"A"},
         {},
         {},
         {},
         "",
         "",
         {{4, Reason::NoEquals}}},
        // \xC7\xD1 is one character; the A after it is a letter of its own. \x81\x41 is one character
        // whose trail byte is the byte of 'A': folding must leave it alone.
        {"letter case folds around double-byte characters, never inside them",
         "[FILE]\n\xC7\xD1"
         "A.exe=1\n\x81\x41.exe=2\n",
         {{"file",
           "\xC7\xD1"
           "a.EXE",
           "1"},
          {"FILE", "\x81\x41.exe", "2"},
          {"FILE", "\x81\x61.exe", ""}},
         {"\xC7\xD1"
          "A.exe",
          "\x81\x41.exe"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CUpdateInfo list;
        // A skipped line does not make Parse fail; the rows with malformed lines return true as
        // well.
        EXPECT_TRUE(list.Parse(row.text));
        for (const Lookup& lookup : row.lookups)
            EXPECT_EQ(list.Get(lookup.section, lookup.key), lookup.value)
                << lookup.section << " " << lookup.key;
        EXPECT_EQ(list.FileKeys(), row.file);
        EXPECT_EQ(list.DbKeys(), row.db);
        EXPECT_EQ(list.ExternKeys(), row.ext);
        EXPECT_EQ(list.ServerKeys(), row.server);
        EXPECT_EQ(list.EngineKey(), row.engine);
        EXPECT_EQ(list.AutoUpdateKey(), row.autoUpdate);
        // AddKeys belongs to SetAdd, so parsing leaves it empty in all these rows.
        EXPECT_TRUE(list.AddKeys().empty());
        EXPECT_EQ(list.Skipped(), row.skipped);
    }
}

TEST(UpdateListParse, ReplacesEverythingAndRefusesAnEmptyText) {
    CUpdateInfo list;
    ASSERT_TRUE(list.Parse("[FILE]\nA=1\n[ENGINE]\nE=1\nbad\n"));
    // Puts something in the one key list that Parse does not fill, to show that the next Parse
    // empties it too.
    list.SetAdd("ADD", "N", "4");
    ASSERT_TRUE(list.Parse("[DB]\nB=2\n"));
    EXPECT_EQ(list.Get("FILE", "A"), "");
    EXPECT_TRUE(list.FileKeys().empty());
    EXPECT_TRUE(list.AddKeys().empty());
    EXPECT_EQ(list.EngineKey(), "");
    EXPECT_TRUE(list.Skipped().empty());
    EXPECT_EQ(list.DbKeys(), Keys{"B"});

    EXPECT_FALSE(list.Parse(""));
    // The explicit length keeps the leading NUL. The text ends there, so this counts as empty
    // although a section follows.
    EXPECT_FALSE(list.Parse(std::string("\0[FILE]\nA=1", 11)));
    // A refused text does not leave the previous list in place: the DB entry from the Parse before
    // is gone.
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_TRUE(list.DbKeys().empty());
}

TEST(UpdateListStore, SetListsOnlyTheExactSectionNamesAndGetAddsNothing) {
    CUpdateInfo list;
    list.Set("FILE", "a.exe", "1");
    // The entry is stored and found under FILE further down, but FileKeys leaves it out, because
    // the key lists go by the exact section name.
    list.Set("file", "b.exe", "2");
    list.Set("DB", "c.db", "3");
    list.Set("EXTERN", "d.exe", "4");
    list.Set("ENGINE", "e.dll", "5");
    list.Set("AUTOUPDATE", "R.exe", "6");
    // Set keeps this as an entry without listing it, so ServerKeys stays empty below; parsing a
    // [SERVER] section does list its keys.
    list.Set("SERVER", "SERVER_01", "http://a");
    list.SetAdd("ADD", "f.exe", "7");
    // SetAdd lists the key in AddKeys whatever the section is, and not in ExternKeys, which holds
    // d.exe alone.
    list.SetAdd("EXTERN", "g.exe", "");
    list.Set("FILE", "A.EXE", "9"); // the same entry in another case: replaced, listed again

    EXPECT_EQ(list.FileKeys(), (Keys{"a.exe", "A.EXE"}));
    EXPECT_EQ(list.Get("FILE", "a.exe"), "9");
    EXPECT_EQ(list.Get("FILE", "b.exe"), "2");
    EXPECT_EQ(list.DbKeys(), Keys{"c.db"});
    EXPECT_EQ(list.ExternKeys(), Keys{"d.exe"});
    EXPECT_EQ(list.EngineKey(), "e.dll");
    EXPECT_EQ(list.AutoUpdateKey(), "R.exe");
    EXPECT_TRUE(list.ServerKeys().empty());
    EXPECT_EQ(list.AddKeys(), (Keys{"f.exe", "g.exe"}));
    EXPECT_EQ(list.Get("ADD", "F.exe"), "7");

    // The state before the failed lookups. A Get that created the missing entry, as operator[] of
    // a map does, would change the count and the saved text.
    const std::string before = list.SaveText();
    const std::size_t entries = list.Entries().size();
    EXPECT_EQ(list.Get("FILE", "missing.exe"), "");
    EXPECT_EQ(list.GetInt("NOWHERE", "x"), 0);
    EXPECT_EQ(list.Entries().size(), entries);
    EXPECT_EQ(list.SaveText(), before);

    list.Clear();
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_TRUE(list.FileKeys().empty());
    EXPECT_TRUE(list.AddKeys().empty());
    EXPECT_EQ(list.EngineKey(), "");
}

TEST(UpdateListStore, VersionsReadAsTheCLibraryReadsThem) {
    struct Case {
        std::string value;
        std::int32_t number;
    };
    // Reading takes leading blanks, one sign and digits up to the first other character: "1.5"
    // gives 1, and "- 1" gives 0 because a blank follows the sign. 99999999999 fits a 64-bit long
    // but not 32 bits, so the result has to stop at INT32_MAX and not wrap.
    const Case cases[] = {{"12", 12},  {"12a", 12}, {"", 0},    {"x", 0},
                          {" -3", -3}, {"+5", 5},   {" 3", 3},  {"99999999999", INT32_MAX},
                          {"007", 7},  {"1.5", 1},  {"- 1", 0}, {"-99999999999", INT32_MIN}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.value);
        CUpdateInfo list;
        list.Set("FILE", "a", row.value);
        EXPECT_EQ(list.GetInt("FILE", "A"), row.number);
    }
}

// Gives each test a temporary folder of its own, so a test can count the entries left in it.
class UpdateListFile : public ::testing::Test {
protected:
    std::string Write(std::string_view name, std::string_view bytes) { return m_folder.Write(name, bytes); }
    std::string PathOf(std::string_view name) const { return (m_folder / name).string(); }

    qv_test::TempFolder m_folder{"qv-updater"};
};

TEST_F(UpdateListFile, SaveRegroupsTheLoadedFileInNameOrder) {
    const std::string path = Write("QvCfg.ini", "[BASE]\r\nREALTIME=1\r\n[VER]\r\nDB=1\r\n");
    CUpdateInfo config;
    ASSERT_TRUE(config.Load(path));
    // Nothing is written yet; Save below goes to the path that Load remembered.
    config.Set("VER", "ENGINE", "3");
    ASSERT_TRUE(config.Save());
    EXPECT_EQ(config.ErrorText(), "");
    // Two blank lines follow each section, the last one included, whatever the spacing of the
    // loaded file was.
    EXPECT_EQ(ReadBytes(path), "[BASE]\r\nREALTIME=1\r\n\r\n\r\n[VER]\r\nDB=1\r\nENGINE=3\r\n\r\n\r\n");
}

TEST_F(UpdateListFile, LoadReadsEveryLineWholeUnderItsSection) {
    const std::string longValue(5000, 'v');
    // Three edge cases in one file: a value longer than a small fixed line buffer would hold, a
    // NUL inside a line, which ends that line but not the file, and a last line without a line
    // end.
    const std::string path = Write("list.ini", "top=0\nno equals\n[B]\r\n  b = 2  \nlong=" + longValue +
                                                   "\n" + std::string("cut=1\0tail\n", 11) + "[A]\na=1");
    CUpdateInfo list;
    ASSERT_TRUE(list.Load(path));
    EXPECT_EQ(list.Path(), path);
    EXPECT_EQ(list.Get("", "top"), "0");
    // The blanks at both ends of the line are cut and those around the equals sign stay, so "  b =
    // 2  " is stored with the key "b " and the value " 2".
    EXPECT_EQ(list.Get("b", "B "), " 2");
    EXPECT_EQ(list.Get("B", "long"), longValue);
    EXPECT_EQ(list.Get("B", "cut"), "1");
    EXPECT_EQ(list.Get("A", "a"), "1");
    // Unlike Parse, Load keeps lines before the first header and reports the malformed ones among
    // them.
    EXPECT_EQ(list.Skipped(), (std::vector<SkippedLine>{{2, Reason::NoEquals}}));
    // A loaded file fills no walked list, whatever its sections are called.
    CUpdateInfo walked;
    ASSERT_TRUE(walked.Load(Write("walked.ini", "[FILE]\nA=1\n")));
    EXPECT_TRUE(walked.FileKeys().empty());
    EXPECT_EQ(walked.Get("FILE", "A"), "1");

    ASSERT_TRUE(list.Save());
    // Entries without a section come first and get no header, as they must: after a header they
    // would belong to it. The sections and the keys within them follow in name order, and "b = 2"
    // returns with its inner blanks.
    EXPECT_EQ(ReadBytes(path), "top=0\r\n\r\n\r\n[A]\r\na=1\r\n\r\n\r\n[B]\r\nb = 2\r\ncut=1\r\nlong=" +
                                   longValue + "\r\n\r\n\r\n");
}

TEST_F(UpdateListFile, SaveWritesOneHeaderForASectionInAnyCaseAndEveryReaderSeesEachKey) {
    CUpdateInfo list;
    ASSERT_TRUE(list.Load(Write("mixed.ini", "[Ver]\nDB=1\n[VER]\nENGINE=2\n[ver]\nZ=3\n")));
    ASSERT_TRUE(list.Save());
    // The three spellings are one section, written under the first of them.
    EXPECT_EQ(ReadBytes(list.Path()), "[Ver]\r\nDB=1\r\nENGINE=2\r\nZ=3\r\n\r\n\r\n");
    // The profile-string reader takes the first section of a name; it must find all three keys there.
    for (const auto& [key, value] : {std::pair{"DB", "1"}, {"ENGINE", "2"}, {"Z", "3"}})
        EXPECT_EQ(qv::platform::ini::get_string(list.Path(), "VER", key, "missing"), value) << key;
}

TEST_F(UpdateListFile, LoadFailuresKeepThePathForSave) {
    const std::string fifo = PathOf("fifo");
    // A plain open of a FIFO for reading blocks until a writer comes, and here none does. The test
    // ends only if Load turns the FIFO down without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(PathOf("folder"));
    const std::string big = PathOf("big.ini");
    // Growing an empty file gives it a size one byte over the limit without the test having to
    // write that much.
    std::filesystem::resize_file(Write("big.ini", ""), CUpdateInfo::kMaxListFileBytes + 1);
    struct Case {
        std::string path;
        qv::ErrorCode code;
    };
    const Case cases[] = {{"", qv::ErrorCode::Invalid},
                          {PathOf("missing.ini"), qv::ErrorCode::NotFound},
                          {fifo, qv::ErrorCode::Denied},
                          {PathOf("folder"), qv::ErrorCode::Denied},
                          {big, qv::ErrorCode::OutOfRange}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        CUpdateInfo list;
        // An entry from before, to show that a failed Load empties the list as well.
        list.Set("FILE", "old", "1");
        auto loaded = list.Load(row.path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().code(), row.code);
        // The path is stored even when the file cannot be read. The Save at the end of this test
        // depends on it.
        EXPECT_EQ(list.Path(), row.path);
        EXPECT_TRUE(list.Entries().empty());
        EXPECT_TRUE(list.FileKeys().empty());
    }
    // A configuration file that is not there yet is made by the Save after the failed Load.
    CUpdateInfo config;
    EXPECT_FALSE(config.Load(PathOf("missing.ini")));
    config.Set("VER", "DB", "5");
    ASSERT_TRUE(config.Save());
    EXPECT_EQ(ReadBytes(PathOf("missing.ini")), "[VER]\r\nDB=5\r\n\r\n\r\n");
}

TEST_F(UpdateListFile, SaveFailuresSayWhyInKoreanAndLeaveTheOldFile) {
    // This list was never loaded, so Save has no path to write to.
    CUpdateInfo unnamed;
    unnamed.Set("VER", "DB", "1");
    ASSERT_FALSE(unnamed.Save());
    // The error text is CP949, so it is converted before the comparison with the UTF-8 literal.
    EXPECT_EQ(*qv::platform::text::cp949_to_utf8(unnamed.ErrorText()), "파일명이 누락되었습니다.");

    // The name is taken by a folder: the new text cannot replace it, and the folder keeps what it holds.
    const std::string inFolder = Write("taken.ini/keep.txt", "kept");
    CUpdateInfo taken;
    // The Load must fail here, since the path is a folder, but it is what gives Save its target.
    EXPECT_FALSE(taken.Load(PathOf("taken.ini")));
    taken.Set("VER", "DB", "1");
    ASSERT_FALSE(taken.Save());
    EXPECT_EQ(*qv::platform::text::cp949_to_utf8(taken.ErrorText()),
              "파일(" + PathOf("taken.ini") + ")을 열 수 없습니다.");
    EXPECT_EQ(ReadBytes(inFolder), "kept");
    // The folder's one entry is taken.ini itself, so the failed Save left no temporary file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}), 1);

    CUpdateInfo missingFolder;
    // The parent folders do not exist either, and Save does not create them.
    EXPECT_FALSE(missingFolder.Load(PathOf("no/such/folder.ini")));
    EXPECT_FALSE(missingFolder.Save());
    EXPECT_NE(missingFolder.ErrorText(), "");
    // A later success clears the error text.
    ASSERT_TRUE(missingFolder.Load(Write("fine.ini", "[A]\na=1\n")));
    ASSERT_TRUE(missingFolder.Save());
    EXPECT_EQ(missingFolder.ErrorText(), "");
}

// The update list and the downloads swapped for a FIFO while the updater reads them: what was opened is
// judged, so the update never waits for a writer.
TEST(UpdateListFiles, AFileSwappedForAFifoNeverHangsTheUpdater) {
    qv_test::TempFolder folder("qv-update-swap");
    struct Row {
        const char* name;
        std::function<void(const std::string&)> read;
    };
    // The results are thrown away: whether a read succeeds is not the question here, only that it
    // comes back.
    const Row rows[] = {
        {"ReadListFile", [](const std::string& path) { (void)updater::ReadListFile(path, 1 << 20); }},
        {"FileMd5Hex", [](const std::string& path) { (void)updater::FileMd5Hex(path); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(fifo_swap::ReadOfFifoReturns(folder.path(), row.read));
        EXPECT_TRUE(fifo_swap::ReadsReturn(folder.path(), row.read));
    }
}

} // namespace
