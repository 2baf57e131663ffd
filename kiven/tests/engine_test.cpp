/*
 * Runs the scanning engine end to end: signature text is written to a scratch folder, loaded and
 * built, then sample files are scanned and the return code, name and record are compared. Most
 * tests share the Engine fixture and follow the order load, Build, scan; options may change
 * between scans without another Build. Many cases are rows of a table, each run under SCOPED_TRACE
 * so that a failure names its row. Some expected values come from shell tools such as md5sum and
 * od, so the suite needs a POSIX system with these, zip and mkfifo installed.
 */
#include "../../support/tests/fifo_swap.h"
#include "../src/private_folder.h"
#include "kiven/signature_engine.h"
#include "kiven_test_util.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kiven_test;
using kiven::CKiven;

// Code bytes of clam.exe that its packed copies hold only once unpacked (FSG keeps them as they are).
const char kUnpackedCode[] = "66ac79f9ba3100780dad50";

// An empty string stands for a clean file, a failed scan and a match without a name alike, so a
// test that has to tell them apart passes `code`.
std::string scan_name(CKiven& kiven, const fs::path& file, int* code = nullptr) {
    kiv_scan_result result = {};
    int got = kiven.ScanFile(file.c_str(), &result);
    if (code)
        *code = got;
    return got == KIV_MATCH && result.name ? result.name : "";
}

// GoogleTest makes a new fixture object for each test, so no loaded signature or option carries
// over from one test to the next.
class Engine : public ::testing::Test {
protected:
    // Loads `lines` as a plain database of `mode` and builds.
    int LoadText(const std::string& lines, int mode = KIV_MODE_PLAIN_NDB, const char* name = "user.qvd") {
        fs::path file = write_file(m_scratch / "db" / name, lines);
        // Only the load happens here. Build is left to the test, which can then load several
        // databases first and check the two codes apart.
        return m_kiven.Load(file.c_str(), mode);
    }
    void SetUp() override { m_kiven.SetTempDir((m_scratch / "temp").c_str()); }

    // Declared before the engine and therefore destroyed after it, so the scratch folder still
    // exists while the engine shuts down.
    CScratch m_scratch;
    CKiven m_kiven;
};

TEST_F(Engine, EicarIsFoundByAByteSignatureAndACleanFileIsClean) {
    // The line carries the marker and the blank before it, while the name expected below has
    // neither.
    ASSERT_EQ(LoadText("Test.Eicar [KIV]:0:*:" + hex(eicar()) + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    fs::path infected = write_file(m_scratch / "eicar.com", eicar());
    fs::path clean = write_file(m_scratch / "clean.txt", noise(70000, 1));
    EXPECT_EQ(scan_name(m_kiven, infected), "Test.Eicar");
    // The code is checked beside the name because a scan that failed would give an empty name as
    // well.
    int code = -1;
    EXPECT_EQ(scan_name(m_kiven, clean, &code), "");
    EXPECT_EQ(code, KIV_OK);
    EXPECT_EQ(scan_name(m_kiven, kTestFiles / "clam.exe", &code), "");
    EXPECT_EQ(code, KIV_OK);
}

TEST_F(Engine, PackedExecutablesAreFoundOnlyWhenTheOptionsAskForUnpacking) {
    ASSERT_EQ(LoadText(std::string("Test.Unpacked:1:*:") + kUnpackedCode + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    struct Row {
        const char* file;
        bool found_unpacking;
        bool found_without;
    } rows[] = {
        {"clam.exe", true, true},
        {"clam-fsg.exe", true, true}, // the code lies in the packed file as it is
        {"clam-upx.exe", true, false},
        {"clam-upack.exe", true, false},
        {"clam-wwpack.exe", true, false},
        {"clam-aspack.exe", true, false},
        // packers the engine does not unpack
        {"clam-petite.exe", false, false},
        {"clam-mew.exe", false, false},
        {"clam-pespin.exe", false, false},
        {"clam-yc.exe", false, false},
    };
    // Changing the option word back and forth must never serve an earlier answer.
    for (unsigned options : {0xE0u, 0x60u, 0xE0u, 0x60u}) {
        // The options change on a built engine. Over the four rounds each file is scanned twice
        // under each word, with the other word in between.
        m_kiven.ScanOpt(options);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.file) + " options " + std::to_string(options));
            // & binds tighter than ?:, so the bit picks the column. The two words differ in bit
            // 0x80 alone, and a row such as clam-upx.exe has to change its answer with it each
            // time.
            bool expected = options & KIV_OPT_UNPACK ? row.found_unpacking : row.found_without;
            EXPECT_EQ(scan_name(m_kiven, kTestFiles / row.file), expected ? "Test.Unpacked" : "");
        }
    }
}

// The archive option only tightens limits; the executable search also looks into zip members and
// at executables appended to another (a self-extractor: a packer the engine does not unpack, then a
// UPX-packed copy).
TEST_F(Engine, ArchiveOptionZipMembersAndEmbeddedExecutables) {
    ASSERT_EQ(LoadText(std::string("Test.Unpacked:1:*:") + kUnpackedCode + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    // The first half gives no match by itself, as the packer test shows for clam-petite.exe, so a
    // hit in this file must come from the appended half.
    fs::path sfx = write_file(m_scratch / "sfx.exe", read_file(kTestFiles / "clam-petite.exe") +
                                                         read_file(kTestFiles / "clam-upx.exe"));
    // The packed executable in a zip archive, that one in another, seven deep (made by zip(1)).
    fs::path nest = m_scratch / "nest";
    fs::create_directories(nest);
    fs::copy_file(kTestFiles / "clam-upx.exe", nest / "level0");
    for (int level = 1; level <= 7; ++level) {
        // zip adds ".zip" to the archive name: level 1 packs the plain file "level0", and level 2
        // packs "level1.zip". The cd is repeated in each command because every std::system call
        // starts its own shell.
        std::string command = "cd " + nest.string() + " && zip -q level" + std::to_string(level) + " level" +
                              std::to_string(level - 1) + (level == 1 ? "" : ".zip");
        // The && makes the status non-zero when either the cd or the zip fails, so a missing zip
        // program shows up here and not as a wrong scan result.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    struct Row {
        unsigned options;
        fs::path file;
        const char* name;
    } rows[] = {
        {0xE1, kTestFiles / "clam-upx.exe", "Test.Unpacked"},
        {0xE1, kTestFiles / "clam.zip", "Test.Unpacked"},
        {0xE0, kTestFiles / "clam.zip", "Test.Unpacked"},
        {0x80, kTestFiles / "clam.zip", ""},
        {0xE0, kTestFiles / "clam.exe.bz2", ""},
        {0xE0, sfx, "Test.Unpacked"},
        {0x80, sfx, ""}, // no PE scan: no search for embedded executables
        {0x60, sfx, ""}, // found, but not unpacked
        {0xE1, nest / "level1.zip", "Test.Unpacked"},
        {0xE1, nest / "level7.zip", ""}, // the archive option limits the nesting
        {0xE0, nest / "level7.zip", "Test.Unpacked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.filename().string() + " options " + std::to_string(row.options));
        // Each row sets its own word, so the order of rows does not matter. The two rows on
        // level7.zip differ only in bit 0x01, and setting it loses the match.
        m_kiven.ScanOpt(row.options);
        EXPECT_EQ(scan_name(m_kiven, row.file), row.name);
    }
}

TEST_F(Engine, SectionDigestsNameExecutables) {
    // The outside oracle: clam.exe's one section starts at byte 0 once aligned and is 512 bytes long.
    std::string digest = run("head -c 512 " + (kTestFiles / "clam.exe").string() + " | md5sum | cut -c1-32");
    // 33 is the 32 digits plus the line feed that cut prints; the next step drops the line feed.
    ASSERT_EQ(digest.size(), 33u);
    digest.pop_back();
    // The database gets the digest in upper case while the rows below expect it back in lower
    // case, so both the parsing and the reporting of letter case are covered.
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first signature has the same size but another digest, so a match made on size alone
    // would report "Other".
    ASSERT_EQ(LoadText("Other:00112233445566778899aabbccddeeff:512\nTest.Section:" + upper + ":512\n",
                       KIV_MODE_PLAIN_MD5, "sect.qvd"),
              KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    EXPECT_EQ(scan_name(m_kiven, kTestFiles / "clam.exe"), "Test.Section");
    EXPECT_EQ(scan_name(m_kiven, kTestFiles / "clam-upx.exe"), "Test.Section");
    m_kiven.ScanOpt(0x80); // no PE scan: sections are not looked at
    EXPECT_EQ(scan_name(m_kiven, kTestFiles / "clam.exe"), "");

    // The word set above stays in force until it is changed, so the default is put back before the
    // digest calls.
    m_kiven.ScanOpt(KIV_OPT_DEFAULT);
    struct Row {
        const char* file;
        const char* selector;
        int code;
        std::string digest;
        std::uint32_t size;
    } rows[] = {
        {"clam.exe", "", KIV_MATCH, digest, 512},         {"clam.exe", "[clamav]", KIV_MATCH, digest, 512},
        {"clam.exe", "CLAMAV", KIV_MATCH, digest, 512},   {"clam.exe", "512", KIV_MATCH, digest, 512},
        {"clam.exe", ".text", KIV_OK, "Not Section!", 0}, {"clam.exe", "4096", KIV_OK, "Not Section!", 0},
        {"clam.mail", "", KIV_OK, "Not Section!", 0},
    };
    // The selector goes in through the same record that brings the answer back. It may be empty, a
    // section name, matched without regard to case or brackets, or a size in decimal; a selector
    // that fits no section yields the "Not Section!" text and size 0.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " / " + row.selector);
        kiv_scan_result result = {};
        std::strcpy(result.section_selector, row.selector);
        // A value that no row expects: finding 0 afterwards proves that the call wrote the field
        // even when no section was chosen.
        result.section_size = 77;
        EXPECT_EQ(m_kiven.ScanMd5((kTestFiles / row.file).c_str(), &result), row.code);
        EXPECT_EQ(std::string(result.section_md5), row.digest);
        EXPECT_EQ(result.section_size, row.size);
        // The name means something only on a match, so the other rows leave it unchecked.
        if (row.code == KIV_MATCH) {
            EXPECT_STREQ(result.name, "Test.Section");
        }
    }
}

// The section walk stops at the first larger size, so the list must stay ascending and distinct
// over all the loads.
TEST(SectionSizes, AreDistinctAndAscendingOverLoads) {
    CScratch scratch;
    kiven::CPrivateFolder folder;
    kiven::CSignatureEngine engine;
    const std::string digest = ":00112233445566778899aabbccddeeff:";
    // 4096 comes before 512 and appears twice, so the result shows both sorting and the removal of
    // duplicates within one text.
    ASSERT_TRUE(engine.AddMd5Text("A" + digest + "4096\nB" + digest + "512\nC" + digest + "4096\n", folder,
                                  scratch.path().string()));
    EXPECT_EQ(engine.SectionSizes(), (std::vector<std::uint32_t>{512, 4096}));
    // 1024 has to go between the two sizes already held, and the repeated 512 must add nothing. No
    // build step is involved: the list is already right after the load.
    ASSERT_TRUE(
        engine.AddMd5Text("D" + digest + "1024\nE" + digest + "512\n", folder, scratch.path().string()));
    EXPECT_EQ(engine.SectionSizes(), (std::vector<std::uint32_t>{512, 1024, 4096}));
}

TEST_F(Engine, ScanMd5ReportsTheDigestOfASectionNoSignatureNames) {
    ASSERT_EQ(LoadText("Other:00112233445566778899aabbccddeeff:512\n", KIV_MODE_PLAIN_MD5), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    // The first section of the FSG copy: 512 bytes at its aligned raw offset, read with od and
    // digested by md5sum.
    std::string fsg = (kTestFiles / "clam-fsg.exe").string();
    // od reads in the byte order of the host, which agrees with the little-endian header fields on
    // a little-endian machine. std::stoull skips the blanks od prints before the number.
    auto number = [&](std::uint64_t at, int width) {
        return std::stoull(run("od -An -tu" + std::to_string(width) + " -j" + std::to_string(at) + " -N" +
                               std::to_string(width) + " " + fsg));
    };
    // Byte 60 holds the position of the PE header. The section table follows its 4-byte signature,
    // the 20-byte file header and the optional header, whose size is the 2-byte field at pe + 20.
    std::uint64_t pe = number(60, 4);
    std::uint64_t table = pe + 24 + number(pe + 20, 2);
    // The raw data offset, 20 bytes into the section's entry, is rounded down to a multiple of
    // 512: 528 would become 512.
    std::uint64_t raw = number(table + 20, 4) / 512 * 512;
    std::string oracle =
        run("tail -c +" + std::to_string(raw + 1) + " " + fsg + " | head -c 512 | md5sum | cut -c1-32");
    oracle.pop_back();
    kiv_scan_result result = {};
    std::strcpy(result.section_selector, ".TEXT");
    // KIV_OK here means that no signature fits. The digest and size are filled in all the same,
    // and only the name stays null.
    EXPECT_EQ(m_kiven.ScanMd5((kTestFiles / "clam-fsg.exe").c_str(), &result), KIV_OK);
    EXPECT_EQ(std::string(result.section_md5), oracle);
    EXPECT_EQ(result.section_size, 512u);
    EXPECT_EQ(result.name, nullptr);
}

TEST_F(Engine, NamesLevelsAndTargetsAsLoaded) {
    // Five lines share one pattern, and only "Level.Ok" may be reported for it. The others are
    // left out for a lowest level of 24, a highest level of 22 and the unknown target 7, or can
    // never match because target 0 has no entry point. None of them makes the load fail.
    std::string text = "Skipped.High:0:*:" + hex("marker-one") + ":24\n" +  //
                       "Skipped.Low:0:*:" + hex("marker-one") + ":1:22\n" + //
                       "Skipped.Target:7:*:" + hex("marker-one") + "\n" +   //
                       "Never.Offset:0:EP+0:" + hex("marker-one") + "\n" +  //
                       "Level.Ok [KIV]:0:*:" + hex("marker-one") + ":23:23\n" +
                       "Pe.Only:1:*:" + hex("marker-two") + "\n" + //
                       "At.Offset:0:10:" + hex("marker-three") + "\n" + "Gap:0:*:" + hex("gap-") + "{2-4}" +
                       hex("-end") + "\n";
    ASSERT_EQ(LoadText(text), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    std::string pe = read_file(kTestFiles / "clam.exe");
    struct Row {
        const char* label;
        std::string bytes;
        const char* name;
    } rows[] = {
        {"level range holds 23", noise(100, 2) + "marker-one" + noise(100, 3), "Level.Ok"},
        {"target 1 in a text file", noise(100, 2) + "marker-two" + noise(100, 3), ""},
        {"target 1 in an executable", pe + "marker-two", "Pe.Only"},
        {"offset 10", "0123456789marker-three", "At.Offset"},
        {"offset 11", "01234567890marker-three", ""},
        {"gap of 3", "xxgap-abc-endxx", "Gap"},
        {"gap of 5", "xxgap-abcde-endxx", ""},
        {"6 bytes are scanned", "gap--end", ""},
        {"across a 128 KiB block border", noise(131067, 4) + "marker-one" + noise(1000, 5), "Level.Ok"},
    };
    // The signature allows a gap of 2 to 4 bytes: "abc" fits, "abcde" is too long, and "gap--end"
    // has a gap of 0. In the last row the marker starts at 131067, so 5 of its 10 bytes lie before
    // the border at 131072 and 5 after it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(scan_name(m_kiven, write_file(m_scratch / "sample", row.bytes)), row.name);
    }
}

// Offsets from the entry point and from sections, on clam.exe: its header, read here byte by byte,
// puts the entry point 0x40 bytes into its one section, whose raw data starts at byte 0 once aligned.
TEST(Offsets, EntryPointAndSectionsOfARealExecutable) {
    const std::string pe = read_file(kTestFiles / "clam.exe");
    // Going through unsigned char stops bytes from 0x80 up being sign-extended, which would set
    // all the higher bits of the result.
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(pe[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(pe[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(pe[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(pe[at + 3])) << 24;
    };
    // 224 is the size of a 32-bit PE optional header with its 16 data directories; it is taken as
    // given here and not read from the file header.
    const std::size_t header = le32(60), optional = header + 24, table = optional + 224;
    const std::uint32_t file_alignment = le32(optional + 36);
    const std::uint32_t raw = le32(table + 20) / file_alignment * file_alignment;
    // Turns the entry point's address in memory into a file offset: its distance from the
    // section's virtual address, added to where the section's raw data starts.
    const std::uint32_t entry = raw + le32(optional + 16) - le32(table + 12);
    // Stops the test if the sample file changes, since the distances written into the rows below
    // rely on this offset.
    ASSERT_EQ(entry, 0x40u);
    const std::string at_entry = hex(pe.substr(entry, 8)), in_section = hex(pe.substr(raw + 16, 8));
    // The number after the comma widens a match forwards only: EP-8,16 may start from 0x38 to 0x48
    // and so reaches 0x40, while EP+1,16 begins at 0x41 and misses it. S0 and SL both name the
    // file's single section, so S1 has nothing to refer to. The EOF form counts back from the end,
    // so size minus entry leads to the entry point again.
    struct Row {
        std::string line;
        bool found;
    } rows[] = {
        {"X:1:EP+0:" + at_entry, true},
        {"X:1:EP+1:" + at_entry, false},
        {"X:1:EP-8,16:" + at_entry, true},
        {"X:1:EP+1,16:" + at_entry, false},
        {"X:1:S0+16:" + in_section, true},
        {"X:1:S0+17:" + in_section, false},
        {"X:1:SL+16:" + in_section, true},
        {"X:1:S1+0:" + in_section, false},
        {"X:0:EP+0:" + at_entry, false}, // no executable header for target 0
        {"X:1:" + std::to_string(entry) + ":" + at_entry, true},
        {"X:1:EOF-" + std::to_string(pe.size() - entry) + ":" + at_entry, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        CScratch scratch;
        // A new engine for each row holds that row's signature alone, so no other row can supply
        // the match.
        CKiven kiven;
        kiven.SetTempDir((scratch / "temp").c_str());
        ASSERT_EQ(kiven.Load(write_file(scratch / "db.qvd", row.line + "\n").c_str(), KIV_MODE_PLAIN_NDB),
                  KIV_OK);
        ASSERT_EQ(kiven.Build(), KIV_OK);
        EXPECT_EQ(scan_name(kiven, kTestFiles / "clam.exe"), row.found ? "X" : "");
    }
}

// A signature of target 2 to 6 names only files of its type; a text file holding every marker is clean.
TEST_F(Engine, EachTargetTypeMatchesItsOwnFilesOnly) {
    // The index is the target number; the two empty entries only fill the places of targets 0 and
    // 1, which the loop skips.
    const char* markers[] = {"", "", "ole-marker", "html-marker", "mail-marker", "gif-marker", "elf-marker"};
    std::string text, all;
    for (int target = 2; target <= 6; ++target) {
        text += "Target." + std::to_string(target) + ":" + std::to_string(target) +
                ":*:" + hex(markers[target]) + "\n";
        // Every sample contains all five markers, so the pattern alone cannot decide the result:
        // only the detected file type can pick the one name expected.
        all += std::string(" ") + markers[target];
    }
    ASSERT_EQ(LoadText(text), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    struct Row {
        const char* file;
        std::string bytes;
        const char* name;
    } rows[] = {
        {"a.txt", "plain text:" + all + "\n", ""},
        {"a.doc", read_file(kTestFiles / "clam.ole.doc") + all, "Target.2"},
        {"a.html", "<html><body>" + all + "</body></html>\n", "Target.3"},
        {"a.eml", "From: a@example.com\nTo: b@example.com\nSubject: x\n\n" + all + "\n", "Target.4"},
        {"a.gif", "GIF89a" + std::string(100, '\0') + all, "Target.5"},
        {"a.elf", read_file("/bin/true") + all, "Target.6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(scan_name(m_kiven, write_file(m_scratch / row.file, row.bytes)), row.name);
    }
}

// libclamav's own limits would pass over a file this large as clean without reading it.
TEST_F(Engine, LargeFilesAreScannedToTheirEnd) {
    ASSERT_EQ(LoadText("Far.Away:0:*:" + hex("far-away-marker") + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    fs::path large = m_scratch / "large.bin";
    {
        // The inner block closes the stream before the scan, so the marker has been written out by
        // then. It starts at byte 157,286,400.
        std::ofstream out(large, std::ios::binary);
        out.seekp(150 * 1024 * 1024); // a sparse file: nothing is written before the marker
        out << "far-away-marker";
    }
    int code = -1;
    EXPECT_EQ(scan_name(m_kiven, large, &code), "Far.Away");
    EXPECT_EQ(code, KIV_MATCH);
}

TEST_F(Engine, SmallFilesRecordBytesAndMissingEngine) {
    // A fill pattern of 0x5A shows any byte the engine writes. Without a built engine both calls
    // must fail and leave the caller's record exactly as it was.
    kiv_scan_result result;
    std::memset(&result, 0x5A, sizeof result);
    fs::path file = write_file(m_scratch / "six", "abcdef");
    EXPECT_EQ(m_kiven.ScanFile(file.c_str(), &result), KIV_EMALFDB);
    EXPECT_EQ(m_kiven.ScanMd5(file.c_str(), &result), KIV_EMALFDB);
    for (std::size_t i = 0; i < sizeof result; ++i)
        ASSERT_EQ(reinterpret_cast<unsigned char*>(&result)[i], 0x5A) << "byte " << i;

    ASSERT_EQ(LoadText("Abc:0:*:" + hex("abc") + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    // Build leaves the option word at 0. The check after the first scan finds the default, so it
    // is the scan that puts it in place.
    EXPECT_EQ(m_kiven.Options(), 0u);
    // A caller of kiv_scanfile may pass just the name pointer and 4 bytes.
    struct Short {
        const char* name;
        char four[4];
        char beyond[8];
    } small;
    std::memset(&small, 0x5A, sizeof small);
    auto* as_record = reinterpret_cast<kiv_scan_result*>(&small);
    // The five bytes contain "abc" and are still reported clean, whereas the six-byte file below
    // matches: six bytes is the smallest size searched. Even this early answer clears the four
    // bytes after the name and leaves those beyond them alone.
    EXPECT_EQ(m_kiven.ScanFile(write_file(m_scratch / "five", "abcde").c_str(), as_record), KIV_OK);
    EXPECT_EQ(m_kiven.Options(), static_cast<unsigned>(KIV_OPT_DEFAULT));
    EXPECT_EQ(std::string(small.four, 4), std::string(4, '\0'));
    EXPECT_EQ(std::string(small.beyond, 8), std::string(8, 0x5A));
    // Keeps the pointer as it was before the match, so the later comparison shows that the scan
    // replaced it.
    const char* untouched = small.name;
    EXPECT_EQ(m_kiven.ScanFile(write_file(m_scratch / "six", "xxabcd").c_str(), as_record), KIV_MATCH);
    EXPECT_STREQ(small.name, "Abc");
    EXPECT_NE(small.name, untouched);

    std::memset(&result, 0x5A, sizeof result);
    // A missing file and a folder give the same code, and again the record stays untouched.
    EXPECT_EQ(m_kiven.ScanFile((m_scratch / "missing").c_str(), &result), KIV_EOPEN);
    EXPECT_EQ(m_kiven.ScanFile(m_scratch.path().c_str(), &result), KIV_EOPEN);
    for (std::size_t i = 0; i < sizeof result; ++i)
        ASSERT_EQ(reinterpret_cast<unsigned char*>(&result)[i], 0x5A) << "byte " << i;
    // ScanMd5 differs from ScanFile here: it writes its "Not Section!" text even when the file
    // cannot be opened.
    EXPECT_EQ(m_kiven.ScanMd5((m_scratch / "missing").c_str(), &result), KIV_EOPEN);
    EXPECT_STREQ(result.section_md5, "Not Section!");

    // After unloading, a scan answers as it did before the first load.
    m_kiven.Unload();
    EXPECT_EQ(m_kiven.ScanFile(file.c_str(), &result), KIV_EMALFDB);
}

TEST(TempDir, IsStoredUnchangedOrRefusedWhenTooLong) {
    CKiven kiven;
    // A successful call returns the length of the path, here 20 characters. The backslashes and
    // the percent sign must come back as they were given.
    EXPECT_EQ(kiven.SetTempDir("C:\\WINDOWS\\TEMP\\100%"), 20);
    EXPECT_STREQ(kiven.TempDir(), "C:\\WINDOWS\\TEMP\\100%");
    // 256 is the first length refused, and 255, tried below, is the longest accepted. A refused
    // call must leave the earlier path in place.
    for (std::size_t length : {256u, 400u}) {
        std::string long_text(length, 'a');
        EXPECT_EQ(kiven.SetTempDir(long_text.c_str()), KIV_EOPEN);
        EXPECT_STREQ(kiven.TempDir(), "C:\\WINDOWS\\TEMP\\100%");
    }
    EXPECT_EQ(kiven.SetTempDir(std::string(255, 'b').c_str()), 255);
    EXPECT_EQ(kiven.SetTempDir(""), 0);
    EXPECT_EQ(kiven.ScanOpt(0x60), 0x60u);
    EXPECT_EQ(kiven.Options(), 0x60u);
}

// Everything kiven writes stays in a folder only the owner may enter, and nothing is left behind.
TEST_F(Engine, TemporaryFilesArePrivateAndRemoved) {
    // None of these folders exists yet, so the engine has to create the whole chain. The path
    // replaces the one set by the fixture.
    fs::path temp = m_scratch / "temp" / "made" / "on" / "demand";
    m_kiven.SetTempDir(temp.c_str());
    ASSERT_EQ(LoadText(std::string("Test.Unpacked:1:*:") + kUnpackedCode + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    ASSERT_TRUE(fs::is_directory(temp));
    // Lists only the direct entries of the temporary folder, which is where the engine's own
    // folder appears.
    auto private_folders = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temp))
            found.push_back(entry.path());
        return found;
    };
    auto folders = private_folders();
    ASSERT_EQ(folders.size(), 1u);
    // owner_all is mode 0700: the group and others can neither list nor enter the folder.
    EXPECT_EQ(fs::status(folders[0]).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folders[0])) << "the database text handed over must be gone";

    EXPECT_EQ(scan_name(m_kiven, kTestFiles / "clam-upx.exe"), "Test.Unpacked");
    EXPECT_TRUE(fs::is_empty(folders[0])) << "the unpacked image must be gone";
    // A load that fails removes its hand-over file too.
    EXPECT_EQ(LoadText("Bad:0:*:????????\n"), KIV_EMALFDB);
    EXPECT_TRUE(fs::is_empty(folders[0]));

    // Unloading removes the private folder itself. The temporary folder around it stays, as
    // listing it would throw otherwise.
    m_kiven.Unload();
    EXPECT_TRUE(private_folders().empty());
}

// The suite's own cleaner empties the temporary folder while the monitor keeps its engine loaded.
TEST_F(Engine, APrivateFolderRemovedBehindTheEngineIsMadeAgain) {
    fs::path temp = m_scratch / "temp";
    ASSERT_EQ(LoadText(std::string("Test.Unpacked:1:*:") + kUnpackedCode + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    EXPECT_EQ(scan_name(m_kiven, kTestFiles / "clam-upx.exe"), "Test.Unpacked");
    // Takes away the temporary folder together with the engine's private folder in it. The next
    // scan unpacks the sample again and needs both, so they have to be created anew without
    // another load or Build.
    fs::remove_all(temp);
    int code = -1;
    EXPECT_EQ(scan_name(m_kiven, kTestFiles / "clam-upx.exe", &code), "Test.Unpacked");
    EXPECT_EQ(code, KIV_MATCH);
    ASSERT_TRUE(fs::is_directory(temp));
    for (const auto& entry : fs::directory_iterator(temp))
        EXPECT_EQ(fs::status(entry.path()).permissions(), fs::perms::owner_all);
}

TEST_F(Engine, AnUnreachableTempFolderFailsTheStepNotTheEngine) {
    ASSERT_EQ(LoadText("Before:0:*:" + hex("before") + "\n", KIV_MODE_PLAIN_NDB, "before.qvd"), KIV_OK);
    // A regular file in the place of a parent folder makes creating the path fail for every user,
    // including root, whom permission bits would not stop.
    fs::path blocker = write_file(m_scratch / "file-not-folder", "x");
    m_kiven.SetTempDir((blocker / "temp").c_str());
    // The failed load returns an error but must not discard the engine that "Before" was loaded
    // into.
    EXPECT_EQ(LoadText("Lost:0:*:" + hex("lost") + "\n"), KIV_EIO);
    EXPECT_TRUE(m_kiven.HasEngine());
    m_kiven.SetTempDir((m_scratch / "temp").c_str());
    EXPECT_EQ(LoadText("Abc:0:*:" + hex("abc") + "\n"), KIV_OK);
    m_kiven.SetTempDir((blocker / "temp").c_str());
    // Build needs the folder as well. Its failure must keep what was loaded, because the second
    // Build follows without another load and still has to find "Abc" and "Before".
    EXPECT_EQ(m_kiven.Build(), KIV_EIO);
    m_kiven.SetTempDir((m_scratch / "temp").c_str());
    EXPECT_EQ(m_kiven.Build(), KIV_OK);
    EXPECT_EQ(scan_name(m_kiven, write_file(m_scratch / "s", "xxabcxx")), "Abc");
    EXPECT_EQ(scan_name(m_kiven, write_file(m_scratch / "b", "xxbeforexx")), "Before");
    // Shows that the load that failed left none of its signatures behind.
    EXPECT_EQ(scan_name(m_kiven, write_file(m_scratch / "l", "xxlostxx")), "");
}

// Only regular files are opened: a pipe would block the caller until someone writes to it.
TEST_F(Engine, APipeIsNeitherLoadedNorScanned) {
    fs::path pipe = m_scratch / "pipe";
    ASSERT_EQ(std::system(("mkfifo " + pipe.string()).c_str()), 0);
    // Nobody opens the other end of the pipe, so an engine that did wait for a writer would hang
    // the test here instead of failing it.
    EXPECT_EQ(m_kiven.Load(pipe.c_str(), KIV_MODE_PLAIN_NDB), KIV_EOPEN);
    EXPECT_EQ(m_kiven.Load(pipe.c_str(), KIV_MODE_CONTAINER_NDB), KIV_EOPEN);
    // The scans need a built engine: without one they return KIV_EMALFDB whatever the file is, and
    // the pipe would never be looked at.
    ASSERT_EQ(LoadText("Abc:0:*:" + hex("abc") + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    kiv_scan_result result = {};
    EXPECT_EQ(m_kiven.ScanFile(pipe.c_str(), &result), KIV_EOPEN);
    EXPECT_EQ(m_kiven.ScanMd5(pipe.c_str(), &result), KIV_EOPEN);
}

// A database or a scanned file swapped for a pipe between a look at its type and its opening: the
// descriptor that is opened is what is judged, so nothing waits for a writer.
TEST_F(Engine, APipeSwappedInIsNeitherLoadedNorScanned) {
    ASSERT_EQ(LoadText("Abc:0:*:" + hex("abc") + "\n"), KIV_OK);
    ASSERT_EQ(LoadText("Sect:00112233445566778899aabbccddeeff:512\n", KIV_MODE_PLAIN_MD5, "sect.qvd"),
              KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    m_kiven.ScanOpt(KIV_OPT_DEFAULT | KIV_OPT_PE);
    // The readers return nothing and discard the engine's codes. Which kind of file a call meets
    // depends on timing, so the test asks only that the calls come back.
    struct Row {
        const char* name;
        std::function<void(const std::string&)> read;
    };
    // Both load modes and both scan calls are covered, so each public way of opening a file is
    // tried against the swap.
    const Row rows[] = {
        {"plain database",
         [&](const std::string& path) { (void)m_kiven.Load(path.c_str(), KIV_MODE_PLAIN_NDB); }},
        {"enciphered database",
         [&](const std::string& path) { (void)m_kiven.Load(path.c_str(), KIV_MODE_CONTAINER_NDB); }},
        {"scanned file",
         [&](const std::string& path) {
             kiv_scan_result result = {};
             (void)m_kiven.ScanFile(path.c_str(), &result);
         }},
        {"section digest",
         [&](const std::string& path) {
             kiv_scan_result result = {};
             std::strcpy(result.section_selector, ".TEXT");
             (void)m_kiven.ScanMd5(path.c_str(), &result);
         }},
    };
    const std::string image = read_file(kTestFiles / "clam-fsg.exe");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(fifo_swap::ReadsReturn(m_scratch / "swap", row.read, image, 1000));
    }
}

TEST_F(Engine, LoadsAfterABuildAreScannedToo) {
    ASSERT_EQ(LoadText("First:0:*:" + hex("first") + "\n"), KIV_OK);
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    // Loaded under a second file name, so the first database file stays as it was written.
    ASSERT_EQ(LoadText("Second:0:*:" + hex("second") + "\n", KIV_MODE_PLAIN_NDB, "two.qvd"), KIV_OK);
    // The engine is built a second time after the new load. The scans below look for both
    // signatures, since a build that covered only the latest load would lose "First".
    ASSERT_EQ(m_kiven.Build(), KIV_OK);
    EXPECT_EQ(scan_name(m_kiven, write_file(m_scratch / "a", "xx first xx")), "First");
    EXPECT_EQ(scan_name(m_kiven, write_file(m_scratch / "b", "xx second xx")), "Second");
}

} // namespace
