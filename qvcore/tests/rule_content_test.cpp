/*
 * Checks the functions that judge files and folders by what they hold: text search, size lists,
 * URL hosts, folder limits, MD5 digests and folder walks. The plain helpers run on tables of rows,
 * while the rest drive an engine over a temporary tree that plays the C: drive. There a test
 * writes files, loads pattern text and scans one section at a time, files first and folders
 * second, because the folder step takes the folders that the file step named. Detections stay in
 * the engine between sections, so a later section sees what an earlier one already reported.
 */
#include "../../platform/tests/temp_target.h"
#include "../../support/tests/fifo_swap.h"
#include "qvcore/engine.h"
#include "qvcore/file_check.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_content.h"
#include "qvcore/rule_file.h"
#include "steps.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qv_test::TempTarget;
namespace stdfs = std::filesystem;

// Puts a zero byte after each character, which is UTF-16 little-endian without a byte order mark.
// This holds for ASCII input, where the high byte is zero.
std::string Utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(StreamContainsText, FindsTheTextWhereverItLies) {
    const std::string longText(700, 'Q'); // longer than one 512-byte piece
    struct Row {
        const char* name;
        // A std::string rather than a C string, because the UTF-16 row has zero bytes inside that
        // would end a C string after its first letter.
        std::string bytes;
        std::string text;
        bool found;
    };
    // The lengths place the text around the 512-byte boundary. After 508 dots, "glim" ends the
    // first piece and "merbar" starts the second; after 502 dots the ten letters end exactly at
    // byte 512. The 700 Qs start at byte 300 and end at 1000, so no single piece can hold them. An
    // empty text counts as not found.
    const Row rows[] = {
        {"plain", "header glimmerbar trailer", "glimmerbar", true},
        {"other case", "header GlimmerBar trailer", "gLIMMERBAR", true},
        {"UTF-16", Utf16("xx glimmerbar yy"), "glimmerbar", true},
        {"across two pieces", std::string(508, '.') + "glimmerbar" + std::string(100, '.'), "glimmerbar",
         true},
        {"at the very end of a full piece", std::string(502, '.') + "glimmerbar", "glimmerbar", true},
        {"longer than a piece", std::string(300, '.') + longText + std::string(900, '.'), longText, true},
        {"longer than the file", "QQQ", longText, false},
        {"absent", std::string(5000, 'g'), "glimmerbar", false},
        {"empty text", "anything", "", false},
        {"empty stream", "", "x", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::istringstream in(row.bytes);
        EXPECT_EQ(StreamContainsText(in, row.text), row.found);
    }
}

TEST(SizeListHolds, MatchesWholeEntriesOnly) {
    struct Row {
        const char* list;
        std::uint32_t size;
        bool holds;
    };
    // Entries are split at "|", spaces around a number are ignored and empty entries are skipped.
    // A plain substring search would wrongly accept 12 in "123" and 29 in "1290".
    const Row rows[] = {
        {"12|4096", 12, true}, {"123|4096", 12, false}, {"4096| 12 ", 12, true}, {"1290", 29, false},
        {"", 12, false},       {"||12||", 12, true},    {"0", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        EXPECT_EQ(SizeListHolds(row.list, row.size), row.holds);
    }
}

TEST(UrlHostOfBlock, CutsTheHostAsTheHeuristicDoes) {
    struct Row {
        const char* text;
        const char* host;
    };
    const Row rows[] = {
        {"gohttp://www.glimmerbar.example/start", "glimmerbar.example"},
        {"http://ads.example.co.kr", "ads.example.co.kr"},
        {"bad.co.kr/path", "bad.co.kr"},
        {"shop.kr/x", "shop.kr"},
        {"glimmerbar.com/x", "glimmerbar.com"},
        {"glimmerbar.net/x", "glimmerbar.net"},
        {"nothinghere", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(UrlHostOfBlock(row.text), row.host);
    }
}

class RuleContentTest : public ::testing::Test {
protected:
    // The target folder is set before the other two calls, so that both work on an engine that
    // already points at the temporary tree.
    void SetUp() override {
        m_engine.Target().folder = m_target.Root().string();
        InitSpecialFolders(m_engine);
        m_engine.Init();
    }

    // Replaces the patterns and starts the engine again. The section count is kept apart from the
    // sections, so it has to be copied after parsing. Tests that call this repeatedly count on
    // section 0 coming from the newest text.
    void Load(std::string_view patterns) {
        m_engine.Patterns().sections.ParsePatternText(patterns, CKeyedStringStore::Keep::No);
        m_engine.Patterns().sectionCount = m_engine.Patterns().sections.GetSectionCount();
        m_engine.Init();
    }

    // One scan step's file and folder rules for a section: the files, then the folders (the rest in
    // m_files and m_folders).
    std::pair<CTextString, CTextString> ScanSection(int section, ScanResultRecord& record) {
        // Just the record, the position and the trace counter start afresh here. The engine's
        // detected files are left alone, which is what lets a test show that a second section does
        // not report them again.
        record = ScanResultRecord{};
        record.status = kScanStatusNothing;
        m_engine.Scan().scanPosition = section;
        m_engine.Scan().traceFound = 0;
        m_files = ScanPatternRecord(m_engine, record, "", m_current).value();
        // Needs m_files from the call above: its namedFolders are the folders that the file
        // records named, and the folder step decides whether they count.
        m_folders = ScanPatternDirectories(m_engine, record, "", m_current, m_files.namedFolders).value();
        return {m_files.files, m_folders.folders};
    }

    // Both findings are overwritten by each ScanSection call, so a test must look at them before
    // it scans the next section.
    FileRuleFindings m_files;
    FolderRuleFindings m_folders;

    void Folder(std::string_view windowsPath) { stdfs::create_directories(m_target.Host(windowsPath)); }

    // Declared before the engine, so it is destroyed after it and the tree outlives the engine
    // that works on it.
    TempTarget m_target;
    CScanEngine m_engine;
    char m_current[kPathBufferSize] = {};
};

TEST_F(RuleContentTest, FileContainsTextHonoursTheSizeBounds) {
    m_target.Write("C:\\a.txt", "0123456789 glimmerbar"); // 21 bytes
    struct Row {
        std::uint32_t min;
        std::uint32_t max;
        bool found;
    };
    // Both bounds are inclusive: 21 to 21 accepts the 21-byte file, while a minimum of 22 or a
    // maximum of 20 refuses it. A maximum of 0 means no upper limit, or the first row would fail.
    const Row rows[] = {{0, 0, true}, {21, 21, true}, {22, 0, false}, {0, 20, false}, {1, 100, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.min) + "-" + std::to_string(row.max));
        EXPECT_EQ(FileContainsText(m_engine, "C:\\a.txt", "GLIMMERBAR", row.min, row.max), row.found);
    }
    EXPECT_FALSE(FileContainsText(m_engine, "C:\\missing.txt", "glimmerbar", 0, 0));
    EXPECT_FALSE(FileContainsText(m_engine, "C:\\windows", "glimmerbar", 0, 0));
    EXPECT_FALSE(FileContainsText(m_engine, "Z:\\etc\\passwd", "root", 0, 0)) << "Z: is not the target's";
}

// A file of the tree swapped for a FIFO while the scan reads it: every reader judges what it opened, so
// no rule waits for a writer that never comes.
TEST_F(RuleContentTest, AFileSwappedForAFifoNeverHangsTheScan) {
    const std::filesystem::path folder = m_target.Host("C:\\swap");
    // Must be the same file as C:\swap\swapped, because the FileContainsText row ignores the host
    // path it is given and reads that target path instead.
    const std::string host = (folder / "swapped").string();
    struct Row {
        const char* name;
        std::function<void(const std::string&)> read;
    };
    const Row rows[] = {
        {"HasMzHeader", [](const std::string& path) { (void)HasMzHeader(path.c_str()); }},
        {"FileMd5", [&](const std::string& path) { (void)FileMd5(m_engine, path); }},
        {"FileContainsText",
         [&](const std::string&) {
             (void)FileContainsText(m_engine, "C:\\swap\\swapped", "glimmerbar", 0, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Opening a FIFO for reading normally blocks until a writer opens it. The rename puts the
        // FIFO under the name the reader expects just before the read. The readers' results are
        // dropped, since the test asks whether they return and not what they answer.
        EXPECT_TRUE(fifo_swap::ReadOfFifoReturns(folder, [&](const std::string& fifo) {
            std::filesystem::rename(fifo, host);
            row.read(host);
        }));
        EXPECT_TRUE(fifo_swap::ReadsReturn(folder, row.read));
    }
}

TEST_F(RuleContentTest, AFolderQualifiesByItsCountTotalAndContents) {
    // Three entries: two files of 10 bytes, one holding the text, and a hidden folder (counts as a file).
    m_target.Write("C:\\r\\a.dat", "0123456789");
    m_target.Write("C:\\r\\b.dat", "glimmer...");
    Folder("C:\\r\\.hidden");
    struct Row {
        const char* name;
        std::int64_t min;
        std::int64_t max;
        int count;
        bool qualifies;
    };
    // The total is 20 bytes and has to be above min but may equal max, so 19 passes as min and 20
    // does not, while 20 passes as max. The count is an upper limit on entries, and the hidden
    // folder uses up one of the three.
    const Row rows[] = {
        {"exactly count entries, total min + 1", 19, 100, 3, true},
        {"total equal to min", 20, 100, 3, false},
        {"total equal to max", 0, 20, 3, true},
        {"total above max", 0, 19, 3, false},
        {"more entries than count", 0, 100, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FolderMatchesContentRule(m_engine, "C:\\r", "GLIMMER", row.min, row.max, row.count),
                  row.qualifies);
    }
    // Size and count are within limits here, so the missing text alone disqualifies the folder.
    EXPECT_FALSE(FolderMatchesContentRule(m_engine, "C:\\r", "absent", 0, 100, 3));
}

TEST_F(RuleContentTest, TheRandomNamedFolderIsTheLastMatchInNameOrder) {
    for (const char* name : {"Kq3mZ8Pa", "a1b2c3d4", "zz9yy8xx", "short"}) {
        m_target.Write("C:\\Program Files\\" + std::string(name) + "\\x.dat", "glimmerbar helper");
    }
    // Brings this folder's total to 5017 bytes, above the limit of 1000. Without it, zz9yy8xx
    // would be the last match of length 8.
    m_target.Write("C:\\Program Files\\zz9yy8xx\\big.dat", std::string(5000, '.'));
    Folder("C:\\Program Files\\.a5b6c7d"); // hidden: not a candidate
    m_target.Write("C:\\Program Files\\.a5b6c7d\\x.dat", "glimmerbar");
    struct Row {
        int length;
        int count;
        const char* found;
    };
    // A length of 0 accepts names of every length, so "short" wins there as the last name whose
    // folder is small enough. No folder name has seven characters, so that row gives an empty
    // string.
    const Row rows[] = {
        {8, 5, "C:\\Program Files\\Kq3mZ8Pa"}, // a1b2c3d4 < Kq3mZ8Pa without regard to case; zz9yy8xx too big
        {5, 5, "C:\\Program Files\\short"},
        {0, 5, "C:\\Program Files\\short"},
        {7, 5, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        EXPECT_EQ(
            FindRandomNamedFolder(m_engine, "C:\\Program Files", row.length, "GLIMMERBAR", 0, 1000, row.count)
                .View(),
            row.found);
    }
}

TEST_F(RuleContentTest, DirectoryRulesReportFoldersOnceWithEverythingInThem) {
    m_target.Write("C:\\Program Files\\Glim\\glim.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glim\\b.tmp", "x");
    m_target.Write("C:\\Program Files\\Glim\\A.txt", "x");
    m_target.Write("C:\\Program Files\\Glim\\sub\\deep\\d.dll", "MZ");
    m_target.Write("C:\\Program Files\\Glim\\sub\\c.ini", "x");
    m_target.Write("C:\\Program Files\\Lone\\x.txt", "x");
    m_target.Write("C:\\windows\\x9k2m3q1\\cfg.dat", "glimmerbar");
    m_target.Write("C:\\windows\\other\\f.dat", "x");
    // Section 0 names Glim in a file record beside glim.exe, so the folder has another trace to
    // stand beside. Its random folder rule wants eight characters, which x9k2m3q1 has. Section 1
    // leaves out the length and allows one entry; x9k2m3q1 still fits, so its silence later comes
    // from being reported already.
    Load("[Adware.Glim]\n"
         "F=$PROGRAMDIR\\Glim\\glim.exe|$PROGRAMDIR\\Glim\n"
         "RD_DIR=$WINDIR\nRD_EVIL_STR=glimmerbar\nRD_MAX_FILE_CNT=9\nRD_MAX_SIZE=100\nRD_MIN_SIZE=0\nRD_LEN="
         "8\n"
         "[Adware.Glim.Again]\n"
         "D=$PROGRAMDIR\\Glim\n"
         "RD_DIR=$WINDIR\nRD_EVIL_STR=glimmerbar\nRD_MAX_FILE_CNT=1\nRD_MAX_SIZE=100\n"
         "[Adware.Lone]\nF=$PROGRAMDIR\\Lone\n"
         "[Adware.Lone.Named]\nD=$PROGRAMDIR\\Lone\n");
    ScanResultRecord record;
    auto [files, folders] = ScanSection(0, record);
    EXPECT_EQ(files.View(), "C:\\Program Files\\Glim\\glim.exe\r\n");
    // The random folder, the named folder, its sub-folders depth first, then the files the walk found.
    EXPECT_EQ(folders.View(), "C:\\windows\\x9k2m3q1\r\n"
                              "C:\\Program Files\\Glim\r\n"
                              "C:\\Program Files\\Glim\\sub\r\n"
                              "C:\\Program Files\\Glim\\sub\\deep\r\n"
                              "C:\\windows\\x9k2m3q1\\cfg.dat\r\n"
                              "C:\\Program Files\\Glim\\sub\\deep\\d.dll\r\n"
                              "C:\\Program Files\\Glim\\sub\\c.ini\r\n"
                              "C:\\Program Files\\Glim\\A.txt\r\n"
                              "C:\\Program Files\\Glim\\b.tmp\r\n");
    // One file from the file step plus the nine lines above: four folders and five files.
    EXPECT_EQ(record.traceCount, 10);
    // Being listed as a trace does not by itself make a file a detected one: the .dll and .tmp
    // files are registered, the .txt file is not.
    EXPECT_TRUE(m_engine.IsDetectedFile("c:\\program files\\glim\\sub\\deep\\d.dll"));
    EXPECT_TRUE(m_engine.IsDetectedFile("c:\\program files\\glim\\b.tmp"));
    EXPECT_FALSE(m_engine.IsDetectedFile("c:\\program files\\glim\\a.txt"));
    EXPECT_TRUE(m_files.registry.IsEmpty() && m_folders.registry.IsEmpty()) << "no traces of their own here";

    // A second item naming the same folders finds nothing new.
    std::tie(files, folders) = ScanSection(1, record);
    EXPECT_TRUE(folders.IsEmpty()) << folders.View();
    EXPECT_EQ(record.status, kScanStatusNothing);

    // A folder named by a FILE record counts only beside another trace of the item; a D record always.
    std::tie(files, folders) = ScanSection(2, record);
    // The refused folder must not be remembered as reported, or the D record of the next section
    // would find nothing new.
    EXPECT_TRUE(folders.IsEmpty());
    std::tie(files, folders) = ScanSection(3, record);
    EXPECT_EQ(folders.View(), "C:\\Program Files\\Lone\r\nC:\\Program Files\\Lone\\x.txt\r\n");
}

TEST_F(RuleContentTest, RandomFolderCountsOutsideOneToNineSwitchTheRuleOff) {
    m_target.Write("C:\\windows\\x9k2m3q1\\cfg.dat", "glimmerbar");
    for (const char* count : {"0", "10", "-1", "x", ""}) {
        SCOPED_TRACE(count);
        Load(std::string(
                 "[Adware.Rd]\nRD_DIR=$WINDIR\nRD_EVIL_STR=glimmerbar\nRD_MAX_SIZE=100\nRD_MAX_FILE_CNT=") +
             count + "\n");
        ScanResultRecord record;
        EXPECT_TRUE(ScanSection(0, record).second.IsEmpty());
    }
    // The same rule with a count of 9 does report the folder, which shows that the empty results
    // above come from the count and not from the other keys.
    Load("[Adware.Rd]\nRD_DIR=$WINDIR\nRD_EVIL_STR=glimmerbar\nRD_MAX_SIZE=100\nRD_MAX_FILE_CNT=9\n");
    ScanResultRecord record;
    EXPECT_EQ(ScanSection(0, record).second.View(),
              "C:\\windows\\x9k2m3q1\r\nC:\\windows\\x9k2m3q1\\cfg.dat\r\n");
}

TEST_F(RuleContentTest, FolderMasksReportMatchingFilesAsTheItemsFiles) {
    m_target.Write("C:\\Program Files\\Glim\\a.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glim\\B.EXE", "MZ");
    m_target.Write("C:\\Program Files\\Glim\\c.dll", "MZ");
    m_target.Write("C:\\Program Files\\Glim\\filtered.exe", "MZ");
    Folder("C:\\Program Files\\Glim\\dir.exe");
    // The second mask has no drive or folder variable in front and matches nothing, so c.dll is
    // left for the next section. There "?.*" takes names with one character before the dot, which
    // leaves out filtered.exe and dir.exe.
    Load("[Adware.Glim]\nPT=$PROGRAMDIR\\Glim\\*.exe|Glim\\*.dll\n[Adware.Glim.Again]\nPT=$"
         "PROGRAMDIR\\Glim\\?.*\n");
    // Added under the lower-case path. The file matches *.exe, and this entry alone keeps it out
    // of the result.
    m_engine.Scan().filters.SetEntry("c:\\program files\\glim\\filtered.exe", "FILTER", "1");
    ScanResultRecord record;
    auto [files, folders] = ScanSection(0, record);
    EXPECT_EQ(files.View(), "C:\\Program Files\\Glim\\a.exe\r\nC:\\Program Files\\Glim\\B.EXE\r\n");
    EXPECT_EQ(record.traceCount, 2);
    // A folder that fits the mask is kept apart from the files and is not part of the trace count
    // of 2.
    EXPECT_EQ(m_files.maskFolders.View(), "C:\\Program Files\\Glim\\dir.exe\r\n");
    std::tie(files, folders) = ScanSection(1, record);
    EXPECT_EQ(files.View(), "C:\\Program Files\\Glim\\c.dll\r\n") << "a.exe and B.EXE were found before";
}

// md5sum of a host file, as the outside tool prints it.
std::string Md5sum(const stdfs::path& file) {
    std::string command = "md5sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::array<char, 64> digest{};
    // md5sum prints the 32 hex digits first and the file name after them, so reading 32 bytes
    // takes the digest alone. If the tool fails, the string comes back shorter and the caller's
    // size check stops the test.
    std::size_t got = std::fread(digest.data(), 1, 32, pipe);
    pclose(pipe);
    return std::string(digest.data(), got);
}

TEST_F(RuleContentTest, HashedFilesAreFoundByExtensionSizeAndTheDigestMd5sumGives) {
    m_target.Write("C:\\Program Files\\Glim\\search.dll", "glimmerbar search helper"); // 24 bytes
    m_target.Write("C:\\Program Files\\Glim\\copy.txt", "glimmerbar search helper");   // other extension
    m_target.Write("C:\\Program Files\\Glim\\other.dll", "glimmerbar search helpeR");  // other digest
    m_target.Write("C:\\Program Files\\Glim\\empty.dll", "");
    m_target.Write("C:\\Program Files\\Glim\\sub\\s.dll", "glimmerbar search helper");
    m_target.Write("C:\\Program Files\\Glim\\sub\\deeper\\d.dll", "glimmerbar search helper");
    // The digest comes from an outside tool, so the engine's own MD5 code is not checked against
    // itself.
    const std::string md5 = Md5sum(m_target.Host("C:\\Program Files\\Glim\\search.dll"));
    ASSERT_EQ(md5.size(), 32u);
    const std::string emptyMd5 = Md5sum(m_target.Host("C:\\Program Files\\Glim\\empty.dll"));
    struct Row {
        std::string record;
        std::vector<std::string> found;
    };
    // The short first entry shows that the list is searched past an entry that cannot match. The
    // empty file's digest is listed too, yet empty.dll is not reported even when SZ allows 0.
    const std::string base = "MD5_SP=$PROGRAMDIR\\Glim\nMD5=00ff|" + md5 + "|" + emptyMd5 + "\nEXT=dll|ocx\n";
    // SUB_SP=1 adds the direct sub-folder but goes no deeper: sub\s.dll is found, while
    // sub\deeper\d.dll is not, though its content is the same.
    const Row rows[] = {
        {base + "SZ=24\n", {"C:\\Program Files\\Glim\\search.dll"}},
        {base + "SZ=0|24\nSUB_SP=1\n",
         {"C:\\Program Files\\Glim\\search.dll", "C:\\Program Files\\Glim\\sub\\s.dll"}},
        {base + "SZ=240|124\n", {}},                                // sizes are whole entries
        {"MD5_SP=$PROGRAMDIR\\Glim\nMD5=" + md5 + "\nSZ=24\n", {}}, // no EXT: the rule is off
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        // Loading again for each row also has to clear earlier detections, because the first two
        // rows both expect search.dll.
        Load("[Adware.Glim.Search]\n" + row.record);
        ScanResultRecord record;
        CTextString files = ScanSection(0, record).first;
        std::string expected;
        for (const std::string& line : row.found)
            expected += line + "\r\n";
        EXPECT_EQ(files.View(), expected);
        EXPECT_EQ(record.traceCount, static_cast<int>(row.found.size()));
    }
}

TEST_F(RuleContentTest, TheUrlHeuristicReadsWholeBlocksAndBoundsTheName) {
    m_engine.Patterns().nameList.ParseNameList("[glimmerbar-string]\nNAME=Adware.Glimmerbar.Text\n"
                                               "[long-name]\nNAME=" +
                                                   std::string(60, 'N') + "\n",
                                               CKeyedStringStore::Keep::No);
    m_engine.Patterns().nameList2.ParseNameList("[glimmerbar.example]\nNAME=Adware.Glimmerbar.Site\n",
                                                CKeyedStringStore::Keep::No);
    // Pads the text with spaces to 128 bytes, the block size the heuristic reads. Spaces around
    // the text and its letter case do not matter to the lookup, as the first row shows.
    auto block = [](std::string text) {
        text.resize(128, ' ');
        return text;
    };
    struct Row {
        const char* name;
        std::string bytes;
        std::string found;
    };
    // The third row is 128 + 18 bytes, and the 18 bytes of the unfinished block are not examined,
    // although they hold a known string. A 60-letter name is cut to 47 letters, which leaves the
    // last of the 48 bytes for the terminator.
    const Row rows[] = {
        {"a known string", block("  GLIMMERBAR-STRING ") + block("x"), "Adware.Glimmerbar.Text"},
        {"a known site", block("go http://www.glimmerbar.example/start"), "Adware.Glimmerbar.Site"},
        {"only in a last partial block", block("x") + std::string(" glimmerbar-string", 18), ""},
        {"shorter than a block", "glimmerbar-string", ""},
        {"a name cut to the buffer", block("long-name"), std::string(47, 'N')},
        {"nothing known", block("hello") + block("world.com"), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_target.Write("C:\\f.bin", row.bytes);
        char name[48];
        // Filled with a visible character so that the terminator has to come from the call; a
        // leftover "#" would show up in the comparison.
        std::memset(name, '#', sizeof name);
        EXPECT_EQ(CheckFileUrlHeuristic(m_engine, "C:\\f.bin", name), row.found.empty() ? 0 : 1);
        if (!row.found.empty()) {
            EXPECT_EQ(std::string(name), row.found);
        }
    }

    // Either list alone still names a file.
    m_engine.Patterns().nameList.Clear();
    m_target.Write("C:\\f.bin", block("go http://www.glimmerbar.example/start"));
    EXPECT_EQ(CheckFileUrlHeuristic(m_engine, "C:\\f.bin", nullptr), 1);
}

TEST_F(RuleContentTest, WalksNeverFollowLinks) {
    m_target.Write("C:\\Program Files\\Glim\\a.txt", "x");
    m_target.Write("C:\\Program Files\\Keep\\precious.txt", "x");
    stdfs::create_directory_symlink(m_target.Host("C:\\Program Files\\Keep"),
                                    m_target.Host("C:\\Program Files\\Glim\\inside"));
    stdfs::create_directory_symlink("/etc", m_target.Host("C:\\Program Files\\Glim\\outside"));
    // Resolves to Program Files, which contains Glim again, so a walk that followed it would keep
    // coming back to the same folder.
    stdfs::create_directory_symlink("..", m_target.Host("C:\\Program Files\\Glim\\loop"));
    Load("[Adware.Glim]\nD=$PROGRAMDIR\\Glim\n");
    ScanResultRecord record;
    // The three links are neither entered nor listed as entries of Glim, so nothing behind them
    // can become a trace of the item.
    EXPECT_EQ(ScanSection(0, record).second.View(),
              "C:\\Program Files\\Glim\r\nC:\\Program Files\\Glim\\a.txt\r\n");
}

} // namespace
