#pragma once

// The report wizard without a window: its category tree with the check-box propagation, and the writer
// that turns the checked categories into one HTML page from the pages' tables.
//
//     viewer::ReportTree tree;                 // the wizard's tree, checked as at its start
//     tree.Click(tree.Find(cp949("메모리")));   // a click on a check box
//     std::atomic<bool> cancel{false};
//     common::CHtmlBuilder page;
//     bool done = viewer::WriteReport(tree.CheckedPages(), {fill, status, &cancel, now}, page);  // worker
//
// The writer asks the page fills for their tables (the same functions the pages' workers run) and reads
// only the tables it got: it owns its copy of the rows, and a table with fewer rows than a recipe names
// gives fewer report rows. Texts are code page 949.

#include "common/html_builder.h"
#include "viewer/page_table.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

class ReportTree {
public:
    struct Item {
        std::string text;
        int parent; // -1 at the top level
        int page;   // the page a leaf reports; -1 for a group
        bool checked;
    };

    ReportTree();
    const std::vector<Item>& Items() const { return m_items; }
    // The first item with this text, groups before leaves of the same text; -1 when none.
    int Find(std::string_view text) const;
    // A click on the item's check box: its children take the opposite of its state, its parent follows
    // (checked when it is being checked; unchecked when no other child stays checked), then it toggles.
    void Click(int item);
    // For each page index, whether its leaf is checked.
    std::vector<bool> CheckedPages() const;

private:
    std::vector<Item> m_items;
};

struct ReportRun {
    // A page's tables (nothing when the page cannot be filled here).
    std::function<std::optional<PageContent>(int page)> fill;
    // The progress page's status text.
    std::function<void(const std::string&)> status;
    // Set by "취소"; the writer stops at its next section and the page is not offered.
    const std::atomic<bool>* cancel = nullptr;
    std::tm now{};
    // The details of one device row of the network or storage page (the row's key names it): the detail
    // list the page shows when the row is chosen; nothing when there is none. Without it those sections
    // list the devices alone.
    std::function<std::optional<PageTable>(int page, const std::string& key)> detail;
};

// The report's date: "%04d-%02d-%02d 오전|오후 %02d:%02d", hours above 12 less twelve with 오후.
std::string ReportDate(const std::tm& now);

// A text cut to at most `bytes` bytes on a character boundary, with "..." after it when it was cut.
std::string CutWithEllipsis(std::string_view text, size_t bytes);

// Writes the page; false when it was cancelled (the page is then incomplete and not to be saved).
bool WriteReport(const std::vector<bool>& checked_pages, const ReportRun& run, common::CHtmlBuilder& page);

} // namespace viewer
