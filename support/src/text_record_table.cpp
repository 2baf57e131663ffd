#include "support/text_record_table.h"

#include <algorithm>

namespace {

// How far past its end the dense part grows for one section number: far enough for any database, not so far
// that a stray large number costs much memory.
constexpr std::size_t kDenseReach = 65536;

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
            auto code = static_cast<PatternKeyCode>(static_cast<std::int32_t>(it->first & 0xFFFFFFFFu));
            m_dense[static_cast<std::size_t>(sparse_section)].emplace_back(code, std::move(it->second));
            it = m_sparse.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

void CPatternRecordTable::Set(int section, PatternKeyCode code, std::string_view value) {
    if (!ReachDense(section)) {
        m_sparse.insert_or_assign(SparseKey(section, code), std::string(value));
        return;
    }
    SectionRecords& records = m_dense[static_cast<std::size_t>(section)];
    for (auto& [record_code, record_value] : records) {
        if (record_code == code) {
            record_value.assign(value);
            return;
        }
    }
    if (records.empty())
        records.reserve(8);
    records.emplace_back(code, std::string(value));
}

std::string* CPatternRecordTable::Find(int section, PatternKeyCode code) {
    if (section >= 0 && static_cast<std::size_t>(section) < m_dense.size()) {
        for (auto& [record_code, record_value] : m_dense[static_cast<std::size_t>(section)])
            if (record_code == code)
                return &record_value;
        return nullptr;
    }
    auto found = m_sparse.find(SparseKey(section, code));
    return found == m_sparse.end() ? nullptr : &found->second;
}

bool CPatternRecordTable::Erase(int section, PatternKeyCode code) {
    if (section >= 0 && static_cast<std::size_t>(section) < m_dense.size()) {
        SectionRecords& records = m_dense[static_cast<std::size_t>(section)];
        auto found =
            std::find_if(records.begin(), records.end(), [code](const auto& r) { return r.first == code; });
        if (found == records.end())
            return false;
        records.erase(found);
        return true;
    }
    return m_sparse.erase(SparseKey(section, code)) != 0;
}

void CPatternRecordTable::Clear() {
    m_dense.clear();
    m_sparse.clear();
}
