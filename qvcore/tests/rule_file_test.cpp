#include "../../platform/tests/temp_target.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_file.h"
#include "steps.h"
#include "support/split.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using qv_test::TempTarget;

// An engine over a throw-away target with the given pattern text loaded as its sections.
class RuleFileTest : public ::testing::Test {
protected:
    void Load(std::string_view patterns) {
        m_engine.Target().folder = m_target.Root().string();
        InitSpecialFolders(m_engine);
        m_engine.Patterns().sections.ParsePatternText(patterns, CKeyedStringStore::Keep::No);
        m_engine.Patterns().sectionCount = m_engine.Patterns().sections.GetSectionCount();
        m_engine.Init();
    }

    // The file rules of one section, as a scan step runs them: the files found (the rest in m_found).
    CTextString Scan(int section, ScanResultRecord& record) {
        record = ScanResultRecord{};
        record.status = kScanStatusNothing;
        m_engine.Scan().scanPosition = section;
        m_engine.Scan().traceFound = 0;
        m_found = ScanPatternRecord(m_engine, record, "", m_current).value();
        return m_found.files;
    }

    FileRuleFindings m_found;

    TempTarget m_target;
    CScanEngine m_engine;
    char m_current[kPathBufferSize] = {};
};

// The files found are written in the room of the engine's section file list when that list is empty, and
// never into a list that holds lines: what a step had there stays, and the findings hold only their own.
TEST_F(RuleFileTest, FilesFoundLeaveTheSectionFileListAsItWas) {
    m_target.Write("C:\\windows\\a.exe", "MZ");
    m_target.Write("C:\\windows\\b.exe", "MZ");
    Load("[Adware.A]\nF=$WINDIR\\a.exe\n[Adware.B]\nF=$WINDIR\\b.exe\n");
    CTextString& sectionFiles = m_engine.Results().recordFileList;
    sectionFiles = CTextString("kept line\r\n");
    ScanResultRecord record;
    EXPECT_EQ(Scan(0, record).View(), "C:\\windows\\a.exe\r\n");
    EXPECT_EQ(sectionFiles.View(), "kept line\r\n");

    sectionFiles.Empty();
    EXPECT_EQ(Scan(1, record).View(), "C:\\windows\\b.exe\r\n");
    EXPECT_TRUE(sectionFiles.IsEmpty());
}

TEST_F(RuleFileTest, FileRecordsReportExistingFilesOfTheTargetOnce) {
    m_target.Write("C:\\Program Files\\Glimmerbar\\glimbar.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\readme.txt", "hello");
    m_target.Write("C:\\windows\\system32\\glimhook.dll", "MZ");
    m_target.Write("C:\\windows\\filtered.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\cache\\a.dat", "x");
    Load("[Adware.Glimmerbar]\n"
         "F=$PROGRAMDIR\\Glimmerbar\\GLIMBAR.EXE|$PROGRAMDIR\\Glimmerbar\\readme.txt||"
         "$PROGRAMDIR\\Glimmerbar\\missing.exe|$PROGRAMDIR\\Glimmerbar\\cache|Program "
         "Files\\Glimmerbar\\glimbar.exe|"
         "\\\\server\\share\\glimbar.exe|$WINDIR\\filtered.exe|Z:\\bin\\sh\n"
         "[Adware.Glimmerbar.Hook]\n"
         "F=$SYSDIR\\glimhook.dll|$PROGRAMDIR\\Glimmerbar\\glimbar.exe\n");
    m_engine.Scan().filters.SetEntry("c:\\windows\\filtered.exe", "FILTER", "1");

    ScanResultRecord record;
    CTextString found = Scan(0, record);
    // Each file as the pattern writes it (after its macro), once; a folder is named for the folder rules.
    EXPECT_EQ(found.View(), "C:\\Program Files\\Glimmerbar\\GLIMBAR.EXE\r\n"
                            "C:\\Program Files\\Glimmerbar\\readme.txt\r\n");
    EXPECT_EQ(record.status, kScanStatusDetected);
    EXPECT_EQ(record.traceCount, 2);
    EXPECT_EQ(m_engine.Scan().traceFound, 1);
    EXPECT_EQ(m_found.namedFolders.View(), "C:\\Program Files\\Glimmerbar\\cache|");
    EXPECT_EQ(m_engine.Scan().examinedCount, 8) << "every nonempty entry is counted, usable or not";
    EXPECT_STREQ(m_current, "Z:\\bin\\sh");
    // Executables are marked for the kill list, other files are not.
    EXPECT_TRUE(m_engine.IsDetectedFile("c:\\program files\\glimmerbar\\glimbar.exe"));
    EXPECT_FALSE(m_engine.IsDetectedFile("c:\\program files\\glimmerbar\\readme.txt"));
    EXPECT_FALSE(m_engine.IsReported("c:\\windows\\filtered.exe"));

    // The second item finds its own file, and not the one the first item reported.
    found = Scan(1, record);
    EXPECT_EQ(found.View(), "C:\\windows\\system32\\glimhook.dll\r\n");
    EXPECT_EQ(record.traceCount, 1);

    // Nothing new on a second pass of the same scan.
    found = Scan(0, record);
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_EQ(record.status, kScanStatusNothing);
    EXPECT_EQ(m_engine.Scan().traceFound, 1) << "its files still exist";
}

TEST_F(RuleFileTest, TheCurrentObjectShowsAtMost259BytesOfTheEntry) {
    const std::string longPath = "C:\\" + std::string(300, 'x') + ".exe";
    Load("[Adware.Long]\nF=C:\\short.exe|" + longPath + "\n");
    ScanResultRecord record;
    Scan(0, record);
    EXPECT_EQ(std::string(m_current), longPath.substr(0, kPathBufferSize - 1));
}

TEST(RuleFile, ExecutableExtensionsInAnyCase) {
    struct Row {
        std::string path;
        bool executable;
    };
    const Row rows[] = {
        {"c:\\a.exe", true},
        {"C:\\A.EXE", true},
        {"x.Com", true},
        {"x.oCx", true},
        {"x.DLL", true},
        {"x.tmp", true},
        {"exe", true},
        {"ex", false},
        {"x.exe.", false},
        {"x.ex\xC5", false},
        {"x.txt", false},
        {"x.EX\xB0\x45", false},
        // Bytes that are letters only once their 0x20 bit is set.
        {"x.\x05xe", false},
        {"x.@ll", false},
        {"x.ex\xE5", false},
        {"x.dl\x0C", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(HasExecutableExtension(row.path), row.executable);
    }
}

TEST_F(RuleFileTest, HashedFilesCountOnlyWithAListedSizeAndDigest) {
    // 29 bytes, MD5 53a5fcd78bc674fd8f4b756c7ee20542 (md5sum).
    const std::string image("MZ\x90\x00glimmerbar search helper\n", 29);
    m_target.Write("C:\\Program Files\\Glimmerbar\\search.dll", image);
    m_target.Write("C:\\Program Files\\Glimmerbar\\empty.dll", "");
    m_target.Write("C:\\Program Files\\Other\\search.dll", image + "x");
    struct Row {
        const char* name;
        const char* md5;
        const char* sizes;
        bool found;
    };
    const Row rows[] = {
        {"upper-case digest", "53A5FCD78BC674FD8F4B756C7EE20542", "29", true},
        {"lower-case digest among others", "00112233|53a5fcd78bc674fd8f4b756c7ee20542", "100|29", true},
        {"size found inside a longer number", "53A5FCD78BC674FD8F4B756C7EE20542", "1290", true},
        {"other size", "53A5FCD78BC674FD8F4B756C7EE20542", "30", false},
        {"other digest", "CBD2C4AE44B6875300ADC6A9A13D90C1", "29", false},
        {"no size list", "53A5FCD78BC674FD8F4B756C7EE20542", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = "[Adware.Glimmerbar.Search]\nMD5_SF=$PROGRAMDIR\\Glimmerbar\\search.dll|"
                           "$PROGRAMDIR\\Glimmerbar\\empty.dll|$PROGRAMDIR\\Glimmerbar\\none.dll\nMD5=" +
                           std::string(row.md5) + "\n";
        if (row.sizes[0] != '\0')
            text += "SZ=" + std::string(row.sizes) + "\n";
        Load(text);
        ScanResultRecord record;
        CTextString found = Scan(0, record);
        EXPECT_EQ(found.View(), row.found ? "C:\\Program Files\\Glimmerbar\\search.dll\r\n" : "");
        EXPECT_EQ(record.status, row.found ? kScanStatusDetected : kScanStatusNothing);
        EXPECT_EQ(m_engine.Scan().examinedCount, 0) << "hashed files are not FILE entries";
    }
}

TEST_F(RuleFileTest, RegistrationsOfTheItemsExecutablesAreReportedOnce) {
    m_target.Write("C:\\Program Files\\Glimmerbar\\glimbar.exe", "MZ");
    Load("[Adware.Glimmerbar]\nF=$PROGRAMDIR\\Glimmerbar\\glimbar.exe|c:\\notes.txt\n"
         "[Adware.Glimmerbar.Again]\nF=$PROGRAMDIR\\Glimmerbar\\glimbar.exe\n");
    // What the survey of registrations found for that file.
    m_engine.Refs().typeLib.SetEntry(
        "c:\\program files\\glimmerbar\\glimbar.exe", "VALUE",
        "{AA000000-0000-0000-0000-00000000000A}\r\n{BB000000-0000-0000-0000-00000000000B}");
    m_engine.Refs().interfaceTypeLib.SetEntry("{aa000000-0000-0000-0000-00000000000a}", "VALUE",
                                              "{CC000000-0000-0000-0000-00000000000C}\r\n");
    m_engine.Refs().typeLib.SetEntry("c:\\notes.txt", "VALUE", "{DD000000-0000-0000-0000-00000000000D}");

    ScanResultRecord record;
    CTextString found = Scan(0, record);
    EXPECT_EQ(found.View(), "C:\\Program Files\\Glimmerbar\\glimbar.exe\r\n");
    EXPECT_EQ(m_found.registry.View(), "HKCR\\TypeLib\\{aa000000-0000-0000-0000-00000000000a}\r\n"
                                       "HKCR\\TypeLib\\{bb000000-0000-0000-0000-00000000000b}\r\n"
                                       "HKCR\\Interface\\{cc000000-0000-0000-0000-00000000000c}\r\n")
        << "a text file's registrations are not looked up";
    EXPECT_EQ(record.traceCount, 4);

    found = Scan(1, record);
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_TRUE(m_found.registry.IsEmpty());
    EXPECT_EQ(record.status, kScanStatusNothing);
    EXPECT_EQ(m_engine.Scan().traceFound, 1);
}

TEST_F(RuleFileTest, ShortcutsAreFoundByTheFirstThirtyCharactersOfTheUrl) {
    Load("[Adware.Glimmerbar]\nURL=http://start.glimmerbar.example/home/index.html\n"
         "[Adware.Glimmerbar.Other]\nURL=http://start.glimmerbar.example/\n");
    const std::string key = std::string("http://start.glimmerbar.example/home/index.html").substr(0, 30);
    m_engine.Refs().desktopShortcut.SetEntry(key, "F", "C:\\users\\me\\Desktop\\Glimmer.url\r\n");
    m_engine.Refs().startupShortcut.SetEntry(
        key, "F", "C:\\users\\me\\StartUp\\Glimmer.url\r\n\r\nc:\\users\\me\\desktop\\glimmer.url");
    ScanResultRecord record;
    CTextString found = Scan(0, record);
    EXPECT_EQ(found.View(), "C:\\users\\me\\Desktop\\Glimmer.url\r\nC:\\users\\me\\StartUp\\Glimmer.url\r\n");
    EXPECT_EQ(record.traceCount, 2);
    EXPECT_TRUE(Scan(1, record).IsEmpty()) << "a URL of 31 characters has another key";
}

} // namespace

namespace {

// The rule scan looks paths up in folder listings it keeps for the scan; what it finds must be what the
// target's path resolver finds, path by path.
TEST_F(RuleFileTest, ListingsOfTheScanFindWhatTheResolverFinds) {
    m_target.Write("C:\\Program Files\\Glimmerbar\\glimbar.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\Sub\\deep.dll", "MZ");
    m_target.Write("C:\\Case\\A.exe", "MZ1");
    m_target.Write("C:\\Case\\a.exe", "MZ22");
    m_target.Write("C:\\Case\\A.EXE", "MZ333");
    // Two folders whose names differ only in case, each with a file of its own.
    m_target.Write("C:\\Twin\\x.exe", "MZ");
    m_target.Write("C:\\twin\\y.exe", "MZ");
    m_target.Write("C:\\Twin\\Sub\\z.exe", "MZ");
    m_target.Write("C:\\twin\\sub\\w.exe", "MZ");
    // The same below a name that is not ASCII ("한글A" and "한글a").
    m_target.Write("C:\\\xed\x95\x9c\xea\xb8\x80"
                   "A\\m.exe",
                   "MZ");
    m_target.Write("C:\\\xed\x95\x9c\xea\xb8\x80"
                   "a\\n.exe",
                   "MZ");
    m_target.Write("C:\\windows\\system32\\glimhook.dll", "MZ");
    m_target.Write("C:\\notafolder", "x");
    std::filesystem::create_directory_symlink("/etc", m_target.Host("C:\\outside"));
    std::filesystem::create_directory_symlink("Glimmerbar", m_target.Host("C:\\Program Files\\inside"));
    // "한글" in UTF-8 on the host; the pattern writes it in code page 949.
    m_target.Write("C:\\\xed\x95\x9c\xea\xb8\x80\\k.exe", "MZ");
    // Names longer than a step of the listings' scan of a name (sixteen bytes), and the separator just
    // inside and just outside the last sixteen bytes of a path.
    m_target.Write("C:\\Program Files\\Glimmerbar\\a-rather-long-file-name.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\abcdefghijk.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\abcdefghijkl.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\long name with<angle.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\\xed\x95\x9c\xea\xb8\x80-a-long-file-name.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\A-Long-Folder-Name-Here\\deep.dll", "MZ");
    // Names folded eight bytes a step: shorter than a step, one step, a step and a bit; bytes of 0x80 and
    // above early and late in a name; a pipe, which is no plain file.
    for (const char* name : {"ABC.EXE", "ABCD.EXE", "ABCDE.EXE", "abcdefgH.dlL", "\xed\x95\x9c.exe",
                             "a-long-name-then-\xed\x95\x9c.exe"})
        m_target.Write(std::string("C:\\Program Files\\Glimmerbar\\") + name, "MZ");
    ASSERT_EQ(::mkfifo(m_target.Host("C:\\Program Files\\Glimmerbar\\pipe.exe").c_str(), 0600), 0);
    const std::vector<std::string> paths = {
        "C:\\Program Files\\Glimmerbar\\glimbar.exe",
        "c:\\PROGRAM FILES\\glimmerbar\\GLIMBAR.EXE",
        "C:/Program Files/Glimmerbar/Sub/deep.dll",
        "C:\\Program Files\\Glimmerbar\\Sub\\..\\glimbar.exe",
        "C:\\Program Files\\Glimmerbar\\.\\Sub\\deep.dll",
        "C:\\Program Files\\Glimmerbar\\glimbar.exe.",
        "C:\\Program Files\\Glimmerbar\\\\Sub\\deep.dll",
        "C:\\Program Files\\Glimmerbar\\missing.exe",
        "C:\\Program Files\\Missing\\glimbar.exe",
        "C:\\Program Files\\Missing\\Deeper\\glimbar.exe",
        "C:\\notafolder\\glimbar.exe",
        "C:\\Case\\A.exe",
        "C:\\Case\\a.EXE",
        "C:\\CASE\\A.Exe",
        "C:\\Twin\\x.exe",
        "C:\\TWIN\\y.exe",
        "C:\\twin\\y.exe",
        "C:\\twin\\x.exe",
        "C:\\TWIN\\SUB\\z.exe",
        "C:\\twin\\sub\\w.exe",
        "C:\\twin\\sub\\z.exe",
        "C:\\Twin\\Sub\\w.exe",
        "C:\\\xc7\xd1\xb1\xdb"
        "A\\m.exe",
        "C:\\\xc7\xd1\xb1\xdb"
        "a\\n.exe",
        "C:\\\xc7\xd1\xb1\xdb"
        "a\\m.exe",
        "C:\\outside\\hostname",
        "C:\\Program Files\\inside\\glimbar.exe",
        "C:\\\xc7\xd1\xb1\xdb\\k.exe",
        "C:\\windows\\system32\\GlimHook.dll",
        "D:\\glimbar.exe",
        "Z:\\etc\\hostname",
        "C:\\Program Files\\Glimmerbar\\A-Rather-Long-File-Name.EXE",
        "C:\\Program Files\\Glimmerbar\\a-rather-long-file-name.exe.",
        "C:\\Program Files\\Glimmerbar\\a-rather-long-file-name.exe\\a-long-name-below-a-file.dll",
        "C:\\Program Files\\Glimmerbar\\abcdefghijk.exe",
        "C:\\Program Files\\Glimmerbar\\ABCDEFGHIJKL.exe",
        "C:\\Program Files\\Glimmerbar\\long name with<angle.exe",
        "C:\\Program Files\\Glimmerbar\\\xc7\xd1\xb1\xdb-a-long-file-name.exe",
        "C:\\Program Files\\Glimmerbar\\a-long-folder-name-here\\DEEP.dll",
        "C:\\Program Files\\Glimmerbar\\a-long-folder-name-here\\a-long-name-that-is-missing.dll",
        "C:\\Program Files\\Glimmerbar\\abc.exe",
        "C:\\Program Files\\Glimmerbar\\abcd.exe",
        "C:\\Program Files\\Glimmerbar\\Abcde.exe",
        "C:\\Program Files\\Glimmerbar\\ABCDEFGH.DLL",
        "C:\\Program Files\\Glimmerbar\\\xc7\xd1.exe",
        "C:\\Program Files\\Glimmerbar\\a-long-name-then-\xc7\xd1.exe",
        "C:\\Program Files\\Glimmerbar\\pipe.exe",
    };
    std::string record = "[Adware.Listings]\nF=";
    for (const std::string& path : paths)
        record += path + "|";
    Load(record + "\n");

    // The oracle: each full path through the resolver, before the scan keeps any listing. ("C:/..." is no
    // full path to the file rules.)
    std::vector<std::string> expected;
    for (const std::string& path : paths) {
        if (!IsFullPath(path))
            continue;
        auto file = StatTargetFile(m_engine, path); // an error (the pipe) finds nothing
        if (file && file->exists && !file->folder)
            expected.push_back(path);
    }
    ASSERT_GE(expected.size(), 14u);

    ScanResultRecord record0;
    CTextString found = Scan(0, record0);
    std::vector<std::string> lines = SplitFields(found, "\r\n");
    // Each object is reported once, under the first spelling that names it.
    std::vector<std::string> firstSpellings;
    CKeyedStringStore seen;
    for (const std::string& path : expected) {
        if (!seen.GetEntry(CScanEngine::ToLower(path), "SEEN").IsEmpty())
            continue;
        seen.SetEntry(CScanEngine::ToLower(path), "SEEN", "1");
        firstSpellings.push_back(path);
    }
    EXPECT_EQ(lines, firstSpellings);
}

} // namespace

namespace {

// Names the listings do not answer for (characters Windows refuses or rewrites, control and DEL bytes)
// go to the resolver; the scan must still find exactly what the resolver finds.
TEST_F(RuleFileTest, NamesTheListingsLeaveToTheResolverAreFoundAsItFindsThem) {
    const std::vector<std::string> names = {"glim?bar.exe", "glim*bar.exe", "a:b.exe",     "q\"uote.exe",
                                            "pipe|x.exe",   "lt<gt>.exe",   "del\x7f.exe", "tab\tx.exe",
                                            "plain.exe",    "space.exe ",   "dots.exe..",  "\x80high.exe"};
    for (const std::string& name : names)
        m_target.Write("C:\\odd\\" + name, "MZ");
    std::vector<std::string> paths;
    std::string record = "[Adware.Odd]\nF=";
    for (const std::string& name : names) {
        if (name.find('|') != std::string::npos)
            continue; // a field separator of the record itself
        paths.push_back("C:\\odd\\" + name);
        record += paths.back() + "|";
    }
    Load(record + "\n");

    std::string expected;
    for (const std::string& path : paths) {
        TargetFile file = StatTargetFile(m_engine, path).value();
        if (file.exists && !file.folder)
            expected += path + "\r\n";
    }
    ASSERT_FALSE(expected.empty());
    ScanResultRecord record0;
    EXPECT_EQ(Scan(0, record0).View(), expected);
}

// Folders whose lowered paths have the same length, and folders that are not there, asked in turn and
// again within a section and across sections: the folders remembered from the last lookups answer only
// for their own path.
TEST_F(RuleFileTest, FoldersAskedAgainAnswerForThemselvesOnly) {
    // d1, d3, d5, d7 hold files, d0 and d4 are empty, d2 is a file, d6 is not there.
    for (int i = 0; i < 8; ++i) {
        const std::string folder = "C:\\same\\d" + std::to_string(i);
        if (i % 2 == 1)
            for (int section = 0; section < 3; ++section)
                m_target.Write(folder + "\\x" + std::to_string(section) + ".exe", "MZ");
        else if (i % 4 == 0)
            std::filesystem::create_directories(m_target.Host(folder));
        else if (i == 2)
            m_target.Write(folder, "x");
    }
    const auto pathsOf = [](int section) {
        std::vector<std::string> paths;
        const std::string leaf = "x" + std::to_string(section) + ".exe";
        for (int turn = 0; turn < 2; ++turn)
            for (int i = 0; i < 8; ++i) {
                const int folder = (i * (2 * section + 3)) % 8; // each folder once a turn
                paths.push_back("C:\\same\\d" + std::to_string(folder) + "\\" + leaf);
                paths.push_back("C:\\same\\D" + std::to_string(folder) + "\\" + leaf +
                                (turn == 0 ? "" : "x"));
            }
        return paths;
    };
    std::string patterns;
    for (int section = 0; section < 3; ++section) {
        patterns += "[Adware.Same" + std::to_string(section) + "]\nF=";
        for (const std::string& path : pathsOf(section))
            patterns += path + "|";
        patterns += "\n";
    }
    Load(patterns);
    for (int section = 0; section < 3; ++section) {
        SCOPED_TRACE(section);
        std::string expected;
        CKeyedStringStore seen;
        for (const std::string& path : pathsOf(section)) {
            const TargetFile file = StatTargetFile(m_engine, path).value();
            if (!file.exists || file.folder || !seen.GetEntry(CScanEngine::ToLower(path), "SEEN").IsEmpty())
                continue;
            seen.SetEntry(CScanEngine::ToLower(path), "SEEN", "1");
            expected += path + "\r\n";
        }
        ASSERT_FALSE(expected.empty());
        ScanResultRecord record;
        EXPECT_EQ(Scan(section, record).View(), expected);
    }
}

// A file of a listed folder that becomes a link to a host file outside the drive, after the listing, is
// not reached through the link: its size and digest are the outside file's, yet nothing is found.
TEST_F(RuleFileTest, AFileSwappedForALinkOutOfTheDriveAfterItsListingIsNotFollowed) {
    const std::string hello = "hello\n"; // MD5 B1946AC92492D2347C6235B4D2611184, 6 bytes
    m_target.Write("C:\\windows\\listed.dll", "MZ");
    m_target.Write("C:\\windows\\swapped.dll", "MZ");
    m_target.Write("C:\\windows\\kept.dll", hello);
    std::ofstream(m_target.Root() / "outside.txt", std::ios::binary) << hello;
    Load("[Adware.Lister]\nF=C:\\windows\\listed.dll\n"
         "[Adware.Swapped]\nMD5_SF=C:\\windows\\swapped.dll|C:\\windows\\kept.dll\n"
         "MD5=B1946AC92492D2347C6235B4D2611184\nSZ=6\n");
    ScanResultRecord record;
    EXPECT_EQ(Scan(0, record).View(), "C:\\windows\\listed.dll\r\n"); // C:\windows is listed now
    const std::filesystem::path swapped = m_target.Host("C:\\windows\\swapped.dll");
    std::filesystem::remove(swapped);
    std::filesystem::create_symlink(m_target.Root() / "outside.txt", swapped);
    EXPECT_EQ(Scan(1, record).View(), "C:\\windows\\kept.dll\r\n") << "only the file inside the drive";
}

// On a tree of more folders than the listings hold open at once, each named file is still sized in its
// own folder: a folder closed meanwhile is opened again by its name from its parent's descriptor, so one
// swapped for a link out of the drive since it was listed is not followed.
TEST_F(RuleFileTest, FoldersBeyondTheOpenBoundAreOpenedAgainFromTheirParent) {
    const auto openFiles = [] {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    };
    constexpr int kFolders = 300;
    std::string patterns;
    for (const char* name : {"a.exe", "b.exe"})
        for (int i = 0; i < kFolders; ++i) {
            const std::string path = "C:\\many\\d" + std::to_string(i) + "\\" + name;
            m_target.Write(path, "MZ");
            patterns += "[Adware.Many" + std::to_string(patterns.size()) + "]\nF=" + path + "\n";
        }
    std::filesystem::create_directories(m_target.Root() / "outside");
    std::ofstream(m_target.Root() / "outside" / "b.exe", std::ios::binary) << "MZ";
    Load(patterns);
    const int before = openFiles();
    ScanResultRecord record;
    for (int i = 0; i < kFolders; ++i)
        ASSERT_EQ(Scan(i, record).View(), "C:\\many\\d" + std::to_string(i) + "\\a.exe\r\n");
    EXPECT_LE(openFiles(), before + 130) << "the open folders are bounded";

    // d5, listed first and closed since, and d200, listed late, become links to a folder outside the drive.
    for (const char* swapped : {"C:\\many\\d5", "C:\\many\\d200"}) {
        std::filesystem::remove_all(m_target.Host(swapped));
        std::filesystem::create_directory_symlink(m_target.Root() / "outside", m_target.Host(swapped));
    }
    for (int i = 0; i < kFolders; ++i) {
        SCOPED_TRACE(i);
        const std::string expected =
            i == 5 || i == 200 ? "" : "C:\\many\\d" + std::to_string(i) + "\\b.exe\r\n";
        EXPECT_EQ(Scan(kFolders + i, record).View(), expected);
    }
    EXPECT_LE(openFiles(), before + 130);
}

// The open folders the listings keep are closed when the scan ends and when the engine goes, even in the
// middle of a scan.
TEST_F(RuleFileTest, ListedFoldersAreClosedAtTheScansEndAndWithTheEngine) {
    const auto openFiles = [] {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    };
    m_target.Write("C:\\windows\\system32\\a.dll", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\b.exe", "MZ");
    const std::string patterns = "[Adware.A]\nF=C:\\windows\\system32\\a.dll\n"
                                 "[Adware.B]\nF=C:\\Program Files\\Glimmerbar\\b.exe\n";
    const int before = openFiles();
    {
        CScanEngine engine;
        engine.Target().folder = m_target.Root().string();
        InitSpecialFolders(engine);
        engine.Patterns().sections.ParsePatternText(patterns, CKeyedStringStore::Keep::No);
        engine.Patterns().sectionCount = engine.Patterns().sections.GetSectionCount();
        engine.Init();
        char item[kPathBufferSize] = {};
        char current[kPathBufferSize] = {};
        int detected = 0;
        for (int step = 0; step < 100; ++step) {
            ScanResultRecord result = engine.ScanStep(item, current);
            if (result.status == kScanStatusEnd)
                break;
            detected += result.status == kScanStatusDetected;
            if (step == 1) {
                EXPECT_GT(openFiles(), before) << "the listed folders are held open during the scan";
            }
        }
        EXPECT_EQ(detected, 2);
        EXPECT_EQ(openFiles(), before) << "after the scan's end";

        engine.Scan().scanPosition = 0; // a second scan, left in the middle
        engine.ScanStep(item, current);
        EXPECT_GT(openFiles(), before);
    }
    EXPECT_EQ(openFiles(), before) << "after the engine went in the middle of a scan";
}

} // namespace

// The object shown to the caller is cut to its 260-byte buffer on a character boundary: a double-byte
// character that would end at byte 260 is left out whole, never half of it shown.
TEST_F(RuleFileTest, TheCurrentObjectNeverEndsInHalfACharacter) {
    const std::string path = "C:\\" + std::string(255, 'a') + "\xB0\xA1"; // 260 bytes, "가" last
    Load("[Adware.Long]\nF=" + path + "\n");
    ScanResultRecord record;
    Scan(0, record);
    EXPECT_EQ(std::string(m_current), path.substr(0, 258));
}
