/*
 * Checks CHashCalculator by comparing its text output with digests from outside sources. For each
 * case the same bytes go two ways: through a calculator, as text or as a file, and through a
 * command line tool run on a temporary file, or through CMD2 for algorithm 3. Fixed strings stand
 * in where the layout, the defaults or the answer to an unreadable file is the point. The
 * calculate helpers build a new calculator per call, so no setting leaks between cases; tests that
 * reuse one object do it to check that its state holds up.
 */
#include "digest_oracle.h"
#include "support/digest_md2.h"
#include "support/hash_calculator.h"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using digest_test::pattern_bytes;
using digest_test::run_tool;
using digest_test::TempFile;

// The outside tool for each algorithm; MD2 has none (checked against RFC 1319 elsewhere).
const char* tool_for(int algorithm) {
    switch (algorithm) {
    case 1:
        return "rhash --simple --crc32";
    case 2:
        return "rhash --simple --gost94";
    case 4:
        return "rhash --simple --md4";
    case 5:
        return "md5sum";
    case 6:
        return "sha1sum";
    case 7:
        return "sha256sum";
    default:
        return nullptr;
    }
}

// Feeds all bytes in one Update, so a file digest of algorithm 3 is compared with one taken
// without splitting the input into reads.
std::string md2_reference(std::string_view bytes) {
    CMD2 md2;
    md2.Update(bytes.data(), bytes.size());
    unsigned char digest[16];
    md2.Final(digest);
    return digest_test::hex(digest, sizeof digest);
}

// The caller must pass a path whose file holds exactly these bytes: algorithm 3 is computed from
// bytes, the others from the file at path.
std::string expected_digest(int algorithm, const std::string& path, std::string_view bytes) {
    // Has to come before run_tool, because tool_for gives nullptr for 3.
    if (algorithm == 3)
        return md2_reference(bytes);
    return run_tool(tool_for(algorithm), path);
}

// The text travels without a length, so it must hold no NUL where the whole of it is to be hashed.
std::string calculate_text(int algorithm, int format, const char* text) {
    CHashCalculator hash;
    hash.SetAlgorithm(algorithm);
    hash.SetOutputFormat(format);
    hash.SetInputKind(HashInputKind::Text);
    hash.SetText(text);
    return std::string(hash.Calculate().View());
}

std::string calculate_file(int algorithm, int format, const std::string& path) {
    CHashCalculator hash;
    hash.SetAlgorithm(algorithm);
    hash.SetOutputFormat(format);
    hash.SetInputKind(HashInputKind::File);
    hash.SetFileName(path.c_str());
    // Copied into a string while the calculator is still alive, so the caller's result does not
    // depend on it.
    return std::string(hash.Calculate().View());
}

// No setter runs before Calculate, so this pins what a newly constructed calculator does.
TEST(HashCalculator, DefaultsAreSha1OfTheEmptyTextInLowerCase) {
    CHashCalculator hash;
    EXPECT_EQ(std::string(hash.Calculate().View()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Calculate starts from an empty accumulator each time.
    EXPECT_EQ(std::string(hash.Calculate().View()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(HashCalculator, TextInputOfEveryAlgorithmMatchesTheTools) {
    std::vector<std::string> texts = {"", "abc"};
    // Lengths around the padding edge of 64-byte block hashes such as MD5 and SHA-256: 55 bytes
    // plus the 0x80 byte and the 8-byte length fill one block exactly, 56 spill into a second. 63
    // to 65 straddle the block itself.
    for (std::size_t size : {55, 56, 63, 64, 65, 1000}) {
        std::string text = pattern_bytes(size, static_cast<std::uint32_t>(size));
        // Maps each byte to '!' (33) through 'z' (122); 200 % 90 is 20, giving 53, '5'. A NUL
        // would end the text early while the tool still read the whole file. The unsigned cast
        // matters: 0xDF taken as -33 would land on 0.
        for (char& c : text)
            c = static_cast<char>('!' + static_cast<unsigned char>(c) % 90); // printable, never NUL
        texts.push_back(text);
    }
    for (int algorithm = 1; algorithm <= 7; ++algorithm) {
        for (const std::string& text : texts) {
            SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", text of " +
                         std::to_string(text.size()));
            TempFile file(text);
            EXPECT_EQ(calculate_text(algorithm, 1, text.c_str()),
                      expected_digest(algorithm, file.path(), text));
        }
    }
}

TEST(HashCalculator, FileInputAroundEachReadSizeMatchesTheTools) {
    // Read sizes: CRC-32 4096, MD5 2048, the others 16000 bytes.
    const std::size_t sizes[] = {1,     2047,  2048,  2049,  4095,  4096,           4097,
                                 15999, 16000, 16001, 32000, 48001, 3 * 1048576 + 7};
    // 48001 is three full 16000-byte reads and one byte more; the last size leaves a remainder for
    // every read size. Size 0 is absent because MD5 of an empty file differs from the tool, and is
    // covered in FilesThatGiveNoDigest.
    for (std::size_t size : sizes) {
        const std::string bytes = pattern_bytes(size, static_cast<std::uint32_t>(size) + 3);
        TempFile file(bytes);
        for (int algorithm = 1; algorithm <= 7; ++algorithm) {
            SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", file of " + std::to_string(size));
            const std::string expected = expected_digest(algorithm, file.path(), bytes);
            // An empty reference would equal the empty text a failed calculation gives, and the
            // comparison would pass without proving anything.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(calculate_file(algorithm, 1, file.path()), expected);
        }
    }
}

TEST(HashCalculator, EngineSettingGivesUpperCaseMd5OfAFile) {
    // 70000 bytes take 34 full MD5 reads of 2048 and a last one of 368.
    const std::string bytes = pattern_bytes(70000, 42);
    TempFile file(bytes);
    std::string expected = run_tool("md5sum", file.path());
    for (char& c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(calculate_file(5, 3, file.path()), expected);
}

TEST(HashCalculator, OutputLayouts) {
    struct Row {
        int algorithm;
        int format;
        const char* expected;
    };
    // Every row hashes "abc". Formats 2 and 4 put a space after each byte, the last included; 3
    // and 4 use upper case.
    const Row rows[] = {
        {1, 1, "352441c2"},
        {1, 3, "352441C2"},
        {1, 2, "35 24 41 c2 "},
        {1, 4, "35 24 41 C2 "},
        {6, 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {6, 2, "a9 99 3e 36 47 06 81 6a ba 3e 25 71 78 50 c2 6c 9c d0 d8 9d "},
        {6, 3, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {6, 4, "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D "},
        {5, 2, "90 01 50 98 3c d2 4f b0 d6 96 3f 7d 28 e1 7f 72 "},
        {5, 4, "90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72 "},
        // Formats outside 1-4 are format 1.
        {5, 9, "900150983cd24fb0d6963f7d28e17f72"},
        {5, 0, "900150983cd24fb0d6963f7d28e17f72"},
        {5, -3, "900150983cd24fb0d6963f7d28e17f72"},
        // Algorithms outside 1-7 give nothing in any layout.
        {8, 1, ""},
        {8, 4, ""},
        {0, 1, ""},
        {-1, 3, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("algorithm " + std::to_string(row.algorithm) + ", format " + std::to_string(row.format));
        EXPECT_EQ(calculate_text(row.algorithm, row.format, "abc"), row.expected);
    }
    // Three characters per byte, trailing space counted: 20 bytes give 60, 16 give 48, 32 give 96.
    EXPECT_EQ(calculate_text(6, 2, "abc").size(), 60u);
    EXPECT_EQ(calculate_text(5, 2, "abc").size(), 48u);
    EXPECT_EQ(calculate_text(7, 4, "abc").size(), 96u);
}

TEST(HashCalculator, FilesThatGiveNoDigest) {
    TempFile empty("");
    const std::string missing = "/nonexistent/qv-digest/missing.bin";
    const std::string folder = std::filesystem::temp_directory_path().string();
    // A FIFO with no writer blocks whoever opens it for reading.
    const std::string fifo = folder + "/qv-digest-fifo-" + std::to_string(::getpid());
    // A FIFO left by an earlier process with the same id would make mkfifo fail.
    std::filesystem::remove(fifo);
    // Without the FIFO its rows would test a missing file instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char* name;
        int algorithm;
        std::string path;
        std::string expected;
    };
    // CRC-32 stands apart: a file that is missing or has no name gives 00000000, the same text as
    // an empty file, while a folder or FIFO gives empty text.
    const Row rows[] = {
        {"missing file", 1, missing, "00000000"},
        {"missing file", 2, missing, ""},
        {"missing file", 3, missing, ""},
        {"missing file", 4, missing, ""},
        {"missing file", 5, missing, ""},
        {"missing file", 6, missing, ""},
        {"missing file", 7, missing, ""},
        {"empty name", 1, "", "00000000"},
        {"empty name", 2, "", ""},
        {"empty name", 5, "", ""},
        {"empty name", 7, "", ""},
        // An empty file has a digest, except for MD5, whose file routine reports 0 bytes read.
        {"empty file", 1, empty.path(), "00000000"},
        {"empty file", 2, empty.path(), "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d"},
        {"empty file", 3, empty.path(), "8350e5a3e24c153df2275c9f80692773"},
        {"empty file", 4, empty.path(), "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"empty file", 5, empty.path(), ""},
        {"empty file", 6, empty.path(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"empty file", 7, empty.path(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // A folder opens but cannot be read: no algorithm reports a digest of nothing.
        {"folder", 1, folder, ""},
        {"folder", 2, folder, ""},
        {"folder", 3, folder, ""},
        {"folder", 4, folder, ""},
        {"folder", 5, folder, ""},
        {"folder", 6, folder, ""},
        {"folder", 7, folder, ""},
        {"algorithm 8", 8, empty.path(), ""},
        // Neither opened nor waited for: anything but a regular file is unreadable.
        {"FIFO", 1, fifo, ""},
        {"FIFO", 3, fifo, ""},
        {"FIFO", 5, fifo, ""},
        {"FIFO", 7, fifo, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", algorithm " + std::to_string(row.algorithm));
        // Runs in the test process with no time limit, so a calculator that waited on the FIFO
        // would hang the run here. EXPECT lets the loop go on to the cleanup below.
        EXPECT_EQ(calculate_file(row.algorithm, 1, row.path), row.expected);
    }
    std::filesystem::remove(fifo);
}

TEST(HashCalculator, InputKindOutsideOneAndTwoIsText) {
    const std::string bytes = "file bytes";
    TempFile file(bytes);
    // Both a text and a file name are set, so the digest shows which of them was used.
    for (int kind : {0, 3, -1}) {
        SCOPED_TRACE(kind);
        CHashCalculator hash;
        hash.SetAlgorithm(HashAlgorithm::Md5);
        hash.SetFileName(file.path().c_str());
        hash.SetText("abc");
        hash.SetInputKind(kind);
        EXPECT_EQ(std::string(hash.Calculate().View()), "900150983cd24fb0d6963f7d28e17f72");
        // Switching the same object to File shows that the name survived SetText and the earlier
        // Calculate.
        hash.SetInputKind(HashInputKind::File);
        EXPECT_EQ(std::string(hash.Calculate().View()), run_tool("md5sum", file.path()));
    }
}

TEST(HashCalculator, Md5OfAFileWithAPathLongerThan260Characters) {
    std::random_device rd;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qv-digest-long-" + std::to_string(rd()));
    std::filesystem::path deep = folder;
    // Each round adds 26 characters, separator included: from 30 characters, 11 rounds reach 316.
    // The length is spread over many folders because a single name is limited to 255 bytes on
    // common Linux file systems.
    while (deep.string().size() < 300)
        deep /= "a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    const std::string path = (deep / "file.bin").string();
    {
        // TempFile is given only content, not a path, so the bytes are written there first and
        // then copied to the long path.
        TempFile content("long path content");
        std::filesystem::copy_file(content.path(), path, std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(calculate_file(5, 1, path), run_tool("md5sum", path));
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing out of the test.
    std::filesystem::remove_all(folder, ec);
}

} // namespace
