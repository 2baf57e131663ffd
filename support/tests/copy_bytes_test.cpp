#include "support/copy_bytes.h"

#include <gtest/gtest.h>
#include <string>

// Every length up to past the largest copied in place, from every offset within a word: the bytes copied
// are memcpy's, and not one byte before or after the run is written.
TEST(CopyBytes, CopiesAsMemcpyAndNothingAroundIt) {
    for (std::size_t size = 0; size <= 80; ++size) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            std::string from(offset + size + 8, '\0');
            for (std::size_t i = 0; i < from.size(); ++i)
                from[i] = static_cast<char>(i * 7 + 1);
            std::string to(offset + size + 16, '#');
            qv::CopyBytes(to.data() + offset, from.data() + offset, size);
            const std::string expected =
                std::string(offset, '#') + from.substr(offset, size) + std::string(16, '#');
            ASSERT_EQ(to, expected) << "size " << size << " offset " << offset;
        }
    }
}
