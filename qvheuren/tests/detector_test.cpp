/*
 * Checks the detector from the exported function down to the helpers that name, format and copy a
 * verdict. Most tests write small made-up images into a scratch folder and run them through a
 * detector built for a fixed Windows version, so the result does not depend on the target. The
 * tests that call the export, or build a detector without a version, do need a target recorded as
 * NT 5.0 or 5.1.
 */
#include "qvheuren/detector.h"
#include "qvheuren/qvheuren.h"
#include "test_images.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

namespace qvheuren {
namespace {

using namespace test;

constexpr WindowsVersion kVista{true, 6, 0};

// An image that is reported as long as it is at least 995 bytes: IdentifyPacker looks at the UPX
// place first (0x3E0 plus 3 bytes) and gives None when that lies outside the image. The FSG mark
// is tested before the section name, so nothing past the PE header matters here. Only "FSG" is
// compared; the "!" is not.
std::vector<std::uint8_t> FsgImage(std::size_t size) {
    auto image = MakeImage(size, kPe);
    Put(image, 0x14, "FSG!");
    return image;
}

// Every PE sample of Debian's clamav-testfiles through the library's export, as a caller sees it.
TEST(HeuristicDetect, ClamavTestFiles) {
    ASSERT_TRUE(std::filesystem::is_directory(test::kClamTestFiles))
        << "install clamav-testfiles (scripts/install-deps)";
    struct Row {
        const char* file;
        int expected;
        const char* verdict;
        // Goes into the trace, so a failing row prints the reason for its expected result.
        const char* why;
    };
    const Row rows[] = {
        {"clam-upack.exe", QVHEUREN_FINDING, "Spyware.Suspicious.pk.1852",
         "begins MZKERNEL32.DLL (Upack's header), 1852 bytes"},
        {"clam-upx.exe", QVHEUREN_CLEAN, "", "UPX at 0x3E0, first section UPX0: UPX is known, not reported"},
        {"clam-yc.exe", QVHEUREN_CLEAN, "", "UPX at 0x3E0, first section UPX0: UPX is known, not reported"},
        {"clam.ea05.exe", QVHEUREN_CLEAN, "", "UPX at 0x3E0, first section UPX0: UPX is known, not reported"},
        {"clam.ea06.exe", QVHEUREN_CLEAN, "", "UPX at 0x3E0, first section UPX0: UPX is known, not reported"},
        {"clam-aspack.exe", QVHEUREN_CLEAN, "",
         "aspack not at 0x239 past the PE header (it is the fifth section's name); a match would be clean "
         "too"},
        {"clam-fsg.exe", QVHEUREN_CLEAN, "", "no FSG at 0x14: the fixed place does not fit this sample"},
        {"clam-mew.exe", QVHEUREN_CLEAN, "", "none of the marks"},
        {"clam-nsis.exe", QVHEUREN_CLEAN, "", "none of the marks"},
        {"clam-pespin.exe", QVHEUREN_CLEAN, "", "none of the marks"},
        {"clam-petite.exe", QVHEUREN_CLEAN, "", "none of the marks"},
        {"clam-wwpack.exe", QVHEUREN_CLEAN, "", "none of the marks"},
        {"clam.exe", QVHEUREN_CLEAN, "", "544 bytes, too short for the UPX place at 0x3E0"},
        {"clam_IScab_ext.exe", QVHEUREN_CLEAN, "", "1748612 bytes, above the 600000-byte limit"},
        {"clam_IScab_int.exe", QVHEUREN_CLEAN, "", "1744032 bytes, above the 600000-byte limit"},
        {"clam_ISmsi_ext.exe", QVHEUREN_CLEAN, "", "1215239 bytes, above the 600000-byte limit"},
        {"clam_ISmsi_int.exe", QVHEUREN_CLEAN, "", "1184248 bytes, above the 600000-byte limit"},
    };
    // Names covered by the table. The second loop skips them and expects a clean result for
    // whatever else is in the folder, so a new sample that gives a finding fails there until it
    // gets a row.
    std::set<std::string> listed;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + ": " + row.why);
        listed.insert(row.file);
        char verdict[30] = {};
        // The export's detector read the target's version when the library was loaded. On an
        // unsupported target these calls give -1, and setting a version here would come too late
        // to change that.
        EXPECT_EQ(HeuristicDetect((test::kClamTestFiles / row.file).c_str(), verdict, sizeof verdict),
                  row.expected);
        EXPECT_STREQ(verdict, row.verdict);
    }

    // The archives, documents and mails beside them are not MZ images.
    for (const auto& entry : std::filesystem::directory_iterator(test::kClamTestFiles)) {
        if (listed.count(entry.path().filename().string()))
            continue;
        SCOPED_TRACE(entry.path().string());
        char verdict[30] = {};
        EXPECT_EQ(HeuristicDetect(entry.path().c_str(), verdict, sizeof verdict), QVHEUREN_CLEAN);
        EXPECT_STREQ(verdict, "");
    }
}

TEST(HeuristicDetect, VerdictsAndTheSizeLimit) {
    test::ScratchFolder folder;
    auto nspack = MakeImage(2000, kPe);
    Put(nspack, 0x35, "nspack");
    Put(nspack, FirstSectionAt(kPe), ".text");
    // The copy keeps "nspack" at 0x35 and differs only in the section name, so the two rows show
    // that the name alone turns a finding into a clean result.
    auto nsp_named = nspack;
    Put(nsp_named, FirstSectionAt(kPe), ".nsp1");
    // Carries two marks on purpose. The UPX test comes first and ends the search with UpxNamed,
    // which has no verdict name, so the start that would otherwise be reported as KernelStub is
    // not reached.
    auto upx_kernel = MakeImage(4096, kPe);
    Put(upx_kernel, 0, "MZKERNEL32.DLL");
    Put(upx_kernel, 0x3E0, "UPX");
    Put(upx_kernel, FirstSectionAt(kPe), "UPX0");

    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int expected;
        const char* verdict;
    };
    // The limit itself is accepted: 600000 bytes load, 600001 are refused before any byte is read.
    // The verdict at the limit is the longest possible, 28 characters and a NUL, which fits the
    // 30-byte buffer.
    const Row rows[] = {
        {"FSG, 1234 bytes", FsgImage(1234), kResultFinding, "Spyware.Suspicious.pk.1234"},
        {"FSG, exactly the limit", FsgImage(kMaxFileSize), kResultFinding, "Spyware.Suspicious.pk.600000"},
        {"FSG, one byte above the limit", FsgImage(kMaxFileSize + 1), kResultClean, ""},
        {"nspack, other first section", nspack, kResultFinding, "Spyware.Suspicious.pe.2000"},
        {"nspack, .nsp first section", nsp_named, kResultClean, ""},
        {"MZKERNEL32.DLL judged by the UPX rule", upx_kernel, kResultClean, ""},
        {"no mark", MakeImage(4096, kPe), kResultClean, ""},
        {"empty", {}, kResultClean, ""},
        {"text", {'F', 'S', 'G', '\n'}, kResultClean, ""},
    };
    // One detector serves all rows, and the sample keeps the same path, so a row also shows that
    // nothing of the row before it is reused.
    CHeuristicDetector detector(kWindowsXp);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto path = folder.Write("sample.exe", row.bytes);
        char verdict[30] = {};
        EXPECT_EQ(detector.DetectFile(path.c_str(), verdict, sizeof verdict), row.expected);
        EXPECT_STREQ(verdict, row.verdict);
    }
}

// A size taken modulo 4 GiB would make this 4 GiB + 1234-byte file a 1234-byte one with FSG at 0x14.
TEST(HeuristicDetect, FilesAbove4GiBAreTooLarge) {
    test::ScratchFolder folder;
    auto path = folder.Write("huge.exe", FsgImage(1234));
    std::error_code error;
    // Growing the file leaves the FSG image at its start. The new size is 4294968530, whose low 32
    // bits are 1234, so a cut size would pass the limit and give a finding. Where the file system
    // refuses such a size, the test is skipped.
    std::filesystem::resize_file(path, (std::uint64_t{1} << 32) + 1234, error);
    if (error)
        GTEST_SKIP() << "no sparse 4 GiB file here: " << error.message();
    CHeuristicDetector detector(kWindowsXp);
    char verdict[30] = {};
    EXPECT_EQ(detector.DetectFile(path.c_str(), verdict, sizeof verdict), kResultClean);
    EXPECT_STREQ(verdict, "");
}

TEST(HeuristicDetect, WhatCannotBeReadIsClean) {
    test::ScratchFolder folder;
    auto fifo = folder.path() / "pipe.exe";
    // Opening a FIFO would wait for a writer that never comes.
    ASSERT_EQ(std::system(("mkfifo '" + fifo.string() + "'").c_str()), 0);
    auto link = folder.path() / "dangling.exe";
    std::filesystem::create_symlink(folder.path() / "gone.exe", link);

    // These fail at different points: some cannot be opened, others are not regular files.
    // "/proc/self/status" reports a size of 0 although it has text, so it is refused as empty. A
    // loader that waited on the FIFO or read "/dev/zero" to its end would hang the test instead of
    // failing it.
    const std::string paths[] = {
        (folder.path() / "missing.exe").string(),
        folder.path().string(),
        fifo.string(),
        link.string(),
        "/dev/zero",
        "/proc/self/status",
        "",
    };
    CHeuristicDetector detector(kWindowsXp);
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        char verdict[30] = {};
        EXPECT_EQ(detector.DetectFile(path.c_str(), verdict, sizeof verdict), kResultClean);
    }
    // The null path is answered before the image is loaded or the verdict touched. This holds for
    // an enabled detector; a disabled one gives -1 first.
    EXPECT_EQ(detector.DetectFile(nullptr, nullptr, 0), kResultClean);
}

TEST(HeuristicDetect, TheLastImageDoesNotLeakIntoTheNext) {
    test::ScratchFolder folder;
    auto fsg = folder.Write("fsg.exe", FsgImage(1500));
    // Same length as the FSG image, so only fresh bytes at 0x14 can make it clean.
    auto plain = folder.Write("plain.exe", MakeImage(1500, kPe));
    // Two bytes cannot reach the UPX place. If the image of the FSG file before it were still
    // held, the result would be a finding.
    auto text = folder.Write("text.exe", {'M', 'Z'});
    CHeuristicDetector detector(kWindowsXp);
    char verdict[30];
    EXPECT_EQ(detector.DetectFile(fsg.c_str(), verdict, sizeof verdict), kResultFinding);
    EXPECT_EQ(detector.DetectFile(plain.c_str(), verdict, sizeof verdict), kResultClean);
    EXPECT_EQ(detector.DetectFile(fsg.c_str(), verdict, sizeof verdict), kResultFinding);
    EXPECT_EQ(detector.DetectFile(text.c_str(), verdict, sizeof verdict), kResultClean);
    EXPECT_EQ(detector.DetectFile((folder.path() / "missing").c_str(), verdict, sizeof verdict),
              kResultClean);
}

TEST(HeuristicDetect, DisabledOutsideNt5) {
    test::ScratchFolder folder;
    auto path = folder.Write("fsg.exe", FsgImage(1234));
    // Filled beforehand so that a write by a disabled detector would show.
    char verdict[30] = "untouched";

    CHeuristicDetector vista(kVista);
    EXPECT_FALSE(vista.Enabled());
    EXPECT_EQ(vista.DetectFile(path.c_str(), verdict, sizeof verdict), kResultDisabled);
    // A missing file gives -1 here, not 1, because the enabled check comes before the path is
    // looked at.
    EXPECT_EQ(vista.DetectFile((folder.path() / "missing").c_str(), verdict, sizeof verdict),
              kResultDisabled);
    EXPECT_STREQ(verdict, "untouched");

    // A detector takes the target's version when it is built.
    SetTargetWindowsVersion(WindowsVersion{true, 5, 2});
    CHeuristicDetector server_2003;
    // Clearing the set version does not change server_2003, which keeps the answer from its
    // construction. It also lets xp read the real target, and keeps the 5.2 from reaching later
    // tests.
    SetTargetWindowsVersion(std::nullopt);
    CHeuristicDetector xp;
    EXPECT_EQ(server_2003.DetectFile(path.c_str(), verdict, sizeof verdict), kResultDisabled);
    EXPECT_EQ(xp.DetectFile(path.c_str(), verdict, sizeof verdict), kResultFinding);
    EXPECT_STREQ(verdict, "Spyware.Suspicious.pk.1234");
}

TEST(HeuristicDetect, VerdictCopyStaysInsideBothBuffers) {
    const std::string_view text = "Spyware.Suspicious.pk.1234"; // 26 characters
    struct Row {
        std::uint32_t length;
        std::string_view written; // what the caller's buffer then begins with
        // Equals the smaller of length and 30, since the NULs after the text are copied too.
        std::uint32_t touched;    // bytes of the caller's buffer written
    };
    // With length 26 the last byte must be the NUL, so the final "4" is lost; 27 is the first
    // length that holds the whole text. From 30 on the count stays at 30, which is why UINT32_MAX
    // can be passed with an 80-byte array.
    const Row rows[] = {
        {0, "", 0},
        {1, "", 1},
        {8, "Spyware", 8},
        {26, "Spyware.Suspicious.pk.123", 26},
        {27, text, 27},
        {29, text, 29},
        {30, text, 30},
        {64, text, 30},
        {UINT32_MAX, text, 30},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        char out[80];
        // A filler other than NUL, so that written NULs can be told from untouched bytes.
        std::memset(out, 0x7F, sizeof out);
        CopyVerdict(text, out, row.length);
        // With length 0 no terminator is written, and reading the array as a string would run past
        // its end.
        if (row.touched > 0) {
            EXPECT_EQ(std::string_view(out), row.written);
        }
        // Starts after the text and its NUL. For length 30 that checks bytes 27 to 29.
        for (std::size_t i = row.written.size() + (row.touched ? 1 : 0); i < row.touched; ++i)
            EXPECT_EQ(out[i], '\0') << "byte " << i;
        for (std::size_t i = row.touched; i < sizeof out; ++i)
            ASSERT_EQ(out[i], 0x7F) << "byte " << i;
    }
    // Has no expectation: it passes by not crashing.
    CopyVerdict(text, nullptr, 30);
}

TEST(HeuristicDetect, ExportCutsTheVerdictToTheCallersBuffer) {
    test::ScratchFolder folder;
    auto path = folder.Write("fsg.exe", FsgImage(1234));
    char small[9];
    std::memset(small, 0x7F, sizeof small);
    // The buffer has 9 bytes but 8 are announced: seven characters and a NUL. The ninth must keep
    // its filler.
    EXPECT_EQ(HeuristicDetect(path.c_str(), small, 8), QVHEUREN_FINDING);
    EXPECT_STREQ(small, "Spyware");
    EXPECT_EQ(small[8], 0x7F);
    // A null buffer loses the text, not the finding.
    EXPECT_EQ(HeuristicDetect(path.c_str(), nullptr, 30), QVHEUREN_FINDING);
}

TEST(HeuristicDetect, VerdictNames) {
    struct Row {
        PackerCode code;
        const char* name; // nullptr: clean
    };
    const Row rows[] = {
        {PackerCode::None, nullptr},
        {PackerCode::UpxNamed, nullptr},
        {PackerCode::Upx, nullptr},
        {PackerCode::Aspack, nullptr},
        {PackerCode::KernelStub, "Spyware.Suspicious.pk"},
        {PackerCode::NspackNamed, nullptr},
        {PackerCode::Nspack, "Spyware.Suspicious.pe"},
        {PackerCode::Fsg, "Spyware.Suspicious.pk"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.code));
        auto name = VerdictName(row.code);
        if (row.name == nullptr) {
            EXPECT_FALSE(name);
        } else {
            // The empty fallback makes a missing name fail the comparison instead of reading an
            // empty optional.
            EXPECT_EQ(name.value_or(""), row.name);
        }
    }
    EXPECT_EQ(FormatVerdict("Spyware.Suspicious.pe", 600000), "Spyware.Suspicious.pe.600000");
}

} // namespace
} // namespace qvheuren
