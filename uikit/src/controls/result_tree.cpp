/*
 * Keeps result rows as a tree and, beside it, a flat list of the rows now visible, shown_. Nodes
 * are owned through roots_ and each parent's children; shown_ and current_ only point at them. A
 * node's itemIndex is its position in shown_ and is negative while the row is hidden, so an insert
 * or erase in the middle has to be followed by RenumberItems. The free functions at the end choose
 * the icon and the level cell for a row.
 */
#include "uikit/result_tree.h"

#include "support/cp949.h"

#include <algorithm>
#include <charconv>

// Appends a root row and makes it the target of later AddChildRow calls. Empty texts are skipped
// rather than kept as blank cells, so "a", "", "b" gives two sub-items, with b in second place.
ResultNode& ResultTree::AddParentRow(std::string_view text, std::string_view text1, std::string_view text2,
                                     std::string_view text3, std::string_view text4, std::string_view text5) {
    auto node = std::make_unique<ResultNode>();
    node->row.text = std::string(text);
    for (std::string_view sub : {text1, text2, text3, text4, text5})
        if (!sub.empty())
            node->row.subItems.emplace_back(sub);
    // Read before the push, so it names the slot about to be filled: with 3 rows shown, the new
    // row gets 3.
    node->itemIndex = static_cast<int32_t>(shown_.size());
    shown_.push_back({node.get(), false});
    current_ = node.get();
    roots_.push_back(std::move(node));
    return *current_;
}

ResultNode* ResultTree::AddChildRow(std::string_view text, std::string_view text1) {
    if (current_ == nullptr)
        return nullptr;
    return &InsertChild(*current_, text, text1);
}

ResultNode& ResultTree::InsertChild(ResultNode& parent, std::string_view text, std::string_view text1) {
    auto node = std::make_unique<ResultNode>();
    node->row.text = std::string(text);
    if (!text1.empty())
        node->row.subItems.emplace_back(text1);
    node->parent = &parent;
    node->level = parent.level + 1;
    ResultNode& child = *node;
    // A parent already expanded shows the new child at the end of its shown rows instead of being marked
    // collapsed over children still in the list (a later expand would list them twice).
    const bool shown_open = !parent.children.empty() && !parent.collapsed && parent.itemIndex >= 0;
    // The child goes behind the parent's whole visible subtree: a parent at 2 with 3 shown
    // descendants gives 6.
    const std::size_t at = shown_open ? parent.itemIndex + 1 + ShownDescendants(parent) : 0;
    parent.children.push_back(std::move(node));
    if (shown_open) {
        InsertShown(at, child);
        RenumberItems(at);
    } else {
        // A first child also ends up here, so a leaf that gains a child starts out collapsed.
        parent.collapsed = true;
    }
    return child;
}

int32_t ResultTree::ExpandCurrentRow() {
    if (current_ == nullptr)
        return -1;
    return Expand(*current_, current_->itemIndex);
}

void ResultTree::InsertShown(std::size_t at, ResultNode& node) {
    shown_.insert(shown_.begin() + static_cast<std::ptrdiff_t>(at), {&node, node.row.checked});
}

void ResultTree::RenumberItems(std::size_t from) {
    for (std::size_t i = from; i < shown_.size(); ++i)
        shown_[i].node->itemIndex = static_cast<int32_t>(i);
}

std::size_t ResultTree::ShownDescendants(const ResultNode& node) const {
    if (node.collapsed)
        return 0;
    std::size_t count = 0;
    for (const auto& child : node.children)
        if (child->itemIndex >= 0)
            count += 1 + ShownDescendants(*child);
    return count;
}

// Lists the direct children below the node and returns the index of the last one: item 2 with 3
// children fills rows 3 to 5 and returns 5. If there is nothing to expand, or item is not this
// node's row, it returns item unchanged.
int32_t ResultTree::Expand(ResultNode& node, int32_t item) {
    if (!node.HasChildren() || !node.collapsed || item < 0 ||
        static_cast<std::size_t>(item) >= shown_.size() || shown_[item].node != &node)
        return item;
    node.collapsed = false;
    std::vector<Item> inserted;
    for (const auto& child : node.children)
        inserted.push_back({child.get(), child->row.checked});
    shown_.insert(shown_.begin() + item + 1, inserted.begin(), inserted.end());
    RenumberItems(static_cast<std::size_t>(item) + 1);
    return item + static_cast<int32_t>(inserted.size());
}

namespace {

// Marks every shown descendant hidden, and each expanded one collapsed.
void HideShownDescendants(ResultNode& node) {
    if (!node.collapsed)
        for (auto& child : node.children) {
            if (child->itemIndex < 0)
                continue;
            HideShownDescendants(*child);
            child->itemIndex = -1;
        }
    if (node.HasChildren())
        node.collapsed = true;
}

} // namespace

void ResultTree::Collapse(ResultNode& node) {
    if (!node.HasChildren())
        return;
    // Counted before hiding, because hiding marks the node collapsed and ShownDescendants would
    // then return 0.
    const std::size_t count = ShownDescendants(node);
    HideShownDescendants(node);
    if (node.itemIndex >= 0 && count > 0) {
        // Shown descendants form one unbroken run after their node. For a node at 2 with 3 of
        // them, rows 3 to 5 go and row 6 becomes 3.
        const auto first = shown_.begin() + node.itemIndex + 1;
        shown_.erase(first, first + static_cast<std::ptrdiff_t>(count));
        RenumberItems(static_cast<std::size_t>(node.itemIndex) + 1);
    }
}

// Returns the last row shown after an expand, 0 after a collapse, and -1 for a bad index or a row
// without children.
int32_t ResultTree::Toggle(int32_t item) {
    if (item < 0 || static_cast<std::size_t>(item) >= shown_.size())
        return -1;
    ResultNode& node = *shown_[item].node;
    if (!node.HasChildren())
        return -1;
    if (node.collapsed)
        return Expand(node, item);
    Collapse(node);
    return 0;
}

void ResultTree::InvertCheck(int32_t item) {
    if (item < 0 || static_cast<std::size_t>(item) >= shown_.size())
        return;
    shown_[item].checked = !shown_[item].checked;
    // Expand copies the node's own flag when a row comes back into view, so a flip made only in
    // shown_ would be lost after a collapse.
    shown_[item].node->row.checked = !shown_[item].node->row.checked;
}

void ResultTree::SetCheckAll(bool checked) {
    for (Item& item : shown_)
        item.checked = checked;
}

void ResultTree::DeleteAllRows() {
    shown_.clear();
    current_ = nullptr;
    // Children are freed level by level, so a deep chain costs no call stack.
    std::vector<std::unique_ptr<ResultNode>> pending = std::move(roots_);
    roots_.clear();
    while (!pending.empty()) {
        std::unique_ptr<ResultNode> node = std::move(pending.back());
        pending.pop_back();
        // Moved out before node dies at the end of this pass, so its destructor finds only null
        // pointers and does not recurse.
        for (auto& child : node->children)
            pending.push_back(std::move(child));
    }
}

int32_t ResultTree::NodeToIndex(const ResultNode& node) const {
    if (node.itemIndex >= 0 && static_cast<std::size_t>(node.itemIndex) < shown_.size() &&
        shown_[node.itemIndex].node == &node)
        return node.itemIndex;
    return -1;
}

// A row's own image wins unless it is -1; otherwise 2 marks a leaf, 1 a collapsed and 0 an
// expanded parent.
int32_t RowImageIndex(const ResultNode& node) {
    if (node.row.imageIndex != -1)
        return node.row.imageIndex;
    if (!node.HasChildren())
        return 2;
    return node.collapsed ? 1 : 0;
}

// Counts characters, not bytes, so one double-byte character is still short enough to be tried as
// a number. Short text is a 1-based image number: with 3 images, "3" gives image 2 and "4" gives
// nothing. Empty text, "0" or a lone letter gives image 0.
LevelCell ChooseLevelCell(std::string_view text, int32_t strip_images) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); i += cp949::CharLength(text, i))
        ++characters;
    if (characters >= 2)
        return {LevelCell::kText, 0};
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        value = 0;
    const int32_t image = value >= 1 ? value - 1 : 0;
    if (image >= strip_images)
        return {LevelCell::kNothing, 0};
    return {LevelCell::kImage, image};
}
