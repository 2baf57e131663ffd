#include "support/folded_text_set.h"

#include "support/ascii.h"
#include "support/text_hash.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The one hash of a folded text: what the sets keep and what a FoldedKey carries.
std::uint64_t HashOf(std::string_view folded) {
    return qv::TextHash(folded);
}

// The last two texts this thread folded, with their folded forms and hashes. The rule scan asks several
// sets in a row about the same path (the trace expansion's indexes, the reported items, the detected
// files) and each would fold and hash it again; all sets fold and hash alike, so one answer serves them.
struct FoldedText {
    std::string text;   // as given
    std::string folded; // when it differs from text
    bool lowered = false;
    std::uint64_t hash = 0;

    std::string_view Folded() const { return lowered ? folded : text; }
};
struct LastFolded {
    FoldedText slots[2];
    unsigned next = 0; // the slot the next new text takes
};
thread_local LastFolded t_lastFolded;

} // namespace

FoldedKey FoldedKey::OfFolded(std::string_view folded) {
    // Cut at the NUL and hashed in one pass: the hash is HashOf the text cut.
    const std::uint64_t hash = qv::TextHashUpToNul(folded);
    return FoldedKey{folded, hash};
}

FoldedKey FoldedKey::OfWholeFolded(std::string_view folded) {
    return FoldedKey{folded, HashOf(folded)};
}

std::string_view CFoldedTextSet::Fold(std::string_view text, std::uint64_t& hash) {
    text = text.substr(0, text.find('\0'));
    LastFolded& last = t_lastFolded;
    for (const FoldedText& slot : last.slots)
        if (slot.text.size() == text.size() && std::string_view(slot.text) == text) {
            hash = slot.hash;
            return slot.Folded();
        }
    FoldedText& slot = last.slots[last.next];
    last.next ^= 1u;
    slot.text.assign(text);
    // Most callers hold the text folded already.
    slot.lowered = ascii::HasUpper(text);
    if (slot.lowered) {
        m_scratch.AssignChars(static_cast<int>(text.size()), text.data());
        m_scratch.MakeLower();
        slot.folded.assign(m_scratch.View());
    }
    slot.hash = HashOf(slot.Folded());
    hash = slot.hash;
    return slot.Folded();
}

void CFoldedTextSet::Reserve(std::size_t count) {
    m_index.Reserve(count, m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
    m_entries.reserve(m_index.Room());
}

bool CFoldedTextSet::Insert(std::string_view text) {
    std::uint64_t hash = 0;
    const std::string_view folded = Fold(text, hash);
    return Insert(FoldedKey{folded, hash});
}

bool CFoldedTextSet::Insert(const FoldedKey& key) {
    const std::string_view folded = key.text;
    const std::uint64_t hash = key.hash;
    m_index.MakeRoom(m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
    qv::OpenIndex::Slot& slot = Slot(folded, hash);
    if (slot.entry != 0)
        return false;
    char* kept = static_cast<char*>(m_arena.allocate(std::max<std::size_t>(folded.size(), 1), 1));
    std::memcpy(kept, folded.data(), folded.size());
    // The entries have room for as many as the index takes, and grow when it grows: a set reserved a
    // little short (a scan that reports some items more than it has sections) is not copied to twice
    // its size, most of it never used. The room no entry reaches is never touched.
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(m_index.Room());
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
