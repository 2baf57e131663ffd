/*
 * Builds small MZ images in memory, stamps marker texts at fixed offsets and checks which packer
 * code CPeImage reports for them. With makes an image from MakeImage and Put, and the table tests
 * load each one into a CPeImage and compare the answer. Further tests reach the same detector
 * through LoadFile, with scratch files, a path swapped for a FIFO and the installed
 * clamav-testfiles samples. A CPeImage keeps its last load, so IdentifyPacker answers for the
 * latest LoadImage or LoadFile, and a refused load must leave it with nothing to identify.
 */
#include "../../support/tests/fifo_swap.h"
#include "../../support/tests/temp_folder.h"
#include "qvheuren/pe_image.h"
#include "test_images.h"

#include <functional>
#include <gtest/gtest.h>

namespace qvheuren {
namespace {

using namespace test;

// An ordinary image: PE header at kPe, 0x400 bytes, holding every fixed place the marks are read at.
constexpr std::size_t kSize = 0x400;

// make is a function, so a row's image is built only when the loop reaches that row. Lambdas that
// capture by reference rely on section and aspack, which live in the same test body as the table
// and outlast it.
struct MarkCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    PackerCode expected;
};

// Put copies without a bounds check, so offset plus text length must not exceed size, and
// MakeImage needs at least two bytes for "MZ". Marks go in after the headers, in list order: a
// later one overwrites an earlier one, and one at offset 0 must itself begin with "MZ" or the
// image will not load.
std::vector<std::uint8_t> With(std::initializer_list<std::pair<std::uint64_t, std::string_view>> marks,
                               std::size_t size = kSize, std::uint32_t pe_header = kPe) {
    auto image = MakeImage(size, pe_header);
    for (auto [offset, text] : marks)
        Put(image, offset, text);
    return image;
}

TEST(HeuristicPeImage, EachMarkAndTheirOrder) {
    // For the default header at 0x80 the first section name stands at 0x80 + 0xF8 = 0x178, and the
    // aspack place at 0x80 + 0x239 = 0x2B9. Rows that pass another PE header offset must work out
    // their own places.
    const std::uint64_t section = FirstSectionAt(kPe);
    const std::uint64_t aspack = kPe + 0x239;
    const MarkCase cases[] = {
        {"no mark", [] { return With({}); }, PackerCode::None},
        {"UPX, UPX section",
         [&] {
             // The text at 0x3E0 makes it UPX, and the first section's name then chooses between
             // UpxNamed and Upx.
             return With({{0x3E0, "UPX"}, {section, "UPX0"}});
         },
         PackerCode::UpxNamed},
        {"UPX, other section",
         [&] {
             return With({{0x3E0, "UPX!"}, {section, ".text"}});
         },
         PackerCode::Upx},
        {"FSG",
         [] {
             return With({{0x14, "FSG!"}});
         },
         PackerCode::Fsg},
        {"nspack, other section",
         [&] {
             return With({{0x35, "nspack"}, {section, ".text"}});
         },
         PackerCode::Nspack},
        {"nspack, .nsp section",
         [&] {
             return With({{0x35, "nspack"}, {section, ".nsp1"}});
         },
         PackerCode::NspackNamed},
        {".nsp section alone",
         [&] {
             // Unlike a UPX section name, a .nsp name is enough by itself: nothing is written at
             // 0x35 here.
             return With({{section, ".nsp0"}});
         },
         PackerCode::NspackNamed},
        {"aspack",
         [&] {
             return With({{aspack, "aspack"}});
         },
         PackerCode::Aspack},
        {"MZKERNEL32.DLL",
         [] {
             return With({{0, "MZKERNEL32.DLL"}});
         },
         PackerCode::KernelStub},

        // First match wins.
        {"UPX before MZKERNEL32.DLL",
         [] {
             // Each row in this group carries two marks that would both match alone, so the
             // expected code shows which one is tested earlier. Together they fix the order UPX,
             // FSG, nspack or .nsp, aspack, MZKERNEL32.DLL.
             return With({{0, "MZKERNEL32.DLL"}, {0x3E0, "UPX"}});
         },
         PackerCode::Upx},
        {"UPX before FSG",
         [&] {
             return With({{0x3E0, "UPX"}, {section, "UPX1"}, {0x14, "FSG"}});
         },
         PackerCode::UpxNamed},
        {"FSG before nspack",
         [] {
             return With({{0x14, "FSG"}, {0x35, "nspack"}});
         },
         PackerCode::Fsg},
        {"nspack before aspack",
         [&] {
             return With({{0x35, "nspack"}, {aspack, "aspack"}});
         },
         PackerCode::Nspack},
        {".nsp before aspack",
         [&] {
             return With({{section, ".nsp"}, {aspack, "aspack"}});
         },
         PackerCode::NspackNamed},
        {"aspack before MZKERNEL32.DLL",
         [&] {
             return With({{0, "MZKERNEL32.DLL"}, {aspack, "aspack"}});
         },
         PackerCode::Aspack},

        // Exact, case-sensitive, only the compared characters.
        {"upx in lower case",
         [&] {
             // The section name is a valid UPX0, yet the answer is None, because the name counts
             // only once the text at 0x3E0 has matched.
             return With({{0x3E0, "upx"}, {section, "UPX0"}});
         },
         PackerCode::None},
        {"fsg in lower case",
         [] {
             return With({{0x14, "fsg"}});
         },
         PackerCode::None},
        {"NSPACK in upper case",
         [&] {
             return With({{0x35, "NSPACK"}});
         },
         PackerCode::None},
        {"ASPack in mixed case",
         [&] {
             return With({{aspack, "ASPack"}});
         },
         PackerCode::None},
        {".NSP section",
         [&] {
             return With({{section, ".NSP"}});
         },
         PackerCode::None},
        {"MZKERNEL32.dll",
         [] {
             return With({{0, "MZKERNEL32.dll"}});
         },
         PackerCode::None},
        {"nspac at 0x35",
         [] {
             // The sixth character is left as a zero byte, so a comparison of only five characters
             // would wrongly report nspack.
             return With({{0x35, "nspac"}});
         },
         PackerCode::None},
        {"FSG one byte late",
         [] {
             return With({{0x15, "FSG"}});
         },
         PackerCode::None},
        {"UPX one byte early",
         [] {
             // Starting at 0x3DF puts 'P' at 0x3E0, so a search for the text near its place,
             // instead of a comparison at it, would fail this row.
             return With({{0x3DF, "UPX"}});
         },
         PackerCode::None},

        // A mark's place outside the image ends the search.
        {"FSG in an image too short for the UPX place",
         [] {
             // The three characters at 0x3E0 end at 0x3E2, so they need 0x3E3 bytes. With 0x3E2
             // the last one is missing, and the search stops before it gets to the FSG mark,
             // although that mark is inside the image.
             return With({{0x14, "FSG"}}, 0x3E2);
         },
         PackerCode::None},
        {"FSG in an image just long enough",
         [] {
             return With({{0x14, "FSG"}}, 0x3E3);
         },
         PackerCode::Fsg},
        {"UPX, PE header past the end",
         [] {
             // The UPX text is present, but the section name would be read at 0x5000 + 0xF8, far
             // past the end. The result is None, not Upx: a name that cannot be read is not
             // treated as a name that differs.
             return With({{0x3E0, "UPX"}}, kSize, 0x5000);
         },
         PackerCode::None},
        {"MZKERNEL32.DLL, PE header past the end",
         [] {
             // The last mark in the order is intact at offset 0, but the section name's place at
             // 0x400 + 0xF8 lies outside, so the search ends before reaching it.
             return With({{0, "MZKERNEL32.DLL"}}, kSize, kSize);
         },
         PackerCode::None},
        {"first section name cut by the end",
         [] {
             // The header goes to 0x306, which puts the section name at 0x3FE with room for just
             // "UP". The compared third character would lie at 0x400, one past the last byte.
             return With({{0x3E0, "UPX"}, {kSize - 2, "UP"}}, kSize, kSize - 2 - 0xF8);
         },
         PackerCode::None},
        {"aspack place past the end, MZKERNEL32.DLL",
         [] {
             // Here the section name at 0x3F8 still fits, but the aspack place at 0x300 + 0x239 =
             // 0x539 does not. That isolates the aspack bounds check as the one that keeps
             // MZKERNEL32.DLL from being reported.
             return With({{0, "MZKERNEL32.DLL"}}, kSize, 0x300);
         },
         PackerCode::None},
        {"aspack mark at the very end",
         [] {
             // The size is 0x53F, so the six characters at 0x539 fill the image to its last byte.
             // An end check that is off by one would turn this into None.
             return With({{0x300 + 0x239, "aspack"}}, 0x300 + 0x239 + 6, 0x300);
         },
         PackerCode::Aspack},
        // e_lfanew 0xFFFFFF10 + 0xF8 is 0x08 in 32-bit arithmetic, where "UPX" stands.
        {"PE header offset that wraps onto a UPX name",
         [] {
             // Summed in 64 bits the name's place is 0x100000008, which is outside the image.
             // MakeImage compares the header offset in 64 bits too, so it writes no "PE" for this
             // row.
             return With({{0x3E0, "UPX"}, {0x08, "UPX"}}, kSize, 0xFFFFFF10);
         },
         PackerCode::None},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto bytes = row.make();
        CPeImage image;
        // A fresh CPeImage for each row keeps one row's bytes from influencing the next. A failed
        // assertion here leaves the whole test, so the rows after it do not run.
        ASSERT_TRUE(image.LoadImage(bytes));
        EXPECT_EQ(image.ImageSize(), bytes.size());
        EXPECT_EQ(image.IdentifyPacker(), row.expected);
    }
}

TEST(HeuristicPeImage, OnlyMzImagesLoad) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Row rows[] = {
        {"empty", {}},
        {"one byte M", {'M'}},
        {"ZM", {'Z', 'M', 0, 0}},
        {"mz in lower case", {'m', 'z', 0, 0}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CPeImage image;
        // A valid image goes in first, so the checks after the refused load can tell a cleared
        // object from one that was never filled.
        ASSERT_TRUE(image.LoadImage(MakeImage(kSize)));
        EXPECT_FALSE(image.LoadImage(row.bytes));
        // The image of the previous load is gone.
        EXPECT_FALSE(image.IsMz());
        EXPECT_EQ(image.ImageSize(), 0u);
        EXPECT_EQ(image.IdentifyPacker(), PackerCode::None);
    }
    // "MZ" alone is the shortest input that loads, since loading asks for no PE header.
    // Identification then gives None because the image cannot hold the place at 0x3E0.
    CPeImage two_bytes;
    EXPECT_TRUE(two_bytes.LoadImage(std::vector<std::uint8_t>{'M', 'Z'}));
    EXPECT_EQ(two_bytes.IdentifyPacker(), PackerCode::None);
}

TEST(HeuristicPeImage, LoadFileReadsTheWholeFileWithinTheLimit) {
    test::ScratchFolder folder;
    auto fsg = With({{0x14, "FSG"}});
    auto path = folder.Write("fsg.exe", fsg);

    CPeImage image;
    // The limit is inclusive: a file of exactly kSize bytes loads, while kSize - 1 is refused
    // below with OutOfRange.
    ASSERT_TRUE(image.LoadFile(path, kSize));
    EXPECT_EQ(image.ImageSize(), kSize);
    EXPECT_EQ(image.IdentifyPacker(), PackerCode::Fsg);

    auto too_large = image.LoadFile(path, kSize - 1);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().code(), qv::ErrorCode::OutOfRange);
    EXPECT_EQ(image.IdentifyPacker(), PackerCode::None);

    struct Row {
        const char* name;
        std::string path;
        qv::ErrorCode code;
    };
    // The text row starts with 'M' but not "MZ", so checking only the first byte would let it
    // through. The missing file is named but never written.
    const Row rows[] = {
        {"missing", (folder.path() / "missing.exe").string(), qv::ErrorCode::NotFound},
        {"empty", folder.Write("empty.exe", {}), qv::ErrorCode::Format},
        {"text", folder.Write("readme.txt", {'M', 'a', 'k', 'e', '\n'}), qv::ErrorCode::Format},
        {"folder", folder.path().string(), qv::ErrorCode::Io},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto loaded = image.LoadFile(row.path, kSize);
        ASSERT_FALSE(loaded);
        // A folder may also show as a size beyond the limit, depending on the file system.
        if (row.code != qv::ErrorCode::Io) {
            EXPECT_EQ(loaded.error().code(), row.code);
        }
        EXPECT_EQ(image.IdentifyPacker(), PackerCode::None);
    }
}

// Packed executables of Debian's clamav-testfiles, made by the packers themselves, and what their images hold
// at the detector's fixed places.
// An image swapped for a FIFO while it is loaded: the loader judges what it opened and never waits for a
// writer; the detector's export reads through it.
TEST(HeuristicPeImage, AnImageSwappedForAFifoNeverHangsTheLoad) {
    qv_test::TempFolder folder("qv-heur-swap");
    const auto load = [](const std::string& path) {
        // The outcome is dropped on purpose, since it depends on what the path held when it was
        // opened. What matters is that the call returns.
        CPeImage image;
        (void)image.LoadFile(path, 1 << 20);
    };
    EXPECT_TRUE(fifo_swap::ReadOfFifoReturns(folder.path(), load));
    EXPECT_TRUE(fifo_swap::ReadsReturn(folder.path(), load));
}

TEST(HeuristicPeImage, ClamavTestFiles) {
    // Without the sample package the test fails here with a hint on how to install it, instead of
    // passing over the samples silently.
    ASSERT_TRUE(std::filesystem::is_directory(test::kClamTestFiles))
        << "install clamav-testfiles (scripts/install-deps)";
    struct Row {
        const char* file;
        PackerCode expected;
        const char* why;
    };
    const Row rows[] = {
        {"clam-upack.exe", PackerCode::KernelStub,
         "Upack's header begins MZKERNEL32.DLL; nothing earlier matches"},
        {"clam-upx.exe", PackerCode::UpxNamed, "UPX! at 0x3E0, first section UPX0"},
        {"clam-yc.exe", PackerCode::UpxNamed, "yC over a UPX image: UPX! at 0x3E0, first section UPX0"},
        {"clam.ea05.exe", PackerCode::UpxNamed, "UPX-packed: UPX! at 0x3E0, first section UPX0"},
        {"clam.ea06.exe", PackerCode::UpxNamed, "UPX-packed: UPX! at 0x3E0, first section UPX0"},
        {"clam-aspack.exe", PackerCode::None,
         ".aspack is the fifth of six sections (aspack at 0x261), not at 0x301, 0x239 past the PE header at "
         "0xC8, where a ninth section's name would stand"},
        {"clam-fsg.exe", PackerCode::None,
         "no FSG text at 0x14 (zeros there); sections .text .rdata .rsrc .clamav"},
        {"clam-mew.exe", PackerCode::None, "MEW: first section MEW, none of the marks"},
        {"clam-nsis.exe", PackerCode::None, "an installer, not packed: none of the marks"},
        {"clam-pespin.exe", PackerCode::None, "PESpin: sections named \" KuNgBiM\", none of the marks"},
        {"clam-petite.exe", PackerCode::None,
         "Petite: unnamed first section, .petite fourth, none of the marks"},
        {"clam-wwpack.exe", PackerCode::None,
         "WWPack32: first section .text, .WWP32 fifth, none of the marks"},
        {"clam.exe", PackerCode::None,
         "544 bytes: too short to hold the UPX place at 0x3E0, which ends the search"},
        {"clam_IScab_ext.exe", PackerCode::None, "an installer, not packed: none of the marks"},
        {"clam_IScab_int.exe", PackerCode::None, "an installer, not packed: none of the marks"},
        {"clam_ISmsi_ext.exe", PackerCode::None, "an installer, not packed: none of the marks"},
        {"clam_ISmsi_int.exe", PackerCode::None, "an installer, not packed: none of the marks"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + ": " + row.why);
        CPeImage image;
        // The widest 32-bit limit keeps file size from being the reason a sample fails to load.
        ASSERT_TRUE(image.LoadFile((test::kClamTestFiles / row.file).string(), UINT32_MAX));
        EXPECT_EQ(image.IdentifyPacker(), row.expected);
    }
}

} // namespace
} // namespace qvheuren
