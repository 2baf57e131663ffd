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

// The same for the last of the two bytes, answered as find_last_of answers: the bytes marked at two places
// a block apart and more, so that a later hit in an earlier block is never taken for the last.
TEST(FindLastEitherByte, AnswersAsFindLastOfAtEveryLengthAndPlace) {
    const std::string_view pair("\\/", 2);
    for (std::size_t size = 0; size <= 50; ++size) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        EXPECT_EQ(qv::FindLastEitherByte(text, '\\', '/'), std::string_view::npos) << size;
        for (std::size_t at = 0; at < size; ++at)
            for (const std::size_t other : {at, at + 1, at + 5, at + 15, at + 16, at + 17})
                for (const char c : {'\\', '/'}) {
                    std::string marked = text;
                    marked[at] = c;
                    if (other < size)
                        marked[other] = c == '/' ? '\\' : '/';
                    EXPECT_EQ(qv::FindLastEitherByte(marked, '\\', '/'), marked.find_last_of(pair))
                        << "size " << size << " at " << at << " other " << other;
                }
    }
}
