#include "support/same_bytes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Every length a word step reaches, and a difference at every place of it (first, middle, last, and the
// bytes the short forms leave to their overlapping loads), answered as memcmp answers.
TEST(SameBytes, AnswersAsMemcmpAtEveryLengthAndPlace) {
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string a(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            a[i] = static_cast<char>('a' + i % 26);
        std::string b = a;
        EXPECT_TRUE(qv::SameBytes(a.data(), b.data(), size)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            for (const char flip : {'\x01', '\x80'}) {
                b[at] = static_cast<char>(a[at] ^ flip);
                EXPECT_EQ(qv::SameBytes(a.data(), b.data(), size), std::memcmp(a.data(), b.data(), size) == 0)
                    << "size " << size << " at " << at;
                b[at] = a[at];
            }
        }
    }
}
