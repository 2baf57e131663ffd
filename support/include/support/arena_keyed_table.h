#pragma once

// CArenaKeyedTable: texts by two keys, kept for one scan and freed at once: the engine's result table
// (item name, kind) = trace list.
//
//     CArenaKeyedTable results;
//     results.Reserve(sectionCount);
//     results.SetEntry("Adware.Glim", "F", "c:\\glim.exe\r\n");
//     results.AppendEntryLine("Adware.Glim", "F", "c:\\glim.dll");
//     CTextString files = results.GetEntry("Adware.Glim", "F");
//     results.Clear();                                   // a handful of frees, whatever it held
//
// Keys compare byte for byte (case matters); keys and values are cut at their first NUL, as a CTextString
// would hold them. An entry whose value is empty counts as absent, as in CKeyedStringStore. Keys and values
// go into an arena (a few blocks, each twice the one before, never moved); a value that outgrows its room
// moves to a new place with room to spare, so appending line after line costs no more than twice its
// length. Entries hold their hash and where their texts are, found by an open-addressed index; nothing of
// an entry is freed on its own, and emptying the table is a handful of frees. A bit array of the first
// keys' hashes answers at once for an item no entry was ever made for. No locking: one thread at a time.

#include "support/open_index.h"
#include "support/text_string.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory_resource>
#include <string_view>
#include <vector>

class CArenaKeyedTable {
public:
    // An item's first key, cut at its NUL and hashed once, for the several questions a caller asks about
    // one item (one kind after another). Good while the text it views lives. A text without a NUL and its
    // qv::TextHash make the same item, for a caller that keeps the hash of a name it looks up often.
    struct Item {
        std::string_view first;
        std::uint64_t hash = 0;
    };
    static Item ItemOf(std::string_view first);

    // Room for `count` entries without growing.
    void Reserve(std::size_t count);
    // Entry (first, second) := value, created or replaced. Returns 1.
    int SetEntry(std::string_view first, std::string_view second, std::string_view value);
    int SetEntry(const Item& item, std::string_view second, std::string_view value);
    // SetEntry for a value that holds no NUL (a CTextString never does), without looking for one: a scan
    // sets the file and registry lists of every finding.
    int SetTextEntry(const Item& item, std::string_view second, const CTextString& value);
    // The value, or the empty string when there is none.
    CTextString GetEntry(std::string_view first, std::string_view second);
    CTextString GetEntry(const Item& item, std::string_view second);
    // True when GetEntry would give a nonempty value.
    bool HasEntry(std::string_view first, std::string_view second);
    bool HasEntry(const Item& item, std::string_view second);
    // True when HasEntry holds for any of the second keys; the first key is hashed once for all.
    bool HasEntryOfAny(std::string_view first, std::initializer_list<std::string_view> seconds);
    // Inline for the test that answers most questions, an item no entry was ever made for.
    bool HasEntryOfAny(const Item& item, std::initializer_list<std::string_view> seconds) {
        return MayHaveItem(item) && HasEntryOfAnyNoted(item, seconds);
    }
    // 1 when the entry had a value and it was removed, else 0.
    int RemoveEntry(std::string_view first, std::string_view second);
    int RemoveEntry(const Item& item, std::string_view second);
    // Appends text and "\r\n" to the entry's value, creating the entry when it is missing. Returns 1.
    int AppendEntryLine(std::string_view first, std::string_view second, std::string_view text);
    // Empties the table and frees what it held.
    void Clear();

private:
    struct Entry {
        std::uint64_t hash;
        const char* key; // first key, NUL, second key
        std::uint32_t firstSize;
        std::uint32_t secondSize;
        char* value;
        std::size_t valueSize;
        std::size_t valueRoom; // bytes at `value` the value may fill in place
    };
    // The entry of the keys, or null.
    Entry* Find(std::string_view first, std::string_view second, std::uint64_t hash);
    // The entry of the keys, made when missing with room for a value of valueRoom bytes beside its keys.
    Entry& FindOrAdd(const Item& item, std::string_view second, std::size_t valueRoom);
    // SetEntry of a value already cut at its NUL.
    int SetWholeEntry(const Item& item, std::string_view second, std::string_view value);
    // False when no entry was ever made with that item's first key (a bit of its hash is clear): most
    // questions of a scan are about names that have none, answered without a probe.
    bool MayHaveItem(const Item& item) const {
        if (m_items.empty())
            return false;
        const std::uint64_t word = m_items[(item.hash >> 6) & (m_items.size() - 1)];
        return (word >> (item.hash & 63) & 1) != 0;
    }
    // HasEntryOfAny for an item whose bit is set.
    bool HasEntryOfAnyNoted(const Item& item, std::initializer_list<std::string_view> seconds);
    // Sets the item's bit, the bits grown (and set again from the entries) to keep them sparse.
    void NoteItem(std::uint64_t itemHash);
    void GrowItems();
    void SetItemBit(std::uint64_t itemHash);
    // Makes the entry's value `size` bytes long, its first `keep` bytes kept; returns where it starts.
    char* Resize(Entry& entry, std::size_t keep, std::size_t size);
    // Resize past the value's room: to a new place in the arena, its first `keep` bytes copied.
    void Move(Entry& entry, std::size_t keep, std::size_t size);
    static std::string_view ValueOf(const Entry& entry) { return {entry.value, entry.valueSize}; }

    std::pmr::monotonic_buffer_resource m_arena; // keys and values
    std::vector<Entry> m_entries;
    qv::OpenIndex m_index;
    std::vector<std::uint64_t> m_items; // a bit for each first key's hash (empty: no entry yet)
    std::size_t m_itemBits = 0;         // bits set in m_items
};
