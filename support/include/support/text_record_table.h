#pragma once

// CPatternRecordTable: the pattern records of a CKeyedStringStore, one value string by (section, code).
//
// The parsers number sections densely from 0 and give each a handful of codes, so sections within reach of
// the table's end live in a vector indexed by number, each holding a short list of (code, value); any other
// section number lives in a hash map. A database of 100,000 sections then costs one small allocation per
// section besides its values, and no hashing at all.

#include "support/pattern_text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class CPatternRecordTable {
public:
    // Creates or replaces the record.
    void Set(int section, PatternKeyCode code, std::string_view value);
    // The record's value, or null; valid until the table next changes.
    std::string* Find(int section, PatternKeyCode code);
    // True when the record existed.
    bool Erase(int section, PatternKeyCode code);
    void Clear();

private:
    using SectionRecords = std::vector<std::pair<PatternKeyCode, std::string>>;

    // Grows the dense part so that it holds section, when section is near enough its end.
    bool ReachDense(int section);

    std::vector<SectionRecords> m_dense;                     // sections 0 .. m_dense.size() - 1
    std::unordered_map<std::uint64_t, std::string> m_sparse; // any other (section, code), packed
};
