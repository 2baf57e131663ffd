/*
 * Holds the rows and cells of a page's lists and gives bounds-checked access to them. Bad indexes
 * do not fail: reads return an empty text and changes are skipped.
 */
#include "viewer/page_table.h"

namespace viewer {

// Rows without a key store an empty one, so an empty search matches none of them. The first of
// several equal keys wins.
int PageTable::Find(std::string_view key) const {
    if (key.empty())
        return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key == key)
            return static_cast<int>(i);
    return -1;
}

std::string PageTable::Text(int row, int column) const {
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= rows.size())
        return {};
    const auto& cells = rows[static_cast<size_t>(row)].cells;
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)].text
                                                      : std::string();
}

// Returns the new row's index, which holds until rows are erased.
int PageTable::Add(std::string key, int image, std::vector<Cell> cells) {
    rows.push_back(Row{std::move(key), image, std::move(cells), {}});
    return static_cast<int>(rows.size()) - 1;
}

// The single empty cell lets callers read cells[0] of a blank row.
int PageTable::AddBlank() {
    return Add({}, -1, {Cell{}});
}

void Apply(std::vector<PageTable>& lists, const std::vector<CellChange>& changes) {
    for (const auto& change : changes) {
        if (change.list < 0 || static_cast<size_t>(change.list) >= lists.size())
            continue;
        auto& rows = lists[static_cast<size_t>(change.list)].rows;
        if (change.row < 0 || static_cast<size_t>(change.row) >= rows.size() || change.column < 0)
            continue;
        auto& cells = rows[static_cast<size_t>(change.row)].cells;
        // A row may hold fewer cells than the table has columns; it grows to reach the changed
        // one.
        if (static_cast<size_t>(change.column) >= cells.size())
            cells.resize(static_cast<size_t>(change.column) + 1);
        cells[static_cast<size_t>(change.column)].text = change.text;
    }
}

} // namespace viewer
