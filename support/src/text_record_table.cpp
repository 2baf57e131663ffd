#include "support/text_record_table.h"

#include <algorithm>

namespace {

// How far past its end the dense part grows for one section number: far enough for any database, not so far
// that a stray large number costs much memory.
constexpr std::size_t kDenseReach = 65536;

// Unheld value bytes tolerated before the text is rewritten, so that a record set again and again does not
// grow the text without end.
constexpr std::size_t kWasteAllowed = 64 * 1024;

std::uint64_t SparseKey(int section, PatternKeyCode code) {
    return (std::uint64_t{static_cast<std::uint32_t>(section)} << 32) |
           static_cast<std::uint32_t>(static_cast<std::int32_t>(code));
}

int SparseSection(std::uint64_t key) {
    return static_cast<int>(static_cast<std::uint32_t>(key >> 32));
}

} // namespace

bool CPatternRecordTable::ReachDense(int section) {
    if (section < 0)
        return false;
    auto index = static_cast<std::size_t>(section);
    if (index < m_dense.size())
        return true;
    if (index >= m_dense.size() + kDenseReach)
        return false;
    std::size_t old_size = m_dense.size();
    m_dense.resize(std::max(index + 1, old_size + old_size / 2));
    // Records that were sparse until now move into the dense part.
    for (auto it = m_sparse.begin(); it != m_sparse.end();) {
        int sparse_section = SparseSection(it->first);
        if (sparse_section >= 0 && static_cast<std::size_t>(sparse_section) >= old_size &&
            static_cast<std::size_t>(sparse_section) < m_dense.size()) {
            Head& head = m_dense[static_cast<std::size_t>(sparse_section)];
            m_slots[it->second].next = head.first;
            head.first = it->second;
            head.codes |= CodeBit(m_slots[it->second].code);
            it = m_sparse.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

std::uint32_t CPatternRecordTable::FindInChain(std::uint32_t head, PatternKeyCode code) const {
    for (std::uint32_t slot = head; slot != kNone; slot = m_slots[slot].next)
        if (m_slots[slot].code == code)
            return slot;
    return kNone;
}

[[gnu::always_inline]] inline std::uint32_t
CPatternRecordTable::NewRecord(PatternKeyCode code, std::string_view value, std::uint32_t next, bool kept) {
    const Record record{code, next,
                        kept ? static_cast<std::size_t>(value.data() - m_kept.data())
                             : m_kept.size() + m_text.size(),
                        value.size()};
    if (!kept)
        m_text.append(value);
    std::uint32_t slot = m_free;
    if (slot != kNone) {
        m_free = m_slots[slot].next;
        m_slots[slot] = record;
    } else {
        slot = static_cast<std::uint32_t>(m_slots.size());
        m_slots.push_back(record);
    }
    return slot;
}

void CPatternRecordTable::FreeRecord(std::uint32_t slot) {
    if (InOwnText(m_slots[slot]))
        m_waste += m_slots[slot].length;
    m_slots[slot] = Record{PatternKeyCode{}, m_free, 0, 0};
    m_free = slot;
    CompactWhenWasteful();
}

void CPatternRecordTable::Assign(Record& record, std::string_view value, bool kept) {
    const bool own = InOwnText(record);
    if (kept) {
        // The old value's bytes are left unheld; the kept text's are never counted.
        if (own)
            m_waste += record.length;
        record.offset = static_cast<std::size_t>(value.data() - m_kept.data());
        record.length = value.size();
        return;
    }
    if (own && value.size() <= record.length) {
        m_text.replace(record.offset - m_kept.size(), value.size(), value);
        m_waste += record.length - value.size();
    } else {
        if (own)
            m_waste += record.length;
        record.offset = m_kept.size() + m_text.size();
        m_text.append(value);
    }
    record.length = value.size();
    CompactWhenWasteful();
}

void CPatternRecordTable::CompactWhenWasteful() {
    if (m_waste <= kWasteAllowed || m_waste <= m_text.size() / 2)
        return;
    std::string text;
    text.reserve(m_text.size() - m_waste);
    // Freed slots hold no text (length 0), so every slot of m_text may be moved alike; the kept text's stay.
    for (Record& record : m_slots) {
        if (!InOwnText(record))
            continue;
        const std::size_t offset = text.size();
        text.append(m_text, record.offset - m_kept.size(), record.length);
        record.offset = m_kept.size() + offset;
    }
    m_text = std::move(text);
    m_waste = 0;
}

void CPatternRecordTable::Set(int section, PatternKeyCode code, std::string_view value) {
    Put(section, code, value, false);
}

void CPatternRecordTable::Keep(std::shared_ptr<const void> owner, std::string_view text) {
    // No record holds a value: what m_text held is nobody's.
    m_keptOwner = std::move(owner);
    m_kept = text;
    m_text.clear();
    m_waste = 0;
    m_free = kNone;
}

bool CPatternRecordTable::Adopt(std::string& text) {
    if (!m_slots.empty())
        return false;
    auto owner = std::make_shared<const std::string>(std::move(text));
    text.clear();
    const std::string_view kept = *owner;
    Keep(std::move(owner), kept);
    return true;
}

bool CPatternRecordTable::Adopt(std::unique_ptr<char[]>& bytes, std::size_t size) {
    if (!m_slots.empty())
        return false;
    const std::string_view kept(bytes.get(), size);
    Keep(std::shared_ptr<const char[]>(std::move(bytes)), kept);
    return true;
}

void CPatternRecordTable::SetKeptElsewhere(int section, PatternKeyCode code, std::string_view value) {
    std::size_t at = 0;
    Put(section, code, value, LiesInText(value, at));
}

[[gnu::always_inline]] inline void CPatternRecordTable::Put(int section, PatternKeyCode code,
                                                            std::string_view value, bool kept) {
    // A section inside the dense part (each line of a database but a section's first) asks no more.
    const bool dense = section >= 0 && static_cast<std::size_t>(section) < m_dense.size();
    if (!dense && !ReachDense(section)) {
        const std::uint64_t key = SparseKey(section, code);
        if (auto found = m_sparse.find(key); found != m_sparse.end())
            Assign(m_slots[found->second], value, kept);
        else
            m_sparse.emplace(key, NewRecord(code, value, kNone, kept));
        return;
    }
    Head& head = m_dense[static_cast<std::size_t>(section)];
    // One walk finds the record or the chain's last one. A new record goes at the end of its section's
    // chain, so that a section's records stay in the order they were set and mostly side by side in
    // m_slots. The last one is kept by number: NewRecord may move m_slots.
    std::uint32_t last = kNone;
    for (std::uint32_t slot = head.first; slot != kNone; slot = m_slots[slot].next) {
        if (m_slots[slot].code == code) {
            Assign(m_slots[slot], value, kept);
            return;
        }
        last = slot;
    }
    const std::uint32_t added = NewRecord(code, value, kNone, kept);
    (last == kNone ? head.first : m_slots[last].next) = added;
    head.codes |= CodeBit(code);
}

std::optional<std::string_view> CPatternRecordTable::FindWalking(int section, PatternKeyCode code) const {
    std::uint32_t slot = kNone;
    if (section >= 0 && static_cast<std::size_t>(section) < m_dense.size()) {
        slot = FindInChain(m_dense[static_cast<std::size_t>(section)].first, code);
    } else if (auto found = m_sparse.find(SparseKey(section, code)); found != m_sparse.end()) {
        slot = found->second;
    }
    if (slot == kNone)
        return std::nullopt;
    return ValueOf(m_slots[slot]);
}

bool CPatternRecordTable::Erase(int section, PatternKeyCode code) {
    if (section >= 0 && static_cast<std::size_t>(section) < m_dense.size()) {
        Head& head = m_dense[static_cast<std::size_t>(section)];
        for (std::uint32_t* link = &head.first; *link != kNone; link = &m_slots[*link].next) {
            if (m_slots[*link].code == code) {
                std::uint32_t slot = *link;
                *link = m_slots[slot].next;
                head.codes &= ~CodeBit(code); // a chain holds each code once
                FreeRecord(slot);
                return true;
            }
        }
        return false;
    }
    auto found = m_sparse.find(SparseKey(section, code));
    if (found == m_sparse.end())
        return false;
    std::uint32_t slot = found->second;
    m_sparse.erase(found);
    FreeRecord(slot);
    return true;
}

void CPatternRecordTable::Clear() {
    m_keptOwner.reset();
    m_kept = {};
    m_text.clear();
    m_waste = 0;
    m_slots.clear();
    m_free = kNone;
    m_dense.clear();
    m_sparse.clear();
}

void CPatternRecordTable::Reserve(std::size_t valueBytes, std::size_t records) {
    // At least doubled when it grows, so that many small reservations in a row cost no more than growth.
    if (m_text.size() + valueBytes > m_text.capacity())
        m_text.reserve(std::max(m_text.size() + valueBytes, 2 * m_text.capacity()));
    if (m_slots.size() + records > m_slots.capacity())
        m_slots.reserve(std::max(m_slots.size() + records, 2 * m_slots.capacity()));
    // And a section for every other record, so that the dense part grows without being copied.
    if (m_dense.size() + records / 2 > m_dense.capacity())
        m_dense.reserve(std::max(m_dense.size() + records / 2, 2 * m_dense.capacity()));
}
