#include "support/arena_keyed_table.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::uint64_t HashOf(std::string_view first, std::string_view second) {
    const std::hash<std::string_view> hash;
    const std::uint64_t h = hash(first);
    return h ^ (hash(second) + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2));
}

} // namespace

void CArenaKeyedTable::Reserve(std::size_t count) {
    m_index.Reserve(count, m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
}

CArenaKeyedTable::Entry* CArenaKeyedTable::Find(std::string_view first, std::string_view second,
                                                std::uint64_t hash) {
    if (m_index.IsEmpty())
        return nullptr;
    const std::uint32_t slot = m_index.Probe(hash, [&](std::uint32_t number) {
        const Entry& entry = m_entries[number];
        const char* key = m_text.data() + entry.key;
        return entry.hash == hash && entry.firstSize == first.size() && entry.secondSize == second.size() &&
               std::memcmp(key, first.data(), first.size()) == 0 &&
               std::memcmp(key + first.size() + 1, second.data(), second.size()) == 0;
    });
    return slot == 0 ? nullptr : &m_entries[slot - 1];
}

CArenaKeyedTable::Entry& CArenaKeyedTable::FindOrAdd(std::string_view first, std::string_view second) {
    const std::uint64_t hash = HashOf(first, second);
    if (Entry* found = Find(first, second, hash))
        return *found;
    m_index.MakeRoom(m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
    std::uint32_t& slot = m_index.Probe(hash, [](std::uint32_t) { return false; });
    Entry entry{hash,
                m_text.size(),
                static_cast<std::uint32_t>(first.size()),
                static_cast<std::uint32_t>(second.size()),
                0,
                0,
                0};
    m_text.append(first).append(1, '\0').append(second);
    entry.value = m_text.size();
    m_entries.push_back(entry);
    slot = static_cast<std::uint32_t>(m_entries.size());
    return m_entries.back();
}

char* CArenaKeyedTable::Resize(Entry& entry, std::size_t keep, std::size_t size) {
    if (size > entry.valueRoom) {
        if (entry.value + entry.valueRoom == m_text.size()) {
            m_text.resize(entry.value + size); // at the block's end: it grows where it is
        } else {
            // Moved to the end with as much room again, so a value appended to line by line moves seldom.
            const std::size_t room = std::max(size, entry.valueRoom * 2);
            const std::size_t moved = m_text.size();
            m_text.resize(moved + room);
            std::memcpy(m_text.data() + moved, m_text.data() + entry.value, keep);
            entry.value = moved;
            entry.valueRoom = room;
        }
        entry.valueRoom = std::max(entry.valueRoom, size);
    }
    entry.valueSize = size;
    return m_text.data() + entry.value;
}

int CArenaKeyedTable::SetEntry(std::string_view first, std::string_view second, std::string_view value) {
    first = UpToNul(first);
    second = UpToNul(second);
    value = UpToNul(value);
    if (value.empty()) {
        RemoveEntry(first, second);
        return 1;
    }
    // The value may lie in this table's own block, which a resize moves.
    const std::string copy(value.data() >= m_text.data() && value.data() < m_text.data() + m_text.size()
                               ? value
                               : std::string_view());
    if (!copy.empty())
        value = copy;
    Entry& entry = FindOrAdd(first, second);
    std::memcpy(Resize(entry, 0, value.size()), value.data(), value.size());
    return 1;
}

CTextString CArenaKeyedTable::GetEntry(std::string_view first, std::string_view second) {
    first = UpToNul(first);
    second = UpToNul(second);
    const Entry* entry = Find(first, second, HashOf(first, second));
    return entry == nullptr ? CTextString() : CTextString(ValueOf(*entry));
}

bool CArenaKeyedTable::HasEntry(std::string_view first, std::string_view second) {
    first = UpToNul(first);
    second = UpToNul(second);
    const Entry* entry = Find(first, second, HashOf(first, second));
    return entry != nullptr && entry->valueSize > 0;
}

int CArenaKeyedTable::RemoveEntry(std::string_view first, std::string_view second) {
    first = UpToNul(first);
    second = UpToNul(second);
    Entry* entry = Find(first, second, HashOf(first, second));
    if (entry == nullptr || entry->valueSize == 0)
        return 0;
    entry->valueSize = 0; // the entry stays, empty: its room serves a later value
    return 1;
}

int CArenaKeyedTable::AppendEntryLine(std::string_view first, std::string_view second,
                                      std::string_view text) {
    first = UpToNul(first);
    second = UpToNul(second);
    const std::string line = std::string(UpToNul(text)) + "\r\n";
    Entry& entry = FindOrAdd(first, second);
    const std::size_t size = entry.valueSize;
    std::memcpy(Resize(entry, size, size + line.size()) + size, line.data(), line.size());
    return 1;
}

void CArenaKeyedTable::Clear() {
    std::string().swap(m_text);
    std::vector<Entry>().swap(m_entries);
    m_index.Release();
}
