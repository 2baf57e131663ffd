#include "support/arena_keyed_table.h"

#include "support/copy_bytes.h"
#include "support/text_hash.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A value cut at its NUL; most values the scan sets are empty (an item's kinds it found nothing for).
[[gnu::always_inline]] inline std::string_view UpToNul(std::string_view text) {
    if (text.empty())
        return text;
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul == nullptr ? text : text.substr(0, static_cast<const char*>(nul) - text.data());
}

// UpToNul for a second key, a kind of a few letters: looked at byte by byte, without a call.
[[gnu::always_inline]] inline std::string_view KindUpToNul(std::string_view kind) {
    for (std::size_t i = 0; i < kind.size(); ++i)
        if (kind[i] == '\0')
            return kind.substr(0, i);
    return kind;
}

// The item's hash carried on over the second key's bytes (a kind of a few letters), then mixed so that
// both halves of the result (the index's slot and its tag) depend on every byte.
std::uint64_t HashOf(std::uint64_t itemHash, std::string_view second) {
    std::uint64_t h = itemHash;
    for (char c : second)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9u;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebu;
    return h ^ (h >> 31);
}

} // namespace

void CArenaKeyedTable::Reserve(std::size_t count) {
    m_index.Reserve(count, m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
    m_entries.reserve(count);
}

CArenaKeyedTable::Entry* CArenaKeyedTable::Find(std::string_view first, std::string_view second,
                                                std::uint64_t hash) {
    if (m_index.IsEmpty())
        return nullptr;
    const std::uint32_t slot =
        m_index
            .Probe(hash,
                   [&](std::uint32_t number) {
                       const Entry& entry = m_entries[number];
                       return entry.hash == hash && entry.firstSize == first.size() &&
                              entry.secondSize == second.size() &&
                              std::memcmp(entry.key, first.data(), first.size()) == 0 &&
                              std::memcmp(entry.key + first.size() + 1, second.data(), second.size()) == 0;
                   })
            .entry;
    return slot == 0 ? nullptr : &m_entries[slot - 1];
}

[[gnu::always_inline]] inline void CArenaKeyedTable::SetItemBit(std::uint64_t itemHash) {
    std::uint64_t& word = m_items[(itemHash >> 6) & (m_items.size() - 1)];
    const std::uint64_t bit = std::uint64_t{1} << (itemHash & 63);
    if ((word & bit) == 0)
        ++m_itemBits;
    word |= bit;
}

[[gnu::always_inline]] inline void CArenaKeyedTable::NoteItem(std::uint64_t itemHash) {
    // Sized for eight bits an entry the table has room for, and doubled once a quarter of the bits are
    // set, so that an item without entries mostly finds its bit clear.
    if (m_items.empty() || m_itemBits * 4 >= m_items.size() * 64)
        GrowItems();
    SetItemBit(itemHash);
}

void CArenaKeyedTable::GrowItems() {
    std::size_t words = std::max<std::size_t>(m_items.size() * 2, 16);
    while (words * 64 < (m_entries.capacity() + 1) * 8)
        words *= 2;
    m_items.assign(words, 0);
    m_itemBits = 0;
    for (const Entry& entry : m_entries)
        SetItemBit(ItemOf(std::string_view(entry.key, entry.firstSize)).hash);
}

CArenaKeyedTable::Item CArenaKeyedTable::ItemOf(std::string_view first) {
    const std::uint64_t hash = qv::TextHashUpToNul(first);
    return Item{first, hash};
}

CArenaKeyedTable::Entry& CArenaKeyedTable::FindOrAdd(const Item& item, std::string_view second,
                                                     std::size_t valueRoom) {
    const std::string_view first = item.first;
    const std::uint64_t hash = HashOf(item.hash, second);
    // Room first, so that one probe finds the entry or the slot for a new one.
    m_index.MakeRoom(m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
    qv::OpenIndex::Slot& slot = m_index.Probe(hash, [&](std::uint32_t number) {
        const Entry& entry = m_entries[number];
        return entry.hash == hash && entry.firstSize == first.size() && entry.secondSize == second.size() &&
               std::memcmp(entry.key, first.data(), first.size()) == 0 &&
               std::memcmp(entry.key + first.size() + 1, second.data(), second.size()) == 0;
    });
    if (slot.entry != 0)
        return m_entries[slot.entry - 1];
    NoteItem(item.hash);
    // The keys and the room of the value to come in one piece of the arena.
    const std::size_t keySize = first.size() + 1 + second.size();
    char* key = static_cast<char*>(m_arena.allocate(keySize + valueRoom, 1));
    // An item's name and a kind of a few letters: copied in place, where two calls cost more than the copies.
    qv::CopyBytes(key, first.data(), first.size());
    key[first.size()] = '\0';
    qv::CopyBytes(key + first.size() + 1, second.data(), second.size());
    m_entries.push_back(Entry{hash, key, static_cast<std::uint32_t>(first.size()),
                              static_cast<std::uint32_t>(second.size()),
                              valueRoom != 0 ? key + keySize : nullptr, 0, valueRoom});
    qv::OpenIndex::Fill(slot, m_entries.size() - 1, hash);
    return m_entries.back();
}

[[gnu::always_inline]] inline char* CArenaKeyedTable::Resize(Entry& entry, std::size_t keep,
                                                             std::size_t size) {
    if (size > entry.valueRoom)
        Move(entry, keep, size);
    entry.valueSize = size;
    return entry.value;
}

void CArenaKeyedTable::Move(Entry& entry, std::size_t keep, std::size_t size) {
    // A value that grew once is likely to grow again (a list appended to line by line): twice the room.
    const std::size_t room = entry.valueRoom == 0 ? size : std::max(size, entry.valueRoom * 2);
    char* moved = static_cast<char*>(m_arena.allocate(room, 1));
    if (keep > 0)
        std::memcpy(moved, entry.value, keep);
    entry.value = moved;
    entry.valueRoom = room;
}

int CArenaKeyedTable::SetEntry(std::string_view first, std::string_view second, std::string_view value) {
    return SetEntry(ItemOf(first), second, value);
}

int CArenaKeyedTable::SetEntry(const Item& item, std::string_view second, std::string_view value) {
    return SetWholeEntry(item, second, UpToNul(value));
}

int CArenaKeyedTable::SetTextEntry(const Item& item, std::string_view second, const CTextString& value) {
    return SetWholeEntry(item, second, value.View());
}

int CArenaKeyedTable::SetWholeEntry(const Item& item, std::string_view second, std::string_view value) {
    if (value.empty()) {
        // Mostly an item no entry was made for: answered from its bit before the kind is looked at.
        if (MayHaveItem(item))
            RemoveEntry(item, second);
        return 1;
    }
    second = KindUpToNul(second);
    Entry& entry = FindOrAdd(item, second, value.size());
    // The value may be this entry's own (the arena never moves what it holds): memmove, not memcpy.
    std::memmove(Resize(entry, 0, value.size()), value.data(), value.size());
    return 1;
}

CTextString CArenaKeyedTable::GetEntry(std::string_view first, std::string_view second) {
    return GetEntry(ItemOf(first), second);
}

CTextString CArenaKeyedTable::GetEntry(const Item& item, std::string_view second) {
    if (!MayHaveItem(item))
        return CTextString();
    second = KindUpToNul(second);
    const Entry* entry = Find(item.first, second, HashOf(item.hash, second));
    return entry == nullptr ? CTextString() : CTextString(ValueOf(*entry));
}

bool CArenaKeyedTable::HasEntry(std::string_view first, std::string_view second) {
    return HasEntry(ItemOf(first), second);
}

bool CArenaKeyedTable::HasEntry(const Item& item, std::string_view second) {
    if (!MayHaveItem(item))
        return false;
    second = KindUpToNul(second);
    const Entry* entry = Find(item.first, second, HashOf(item.hash, second));
    return entry != nullptr && entry->valueSize > 0;
}

bool CArenaKeyedTable::HasEntryOfAny(std::string_view first,
                                     std::initializer_list<std::string_view> seconds) {
    return HasEntryOfAny(ItemOf(first), seconds);
}

bool CArenaKeyedTable::HasEntryOfAnyNoted(const Item& item, std::initializer_list<std::string_view> seconds) {
    for (std::string_view second : seconds) {
        second = KindUpToNul(second);
        const Entry* entry = Find(item.first, second, HashOf(item.hash, second));
        if (entry != nullptr && entry->valueSize > 0)
            return true;
    }
    return false;
}

int CArenaKeyedTable::RemoveEntry(std::string_view first, std::string_view second) {
    return RemoveEntry(ItemOf(first), second);
}

int CArenaKeyedTable::RemoveEntry(const Item& item, std::string_view second) {
    if (!MayHaveItem(item))
        return 0;
    second = KindUpToNul(second);
    Entry* entry = Find(item.first, second, HashOf(item.hash, second));
    if (entry == nullptr || entry->valueSize == 0)
        return 0;
    entry->valueSize = 0; // the entry stays, empty: its room serves a later value
    return 1;
}

int CArenaKeyedTable::AppendEntryLine(std::string_view first, std::string_view second,
                                      std::string_view text) {
    second = KindUpToNul(second);
    const std::string line = std::string(UpToNul(text)) + "\r\n";
    Entry& entry = FindOrAdd(ItemOf(first), second, 0);
    const std::size_t size = entry.valueSize;
    std::memcpy(Resize(entry, size, size + line.size()) + size, line.data(), line.size());
    return 1;
}

void CArenaKeyedTable::Clear() {
    m_arena.release();
    std::vector<Entry>().swap(m_entries);
    std::vector<std::uint64_t>().swap(m_items);
    m_itemBits = 0;
    m_index.Release();
}
