#pragma once

// CPatternRecordTable: the pattern records of a CKeyedStringStore, one value by (section, code).
//
// The parsers number sections densely from 0 and give each a handful of codes, so sections within reach of
// the table's end are found by number in a vector of list heads; any other section number lives in a hash
// map. Every value is kept end to end in one text and every record in one vector, so a database of 100,000
// sections costs no allocation per section or value, and no hashing at all.

#include "support/pattern_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CPatternRecordTable {
public:
    // Creates or replaces the record.
    void Set(int section, PatternKeyCode code, std::string_view value);
    // Takes text as the place of the values of SetKept, when the table holds no record (true); else leaves
    // text as it is (false). The text is the table's from then on, never changed, until Clear or the next
    // Adopt; copies of the table share it.
    bool Adopt(std::string& text);
    // The same for `size` bytes in a buffer of their own.
    bool Adopt(std::unique_ptr<char[]>& bytes, std::size_t size);
    std::string_view AdoptedText() const { return m_kept; }
    // Set, for a value lying in AdoptedText(): the record holds the value where it lies, copied nowhere, so
    // that a parse of the text may go on over it. A value lying elsewhere is copied as Set copies it.
    // Inline for a parse's common case, a new code of a dense section with room for its record.
    void SetKept(int section, PatternKeyCode code, std::string_view value) {
        std::size_t at = 0;
        const std::uint32_t bit = CodeBit(code);
        if (section >= 0 && static_cast<std::size_t>(section) < m_dense.size() && bit != 0 &&
            (m_dense[static_cast<std::size_t>(section)].codes & bit) == 0 && m_free == kNone &&
            m_slots.size() < m_slots.capacity() && LiesInText(value, at)) {
            Head& head = m_dense[static_cast<std::size_t>(section)];
            const auto added = static_cast<std::uint32_t>(m_slots.size());
            m_slots.push_back(Record{code, kNone, at, value.size()});
            std::uint32_t* link = &head.first;
            while (*link != kNone)
                link = &m_slots[*link].next;
            *link = added;
            head.codes |= bit;
            return;
        }
        SetKeptElsewhere(section, code, value);
    }
    // The record's value, or nothing; valid until the table next changes. Inline for the rule scan's dozen
    // questions a section, most of them for codes the section lacks.
    // A dense section's chain (a handful of records) is walked here too, without a call.
    std::optional<std::string_view> Find(int section, PatternKeyCode code) const {
        if (section < 0 || static_cast<std::size_t>(section) >= m_dense.size())
            return FindWalking(section, code);
        const Head& head = m_dense[static_cast<std::size_t>(section)];
        if (const std::uint32_t bit = CodeBit(code); bit != 0 && (head.codes & bit) == 0)
            return std::nullopt;
        for (std::uint32_t slot = head.first; slot != kNone; slot = m_slots[slot].next)
            if (m_slots[slot].code == code)
                return ValueOf(m_slots[slot]);
        return std::nullopt;
    }
    // True when the record existed.
    bool Erase(int section, PatternKeyCode code);
    void Clear();
    // Makes room for this many more value bytes and records (and sections, one every other record), so
    // that a parse fills the table without moving it as it grows.
    void Reserve(std::size_t valueBytes, std::size_t records);
    // visit(start, bytes) for the room reserved for records and sections that none fills yet (Reserve's
    // estimate is generous): a caller that adds no more may give it back to the host.
    template <class Visit>
    void VisitUnusedRoom(Visit&& visit) {
        if (m_slots.capacity() > m_slots.size())
            visit(static_cast<void*>(m_slots.data() + m_slots.size()),
                  (m_slots.capacity() - m_slots.size()) * sizeof(Record));
        if (m_dense.capacity() > m_dense.size())
            visit(static_cast<void*>(m_dense.data() + m_dense.size()),
                  (m_dense.capacity() - m_dense.size()) * sizeof(Head));
    }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // One record: its value's place (an offset below the kept text's size is in the kept text, one from
    // there on in m_text, past the kept text's size), and the next record of its section (or of the free
    // list).
    struct Record {
        PatternKeyCode code;
        std::uint32_t next;
        std::size_t offset;
        std::size_t length;
    };

    // A dense section's first record and the codes its chain holds (bit n for code n < 32), so that the
    // scan's questions for codes a section lacks, most of them, are answered without a walk.
    struct Head {
        std::uint32_t first = kNone;
        std::uint32_t codes = 0;
    };
    static std::uint32_t CodeBit(PatternKeyCode code) {
        const auto n = static_cast<std::uint32_t>(code);
        return n < 32 ? std::uint32_t{1} << n : 0;
    }

    // Find for a section outside the dense part: the sparse map.
    std::optional<std::string_view> FindWalking(int section, PatternKeyCode code) const;
    // Grows the dense part so that it holds section, when section is near enough its end.
    bool ReachDense(int section);
    // The slot of the record in the chain starting at head, or kNone.
    std::uint32_t FindInChain(std::uint32_t head, PatternKeyCode code) const;
    // SetKept past its common case.
    void SetKeptElsewhere(int section, PatternKeyCode code, std::string_view value);
    // True when value lies within the kept text, with `at` its offset there.
    bool LiesInText(std::string_view value, std::size_t& at) const {
        // A value before the text comes out as a very large offset, past its end.
        at = reinterpret_cast<std::uintptr_t>(value.data()) - reinterpret_cast<std::uintptr_t>(m_kept.data());
        return at <= m_kept.size() && value.size() <= m_kept.size() - at;
    }
    // True when the record's value lies in m_text (an empty value counts as either).
    bool InOwnText(const Record& record) const { return record.offset >= m_kept.size(); }
    std::string_view ValueOf(const Record& record) const {
        return InOwnText(record)
                   ? std::string_view(m_text).substr(record.offset - m_kept.size(), record.length)
                   : m_kept.substr(record.offset, record.length);
    }
    // Takes the kept text.
    void Keep(std::shared_ptr<const void> owner, std::string_view text);
    // Set and SetKept: kept, the value lies in the kept text and stays where it is.
    void Put(int section, PatternKeyCode code, std::string_view value, bool kept);
    // A new record holding value, taken from the free list when it has one.
    std::uint32_t NewRecord(PatternKeyCode code, std::string_view value, std::uint32_t next, bool kept);
    // Frees the record's slot and value.
    void FreeRecord(std::uint32_t slot);
    // Stores value as the record's, in its old place in m_text when it fits; kept, where it lies, and m_text
    // is left as it is (not compacted).
    void Assign(Record& record, std::string_view value, bool kept);
    // Rewrites m_text without the values no record holds, once they are most of it.
    void CompactWhenWasteful();

    std::shared_ptr<const void> m_keptOwner;                   // what holds the kept text
    std::string_view m_kept;                                   // the adopted text, never changed
    std::string m_text;                                        // every other value, end to end
    std::size_t m_waste = 0;                                   // bytes of m_text that no record holds
    std::vector<Record> m_slots;                               // records, and freed slots on a free list
    std::uint32_t m_free = kNone;                              // first freed slot
    std::vector<Head> m_dense;                                 // sections 0 .. size - 1
    std::unordered_map<std::uint64_t, std::uint32_t> m_sparse; // any other (section, code), packed: a slot
};
