#pragma once

// The page contract of the viewer: every information page is filled by a function from records (what the
// system information library or the target answers) to page tables. The window shows the tables, the
// report writer reads the same tables; neither asks the records again. A fill runs on a worker and returns
// its tables by value; only the interface thread turns them into list rows.
//
//     PageContent content = viewer::ProcessorContent(record);     // worker: records -> tables
//     frame.Show(content);                                        // UI thread: tables -> list rows
//     int usage = content.lists[0].Find("cpu_usage");             // named row, for live rows and recipes
//
// Texts are code page 949, as the records and the report page hold them.

#include "platform/text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// A cell; a non-empty link makes it a link cell whose click opens the target.
struct Cell {
    std::string text;
    std::string link;
};

struct Row {
    std::string key;         // a name the live rows and the report's recipes find the row by; may be empty
    int image = -1;          // index into the category images; -1 none
    std::vector<Cell> cells; // column by column, the first is the row's label
    // The row's file's own first icon as a one-image .ico (GetFileIcon), shown in place of `image`;
    // empty: the category image.
    std::vector<std::uint8_t> icon;
};

struct Column {
    std::string title;
    int width = 100; // pixels
};

struct PageTable {
    std::vector<Column> columns;
    std::vector<Row> rows;

    // The index of the row named `key`; -1 when there is none.
    int Find(std::string_view key) const;
    // The text of a cell; empty past the row's cells or the table's rows.
    std::string Text(int row, int column) const;
    // Appends a row of a label and values; returns its index.
    int Add(std::string key, int image, std::vector<Cell> cells);
    // A row with no label, no image and no value: it separates groups.
    int AddBlank();
};

// What one fill gives a page: a table per list of the page, in the page's order, and a status line saying
// why values are missing (empty when everything could be read).
struct PageContent {
    std::vector<PageTable> lists;
    std::string status;
};

// A change of one cell in place (the live rows): no row is added or removed.
struct CellChange {
    int list = 0;
    int row = 0;
    int column = 0;
    std::string text;
};

// Applies changes to tables (rows or columns out of range are passed over); the window does the same to
// its lists.
void Apply(std::vector<PageTable>& lists, const std::vector<CellChange>& changes);

// The viewer's fixed texts are written in UTF-8 and spelled in code page 949 by the suite's one helper.
using qv::platform::text::cp949;

} // namespace viewer
