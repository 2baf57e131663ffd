/*
 * Loads pattern databases and signatures into a CScanEngine and checks what is stored, what is
 * refused and what a refusal leaves behind. The type number passed to LoadDatabase picks both the
 * reading and the store: 0 and 3 fill the sections from Blowfish and scrambled containers, 1 and 5
 * the two hash lists, 2 and 4 the two name lists. User files, known by their names, skip the
 * container and are read as plain text. Loads add up in one engine until Release, so tests either
 * start a new engine or release and zero sectionCount between cases. The bridge tests at the end
 * cover the temporary folder and the calls passed on to kiven.
 */
#include "kiven/kiven.h"
#include "qv_paths.h"
#include "qvcore/engine.h"
#include "qvcore_test_util.h"
#include "steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

using qvcore_test::PackBlowfish;
using qvcore_test::PackDatabase;
using qvcore_test::PackXor;
using qvcore_test::TempFolder;

namespace {

// Sections are numbered from 0 in file order, so Adware.Alpha is 0 and Trojan.Beta is 1. The
// checks below rely on these two numbers and on the count of 2.
constexpr const char* kTwoSections = "[Adware.Alpha]\r\n"
                                     "F=$WINDIR\\alpha.exe|$SYSDIR\\alpha.dll\r\n"
                                     "R=hklm\\software\\alpha\r\n"
                                     "[Trojan.Beta]\r\n"
                                     "F=$PROGRAMDIR\\beta\\beta.exe\r\n"
                                     "REBOOT=1\r\n";

constexpr const char* kOneSection = "[Spyware.Gamma]\r\nF=$WINDIR\\gamma.exe\r\n";

} // namespace

// Every malformed database fails with 1, and the engine loads the next good one as if nothing happened.
TEST(LoadDatabase, BadDatabasesFailAndLeaveTheEngineUsable) {
    TempFolder folder;
    // Serves twice: cut short it gives several of the bad rows, and whole it is the database that
    // must load after each of them.
    const std::string good = PackBlowfish(kTwoSections);
    // Each of these three formats differs from a good container in one field, so a row fails for
    // that one reason: a tag one character too long, another member name in the archive, or a body
    // that is no archive.
    ContainerFormat otherTag = ContainerFormat::Database(ContainerCipher::Blowfish);
    otherTag.tag = "sunnyGalore2";
    ContainerFormat otherMember = ContainerFormat::Database(ContainerCipher::Blowfish);
    otherMember.member = "patterns.txt";
    ContainerFormat textBody = ContainerFormat::Database(ContainerCipher::Blowfish);
    textBody.body = ContainerBody::Text;

    struct Row {
        const char* name;
        std::string bytes; // written to a file unless `missing`
        int type;
        bool missing = false;
    };
    // The rows go from the outside in: the file, the header, the tag, the archive, its member, and
    // last the text, which needs at least one section line for type 0. Reading a good container
    // with the other cipher's type must fail too, in both directions. The last two rows show that
    // the list types refuse a bad container as well.
    const Row rows[] = {
        {"missing file", "", 0, true},
        {"empty file", "", 0},
        {"header only", good.substr(0, kContainerHeaderSize), 0},
        {"shorter than the header", good.substr(0, 20), 0},
        {"wrong tag", PackDatabase(kTwoSections, otherTag), 0},
        {"truncated body", good.substr(0, good.size() / 2), 0},
        {"body not a zip archive", PackDatabase(kTwoSections, textBody), 0},
        {"member missing", PackDatabase(kTwoSections, otherMember), 0},
        {"no section line", PackBlowfish("F=c:\\x.exe\r\nR=hklm\\software\\x\r\n"), 0},
        {"one long line without a section", PackBlowfish(std::string(10000, 'x')), 0},
        {"scrambled database read as Blowfish", PackXor(kTwoSections), 0},
        {"Blowfish database read as scrambled", good, 3},
        {"hash list, wrong tag", PackDatabase("[D41D8CD98F00B204E9800998ECF8427E]\r\nNAME=X\r\n", otherTag),
         1},
        {"name list, truncated", good.substr(0, good.size() - 9), 2},
    };
    // One engine serves all rows on purpose, so anything a failed load left behind would show up
    // in a later row.
    CScanEngine engine;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = (folder.path() / "bad.dat").string();
        // Removing a file that is not there is no error for the library, so this also works for
        // the first row, when nothing has been written yet.
        if (row.missing)
            std::filesystem::remove(path);
        else
            folder.Write("bad.dat", row.bytes);
        EXPECT_EQ(engine.LoadDatabase(path.c_str(), row.type), kLoadFailed);
        // The engine's own count and the store's count are separate values, and a failed load must
        // leave both at 0.
        EXPECT_EQ(engine.Patterns().sectionCount, 0);
        EXPECT_EQ(engine.Patterns().sections.GetSectionCount(), 0);

        // The same engine takes the next good database at once.
        engine.Release();
        EXPECT_EQ(engine.LoadDatabase(folder.Write("good.dat", good).c_str(), 0), kLoadOk);
        EXPECT_EQ(engine.Patterns().sectionCount, 2);
        EXPECT_STREQ(engine.Patterns().sections.GetSectionName(1).GetString(), "Trojan.Beta");
        EXPECT_STREQ(engine.Patterns().sections.GetRecord(1, PatternKeyCode::File).GetString(),
                     "$PROGRAMDIR\\beta\\beta.exe");
        engine.Release();
        // Zeroed by hand along with the release, because the next row expects to see 0 after its
        // failed load.
        engine.Patterns().sectionCount = 0;
    }
    // A null path and an empty one are ordinary failures, not crashes.
    EXPECT_EQ(engine.LoadDatabase(nullptr, 0), kLoadFailed);
    EXPECT_EQ(engine.LoadDatabase("", 0), kLoadFailed);
}

TEST(LoadDatabase, EachTypeGoesToItsStore) {
    TempFolder folder;
    // The digest is in lower case here and is looked up in upper case below, so the test depends
    // on the load converting it.
    const std::string hashText =
        "[d41d8cd98f00b204e9800998ecf8427e]\r\nNAME=Trojan.Empty\r\nSIZE=1234\r\nREBOOT=1\r\n";
    const std::string nameText = "[bad.exe]\r\nNAME=Adware.Bad\r\nSIZE=99\r\n";

    CScanEngine engine;
    ASSERT_EQ(engine.LoadDatabase(folder.Write("t1.dat", PackBlowfish(hashText)).c_str(), 1), kLoadOk);
    // The digest is kept in upper case, as the hash calculator prints it.
    EXPECT_STREQ(engine.Patterns().hashList.GetEntry("D41D8CD98F00B204E9800998ECF8427E", "NAME").GetString(),
                 "Trojan.Empty");
    EXPECT_STREQ(
        engine.Patterns().hashList.GetEntry("D41D8CD98F00B204E9800998ECF8427E", "REBOOT").GetString(), "1");
    // The SIZE line also feeds a lookup by size alone, apart from the entry stored under the
    // digest.
    EXPECT_TRUE(engine.Patterns().hashList.IsSizeListed(1234));

    ASSERT_EQ(engine.LoadDatabase(folder.Write("t5.dat", PackBlowfish(hashText)).c_str(), 5), kLoadOk);
    EXPECT_STREQ(engine.Patterns().hashList2.GetEntry("D41D8CD98F00B204E9800998ECF8427E", "NAME").GetString(),
                 "Trojan.Empty");

    ASSERT_EQ(engine.LoadDatabase(folder.Write("t2.dat", PackBlowfish(nameText)).c_str(), 2), kLoadOk);
    EXPECT_STREQ(engine.Patterns().nameList.GetEntry("bad.exe", "NAME").GetString(), "Adware.Bad");
    // Checked before type 4 is loaded, when an entry here could only have come from type 2 filling
    // both name lists.
    EXPECT_TRUE(engine.Patterns().nameList2.GetEntry("bad.exe", "NAME").IsEmpty());
    ASSERT_EQ(engine.LoadDatabase(folder.Write("t4.dat", PackBlowfish(nameText)).c_str(), 4), kLoadOk);
    EXPECT_STREQ(engine.Patterns().nameList2.GetEntry("bad.exe", "NAME").GetString(), "Adware.Bad");

    // A type the engine does not know reads and checks the container and stores nothing.
    ASSERT_EQ(engine.LoadDatabase(folder.Write("t9.dat", PackBlowfish(kOneSection)).c_str(), 9), kLoadOk);
    // Still 0 after five loads, so neither the list types nor the unknown type add sections.
    EXPECT_EQ(engine.Patterns().sections.GetSectionCount(), 0);

    // Sections of further databases count on after the earlier ones.
    ASSERT_EQ(engine.LoadDatabase(folder.Write("t0.dat", PackBlowfish(kTwoSections)).c_str(), 0), kLoadOk);
    ASSERT_EQ(engine.LoadDatabase(folder.Write("t3.dat", PackXor(kOneSection)).c_str(), 3), kLoadOk);
    // Two sections from the Blowfish file and one from the scrambled one make 3, so Spyware.Gamma
    // gets number 2. Both types share one store and one numbering.
    EXPECT_EQ(engine.Patterns().sectionCount, 3);
    EXPECT_STREQ(engine.Patterns().sections.GetSectionName(2).GetString(), "Spyware.Gamma");
}

TEST(LoadDatabase, TagIsComparedWithoutRegardToCase) {
    TempFolder folder;
    ContainerFormat upper = ContainerFormat::Database(ContainerCipher::Blowfish);
    // The same letters as the usual tag in upper case. A tag with one more character is refused in
    // the test above.
    upper.tag = "SUNNYGALORE";
    CScanEngine engine;
    EXPECT_EQ(engine.LoadDatabase(folder.Write("a.dat", PackDatabase(kOneSection, upper)).c_str(), 0),
              kLoadOk);
    EXPECT_EQ(engine.Patterns().sectionCount, 1);
}

TEST(LoadDatabase, LongLinesAreKeptWhole) {
    TempFolder folder;
    const std::string longValue(10000, 'a');
    const std::string text = "[Adware.Long]\r\nF=c:\\" + longValue + "\r\nR=hklm\\software\\long\r\n";
    CScanEngine engine;
    ASSERT_EQ(engine.LoadDatabase(folder.Write("long.dat", PackBlowfish(text)).c_str(), 0), kLoadOk);
    // The value is "c:\" with 3 characters plus 10000 letters, 10003 in all. A reader with a fixed
    // line buffer would cut it or split it in two.
    EXPECT_EQ(engine.Patterns().sections.GetRecord(0, PatternKeyCode::File).GetLength(), 10003);
    // The line after the long one must still be read as a line of its own.
    EXPECT_STREQ(engine.Patterns().sections.GetRecord(0, PatternKeyCode::Reg).GetString(),
                 "hklm\\software\\long");
}

// The database builder tool writes what the engine reads.
TEST(LoadDatabase, ReadsWhatTheDatabaseBuilderWrites) {
    TempFolder folder;
    const std::string text = folder.Write("patterns.txt", kTwoSections);
    const std::string out = (folder.path() / "qvpattern.dat").string();
    const std::string scrambled = (folder.path() / "qvpattern3.dat").string();
    const std::string qvdb = std::string(QV_BIN_DIR) + "/qvdb";
    // Runs the built tool through the shell, hence the quotes around the paths. A result of 0
    // means that the tool ran and reported success.
    ASSERT_EQ(std::system((qvdb + " pack '" + text + "' '" + out + "'").c_str()), 0);
    ASSERT_EQ(std::system((qvdb + " pack --xor '" + text + "' '" + scrambled + "'").c_str()), 0);
    CScanEngine engine;
    EXPECT_EQ(engine.LoadDatabase(out.c_str(), 0), kLoadOk);
    EXPECT_EQ(engine.LoadDatabase(scrambled.c_str(), 3), kLoadOk);
    // The same text loaded twice gives 2 + 2 sections: sections with equal names are not merged.
    EXPECT_EQ(engine.Patterns().sectionCount, 4);
    // Shows that --xor really wrote the other format. Had the option been ignored, this load as
    // type 0 would succeed.
    EXPECT_EQ(engine.LoadDatabase(scrambled.c_str(), 0), kLoadFailed);
}

TEST(LoadDatabase, UserFilesAreReadAsPlainTextWhateverTheirType) {
    TempFolder folder;
    struct Row {
        const char* file;
        std::string text;
        int type;
        int expected;
        int sections; // in Patterns().sections afterwards
    };
    // The name decides, in any letter case and in any folder, but it must match to its end:
    // qvuser.qvd.bak is treated as a container and fails. An empty file fails for type 0, which
    // needs a section, yet loads for type 1, where an empty list is acceptable.
    const Row rows[] = {
        {"qvuser.qvd", kTwoSections, 0, kLoadOk, 2},
        {"sub/QVUSER.QVD", kTwoSections, 0, kLoadOk, 2},
        {"QvUserCpt.Qvd", kOneSection, 0, kLoadOk, 1},
        {"qvuserspt.qvd", kOneSection, 0, kLoadOk, 1},
        {"qvuserp2.qvd", kOneSection, 0, kLoadOk, 1},
        {"qvuser.qvd", kTwoSections, 3, kLoadOk, 0}, // the scrambled type reads nothing from a user file
        {"qvuser.qvd", "no sections here\r\n", 0, kLoadFailed, 0},
        {"qvuser.qvd", "", 0, kLoadFailed, 0},
        {"qvuser.qvd", "", 1, kLoadOk, 0},
        {"qvuser.qvd", PackBlowfish(kTwoSections), 0, kLoadFailed, 0}, // a container is not pattern text
        {"qvuser.qvd.bak", kTwoSections, 0, kLoadFailed, 0},           // not a user file: not a container
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + std::string(" type ") + std::to_string(row.type));
        // A new engine for each row, so the expected number of sections is that of the row's file
        // alone.
        CScanEngine engine;
        EXPECT_EQ(engine.LoadDatabase(folder.Write(row.file, row.text).c_str(), row.type), row.expected);
        EXPECT_EQ(engine.Patterns().sections.GetSectionCount(), row.sections);
        EXPECT_EQ(engine.Patterns().sectionCount, row.sections);
    }

    CScanEngine engine;
    const std::string hashes = "[0CC175B9C0F1B6A831C399E269772661]\r\nNAME=Adware.A\r\nSIZE=1\r\n";
    EXPECT_EQ(engine.LoadDatabase(folder.Write("qvuserp.qvd", hashes).c_str(), 1), kLoadOk);
    EXPECT_STREQ(engine.Patterns().hashList.GetEntry("0CC175B9C0F1B6A831C399E269772661", "NAME").GetString(),
                 "Adware.A");
    // A user file's name does not excuse its absence: a path that cannot be opened fails as it
    // does for a container.
    EXPECT_EQ(engine.LoadDatabase((folder.path() / "missing" / "qvuser.qvd").c_str(), 0), kLoadFailed);
}

// The first successful load of a load cycle resets the scan state and surveys the target once; the
// scrambled type and the user files never survey.
TEST(LoadDatabase, FirstLoadOfACycleResetsAndSurveysOnce) {
    TempFolder folder;
    const std::string patterns = folder.Write("p.dat", PackBlowfish(kTwoSections));
    const std::string scrambled = folder.Write("p3.dat", PackXor(kOneSection));
    const std::string user = folder.Write("qvuser.qvd", kOneSection);

    CScanEngine engine;
    // A marker standing for the results of an earlier scan. Whether it is still there after a load
    // tells whether that load reset the scan state.
    engine.Results().table.SetEntry("Earlier", "F", "c:\\earlier.exe\r\n");
    ASSERT_EQ(engine.LoadDatabase(scrambled.c_str(), 3), kLoadOk);
    // The scrambled type leaves both alone: no survey has run and the marker survives, although
    // the load succeeded.
    EXPECT_EQ(engine.Refs().collected, 0);
    EXPECT_FALSE(engine.Results().table.GetEntry("Earlier", "F").IsEmpty());

    ASSERT_EQ(engine.LoadDatabase(user.c_str(), 0), kLoadOk); // resets, does not survey
    EXPECT_EQ(engine.Refs().collected, 0);
    EXPECT_TRUE(engine.Results().table.GetEntry("Earlier", "F").IsEmpty());

    ASSERT_EQ(engine.LoadDatabase(patterns.c_str(), 0), kLoadOk);
    // The user file already did the reset of this cycle, but the survey was still due and runs
    // with the first Blowfish load.
    EXPECT_EQ(engine.Refs().collected, 1);
    // A second marker, set after the survey. It must outlive the next load, or a database loaded
    // later in the cycle would wipe results.
    engine.Results().table.SetEntry("Later", "F", "c:\\later.exe\r\n");
    ASSERT_EQ(engine.LoadDatabase(patterns.c_str(), 0), kLoadOk); // the cycle's survey is done
    EXPECT_FALSE(engine.Results().table.GetEntry("Later", "F").IsEmpty());

    engine.Release();
    // Release ends the cycle and clears the survey mark, so the next load surveys again.
    EXPECT_EQ(engine.Refs().collected, 0);
    ASSERT_EQ(engine.LoadDatabase(patterns.c_str(), 0), kLoadOk);
    EXPECT_EQ(engine.Refs().collected, 1);
}

// Damaged texts of every kind load or fail cleanly, and a scan over whatever they left walks to its end.
TEST(LoadDatabase, MutatedDatabasesNeverHurtTheEngine) {
    TempFolder folder;
    // A well-formed section text, a hash list, and a text already broken in many ways: empty and
    // unclosed section names, a line that is just "=", empty parts between bars, and a last value
    // that is a single byte above 0x7F.
    const std::string seeds[] = {
        kTwoSections,
        "[0cc175b9c0f1b6a831c399e269772661]\r\nNAME=Adware.A\r\nSIZE=1\r\nREBOOT=1\r\n",
        "[Adware.X]\nIF_F=c:\\x|\nMR=7|a\nR=|||\nREBOOT=1\n[\n]\n[]\n=\n[\xb0\xa1]\nF=\xb0",
    };
    // The fixed seed gives the same rounds on each run of a build, so the round number in a
    // failure message is enough to find the case again.
    std::mt19937 random(20071212);
    CScanEngine engine;
    for (int round = 0; round < 300; ++round) {
        std::string text = seeds[round % std::size(seeds)];
        // Counts down to 0 inclusive, so a draw of 0 makes one edit and a draw of 7 makes eight;
        // no round goes through unedited.
        for (int edits = random() % 8; edits >= 0; --edits) {
            // An empty text has no size to divide by, so the position is then 0, where inserting
            // is still valid. Erasing is skipped in that case.
            std::size_t at = text.empty() ? 0 : random() % text.size();
            switch (random() % 3) {
            case 0:
                text.insert(at, 1, static_cast<char>(random()));
                break;
            case 1:
                if (!text.empty())
                    text.erase(at, 1);
                break;
            default:
                // Inserts a run of up to 299 equal characters. The literal holds eight characters,
                // the NUL and the a after it among them, so the index of 0 to 7 stays inside it
                // and long runs of NUL are tried as well.
                text.insert(at, std::string(random() % 300, "[]=|\r\n\0a"[random() % 8]));
                break;
            }
        }
        const int type = static_cast<int>(random() % 7);
        SCOPED_TRACE("round " + std::to_string(round) + " type " + std::to_string(type));
        // The cipher follows the round while the type is drawn at random, so many containers are
        // read with a type that does not fit them.
        std::string container = round % 2 == 0 ? PackBlowfish(text) : PackXor(text);
        // The value is between 1 and 255, never 0, so the chosen byte is sure to change.
        if (round % 5 == 0 && !container.empty())
            container[random() % container.size()] ^= static_cast<char>(1 + random() % 255);
        // The same damaged text goes in twice, as a user file that reaches the text parser
        // directly and inside a container.
        const int plain = engine.LoadDatabase(folder.Write("qvuser.qvd", text).c_str(), type);
        const int sealed = engine.LoadDatabase(folder.Write("db.dat", container).c_str(), type);
        // Either verdict will do for damaged input, but it must be one of the two defined results.
        EXPECT_TRUE(plain == kLoadOk || plain == kLoadFailed);
        EXPECT_TRUE(sealed == kLoadOk || sealed == kLoadFailed);
        engine.Init();
        char item[260] = {};
        char current[260] = {};
        int steps = 0;
        // A bound on the walk, so a scan that never ends fails here instead of hanging. With 4
        // sections the limit is 11, which allows ten steps before the end.
        while (engine.ScanStep(item, current).status != kScanStatusEnd)
            ASSERT_LT(++steps, engine.Patterns().sectionCount + 7);
        engine.GetAdTotalCount();
        // Databases pile up over ten rounds before the engine is emptied, so damaged texts are
        // also loaded on top of one another.
        if (round % 10 == 9) {
            engine.Release();
            engine.Patterns().sectionCount = 0;
        }
    }
}

TEST(SignatureBridges, TempFolderIsMadeInTheTargetsWindowsFolder) {
    TempFolder prefix;
    std::filesystem::create_directories(prefix.path() / "drive_c" / "Windows");
    CScanEngine engine;
    engine.Target().folder = prefix.path().string();
    // The engine starts on $WINEPREFIX's folders; this target names no Windows folder.
    engine.Target().specialFolders[kFolderWindows][0] = '\0';
    EXPECT_EQ(MakeWindowsTempFolder(engine), "");

    std::strcpy(engine.Target().specialFolders[kFolderWindows], "C:\\WINDOWS");
    // The canonical form is needed because the temporary path may itself run through a link. The
    // folder is asked for as WINDOWS, but the result must use the host's spelling, Windows, and
    // not make a second folder beside it.
    const std::filesystem::path expected =
        std::filesystem::canonical(prefix.path()) / "drive_c" / "Windows" / "TEMP";
    EXPECT_EQ(MakeWindowsTempFolder(engine), expected.string());
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(MakeWindowsTempFolder(engine), expected.string()); // an existing folder is no error

    // A target that does not exist gives an empty result.
    engine.Target().folder = (prefix.path() / "no-prefix").string();
    EXPECT_EQ(MakeWindowsTempFolder(engine), "");

    // A Windows folder named on a drive outside the prefix: nothing is made on the host, and the signature
    // engine gets no folder of the host's.
    TempFolder host;
    std::filesystem::create_directories(prefix.path() / "dosdevices");
    // A relative link is resolved from the folder that holds it, so ../drive_c leads from
    // dosdevices to the prefix's own drive.
    std::filesystem::create_directory_symlink("../drive_c", prefix.path() / "dosdevices" / "c:");
    std::filesystem::create_directory_symlink(host.path(), prefix.path() / "dosdevices" / "z:");
    // The windows folder does exist on the far side of z:, so the refusal below comes from where
    // it lies and not from its absence.
    std::filesystem::create_directories(host.path() / "windows");
    // Puts back the good prefix after the case of the missing one; otherwise the next call would
    // fail for that reason instead.
    engine.Target().folder = prefix.path().string();
    std::strcpy(engine.Target().specialFolders[kFolderWindows], "Z:\\windows");
    EXPECT_EQ(MakeWindowsTempFolder(engine), "");
    EXPECT_FALSE(std::filesystem::exists(host.path() / "windows" / "TEMP"));
}

// The bridges hand kiven's own results back unchanged.
TEST(SignatureBridges, ResultsAreTheSignatureEnginesOwn) {
    TempFolder folder;
    CScanEngine engine;
    const std::string missing = (folder.path() / "missing.qvd").string();
    // Both calls get the same path and options, and the results are compared with each other, so
    // the test does not depend on which error code kiven uses.
    EXPECT_EQ(engine.LoadSignatures(missing.c_str(), 101), kiv_load(missing.c_str(), 101));
    EXPECT_EQ(engine.UnloadSignatures(), 0);

    // The anti-virus test string, put together here so that no file of the project holds it whole.
    const std::string sampleText =
        std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR" + "-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    std::string hex;
    // The bytes are unsigned so that %02x gives two digits for each; a negative char would be
    // widened and print more. The buffer holds the two digits and the terminator.
    for (unsigned char c : sampleText) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    const std::string db = folder.Write("qvavusercdb.qvd", "Test.Sample:0:*:" + hex + "\n");
    // The order matters: signatures are loaded, then built into an engine, and only then is a file
    // scanned.
    EXPECT_EQ(engine.LoadSignatures(db.c_str(), 101), 0);
    EXPECT_EQ(engine.BuildSignatureEngine(), 0);
    const std::string sample = folder.Write("sample.com", sampleText);
    kiv_scan_result result{};
    // Called on kiven directly and without any engine argument, so a match shows that the bridges
    // worked on kiven's own shared state.
    EXPECT_EQ(kiv_scanfile(sample.c_str(), &result), KIV_MATCH);
    EXPECT_STREQ(result.name, "Test.Sample");
    // That state would outlive this CScanEngine, so it is unloaded before other tests run.
    EXPECT_EQ(engine.UnloadSignatures(), 0);
}

// Lines before the first section of a further database, or of one with no section at all, never attach
// to a section of another database.
TEST(LoadDatabase, LinesOutsideSectionsStayOutOfOtherDatabasesSections) {
    TempFolder folder;
    CScanEngine engine;
    // The load fails for want of a section, but its F line has been read by then. The next
    // database must not inherit it.
    ASSERT_EQ(engine.LoadDatabase(folder.Write("none.dat", PackBlowfish("F=c:\\stray.exe\r\n")).c_str(), 0),
              kLoadFailed);
    ASSERT_EQ(
        engine.LoadDatabase(folder.Write("a.dat", PackBlowfish("[Adware.A]\r\nR=hklm\\a\r\n")).c_str(), 0),
        kLoadOk);
    EXPECT_TRUE(engine.Patterns().sections.GetRecord(0, PatternKeyCode::File).IsEmpty());

    ASSERT_EQ(
        engine.LoadDatabase(folder.Write("qvuser.qvd", "D=c:\\lead\r\n[Adware.B]\r\nD=c:\\b\r\n").c_str(), 0),
        kLoadOk);
    // Adware.A is 0 and Adware.B is 1. The D line ahead of [Adware.B] must reach neither: section
    // 0 has no Dir record, and section 1 holds c:\b alone.
    EXPECT_EQ(engine.Patterns().sectionCount, 2);
    EXPECT_TRUE(engine.Patterns().sections.GetRecord(0, PatternKeyCode::Dir).IsEmpty());
    EXPECT_STREQ(engine.Patterns().sections.GetRecord(1, PatternKeyCode::Dir).GetString(), "c:\\b");

    // The first database of a cycle keeps them for its first section, as it always has.
    CScanEngine fresh;
    ASSERT_EQ(
        fresh.LoadDatabase(folder.Write("qvuser.qvd", "D=c:\\lead\r\n[Adware.B]\r\nF=c:\\b\r\n").c_str(), 0),
        kLoadOk);
    EXPECT_STREQ(fresh.Patterns().sections.GetRecord(0, PatternKeyCode::Dir).GetString(), "c:\\lead");
}
