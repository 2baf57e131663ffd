#include "support/folded_text_set.h"

#include "support/ascii.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

std::uint64_t HashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

} // namespace

std::string_view CFoldedTextSet::Fold(std::string_view text, std::uint64_t& hash) {
    text = text.substr(0, text.find('\0'));
    // Most callers hold the text folded already.
    if (ascii::HasUpper(text)) {
        m_scratch.AssignChars(static_cast<int>(text.size()), text.data());
        m_scratch.MakeLower();
        text = m_scratch.View();
    }
    hash = HashOf(text);
    return text;
}

qv::OpenIndex::Slot& CFoldedTextSet::Slot(std::string_view folded, std::uint64_t hash) {
    return m_index.Probe(hash, [&](std::uint32_t number) {
        const Entry& entry = m_entries[number];
        return entry.hash == hash && entry.size == folded.size() &&
               std::memcmp(entry.text, folded.data(), folded.size()) == 0;
    });
}

void CFoldedTextSet::Reserve(std::size_t count) {
    m_index.Reserve(count, m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
    m_entries.reserve(count);
}

bool CFoldedTextSet::Insert(std::string_view text) {
    std::uint64_t hash = 0;
    const std::string_view folded = Fold(text, hash);
    m_index.MakeRoom(m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
    qv::OpenIndex::Slot& slot = Slot(folded, hash);
    if (slot.entry != 0)
        return false;
    char* kept = static_cast<char*>(m_arena.allocate(std::max<std::size_t>(folded.size(), 1), 1));
    std::memcpy(kept, folded.data(), folded.size());
    m_entries.push_back(Entry{hash, kept, folded.size()});
    qv::OpenIndex::Fill(slot, m_entries.size() - 1, hash);
    return true;
}

bool CFoldedTextSet::Contains(std::string_view text) {
    if (m_entries.empty())
        return false;
    std::uint64_t hash = 0;
    const std::string_view folded = Fold(text, hash);
    return Slot(folded, hash).entry != 0;
}

void CFoldedTextSet::Clear() {
    m_arena.release();
    std::vector<Entry>().swap(m_entries);
    m_index.Release();
}
