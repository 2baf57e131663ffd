#include "scan_run/result_rows.h"

namespace scan_run {

std::size_t CResultRows::AddDetection(const std::array<std::string, kColumns>& parent,
                                      const std::vector<std::array<std::string, 2>>& traces) {
    std::lock_guard lock(m_mutex);
    const std::size_t first = m_rows.size();
    m_rows.push_back({parent, true, true});
    ++m_detections;
    for (const auto& trace : traces) {
        ResultRow row;
        row.columns[kColumnName] = trace[0];
        row.columns[kColumnType] = trace[1];
        m_rows.push_back(std::move(row));
    }
    return first;
}

std::size_t CResultRows::Count() const {
    std::lock_guard lock(m_mutex);
    return m_rows.size();
}

std::size_t CResultRows::DetectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_detections;
}

ResultRow CResultRows::Row(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    return index < m_rows.size() ? m_rows[index] : ResultRow{{}, false, false};
}

std::vector<ResultRow> CResultRows::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return {m_rows.begin(), m_rows.end()};
}

void CResultRows::SetChecked(std::size_t index, bool checked) {
    std::lock_guard lock(m_mutex);
    if (index < m_rows.size())
        m_rows[index].checked = checked;
}

void CResultRows::SetCheckAll(bool checked) {
    std::lock_guard lock(m_mutex);
    for (ResultRow& row : m_rows)
        row.checked = checked;
}

void CResultRows::SetColumn(std::size_t index, Column column, std::string text) {
    std::lock_guard lock(m_mutex);
    if (index < m_rows.size() && column < kColumns)
        m_rows[index].columns[column] = std::move(text);
}

void CResultRows::Clear() {
    std::lock_guard lock(m_mutex);
    m_rows.clear();
    m_detections = 0;
}

} // namespace scan_run
