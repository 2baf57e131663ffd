/*
 * Checks which registry keys and values the scan reports for the entries of a record, in what
 * order and how often. Most tests build a target from a text description, load pattern text as the
 * engine's sections, run CheckRegistryRecord on one section and compare the report line by line.
 * The target must stand before the patterns are loaded and scanned, and what one scan reports
 * stays marked for the next scan of the same load. The registry listings, which remember what they
 * have read, are compared with direct reads and with their own answers to the same question put in
 * other ways. The last tests work on a Wine prefix, one of them against Wine's own reg query, and
 * are skipped where no prefix is set up.
 */
#include "platform/registry.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_registry.h"
#include "qvcore/scan_context.h"
#include "qvcore_test_util.h"
#include "scan/registry_listings.h"
#include "steps.h"
#include "target_engine.h"
#include "targetgen/targetgen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using qvcore_test::TempFolder;

// A target in which the family left registry traces in every place the registry rules look, beside the
// keys of a clean program.
constexpr const char* kDescription = R"(
[HKLM\Software\Glimmerbar]
Version = sz:2.1
[HKCU\Software\Glimmerbar]
StartPage = sz:http://start.glimmerbar.example/
[HKU\.Default\Software\Glimmerbar]
[HKLM\Software\Microsoft\Windows\CurrentVersion\Run]
Glimmerbar = sz:"C:\Program Files\Glimmerbar\glimbar.exe" /tray
Counter = dword:42
Notepad Lite = sz:C:\Program Files\Notepad Lite\np.exe
[HKLM\System\CurrentControlSet\Services\glimsvc]
ImagePath = expand:%SystemRoot%\glimsvc.exe
[HKLM\System\CurrentControlSet\Enum\Root\LEGACY_GLIMSVC]
[HKLM\System\ControlSet003\Services\glimsvc]
[HKLM\System\ControlSet002\Enum\Root\LEGACY_GLIMSVC]
[HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Glimmerbar]
DisplayName = sz:Glimmerbar
[HKCU\Software\Microsoft\Windows\CurrentVersion\App Management\ARPCache\Glimmerbar]
[HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Glimmerbar]
[HKCR\TypeLib\{6F1C2A7E-0000-4D0A-B5E8-2C71F04D9A13}\1.0\0\win32]
@ = sz:C:\Program Files\Glimmerbar\glimbar.tlb
file C:\Program Files\Glimmerbar\glimbar.tlb = MSFT
[HKLM\Software\Notepad Lite]
Version = sz:1.0
)";

// GoogleTest makes a new fixture for each test, so every test starts with its own target and
// engine. Within one test the target is shared by all loads and scans, and a key written for one
// row is there for the rows after it.
class RegistryRuleTest : public ::testing::Test {
protected:
    // Builds the target and notes the SID, which differs from the fixed names in the expected
    // texts because HKU shows the current user's keys under it.
    void SetUp() override {
        std::string description = kDescription;
        // Names the Run key a second time to add one more value to it. The 600 characters are
        // built here since the raw text above would be unreadable with them; a row of the table
        // test expects that this value is not reported.
        description +=
            "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\nLong = sz:" + std::string(600, 'x') +
            "\n";
        // Build reports its failures as fatal ones, which end only the function they occur in. The
        // wrapper ends SetUp as well, so that no registry is opened on a half-built target.
        ASSERT_NO_FATAL_FAILURE(m_target.Build(description));
        auto registry = EngineRegistry(m_engine);
        ASSERT_TRUE(registry) << registry.error().message();
        m_userSid = (*registry)->user_sid();
    }

    // Takes the place of whatever was loaded before. sectionCount has to follow the parsed text,
    // and Init comes last, when the sections are in place. The table tests call this once a row
    // and scan section 0 each time, so nothing of the row before may remain, neither its patterns
    // nor its marks of reported places.
    void Load(std::string_view patterns) {
        m_engine.Patterns().sections.ParsePatternText(patterns, CKeyedStringStore::Keep::No);
        m_engine.Patterns().sectionCount = m_engine.Patterns().sections.GetSectionCount();
        m_engine.Init();
    }

    // Runs the registry entries of one section as a scan step would. The record is made new for
    // each call, so traceCount and status speak of this call alone, while examinedCount and the
    // marks of reported places live in the engine and carry over from one call to the next.
    CTextString Scan(int section, ScanResultRecord& record) {
        record = ScanResultRecord{};
        record.status = kScanStatusNothing;
        m_engine.Scan().scanPosition = section;
        return CheckRegistryRecord(m_engine, record, "", m_current).value();
    }

    qvcore_test::TargetEngine m_target;
    // Refers to the engine inside m_target, so it must be declared after it: members are set up in
    // the order of their declaration and destroyed in reverse.
    CScanEngine& m_engine = m_target.engine;
    std::string m_userSid;
    char m_current[kPathBufferSize] = {};
};

// Ends every line with CR LF, the last one too, as the report does. An empty list gives an empty
// text, so rows that expect nothing need no case of their own.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The one pass that lowers, splits and hashes a plain path agrees with lowering it, then splitting and
// hashing each name as the listings do (every part's hash, and no parts for an empty name).
TEST(RegistryListingsTest, LowerSplitAgreesWithFoldingNameByName) {
    const char* paths[] = {"Software\\Bench1234", "SOFTWARE", "a\\B\\c\\D", "", "\\a", "a\\", "a\\\\b", "\\",
                           "x\\ .Default\\Y", "AbCdEfGhIjKlMnOpQrStUvWxYz\\0123456789",
                           // The letters' neighbours stay as they are, in and across eight-byte words.
                           "@AZ[`az{\\@@ZZ[[``AAzz{{\\~\x7F !/09:?",
                           // Separators at a word's first and last byte, beside "]" (one above "\\"),
                           // in a run, and past the last whole word.
                           "abcdefg\\hijklmn\\]]]]]]]]\\x", "\\\\\\\\\\\\\\\\", "abcdefgh\\",
                           "a\\]\\]\\]\\]\\]b", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X",
                           "abcdefghijklmnopq\\r"};
    // The two ways of splitting get separate buffers and key lists, since both results are
    // compared at the end of each turn. All four are reused from path to path, so anything a
    // longer path leaves behind would show in a shorter one after it.
    std::string lower;
    std::vector<CRegistryListings::NameKey> parts;
    std::string folded;
    std::vector<CRegistryListings::NameKey> expected;
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        CRegistryListings::LowerSplit(path, lower, parts);
        std::string lowered(path);
        // Lowers one byte at a time as the plain reference. Only A to Z may change: setting the
        // 0x20 bit without a range check would turn \"@\" (0x40) into \"`\" (0x60) and \"[\"
        // (0x5B) into \"{\" (0x7B). The cast is needed because tolower is undefined for negative
        // values.
        for (char& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower, lowered);
        CRegistryListings::FoldPath(path, folded, expected);
        // Has to be fatal, as the loop below indexes both lists by the length of the first.
        ASSERT_EQ(parts.size(), expected.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].text, expected[i].text);
            EXPECT_EQ(parts[i].hash, expected[i].hash);
            // Hashes the finished text once more on its own. Without this, both splitters could
            // agree on a hash that a name folded by itself does not have, and lookups by that hash
            // would miss.
            EXPECT_EQ(parts[i].hash, CRegistryListings::HashOfFolded(parts[i].text));
        }
    }
}

// Each row is loaded as the only section and its report compared as one text, so the order of the
// places counts as much as the places. The root is reported in upper case and the rest as the
// record spells it: \"hklm\\software\\glimmerbar\" comes back as \"HKLM\\software\\glimmerbar\".
// Key paths that the rule adds itself, such as the legacy enumeration keys, come in the rule's
// spelling with the record's last name at the end.
TEST_F(RegistryRuleTest, EachEntryIsReportedInEveryPlaceItExists) {
    const std::string user = "HKU\\" + m_userSid;
    struct Row {
        const char* record;
        std::vector<std::string> found;
    };
    const Row rows[] = {
        // A key of the software tree: the other user root, HKU\.Default and each user of HKU, then itself.
        {"hklm\\software\\glimmerbar",
         {"HKCU\\software\\glimmerbar", "HKU\\.Default\\software\\glimmerbar",
          user + "\\software\\glimmerbar", "HKLM\\software\\glimmerbar"}},
        {"HKCU\\Software\\Glimmerbar",
         {"HKLM\\Software\\Glimmerbar", "HKU\\.Default\\Software\\Glimmerbar",
          user + "\\Software\\Glimmerbar", "HKCU\\Software\\Glimmerbar"}},
        {"hklm\\software\\notepad", {}},
        {"hku\\.default\\software\\glimmerbar", {"HKU\\.default\\software\\glimmerbar"}},
        // Values: by name, with data compared without regard to case, a DWORD as decimal text.
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Glimmerbar\"",
         {"HKLM\\software\\microsoft\\windows\\currentversion\\run\\\"Glimmerbar\""}},
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"glimmerbar\"=\"c:\\program "
         "files\\glimmerbar\\GLIMBAR.EXE\" /TRAY",
         {"HKLM\\software\\microsoft\\windows\\currentversion\\run\\\"glimmerbar\"=\"c:\\program "
          "files\\glimmerbar\\GLIMBAR.EXE\" /TRAY"}},
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"glimmerbar\"=c:\\other.exe", {}},
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Counter\"=42",
         {"HKLM\\software\\microsoft\\windows\\currentversion\\run\\\"Counter\"=42"}},
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Counter\"=\"42\"",
         {"HKLM\\software\\microsoft\\windows\\currentversion\\run\\\"Counter\"=\"42\""}},
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Counter\"=43", {}},
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\Counter=42",
         {"HKLM\\software\\microsoft\\windows\\currentversion\\run\\\"Counter\"=42"}},
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Long\"", {}}, // 600 bytes: too long
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"\"", {}},     // no name
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Missing\"", {}},
        // Without quotes the last part is a key, else a value of the key before it.
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\glimmerbar",
         {"HKLM\\software\\microsoft\\windows\\currentversion\\run\\glimmerbar"}},
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\",
         {"HKLM\\software\\microsoft\\windows\\currentversion\\run"}},
        // A service: its legacy enumeration keys and control-set copies, in this order, then itself.
        {"hklm\\system\\currentcontrolset\\services\\glimsvc",
         {"HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_glimsvc",
          "HKLM\\SYSTEM\\ControlSet002\\Enum\\Root\\LEGACY_glimsvc",
          "HKLM\\SYSTEM\\ControlSet003\\Services\\glimsvc",
          "HKLM\\system\\currentcontrolset\\services\\glimsvc"}},
        {"hklm\\system\\currentcontrolset\\services\\nplspell", {}},
        // An uninstall key: the cache keys of both roots and the user's own uninstall key, then itself.
        {"hklm\\software\\microsoft\\windows\\currentversion\\uninstall\\glimmerbar",
         {"HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\glimmerbar",
          "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\glimmerbar",
          "HKLM\\software\\microsoft\\windows\\currentversion\\uninstall\\glimmerbar"}},
        // A type library whose file is not a system file.
        {"hkcr\\typelib\\{6f1c2a7e-0000-4d0a-b5e8-2c71f04d9a13}",
         {"HKCR\\typelib\\{6f1c2a7e-0000-4d0a-b5e8-2c71f04d9a13}"}},
        // Malformed entries are skipped; the rest of the record is not.
        {"hkxx\\software\\glimmerbar|software\\glimmerbar|hklm\\|hklm\\software\\notepad lite",
         {"HKLM\\software\\notepad lite"}},
        // An entry named twice is reported once.
        {"hklm\\software\\notepad lite\\|HKLM\\Software\\Notepad Lite", {"HKLM\\software\\notepad lite"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        // Several rows find the same place, \"notepad lite\" among them, and each expects it
        // reported afresh. This works only because loading drops the marks of the row before.
        Load("[Adware.Glimmerbar]\nR=" + std::string(row.record) + "\n");
        ScanResultRecord record;
        CTextString found = Scan(0, record);
        EXPECT_EQ(found.View(), Lines(row.found));
        // One trace is counted for each reported line, not for each entry: the first row has one
        // entry and four traces, the last has two entries and one trace.
        EXPECT_EQ(record.traceCount, static_cast<int>(row.found.size()));
        EXPECT_EQ(record.status, row.found.empty() ? kScanStatusNothing : kScanStatusDetected);
    }
}

// Both items name the Glimmerbar key, one under HKLM and one under HKCU, and both lead to the same
// four places: HKCU, HKU\\.Default, the user's key in HKU, and HKLM. The first item reports all
// four, so the second is left with its other entry alone.
TEST_F(RegistryRuleTest, APlaceFoundByOneItemIsNotReportedAgainByAnother) {
    Load("[Adware.Glimmerbar]\nR=hklm\\software\\glimmerbar|$PROGRAMDIR\n"
         "[Adware.Glimmerbar.Copy]\nR=hkcu\\software\\glimmerbar|hklm\\software\\notepad lite\n");
    ScanResultRecord record;
    CTextString first = Scan(0, record);
    EXPECT_EQ(record.traceCount, 4);
    // The expanded $PROGRAMDIR is a folder and no registry entry, yet it counts as examined. The
    // count runs on over the sections, so the second item's two entries bring it to 4 below.
    EXPECT_EQ(m_engine.Scan().examinedCount, 2) << "every entry is counted, matched or not";
    CTextString second = Scan(1, record);
    EXPECT_EQ(second.View(), "HKLM\\software\\notepad lite\r\n");
    EXPECT_EQ(record.traceCount, 1);
    EXPECT_EQ(m_engine.Scan().examinedCount, 4);
    // The first item names the key under HKLM only. The mark for HKCU shows that mirrored places
    // are marked one by one, under their lower-case text.
    EXPECT_TRUE(m_engine.IsReported("hkcu\\software\\glimmerbar"));
}

// A reported type library is looked up in the survey's table, and each interface listed there is
// reported after it. The target's description has no Interface keys, so these lines come from the
// table alone.
TEST_F(RegistryRuleTest, AFoundTypeLibraryLeadsToTheInterfacesThatNameIt) {
    // The table is keyed by the lower-case GUID while the record below spells it in upper case, so
    // the lookup must lower it first. The value is a list of lines, and the interfaces are
    // reported in lower case whatever their spelling here.
    m_engine.Refs().interfaceTypeLib.SetEntry("{6f1c2a7e-0000-4d0a-b5e8-2c71f04d9a13}", "VALUE",
                                              "{AAAAAAAA-0000-0000-0000-000000000001}\r\n"
                                              "{AAAAAAAA-0000-0000-0000-000000000002}\r\n");
    // Parses the patterns directly and not through Load, so Init does not run between filling the
    // table and the scan.
    m_engine.Patterns().sections.ParsePatternText(
        "[Adware.Glimmerbar]\nR=hkcr\\typelib\\{6F1C2A7E-0000-4D0A-B5E8-"
        "2C71F04D9A13}|hkcr\\typelib\\{00000000-0000-0000-0000-000000000000}\n",
        CKeyedStringStore::Keep::No);
    m_engine.Patterns().sectionCount = 1;
    ScanResultRecord record;
    CTextString found = Scan(0, record);
    EXPECT_EQ(found.View(), "HKCR\\typelib\\{6F1C2A7E-0000-4D0A-B5E8-2C71F04D9A13}\r\n"
                            "HKCR\\Interface\\{aaaaaaaa-0000-0000-0000-000000000001}\r\n"
                            "HKCR\\Interface\\{aaaaaaaa-0000-0000-0000-000000000002}\r\n");
    // One for the library and two for its interfaces. The record's second library is not in the
    // target and adds nothing.
    EXPECT_EQ(record.traceCount, 3);
}

// The macro stands inside the value's data, so it must be expanded before the data is compared
// with what the registry holds, and the report shows the expanded text. The quotes around the path
// belong to the stored data and must take part in the comparison.
TEST_F(RegistryRuleTest, PathMacrosInEntriesAreExpanded) {
    Load("[Adware.Glimmerbar]\nR=hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Glimmerbar\"="
         "\"$PROGRAMDIR\\Glimmerbar\\glimbar.exe\" /tray\n");
    ScanResultRecord record;
    CTextString found = Scan(0, record);
    EXPECT_EQ(found.View(), "HKLM\\software\\microsoft\\windows\\currentversion\\run\\\"Glimmerbar\"="
                            "\"C:\\Program Files\\Glimmerbar\\glimbar.exe\" /tray\r\n");
}

// Keys and values the description cannot spell: CP949 names, names in mixed case, keys of one root only.
class RegistryMirrorTest : public RegistryRuleTest {
protected:
    // Adds its keys on top of the description's, through the registry the engine itself reads.
    // What is written under CurrentUser shows up under the user's SID in HKU too, which the
    // expected lists below count on.
    void SetUp() override {
        RegistryRuleTest::SetUp();
        // A fatal failure in the base SetUp returns only from there, so it has to be asked for
        // here before the registry is used.
        if (HasFatalFailure())
            return;
        using qv::platform::registry::Root;
        auto registry = EngineRegistry(m_engine);
        ASSERT_TRUE(registry) << registry.error().message();
        const qv::platform::registry::Registry& reg = **registry;
        struct Write {
            Root root;
            const char* key;
            const char* value; // null: the key alone
        };
        // Sub-keys of Both are written before its values, and Twin is written as each of the two,
        // so that a question for a key and one for a value of the same name can be told apart.
        const Write writes[] = {
            {Root::CurrentUser, "Software\\MiXeD\\Inner", "Start"},
            {Root::LocalMachine, "Software\\\xC7\xD1\xB1\xDB", nullptr},        // CP949 "Hangul"
            {Root::CurrentUser, "Software\\\xC7\xD1\xB1\xDB\\Sub", "\xB0\xAA"}, // and a CP949 value
            {Root::Users, ".Default\\Software\\DefaultOnly", nullptr},
            {Root::LocalMachine, "Software\\Glimmerbar", "\xB0\xA1\xB3\xAA"}, // a CP949 value name
            {Root::CurrentUser, "Software\\ValueOnly", "Kept"},
            // A name that is both a sub-key and a value of one key, beside one that is each alone.
            {Root::CurrentUser, "Software\\Both\\Twin", nullptr},
            {Root::CurrentUser, "Software\\Both\\SubOnly", nullptr},
            {Root::CurrentUser, "Software\\Both", "Twin"},
            {Root::CurrentUser, "Software\\Both", "ValOnly"},
        };
        for (const Write& write : writes) {
            // Must create missing parents and also open a key that is already there:
            // \"Software\\MiXeD\\Inner\" is made in one call, while \"Software\\Both\" exists by
            // the time its values are written.
            auto key = reg.create_key(write.root, write.key);
            ASSERT_TRUE(key) << write.key << ": " << key.error().message();
            if (write.value != nullptr) {
                // Each value gets the data \"1\", so an entry that asks for \"kept\"=\"1\" matches
                // and one that asks for \"kept\"=\"2\" does not.
                ASSERT_TRUE(key->set_string(write.value, "1"));
            }
        }
    }
};

// Puts the same questions to the listings in several ways and expects one answer. First come all
// places at once against each place alone, over three rounds; then each place against a direct
// read of the registry. The quick look may say yes to an entry that is not there, but a no must be
// right, because the rules would then skip an entry that exists.
TEST_F(RegistryMirrorTest, EveryPlaceAnswersAsTheRegistryItself) {
    using qv::platform::registry::Root;
    const char* entries[] = {
        "hklm\\software\\mixed",
        "hklm\\software\\MIXED\\inner",
        "HKLM\\Software\\Mixed\\Inner\\\"start\"",
        "hklm\\software\\mixed\\inner\\START",
        "hklm\\software\\mixed\\inner\\Missing",
        "hklm\\software\\mixed\\missing\\deeper",
        "hklm\\software\\\xC7\xD1\xB1\xDB",
        "hklm\\software\\\xC7\xD1\xB1\xDB\\sub\\\"\xB0\xAA\"",
        "hklm\\software\\\xC7\xD1\xB1\xDB\\SUB\\\xB0\xAA",
        "hklm\\software\\glimmerbar\\\xB0\xA1\xB3\xAA",
        "hklm\\software\\glimmerbar\\\"\xB0\xA1\xB3\xAA\"",
        "hklm\\software\\defaultonly\\",
        "hklm\\software\\defaultonly",
        "hklm\\software\\valueonly\\kept",
        "hklm\\software\\valueonly\\\"KEPT\"=\"1\"",
        "hklm\\software\\valueonly\\\"kept\"=\"2\"",
        "hklm\\software\\glimmerbar\\\"Version\"",
        "hklm\\software\\glimmerbar\\version",
        "hklm\\software\\glimmerbar\\nosuch",
        "hklm\\software",
        "hklm\\software\\",
        "hkcu\\software\\both\\twin",
        "hkcu\\software\\both\\TWIN\\",
        "hkcu\\software\\both\\\"Twin\"",
        "hkcu\\software\\both\\subonly",
        "hkcu\\software\\both\\\"SubOnly\"",
        "hkcu\\software\\both\\valonly",
        "hkcu\\software\\both\\valonly\\",
        "hkcu\\software\\both\\\"valonly\"=\"1\"",
        "hkcu\\software\\both\\none",
    };
    auto registry = EngineRegistry(m_engine);
    ASSERT_TRUE(registry) << registry.error().message();
    const qv::platform::registry::Registry& reg = **registry;
    // One object serves the whole test, so later questions are answered from what earlier ones
    // left in it. A new one for each entry would test only the first reading.
    CRegistryListings listings;
    std::vector<CRegistryListings::NameKey> parts;
    std::string folded;
    const std::vector<std::string>& users = listings.UserNames(reg);
    // Runs in step with users: index i is the same user in both. Places further down point into
    // this list, so it must stay where it is while they are in use.
    const std::vector<CRegistryListings::FoldedName>& foldedUsers = listings.FoldedUserNames(reg);
    ASSERT_EQ(users.size(), foldedUsers.size());
    ASSERT_EQ(users.size(), 2U) << ".Default and the user";
    // All places at once (MayHaveAt), as the rules ask: twice through, the second time from the walks
    // remembered, each place's answer as its own question's.
    std::vector<CRegistryListings::Place> allPlaces = {listings.PlaceAt(Root::LocalMachine, nullptr),
                                                       listings.PlaceAt(Root::CurrentUser, nullptr)};
    // Fixes the order that the answers' bits follow: place 0 is HKLM, 1 is HKCU, and 2 and 3 are
    // the users of HKU.
    for (const CRegistryListings::FoldedName& user : foldedUsers)
        allPlaces.push_back(listings.PlaceAt(Root::Users, &user));
    const std::vector<CRegistryListings::UserPlace>& userPlaces = listings.UserPlaces(reg);
    ASSERT_EQ(userPlaces.size(), 2U) << ".Default once, then the user";
    EXPECT_EQ(userPlaces[0].name, ".Default");
    // UserNames may give the two users in either order, while UserPlaces puts .Default first, so
    // the expected second name is whichever of the two is left.
    EXPECT_EQ(userPlaces[1].name, users[0] == ".Default" ? users[1] : users[0]);
    // The mirrors of a root are the other root, .Default, the user and last the root itself. This
    // is the order in which the rules report them, so a change here changes the reports too.
    for (Root root : {Root::LocalMachine, Root::CurrentUser}) {
        const std::span<const CRegistryListings::Place> mirrored = listings.MirrorPlaces(reg, root).places;
        ASSERT_EQ(mirrored.size(), 4U);
        EXPECT_EQ(mirrored[0].root, root == Root::LocalMachine ? Root::CurrentUser : Root::LocalMachine);
        for (std::size_t i = 0; i < userPlaces.size(); ++i) {
            EXPECT_EQ(mirrored[1 + i].root, Root::Users);
            EXPECT_EQ(mirrored[1 + i].user, userPlaces[i].place.user);
        }
        EXPECT_EQ(mirrored[3].root, root);
        for (const CRegistryListings::Place& place : mirrored)
            EXPECT_TRUE(place.quick) << "plain users and roots";
    }
    // Between the rounds, more keys than the listings remember walks for are each asked for names often
    // enough to be filtered: a walk remembered again for other names must forget its filter.
    auto flood = [&] {
        std::vector<CRegistryListings::NameKey> absent;
        const CRegistryListings::FoldedName name = CRegistryListings::FoldName("x");
        for (int key = 0; key < 300; ++key) {
            const std::string path = "software\\flood" + std::to_string(key) + "\\x";
            CRegistryListings::FoldPath(path, folded, absent);
            for (int ask = 0; ask < 4; ++ask) {
                // A KeyOrValue question walks to \"software\\floodN\" and looks for \"x\" in it,
                // while a Value question walks to \"software\\floodN\\x\". The 300 turns thus ask
                // about 600 keys, four times each. None of them exists, so no place's bit may be
                // set.
                EXPECT_EQ(listings.MayHaveAt(reg, CRegistryListings::Question::KeyOrValue, absent, name.Key(),
                                             allPlaces),
                          0U);
                EXPECT_EQ(listings.MayHaveAt(reg, CRegistryListings::Question::Value, absent, name.Key(),
                                             allPlaces),
                          0U);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        if (round == 2)
            flood();
        for (const char* text : entries) {
            auto entry = ParseRegistryEntry(text);
            ASSERT_TRUE(entry) << text;
            const std::string keyPath = entry->KeyPath(); // the parts view it
            CRegistryListings::FoldPath(keyPath, folded, parts);
            const CRegistryListings::FoldedName valueName = CRegistryListings::FoldName(entry->valueName);
            const auto question = entry->form == RegistryEntryForm::Key ? CRegistryListings::Question::Key
                                  : entry->form == RegistryEntryForm::Value
                                      ? CRegistryListings::Question::Value
                                      : CRegistryListings::Question::KeyOrValue;
            // The first round asks all places first, the others each place on its own first: a key's
            // names noted for some places are noted for the others when they are asked.
            const std::uint64_t possible =
                round == 0 ? listings.MayHaveAt(reg, question, parts, valueName.Key(), allPlaces) : 0;
            // Gathers the single answers into one mask. A question for one place answers in bit 0,
            // which is cut out and moved to the place's own bit: a yes at places 0 and 2 gives 1 |
            // 4 = 5.
            std::uint64_t each = 0;
            for (std::size_t i = 0; i < allPlaces.size(); ++i)
                each |= (listings.MayHaveAt(reg, question, parts, valueName.Key(),
                                            std::span<const CRegistryListings::Place>(&allPlaces[i], 1)) &
                         1)
                        << i;
            EXPECT_EQ(round == 0 ? possible
                                 : listings.MayHaveAt(reg, question, parts, valueName.Key(), allPlaces),
                      each)
                << text << ", round " << round;
            // Asked by the folded text of the key walked to, as the rules ask for a plain entry: the same.
            const std::size_t walked =
                question == CRegistryListings::Question::KeyOrValue ? parts.size() - 1 : parts.size();
            // Joins the folded names of the key to search, without the root. The entry
            // \"hkcu\\software\\both\\twin\" may be a key or a value, so the text is
            // \"software\\both\" and the name asked for is \"twin\". With a backslash at its end
            // it is a key, and the text is the whole \"software\\both\\twin\". A path of one name
            // that may be either leaves the text empty, which stands for the root.
            std::string keyText;
            for (std::size_t i = 0; i < walked; ++i)
                keyText.append(i == 0 ? "" : "\\").append(parts[i].text);
            // For a value in quotes the name is not part of the key path and is taken from the
            // entry; in the other forms it is the last part of the path.
            const CRegistryListings::NameKey asked =
                question == CRegistryListings::Question::Value ? valueName.Key() : parts.back();
            // Entries with bytes of 0x80 and above are not asked by their text; for them the
            // questions by parts, above and below, have to do.
            if (std::ranges::all_of(keyText + std::string(asked.text),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                EXPECT_EQ(
                    listings.MayHaveBelow(reg, question, keyText, asked, CRegistryListings::SetOf(allPlaces)),
                    each)
                    << text << " by its text, round " << round;
            }
            for (std::size_t i = 0; i < allPlaces.size(); ++i) {
                const CRegistryListings::Place& place = allPlaces[i];
                bool alone = false;
                // Asks the function made for this form of entry. Its answer for one place must be
                // the same bit that the combined question gave.
                switch (entry->form) {
                case RegistryEntryForm::Key:
                    alone = listings.MayHaveKey(reg, place.root, place.user, parts);
                    break;
                case RegistryEntryForm::KeyOrValue:
                    alone = listings.MayHaveKeyOrValue(reg, place.root, place.user, parts);
                    break;
                case RegistryEntryForm::Value:
                    alone = listings.MayHaveValue(reg, place.root, place.user, parts, valueName.Key());
                    break;
                }
                // The shift binds tighter than \"&\", and the inner parentheses are needed because
                // \"!=\" would otherwise be taken before \"&\".
                EXPECT_EQ((each >> i & 1) != 0, alone) << text << " at place " << i << ", round " << round;
            }
        }
    }
    for (const char* text : entries) {
        auto entry = ParseRegistryEntry(text);
        ASSERT_TRUE(entry) << text;
        const std::string keyPath = entry->KeyPath();
        CRegistryListings::FoldPath(keyPath, folded, parts);
        ASSERT_FALSE(parts.empty()) << text;
        const CRegistryListings::FoldedName valueName = CRegistryListings::FoldName(entry->valueName);
        struct Place {
            Root root;
            const CRegistryListings::FoldedName* user;
            std::string path;
        };
        std::vector<Place> places = {{Root::LocalMachine, nullptr, keyPath},
                                     {Root::CurrentUser, nullptr, keyPath}};
        // In HKU the user's name is the first part of the path, as in
        // \".Default\\software\\mixed\". The questions by path need this full text, while those by
        // parts take the user separately and can share one folded path for all places.
        for (std::size_t i = 0; i < users.size(); ++i)
            places.push_back({Root::Users, &foldedUsers[i], users[i] + "\\" + keyPath});
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(text) + " at " + std::string(RegistryRootWord(place.root)) + "\\" +
                         place.path);
            // Reads the registry without the listings and so serves as the reference. The same
            // call with the listings must agree in full, data included, unlike the quick look
            // below.
            const bool truth = RegistryEntryExistsAt(reg, place.root, place.path, *entry);
            EXPECT_EQ(RegistryEntryExistsAt(reg, place.root, place.path, *entry, &listings), truth);
            // The quick look, folded once for every place, against the same question asked by path.
            bool quick = false;
            bool byPath = false;
            std::string_view name;
            switch (entry->form) {
            case RegistryEntryForm::Key:
                quick = listings.MayHaveKey(reg, place.root, place.user, parts);
                byPath = listings.KeyExists(reg, place.root, place.path);
                break;
            case RegistryEntryForm::KeyOrValue: {
                quick = listings.MayHaveKeyOrValue(reg, place.root, place.user, parts);
                // Splits off the name that may be a key or a value: \"software\\both\\twin\" gives
                // the parent \"software\\both\" and the name \"twin\". Without a backslash the
                // parent is empty and the whole path is the name.
                const std::size_t slash = place.path.rfind('\\');
                const std::string parent = slash == std::string::npos ? "" : place.path.substr(0, slash);
                byPath = listings.MayHaveKeyOrValue(
                    reg, place.root, parent, place.path.substr(slash == std::string::npos ? 0 : slash + 1));
                break;
            }
            case RegistryEntryForm::Value:
                quick = listings.MayHaveValue(reg, place.root, place.user, parts, valueName.Key());
                byPath = listings.HasValueName(reg, place.root, place.path, entry->valueName);
                break;
            }
            EXPECT_EQ(quick, byPath);
            // Only a no is held against the reference. For \"kept\"=\"2\" the quick look says yes,
            // since a value of that name is there, and the reference says no because its data is
            // \"1\".
            if (!quick) {
                EXPECT_FALSE(truth) << "the quick look hid an entry that is there";
            }
        }
    }
}

// Follows the mirrors through the whole rule and not just the listings. The registry holds
// \"MiXeD\", but the report keeps the record's spelling, and an entry found only in a mirror is
// reported there and not under the root it names.
TEST_F(RegistryMirrorTest, MirrorsAreReportedAsWrittenWhateverTheirCase) {
    const std::string user = "HKU\\" + m_userSid;
    struct Row {
        const char* record;
        std::vector<std::string> found;
    };
    // A backslash at the end of an entry asks for a key and is left out of the report, as the
    // DefaultOnly row shows.
    const Row rows[] = {
        // Only in HKCU, which HKU shows again under the user's SID.
        {"hklm\\SOFTWARE\\mixed\\inner", {"HKCU\\SOFTWARE\\mixed\\inner", user + "\\SOFTWARE\\mixed\\inner"}},
        {"HKCU\\Software\\Mixed\\Inner\\\"START\"",
         {user + "\\Software\\Mixed\\Inner\\\"START\"", "HKCU\\Software\\Mixed\\Inner\\\"START\""}},
        {"hklm\\software\\mixed\\inner\\start",
         {"HKCU\\software\\mixed\\inner\\start", user + "\\software\\mixed\\inner\\start"}},
        // Only under .Default.
        {"hkcu\\software\\DefaultOnly\\", {"HKU\\.Default\\software\\DefaultOnly"}},
        // CP949 names: the key in both roots, its sub-key and value in HKCU only.
        {"hklm\\software\\\xC7\xD1\xB1\xDB",
         {"HKCU\\software\\\xC7\xD1\xB1\xDB", user + "\\software\\\xC7\xD1\xB1\xDB",
          "HKLM\\software\\\xC7\xD1\xB1\xDB"}},
        {"hkcu\\software\\\xC7\xD1\xB1\xDB\\sub\\\xB0\xAA",
         {user + "\\software\\\xC7\xD1\xB1\xDB\\sub\\\xB0\xAA",
          "HKCU\\software\\\xC7\xD1\xB1\xDB\\sub\\\xB0\xAA"}},
        {"hklm\\software\\glimmerbar\\\"\xB0\xA1\xB3\xAA\"",
         {"HKLM\\software\\glimmerbar\\\"\xB0\xA1\xB3\xAA\""}},
        {"hklm\\software\\\xC7\xD1\xB1\xDB\\missing", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        Load("[Adware.Glimmerbar]\nR=" + std::string(row.record) + "\n");
        ScanResultRecord record;
        CTextString found = Scan(0, record);
        EXPECT_EQ(found.View(), Lines(row.found));
    }
}

TEST_F(RegistryMirrorTest, AClassEntryInAnyCaseGoesToTheClassTraces) {
    // Whatever its case, and wherever it stands in the entry, "hkcr\clsid" makes a class entry: its class
    // is marked as looked at, and no key of that name is looked for.
    Load("[Adware.Glimmerbar]\nR=Hkcr\\ClSiD\\{6F1C2A7E-AAAA-4D0A-B5E8-2C71F04D9A13}|"
         "hklm\\software\\HKCR\\CLSID\\{6F1C2A7E-BBBB-4D0A-B5E8-2C71F04D9A13}\\|"
         "hklm\\software\\hkcr\\\xC7\xD1\\clsid\\{6F1C2A7E-CCCC-4D0A-B5E8-2C71F04D9A13}\n");
    ScanResultRecord record;
    CTextString found = Scan(0, record);
    EXPECT_EQ(found.View(), "");
    // All three entries count as examined although none of them is reported.
    EXPECT_EQ(m_engine.Scan().examinedCount, 3);
    // The mark is the bare class id in lower case, without the path before it or the backslash
    // that ends the second entry.
    EXPECT_TRUE(m_engine.IsReported("{6f1c2a7e-aaaa-4d0a-b5e8-2c71f04d9a13}"));
    EXPECT_TRUE(m_engine.IsReported("{6f1c2a7e-bbbb-4d0a-b5e8-2c71f04d9a13}"));
    // A name stands between \"hkcr\" and \"clsid\" here, so the two do not follow each other
    // directly. The entry is looked up as an ordinary key, which the target does not have.
    EXPECT_FALSE(m_engine.IsReported("{6f1c2a7e-cccc-4d0a-b5e8-2c71f04d9a13}")) << "no class entry";
}

// A copy of the hives of Wine's own prefix beside a link to its drive_c, so wine may run on it.
class WineRegistryTest : public ::testing::Test {
protected:
    // Skipping here also skips the test's body, so the tests may take the variable to be set and
    // the prefix to be ready. The hives are real copies, which keeps what Wine writes to them out
    // of the source prefix.
    void SetUp() override {
        const char* wine = std::getenv("QV_WINE_PREFIX");
        if (wine == nullptr || !std::filesystem::exists(std::filesystem::path(wine) / ".qv-ready"))
            GTEST_SKIP() << "no Wine prefix made by wineboot (the make_wine_prefix test makes it)";
        const std::filesystem::path source(wine);
        // Files that the prefix lacks are passed over. Wine compares .update-timestamp to decide
        // whether a prefix needs an update, so without it the first run would start by updating
        // the copy.
        for (const char* name : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
            if (std::filesystem::exists(source / name))
                std::filesystem::copy_file(source / name, m_folder.path() / name);
        // The drive letters in dosdevices are links, with z: commonly leading to the host's root.
        // They must be copied as links, for following them would copy whole drives.
        std::filesystem::copy(source / "dosdevices", m_folder.path() / "dosdevices",
                              std::filesystem::copy_options::copy_symlinks |
                                  std::filesystem::copy_options::recursive);
        std::filesystem::create_directory_symlink(source / "drive_c", m_folder.path() / "drive_c");
        m_engine.Target().folder = m_folder.path().string();
        InitSpecialFolders(m_engine);
    }

    // Runs a batch file with Wine's own command interpreter in this prefix; its standard output.
    std::string RunBatch(const std::string& lines) const {
        // Lies beside drive_c and not in it, because drive_c is a link and the file would land in
        // the source prefix. Wine reaches it through Z:, which stands for the host's root.
        const std::filesystem::path batch = m_folder.path() / "drive_c-query.bat";
        std::ofstream(batch, std::ios::binary) << lines;
        // Error output is dropped so that only what the batch file echoes is read. \"wineserver
        // -w\" waits until Wine's server has ended, so nothing still uses the prefix when the
        // folder is removed.
        const std::string command = "cd '" + m_folder.path().string() + "' && export WINEPREFIX='" +
                                    m_folder.path().string() +
                                    "' WINEDEBUG=-all LANG=C.UTF-8; wine cmd /c 'Z:" + batch.string() +
                                    "' 2>/dev/null; wineserver -w";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        // An empty output does not pass for agreement: the caller checks that there is an answer
        // for each query before it reads one.
        if (pipe == nullptr)
            return out;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
        return out;
    }

    // Declared before the engine and so destroyed after it, which keeps the folder there for as
    // long as the engine lives.
    TempFolder m_folder;
    CScanEngine m_engine;
};

// A text in double quotes, as cmd passes it on.
std::string Quoted(std::string_view text) {
    // Keeps a name with blanks, such as \"windows nt\", one argument of the command. Quotes inside
    // the text are not escaped, so it must hold none.
    return "\"" + std::string(text) + "\"";
}

// Writes one batch file with the queries for all entries, runs it once and compares its answers
// with two of our own: a direct read and one through listings shared by all entries. Starting Wine
// once for each query would give the same answers far more slowly.
TEST_F(WineRegistryTest, WineAgreesWithTheRulesOnWhatExists) {
    using qv::platform::registry::Root;
    const char* entries[] = {
        "hklm\\software\\microsoft\\windows nt\\currentversion",
        "hklm\\software\\microsoft\\windows nt\\currentversion\\\"CurrentVersion\"",
        "hklm\\software\\microsoft\\windows nt\\currentversion\\\"NoSuchValue\"",
        "hklm\\software\\microsoft\\windows nt\\currentversion\\ProductName",
        "hklm\\software\\microsoft\\windows nt\\currentversion\\NoSuchKeyOrValue",
        "hklm\\system\\currentcontrolset\\services\\eventlog",
        "hklm\\system\\controlset001\\services\\eventlog",
        "hklm\\software\\glimmerbar",
        "hkcu\\software\\wine",
        "hkcu\\control panel\\desktop\\\"Wallpaper\"",
        "hku\\.default\\control panel",
        "hkcr\\typelib\\{00020430-0000-0000-C000-000000000046}",
        "hkcr\\.txt",
        "hkcr\\nosuchclass",
    };
    std::string script;
    std::vector<bool> ours;
    std::vector<bool> listed; // the same through the scan's listings
    CRegistryListings listings;
    std::vector<std::size_t> queryCounts;
    for (const char* text : entries) {
        auto entry = ParseRegistryEntry(text);
        ASSERT_TRUE(entry) << text;
        auto registry = EngineRegistry(m_engine);
        ASSERT_TRUE(registry) << registry.error().message();
        ours.push_back(RegistryEntryExistsAt(**registry, entry->root, entry->KeyPath(), *entry));
        listed.push_back(RegistryEntryExistsAt(**registry, entry->root, entry->KeyPath(), *entry, &listings));
        const std::string root(RegistryRootWord(entry->root));
        // Wine's answer for the same reading: the key, else the value of the key before it.
        std::vector<std::string> queries;
        // An entry that is surely a key or surely a value gets one query, and one that may be
        // either gets two. For \"currentversion\\ProductName\" these are the key of that name and
        // the value ProductName of currentversion, and a yes to one of them is enough.
        if (entry->form != RegistryEntryForm::Value)
            queries.push_back(Quoted(root + "\\" + entry->KeyPath()));
        if (entry->form != RegistryEntryForm::Key)
            queries.push_back(Quoted(root + "\\" + entry->key) + " /v " + Quoted(entry->valueName));
        // Each query must print exactly one digit, since the answers are later found by counting
        // characters. \"errorlevel 1\" is true for 1 and above, so any failure gives 0; the \"@\"
        // signs keep the commands themselves out of the output.
        for (const std::string& query : queries)
            script += "@reg query " + query + " >nul 2>&1\r\n@if errorlevel 1 (echo 0) else (echo 1)\r\n";
        queryCounts.push_back(queries.size());
    }
    std::string out = RunBatch(script);
    // Taking out line ends and blanks leaves one character per query, in the order in which the
    // script asked them.
    std::erase(out, '\r');
    std::erase(out, ' ');
    std::erase(out, '\n');
    std::size_t at = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(entries[i]);
        ASSERT_LE(at + queryCounts[i], out.size()) << out;
        bool wine = false;
        // If only the value exists, the two digits are \"01\" and the entry counts as there. The
        // index then moves on by the number of queries, used or not, to stay in step with the
        // entries.
        for (std::size_t q = 0; q < queryCounts[i]; ++q)
            wine = wine || out[at + q] == '1';
        at += queryCounts[i];
        EXPECT_EQ(wine, ours[i]);
        EXPECT_EQ(wine, listed[i]) << "through the listings";
    }
    // Output left over would mean that something besides the digits was printed and that the
    // answers above may have been read from the wrong positions.
    EXPECT_EQ(at, out.size()) << out;
    // Guards against agreement on nothing: with an empty registry or a script that fails
    // throughout, both sides could say no to every entry.
    EXPECT_TRUE(ours[0] && ours[1] && !ours[2]) << "the table holds both answers";
}

// The second entry is the control. It must be reported, which shows that the scan ran and found
// the prefix's registry, and that the library alone was held back.
TEST_F(WineRegistryTest, WinesOwnTypeLibraryIsNeverReported) {
    // Read in place: the copy's drive_c lies outside it.
    m_engine.Target().folder = std::getenv("QV_WINE_PREFIX");
    // Must be repeated because SetUp worked out the special folders for the copy, and the target's
    // folder has changed since.
    InitSpecialFolders(m_engine);
    m_engine.Patterns().sections.ParsePatternText(
        "[Adware.Bad]\nR=hkcr\\typelib\\{00020430-0000-0000-C000-000000000046}|"
        "hklm\\software\\microsoft\\windows nt\\currentversion\n",
        CKeyedStringStore::Keep::No);
    m_engine.Patterns().sectionCount = 1;
    m_engine.Init();
    ScanResultRecord record{};
    record.status = kScanStatusNothing;
    CTextString found = CheckRegistryRecord(m_engine, record, "", nullptr).value();
    EXPECT_EQ(found.View(), "HKLM\\software\\microsoft\\windows nt\\currentversion\r\n")
        << "its file names Microsoft as its maker";
}

} // namespace
