#include "support/text_hash.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace {

// Each text is asked from a heap block of exactly its size, so that a read past either end (the last
// eight bytes read again, the few bytes of a short text) is caught by the address sanitizer.
std::unique_ptr<char[]> Exact(const std::string& text) {
    auto block = std::make_unique<char[]>(text.size());
    text.copy(block.get(), text.size());
    return block;
}

// The cut at a NUL, in every place of texts of every length up to five words: the text left is the one
// before the NUL, and its hash is the hash of that text asked whole.
TEST(TextHash, CutsAtTheFirstNulAndHashesWhatIsLeft) {
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i)
            text += static_cast<char>("aZ\x80\xff\x01 "[i % 6]);
        for (std::size_t nul = 0; nul <= size; ++nul) {
            std::string asked = text;
            if (nul < size)
                asked[nul] = '\0';
            if (nul + 2 < size)
                asked[nul + 2] = '\0'; // a second NUL after the first changes nothing
            SCOPED_TRACE(std::to_string(size) + " " + std::to_string(nul));
            const auto block = Exact(asked);
            std::string_view view(block.get(), asked.size());
            const std::uint64_t hash = qv::TextHashUpToNul(view);
            EXPECT_EQ(view.data(), block.get());
            EXPECT_EQ(view, std::string_view(text).substr(0, nul));
            const auto whole = Exact(text.substr(0, nul));
            EXPECT_EQ(hash, qv::TextHash(std::string_view(whole.get(), nul)));
        }
    }
}

// Texts alike but for one byte, or for their length, hash apart, in both halves of the hash (the tables
// take a slot from the low bits and a tag from the high ones).
TEST(TextHash, TextsThatDifferHashApart) {
    std::set<std::uint64_t> hashes, lows, highs;
    std::size_t texts = 0;
    for (std::size_t size = 0; size <= 33; ++size) {
        const std::string base(size, 'a');
        auto note = [&](const std::string& text) {
            const auto block = Exact(text);
            const std::uint64_t hash = qv::TextHash(std::string_view(block.get(), text.size()));
            hashes.insert(hash);
            lows.insert(hash & 0xffffffffu);
            highs.insert(hash >> 32);
            ++texts;
        };
        note(base);
        for (std::size_t at = 0; at < size; ++at) {
            std::string changed = base;
            changed[at] = 'b';
            note(changed);
            changed[at] = '\0'; // TextHash reads a NUL as any other byte
            note(changed);
        }
    }
    EXPECT_EQ(hashes.size(), texts);
    EXPECT_EQ(lows.size(), texts);
    EXPECT_EQ(highs.size(), texts);
}

} // namespace
