#pragma once

// CFoldedTextSet: a set of texts compared without regard to letter case, as the scan-wide tables of one
// scan keep paths and registry lines (reported items, examined and detected files).
//
//     CFoldedTextSet reported;
//     reported.Reserve(sectionCount);
//     if (reported.Insert("C:\\Windows\\Bad.EXE"))      // true: it was not there
//         ...
//     reported.Contains("c:\\windows\\bad.exe");        // true
//     reported.Clear();                                 // frees everything at once
//
// Texts are folded as CTextString::MakeLower folds them (ASCII letters of single-byte characters) and cut
// at their first NUL. Each is folded and hashed once: its folded bytes go into an arena (a few blocks, each
// twice the one before, never moved), its hash into an entry, and an open-addressed index finds the
// entries, so emptying the set is a handful of frees whatever its size. No locking: one thread at a time.
//
// A caller asking several sets (or one set several times) about the same text folds and hashes it once:
//
//     const FoldedKey key = FoldedKey::OfFolded(lowerPath);  // lowerPath as CTextString::MakeLower gives it
//     if (!index.Contains(key) && !reported.Contains(key))
//         ...

#include "support/open_index.h"
#include "support/text_string.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string_view>
#include <vector>

// A text folded as the sets fold it, with its hash: made once, asked of any set. The view is the
// caller's and holds as long as the caller's text does.
struct FoldedKey {
    std::string_view text; // folded, cut at its first NUL
    std::uint64_t hash = 0;

    // The key of a text its owner holds folded already; no byte is folded here.
    static FoldedKey OfFolded(std::string_view folded);
    // The same for a text that holds no NUL (a CTextString's, a field of a pattern record): hashed
    // without a look for one.
    static FoldedKey OfWholeFolded(std::string_view folded);
};

class CFoldedTextSet {
public:
    // Room for `count` texts without growing.
    void Reserve(std::size_t count);
    // Adds the text; true when it was not in the set yet.
    bool Insert(std::string_view text);
    bool Contains(std::string_view text);
    // The same for a text folded and hashed by the caller. Contains is inline: the rule scan asks several
    // sets about every path, and most answers are a miss at the first slot.
    bool Insert(const FoldedKey& key);
    bool Contains(const FoldedKey& key) { return !m_entries.empty() && Slot(key.text, key.hash).entry != 0; }
    std::size_t Size() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }
    // Empties the set and frees what it held.
    void Clear();

private:
    struct Entry {
        std::uint64_t hash;
        const char* text; // folded, in m_arena
        std::size_t size;
    };
    // The folded text and its hash; the view holds until this thread's next Fold but one (the last two
    // texts folded on a thread are remembered, for every set).
    std::string_view Fold(std::string_view text, std::uint64_t& hash);
    qv::OpenIndex::Slot& Slot(std::string_view folded, std::uint64_t hash) {
        return m_index.Probe(hash, [&](std::uint32_t number) {
            const Entry& entry = m_entries[number];
            return entry.hash == hash && entry.size == folded.size() &&
                   std::memcmp(entry.text, folded.data(), folded.size()) == 0;
        });
    }

    std::pmr::monotonic_buffer_resource m_arena; // the folded texts
    std::vector<Entry> m_entries;
    qv::OpenIndex m_index;
    CTextString m_scratch; // the text being folded
};
