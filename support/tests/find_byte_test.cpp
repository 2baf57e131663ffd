#include "support/find_byte.h"

#include <gtest/gtest.h>
#include <string>

// Every length a step and the last block reach, every start, and each of the two bytes (and both) at every
// place, answered as find_first_of answers.
TEST(FindEitherByte, AnswersAsFindFirstOfAtEveryLengthStartAndPlace) {
    const std::string_view pair("$\0", 2);
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        for (std::size_t from = 0; from <= size + 1; ++from) {
            EXPECT_EQ(qv::FindEitherByte(text, from, '$', '\0'), std::string_view::npos)
                << size << " " << from;
            for (std::size_t at = 0; at < size; ++at) {
                for (const char c : {'$', '\0'}) {
                    std::string marked = text;
                    marked[at] = c;
                    if (at + 3 < size)
                        marked[at + 3] = c == '$' ? '\0' : '$';
                    EXPECT_EQ(qv::FindEitherByte(marked, from, '$', '\0'),
                              std::string_view(marked).find_first_of(pair, from))
                        << "size " << size << " from " << from << " at " << at;
                }
            }
        }
    }
}
