/*
 * Checks how the engine names, detects and deletes single files, and how it reads and writes
 * registry values and makes temporary names, all inside a throwaway target. The fixture points a
 * new engine at that target; the tests place files there under Windows paths, load a hash list
 * keyed by MD5, and then scan. PowerScanFile answers with a name alone. MemoryScanFile also leaves
 * its findings in the engine's tables and ends a running process, so its tests look at the engine
 * afterwards and depend on the order of calls.
 */
#include "../../platform/tests/temp_target.h"
#include "qvcore/engine.h"
#include "qvcore/file_check.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_file.h"
#include "steps.h"
#include "support/hash_calculator.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using qv_test::TempTarget;

// 29 bytes, MD5 53a5fcd78bc674fd8f4b756c7ee20542 (md5sum).
const std::string kImage("MZ\x90\x00glimmerbar search helper\n", 29);
// Belongs to the exact bytes of kImage, so the two change together. That image contains a zero
// byte, which is why its length is given explicitly.
constexpr const char* kImageMd5 = "53A5FCD78BC674FD8F4B756C7EE20542";

// Builds one section headed by the digest. Results can be joined into one list, and a null reboot
// leaves the REBOOT key out altogether.
std::string HashListEntry(const std::string& md5, const std::string& name, std::uintmax_t size,
                          const char* reboot = nullptr) {
    std::string text = "[" + md5 + "]\nNAME=" + name + "\nSIZE=" + std::to_string(size) + "\n";
    if (reboot != nullptr)
        text += "REBOOT=" + std::string(reboot) + "\n";
    return text;
}

// For programs taken from the machine, whose bytes and digest aren't known beforehand. It uses the
// engine's own calculator and writes the digest in upper case, like kImageMd5.
std::string Md5Of(const std::filesystem::path& file) {
    CHashCalculator hash;
    hash.SetAlgorithm(HashAlgorithm::Md5);
    hash.SetOutputFormat(HashOutputFormat::Upper);
    hash.SetInputKind(HashInputKind::File);
    hash.SetFileName(file.c_str());
    return std::string(hash.Calculate().View());
}

// Each test gets its own target and engine, so nothing detected, reported or filtered carries over
// to the next.
class FileCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is set before InitSpecialFolders, which is handed nothing but the engine and
        // so has to find the target there.
        m_engine.Target().folder = m_target.Root().string();
        InitSpecialFolders(m_engine);
        m_engine.Init();
    }
    // Feeds the text straight to the parser, with no database file or packing in between.
    void LoadHashList(const std::string& text) {
        m_engine.Patterns().hashList.ParseHashList(text, CKeyedStringStore::Keep::No);
    }

    // Declared before the engine, so it is destroyed after it and the folder outlasts the engine
    // that points to it.
    TempTarget m_target;
    CScanEngine m_engine;
};

TEST(FileCheckNames, FormDetectionNameAddsTheClassAndTheSize) {
    struct Row {
        const char* signature;
        const char* expected;
    };
    // A signature without a dot gets "Adware." in front, and one that doesn't end in a number
    // above zero gets the size behind. "Glimmerbar" needs both, "Trojan.Glimmer.3" neither. The
    // last row is cut to 49 characters, which leaves one of fifty for the terminator and none for
    // the size.
    const Row rows[] = {
        {"Glimmerbar", "Adware.Glimmerbar.4096"},
        {"Trojan.Glimmer.3", "Trojan.Glimmer.3"},
        {"Trojan.Glimmer", "Trojan.Glimmer.4096"},
        {"Trojan.Glimmer.0", "Trojan.Glimmer.0.4096"}, // 0 reads as no number
        {"Worm.", "Worm..4096"},
        {"", "Adware..4096"},
        {"Adware.AVeryLongNameThatFillsTheWholeBufferOfFiftyCharacters",
         "Adware.AVeryLongNameThatFillsTheWholeBufferOfFift"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signature);
        EXPECT_EQ(FormDetectionName(row.signature, 4096).View(), row.expected);
    }
}

TEST_F(FileCheckTest, PowerScanNamesImagesOfTheHashListWithinTheSkipSize) {
    m_target.Write("C:\\Program Files\\Glimmerbar\\search.dll", kImage);
    m_target.Write("C:\\Program Files\\Glimmerbar\\text.dll", "plain text, no image\n");
    m_target.Write("C:\\Program Files\\Glimmerbar\\empty.dll", "");
    // The text file is listed with its true length of 21 bytes, so its row tests the image check
    // and not a missing entry.
    LoadHashList(HashListEntry(kImageMd5, "Glimmerbar", kImage.size()) +
                 HashListEntry("CBD2C4AE44B6875300ADC6A9A13D90C1", "Glimmerbar.Text", 21));
    struct Row {
        const char* path;
        std::uint32_t skipSize;
        int result;
        const char* name;
    };
    // The limit is inclusive: the 29-byte image is found at 29 and passed over at 28. A limit of 0
    // does not mean unlimited; it leaves this file out.
    const Row rows[] = {
        {"C:\\Program Files\\Glimmerbar\\search.dll", 1500000, 0, "Adware.Glimmerbar.29"},
        {"c:\\program files\\glimmerbar\\SEARCH.DLL", 29, 0, "Adware.Glimmerbar.29"}, // exactly the skip size
        {"C:\\Program Files\\Glimmerbar\\search.dll", 28, 1, ""},                     // one byte more
        {"C:\\Program Files\\Glimmerbar\\search.dll", 0, 1, ""},
        {"C:\\Program Files\\Glimmerbar\\text.dll", 1500000, 1, ""}, // listed, but no "MZ"
        {"C:\\Program Files\\Glimmerbar\\empty.dll", 1500000, 1, ""},
        {"C:\\Program Files\\Glimmerbar\\missing.dll", 1500000, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " skip " + std::to_string(row.skipSize));
        m_engine.SetSkipSize(row.skipSize);
        // Filled beforehand to show that a miss empties the name instead of leaving the old text.
        char name[50] = "untouched";
        EXPECT_EQ(PowerScanFile(m_engine, row.path, name), row.result);
        EXPECT_STREQ(name, row.name);
    }
    // The limit goes back to its default so that the filter alone can explain the miss. The filter
    // key is in lower case and still matches the mixed-case path.
    m_engine.SetSkipSize(kDefaultSkipSize);
    m_engine.Scan().filters.SetEntry("c:\\program files\\glimmerbar\\search.dll", "FILTER", "1");
    char name[50];
    EXPECT_EQ(PowerScanFile(m_engine, "C:\\Program Files\\Glimmerbar\\search.dll", name), 1) << "filtered";
}

// A file of 4 GiB and more keeps its whole size: cut to 32 bits, 4 GiB + 29 bytes passed the skip size as a
// 29-byte file and was hashed whole.
TEST_F(FileCheckTest, SizesPast4GiBStayWholeAndOutsideTheSkipSize) {
    m_target.Write("C:\\big\\search.dll", kImage);
    // Gives 4294967296 + 29 = 4294967325, whose low 32 bits are 29. Growing the file appends zero
    // bytes, so its digest no longer matches the list; the check of the stat size is the one that
    // pins the width.
    const std::uint64_t size = (std::uint64_t{1} << 32) + kImage.size();
    std::filesystem::resize_file(m_target.Host("C:\\big\\search.dll"), size); // sparse: no disk used
    LoadHashList(HashListEntry(kImageMd5, "Glimmerbar", kImage.size()));
    EXPECT_EQ(StatTargetFileOrLog(m_engine, "C:\\big\\search.dll").size, size);
    char name[50] = "untouched";
    EXPECT_EQ(PowerScanFile(m_engine, "C:\\big\\search.dll", name), 1);
    EXPECT_STREQ(name, "");
}

TEST_F(FileCheckTest, DigestsWrittenInLowerCaseAreFoundWithTheirEntries) {
    m_target.Write("C:\\x\\search.dll", kImage);
    // The calculated digest is in upper case, so this lower-case entry is found only if case is
    // ignored. The name already ends in a number and is used unchanged.
    LoadHashList(HashListEntry("53a5fcd78bc674fd8f4b756c7ee20542", "Spyware.Glimmer.7", kImage.size(), "1"));
    char name[50];
    EXPECT_EQ(PowerScanFile(m_engine, "C:\\x\\search.dll", name), 0);
    EXPECT_STREQ(name, "Spyware.Glimmer.7");
    // The memory scan still detects the file after the power scan, so a power scan does not mark
    // it as examined. REBOOT travels from the hash list to the item's entry in the result table.
    ScanResultRecord record = MemoryScanFile(m_engine, "C:\\x\\search.dll");
    EXPECT_STREQ(record.itemName, "Spyware.Glimmer.7");
    EXPECT_EQ(m_engine.Results().table.GetEntry("Spyware.Glimmer.7", "REBOOT").View(), "1");
}

TEST_F(FileCheckTest, MemoryScanReportsAModuleOnceAndEndsItsProcess) {
    const char* program = "C:\\Program Files\\Glimmerbar\\glimbar.exe";
    // A real program is needed here, since the test starts it and expects its process to end.
    m_target.Copy(program);
    const auto host = m_target.Host(program);
    LoadHashList(HashListEntry(Md5Of(host), "Glimmerbar", std::filesystem::file_size(host), "1"));
    // Reference tables are keyed by the lower-case path. This entry is what becomes the registry
    // trace of the detection.
    m_engine.Refs().typeLib.SetEntry("c:\\program files\\glimmerbar\\glimbar.exe", "VALUE",
                                     "{AA000000-0000-0000-0000-00000000000A}");
    int pid = m_target.Start(program);

    // The path comes with forward slashes and mixed case. In the file list the drive letter is in
    // upper case and the slashes are turned, while the other letters stay as given; the
    // detected-file set holds it in lower case.
    ScanResultRecord record = MemoryScanFile(m_engine, "c:/program files/GLIMMERBAR/glimbar.exe");
    ASSERT_EQ(record.status, kScanStatusDetected);
    const std::string name = "Adware.Glimmerbar." + std::to_string(std::filesystem::file_size(host));
    EXPECT_STREQ(record.itemName, name.c_str());
    EXPECT_STREQ(record.classWord, "Adware");
    // 3 is the level of the class word "Adware", and the trace count of 2 is one file plus one
    // registry key.
    EXPECT_EQ(record.threatLevel, 3);
    EXPECT_EQ(record.traceCount, 2);
    ASSERT_NE(record.fileList, nullptr);
    EXPECT_STREQ(record.fileList, "C:\\program files\\GLIMMERBAR\\glimbar.exe\r\n");
    ASSERT_NE(record.registryList, nullptr);
    EXPECT_STREQ(record.registryList, "HKCR\\TypeLib\\{aa000000-0000-0000-0000-00000000000a}\r\n");
    // The record and the result table must carry the same lists, because a later repair works from
    // the table by item name.
    EXPECT_EQ(m_engine.Results().table.GetEntry(name, "F").View(), record.fileList);
    EXPECT_EQ(m_engine.Results().table.GetEntry(name, "R").View(), record.registryList);
    EXPECT_EQ(m_engine.Results().table.GetEntry(name, "REBOOT").View(), "1");
    EXPECT_TRUE(m_engine.IsDetectedFile("c:\\program files\\glimmerbar\\glimbar.exe"));
    EXPECT_TRUE(TempTarget::Gone(pid));

    // The same module again: examined already.
    record = MemoryScanFile(m_engine, program);
    // Being examined comes before any hashing result: the file's digest is still listed, yet the
    // second call reports nothing and leaves the name empty.
    EXPECT_EQ(record.status, kScanStatusNothing);
    EXPECT_STREQ(record.itemName, "");
}

TEST_F(FileCheckTest, MemoryScanGivesEachDetectionItsOwnNameAndSkipsWhatTheRuleScanReported) {
    m_target.Write("C:\\a\\one.dll", kImage);
    m_target.Write("C:\\b\\two.dll", kImage);
    m_target.Write("C:\\c\\three.dll", kImage);
    LoadHashList(HashListEntry(kImageMd5, "Glimmerbar", kImage.size()));
    // Set before the scan, and in the lower case of the shared tables, so that the third file
    // counts as known when its turn comes.
    m_engine.MarkReported("c:\\c\\three.dll");

    // The three files have the same content and would share one name. The second detection gets
    // ".2" behind it, so its entries don't mix with the first one's; the suffix follows the order
    // of these calls.
    EXPECT_STREQ(MemoryScanFile(m_engine, "C:\\a\\one.dll").itemName, "Adware.Glimmerbar.29");
    EXPECT_STREQ(MemoryScanFile(m_engine, "C:\\b\\two.dll").itemName, "Adware.Glimmerbar.29.2");
    ScanResultRecord record = MemoryScanFile(m_engine, "C:\\c\\three.dll");
    EXPECT_EQ(record.status, kScanStatusNothing) << "reported already: no nameless detection";
    EXPECT_EQ(record.fileList, nullptr);
}

TEST_F(FileCheckTest, MemoryScanLeavesFilesOutsideThePrefixAlone) {
    // The program is listed with its true digest and size, so its place outside the target is what
    // keeps it from being detected. Z: leads to the root of the host.
    LoadHashList(HashListEntry(Md5Of("/bin/sleep"), "Glimmerbar", std::filesystem::file_size("/bin/sleep")));
    EXPECT_EQ(MemoryScanFile(m_engine, "Z:\\bin\\sleep").status, kScanStatusNothing);
    char name[50];
    EXPECT_EQ(PowerScanFile(m_engine, "Z:\\bin\\sleep", name), 1);
}

TEST_F(FileCheckTest, RepairFileDeletesFilesOfTheTargetOnly) {
    m_target.Write("C:\\Program Files\\Glimmerbar\\glimupd.exe", "MZ");
    m_target.Write("C:\\Program Files\\Glimmerbar\\keep\\x.txt", "x");
    // The result is 0 for a deleted file, a missing one, a folder and an empty path alike, so the
    // test looks at the disk to see what happened.
    EXPECT_EQ(RepairFile(m_engine, "C:\\Program Files\\Glimmerbar\\glimupd.exe"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_target.Host("C:\\Program Files\\Glimmerbar\\glimupd.exe")));
    EXPECT_EQ(RepairFile(m_engine, "C:\\Program Files\\Glimmerbar\\glimupd.exe"), 0) << "gone already";
    // A folder is left alone together with its content; this call removes single files.
    EXPECT_EQ(RepairFile(m_engine, "C:\\Program Files\\Glimmerbar\\keep"), 0);
    EXPECT_TRUE(std::filesystem::exists(m_target.Host("C:\\Program Files\\Glimmerbar\\keep\\x.txt")));
    EXPECT_EQ(RepairFile(m_engine, ""), 0);
    // None of these cases may put a path on the list for the next boot.
    EXPECT_TRUE(m_engine.Repair().bootRepairList.IsEmpty());
}

} // namespace

namespace {

using qv::platform::registry::Root;

TEST_F(FileCheckTest, RegistryValuesAreReadAndWrittenInTheTargetsRegistry) {
    const char* key = "Software\\Glimmerbar";
    // The string is written first, so the number written after it finds its key present and
    // returns 1.
    EXPECT_EQ(WriteRegistryString(m_engine, Root::LocalMachine, key, "Count", "42 times"), 1);
    EXPECT_EQ(WriteRegistryDword(m_engine, Root::LocalMachine, key, "Flags", 7), 1);
    // A missing key is made, the value kept, and the caller told the key was missing.
    EXPECT_EQ(WriteRegistryDword(m_engine, Root::CurrentUser, "Software\\New\\Key", "On", 1), 0);

    struct Row {
        Root root;
        const char* key;
        const char* name;
        int result;
        int value;
    };
    // "42 times" reads as 42: the leading digits count and the rest is dropped.
    const Row rows[] = {
        {Root::LocalMachine, key, "Count", 1, 42}, // a string read as a number
        {Root::LocalMachine, key, "Flags", 1, 7},
        {Root::CurrentUser, "Software\\New\\Key", "On", 1, 1},
        {Root::LocalMachine, key, "Missing", 0, -5},
        {Root::LocalMachine, "Software\\Missing", "Count", 0, -5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A marker that no row stores. It must survive a missing value or key, so a caller's
        // default stays in place when the read fails.
        int value = -5;
        EXPECT_EQ(ReadRegistryInt(m_engine, row.root, row.key, row.name, value), row.result);
        EXPECT_EQ(value, row.value);
    }

    char buffer[1024];
    // The key is written in another case than when it was stored, and is found all the same.
    ASSERT_TRUE(ReadRegistryString(m_engine, Root::LocalMachine, "software\\GLIMMERBAR", "Count", buffer));
    EXPECT_STREQ(buffer, "42 times");
    // Five bytes include the terminator. The two failures below differ: a missing value empties
    // the buffer, a missing key leaves it as it was, so callers must go by the return value and
    // not by the text.
    std::memcpy(buffer, "full", 5);
    EXPECT_FALSE(ReadRegistryString(m_engine, Root::LocalMachine, key, "Missing", buffer));
    EXPECT_STREQ(buffer, "") << "zeroed once the key is open";
    std::memcpy(buffer, "full", 5);
    EXPECT_FALSE(ReadRegistryString(m_engine, Root::LocalMachine, "Software\\Missing", "Count", buffer));
    EXPECT_STREQ(buffer, "full");
    // Writing 1100 characters succeeds; reading them into 1024 bytes fails rather than returning a
    // shortened text.
    EXPECT_EQ(WriteRegistryString(m_engine, Root::LocalMachine, key, "Long", std::string(1100, 'x').c_str()),
              1);
    EXPECT_FALSE(ReadRegistryString(m_engine, Root::LocalMachine, key, "Long", buffer))
        << "longer than the buffer";

    // The value the scan adds as a Winlogon line.
    CTextString userinit;
    // Nothing has been written under Winlogon yet, so this shows the failure case; the order of
    // the two reads matters.
    EXPECT_FALSE(ReadWinlogonUserinit(m_engine, userinit));
    WriteRegistryString(m_engine, Root::LocalMachine,
                        "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "Userinit",
                        "C:\\windows\\system32\\userinit.exe,");
    // The value comes back exactly as stored, with its trailing comma.
    ASSERT_TRUE(ReadWinlogonUserinit(m_engine, userinit));
    EXPECT_EQ(userinit.View(), "C:\\windows\\system32\\userinit.exe,");
}

TEST_F(FileCheckTest, TemporaryNamesAreFreshNamesInTheTargetsTemporaryFolder) {
    const std::string temp = m_engine.Target().specialFolders[kFolderTemp];
    // Must hold before going on, since the folder's length less one is used below and would wrap
    // around for an empty text.
    ASSERT_FALSE(temp.empty());
    char first[260];
    char second[260];
    ASSERT_EQ(MakeRandomTempFileName(m_engine, first), 0);
    ASSERT_EQ(MakeRandomTempFileName(m_engine, second), 0);
    for (const char* name : {first, second}) {
        SCOPED_TRACE(name);
        const std::string text = name;
        // The 15 characters are one underscore, ten digits and the four of ".TMP".
        ASSERT_EQ(text.size(), temp.size() + 15);
        EXPECT_EQ(text.substr(0, temp.size()), temp);
        EXPECT_EQ(text[temp.size()], '_');
        // The first character other than 0, 1 or 2 has to be the dot at offset 11, so offsets 1 to
        // 10 hold exactly ten such digits.
        EXPECT_EQ(text.find_first_not_of("012", temp.size() + 1), temp.size() + 11);
        EXPECT_EQ(text.substr(temp.size() + 11), ".TMP");
    }
    EXPECT_STRNE(first, second);
    // The stored folder ends in a backslash, so names can be appended directly; it is taken off
    // here before the path is looked up on the host.
    EXPECT_TRUE(std::filesystem::is_directory(m_target.Host(temp.substr(0, temp.size() - 1))))
        << "the folder is made when missing";
}

} // namespace
