/*
 * Checks the Base64 encoder against fixed published vectors and against the output of the
 * coreutils base64 command. The second test writes its input to a temporary file for the command
 * to read.
 */
#include "digest_oracle.h"
#include "support/base64.h"
#include "temp_folder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

TEST(Base64, KnownVectors) {
    // RFC 4648, section 10.
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
    for (const Row& row : rows)
        EXPECT_EQ(EncodeBase64(row.in), row.out) << row.in;
    // The explicit length of 3 keeps the final NUL, which a plain C string would lose. The sextets
    // are 63, 63, 56 and 0, hence "//4A".
    EXPECT_EQ(EncodeBase64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

// Line breaks as coreutils' base64 -w 76 makes them (with CR LF): every size around the line's 57 bytes.
TEST(Base64, LinesMatchCoreutils) {
    qv_test::TempFolder dir("qv-base64");
    for (std::size_t size : {0u, 1u, 56u, 57u, 58u, 113u, 114u, 115u, 1000u, 5701u}) {
        SCOPED_TRACE(size);
        const std::string bytes = digest_test::pattern_bytes(size, static_cast<std::uint32_t>(size));
        const std::string file = dir.Write("in.bin", bytes);
        std::string expected;
        // If popen fails, expected stays empty and the comparison fails for sizes above zero.
        if (FILE* pipe = popen(("base64 -w 76 '" + file + "'").c_str(), "r")) {
            for (int c; (c = std::fgetc(pipe)) != EOF;)
                expected += c == '\n' ? std::string("\r\n") : std::string(1, static_cast<char>(c));
            pclose(pipe);
        }
        EXPECT_EQ(EncodeBase64(bytes, 76), expected);
    }
}
