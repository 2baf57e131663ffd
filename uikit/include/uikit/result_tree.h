#pragma once

// The tree of rows behind the scan page's result list: every detection is a top-level row with a check box,
// its traces are child rows hidden until the row is expanded. The model keeps the nodes and the rows shown
// (the list view's items, in order, each with its own check state); the view paints from it and sends it
// clicks. It has no widget dependency and no lock: it is changed on the UI thread only (a scan worker
// marshals its AddParentRow/AddChildRow calls there).
//
//     ResultTree tree;
//     tree.AddParentRow("Trojan.X", "C:\\a.exe", "", "3");   // the empty text shifts "3" into column 2
//     tree.AddChildRow("HKLM\\...\\Run", "value");
//     tree.Toggle(0);                                         // expand: the child becomes item 1

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ResultRow {
    std::string text;                  // column 0
    std::vector<std::string> subItems; // entry k: column k + 1
    bool checked = false;              // the check state the row gets whenever it is shown
    int32_t imageIndex = -1;           // -1: chosen from the node's state
};

struct ResultNode {
    std::vector<std::unique_ptr<ResultNode>> children;
    ResultNode* parent = nullptr;
    ResultRow row;
    bool collapsed = false;
    int32_t itemIndex = -1; // position among the shown rows; -1 while hidden
    int32_t level = 1;      // 1 for a top-level node
    int32_t hasChildrenMark = -1;

    bool HasChildren() const { return !children.empty() || hasChildrenMark != -1; }
};

class ResultTree {
public:
    ResultTree() = default;
    ResultTree(const ResultTree&) = delete;
    ResultTree& operator=(const ResultTree&) = delete;
    ~ResultTree() { DeleteAllRows(); }

    // A top-level row; each non-empty further text becomes the next column, so an empty text moves the
    // later ones one column left. The new node becomes the current parent.
    ResultNode& AddParentRow(std::string_view text, std::string_view text1 = {}, std::string_view text2 = {},
                             std::string_view text3 = {}, std::string_view text4 = {},
                             std::string_view text5 = {});
    // A child of the current parent, hidden until the parent is expanded. Nullptr without a current parent.
    ResultNode* AddChildRow(std::string_view text, std::string_view text1 = {});
    // A child of any node (a trace under a trace), hidden until that node is expanded.
    ResultNode& InsertChild(ResultNode& parent, std::string_view text, std::string_view text1 = {});
    // Expands the current parent; the index of its last shown child (its own index when none was shown).
    int32_t ExpandCurrentRow();

    // Shows one more level under a collapsed node that has children (grandchildren stay hidden, each child
    // keeping its own state); returns the index of the last child shown, or `item` when none was.
    int32_t Expand(ResultNode& node, int32_t item);
    // Hides every shown descendant of a node that has children, marking each expanded one collapsed.
    void Collapse(ResultNode& node);
    // The click on a plus or minus box or the double-click: expands a collapsed row, collapses an expanded
    // one. Returns the row to scroll into view (the last child shown, or 0 after a collapse); -1 for an item
    // that does not exist or a node without children.
    int32_t Toggle(int32_t item);
    // A click in the check area: inverts the shown item's check state and the row's stored state.
    void InvertCheck(int32_t item);
    // Checks or clears every shown item; the rows' stored states are left as they are.
    void SetCheckAll(bool checked);
    void DeleteAllRows();

    // Position of a node among the shown rows; -1 when it lies under a collapsed node.
    int32_t NodeToIndex(const ResultNode& node) const;

    std::size_t ShownCount() const { return shown_.size(); }
    ResultNode& ShownNode(std::size_t item) const { return *shown_[item].node; }
    bool ItemChecked(std::size_t item) const { return shown_[item].checked; }
    const std::vector<std::unique_ptr<ResultNode>>& Roots() const { return roots_; }

private:
    struct Item {
        ResultNode* node;
        bool checked;
    };
    void InsertShown(std::size_t at, ResultNode& node);
    void RenumberItems(std::size_t from);
    std::size_t ShownDescendants(const ResultNode& node) const;

    std::vector<std::unique_ptr<ResultNode>> roots_;
    std::vector<Item> shown_;
    ResultNode* current_ = nullptr;
};

// The image of a row from the small strip: its own index when set, else 1 collapsed with children, 0
// expanded with children, 2 without children.
int32_t RowImageIndex(const ResultNode& node);

// What the level column of a top-level row shows: a text of two or more characters is drawn as text;
// a shorter one names image v - 1 of the level strip (v its decimal value, image 0 for v below 1). A value
// past the strip's images draws nothing rather than a piece from outside the strip.
struct LevelCell {
    enum Kind { kText, kImage, kNothing } kind = kText;
    int32_t image = 0;
    bool operator==(const LevelCell&) const = default;
};
LevelCell ChooseLevelCell(std::string_view text, int32_t strip_images = 5);
