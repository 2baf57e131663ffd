#pragma once

// The viewer's pages and category tree without a window: the index table (tree text, delete button text),
// the tree's items in the order they are added, and the navigator that decides, for a chosen tree item,
// which page shows, whether it is filled, and what the delete button says.
//
//     viewer::Navigator nav;
//     auto step = nav.Select({text, has_children, has_parent});
//     if (step.show_page >= 0) show page step.show_page; if (step.fill) start its worker
//     toolbar: delete button shown = step.delete_shown, text = step.delete_text
//
// Texts are code page 949.

#include <string>
#include <string_view>
#include <vector>

namespace viewer {

inline constexpr int kPageCount = 17;
inline constexpr int kOperatingSystemPage = 0;
inline constexpr int kProcessPage = 1;
inline constexpr int kProcessorPage = 5;
inline constexpr int kDisplayPage = 6;
inline constexpr int kMemoryPage = 7;
inline constexpr int kStoragePage = 10;
inline constexpr int kStartupPage = 11;
inline constexpr int kInstalledPage = 12;
inline constexpr int kActiveXPage = 15;
inline constexpr int kPluginPage = 16;

struct PageInfo {
    int index;
    std::string tree_text;
    std::string delete_text; // empty: the delete button is hidden on this page
};

// The 17 pages by index.
const std::vector<PageInfo>& Pages();
// The page of a tree text (exact comparison); -1 for any other text.
int PageOfText(std::string_view text);

struct TreeItem {
    std::string text;
    int image;
    int parent; // index into the tree list; -1 for the root
    bool group;
};

// The category tree in the order its items are added; the root and the three groups are expanded.
const std::vector<TreeItem>& CategoryTree();

struct Selected {
    std::string text;
    bool has_children = false;
    bool has_parent = false;
};

struct Step {
    int show_page = -1; // the page to show; -1 keeps the page shown
    bool fill = false;  // start the page's fill
    bool delete_shown = false;
    std::string delete_text;
    int current = -1; // the current page index afterwards
};

class Navigator {
public:
    // A tree selection, by mouse or by keyboard: a leaf shows its page (filled once), a group below the
    // root shows nothing, hides the delete button and clears the current page; the root keeps the page shown.
    Step Select(const Selected& item);
    // The page the window shows at start (the operating system page, being filled; no current page).
    Step Start();
    // "Refresh": the current page filled again; none when there is no current page.
    Step Refresh();
    // A fill ended: filled pages are not filled again until Refresh. A failed fill leaves the page unfilled.
    void Filled(int page, bool ok = true);

    int Current() const { return m_current; }
    bool IsFilled(int page) const;

private:
    Step ShowPage(int page, bool force);

    int m_current = -1;
    bool m_filled[kPageCount] = {};
    bool m_filling[kPageCount] = {};
};

} // namespace viewer
