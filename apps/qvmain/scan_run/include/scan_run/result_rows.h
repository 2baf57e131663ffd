#pragma once

// The rows of a scan's result list: one top-level row of six columns per detection followed by its trace
// rows, each with a check mark. The list the scan page shows and the repair reads is this table; the
// window only draws it. Safe to use from the scan's worker and the window's thread at once.
//
//     size_t first = rows.AddDetection({"Adware.Glimmerbar", "애드웨어", "3", "2", "치료 전", "0"},
//                                      {{"HKLM\\software\\glimmerbar", "레지스트리"}});
//     rows.SetChecked(first, false);   // stays unchecked when later detections arrive

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace scan_run {

// Columns of a top-level row.
enum Column : std::size_t {
    kColumnName = 0,   // detection name; of a trace row, the trace itself
    kColumnType = 1,   // type text; of a trace row, its label (registry, file, folder)
    kColumnLevel = 2,  // threat level
    kColumnCount = 3,  // item count
    kColumnRepair = 4, // repair state text
    kColumnSource = 5, // "0" engine detection, "1" folder-scan detection
    kColumns = 6,
};

// The source marker of a row: how the repair treats it.
inline constexpr const char* kSourceEngine = "0";
inline constexpr const char* kSourceFolderScan = "1";

struct ResultRow {
    std::array<std::string, kColumns> columns;
    bool parent = false;
    bool checked = true;
};

class CResultRows {
public:
    // Appends a detection's row and its trace rows (name, label each), all checked; rows already in the
    // list keep their marks. Returns the index of the new top-level row.
    std::size_t AddDetection(const std::array<std::string, kColumns>& parent,
                             const std::vector<std::array<std::string, 2>>& traces);

    std::size_t Count() const;
    // The top-level rows: one a detection.
    std::size_t DetectionCount() const;
    ResultRow Row(std::size_t index) const; // an empty row past the end
    std::vector<ResultRow> Snapshot() const;
    bool Empty() const { return Count() == 0; }

    void SetChecked(std::size_t index, bool checked);
    void SetCheckAll(bool checked);
    void SetColumn(std::size_t index, Column column, std::string text);
    void Clear();

private:
    mutable std::mutex m_mutex;
    // Grown in blocks: a list of many thousand rows is never copied whole to grow, which held it twice.
    std::deque<ResultRow> m_rows;
    std::size_t m_detections = 0;
};

} // namespace scan_run
