/*
 * Exercises a tree kept as nested nodes plus a flat list of the rows now shown. Adding a row puts
 * a node in the tree, Toggle opens or closes the shown row at an index, and the tests read the
 * outcome from the flat list, where a hidden node has index -1. Check marks live in two places,
 * the shown item and the stored row, and the two can differ.
 */
#include "uikit/result_tree.h"

#include <gtest/gtest.h>

namespace {

// Also checks that each shown node's itemIndex equals its position, so an insert or a collapse
// that fails to renumber the later rows is caught here.
std::vector<std::string> Shown(const ResultTree& tree) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < tree.ShownCount(); ++i) {
        EXPECT_EQ(tree.ShownNode(i).itemIndex, static_cast<int32_t>(i));
        texts.push_back(tree.ShownNode(i).row.text);
    }
    return texts;
}

using Texts = std::vector<std::string>;

TEST(ResultTree, ChildrenStayHiddenUntilExpandedAndExpandShowsOneLevel) {
    ResultTree tree;
    // The reference is used after more rows are added, so growing the tree must not move existing
    // nodes.
    ResultNode& p = tree.AddParentRow("P", "path");
    tree.AddChildRow("C1", "v1");
    ResultNode& c2 = *tree.AddChildRow("C2");
    tree.InsertChild(c2, "G1");
    tree.AddParentRow("Q");
    EXPECT_EQ(Shown(tree), (Texts{"P", "Q"}));
    EXPECT_TRUE(p.collapsed);
    EXPECT_EQ(RowImageIndex(p), 1);
    EXPECT_EQ(tree.NodeToIndex(c2), -1);

    // Children go in right below their parent: the two of row 0 take 1 and 2, pushing Q from 1 to
    // 3.
    EXPECT_EQ(tree.Toggle(0), 2); // the last child shown
    EXPECT_EQ(Shown(tree), (Texts{"P", "C1", "C2", "Q"}));
    EXPECT_EQ(RowImageIndex(p), 0);
    EXPECT_EQ(RowImageIndex(c2), 1); // its own child still hidden
    EXPECT_EQ(RowImageIndex(*p.children[0]), 2);
    EXPECT_EQ(c2.level, 2);
    EXPECT_EQ(tree.ShownNode(1).row.subItems, (Texts{"v1"}));

    EXPECT_EQ(tree.Toggle(2), 3);
    EXPECT_EQ(Shown(tree), (Texts{"P", "C1", "C2", "G1", "Q"}));
    EXPECT_EQ(tree.ShownNode(3).level, 3);
}

TEST(ResultTree, CollapseHidesAllShownDescendantsAndMarksThemCollapsed) {
    ResultTree tree;
    ResultNode& p = tree.AddParentRow("P");
    ResultNode& c1 = *tree.AddChildRow("C1");
    tree.InsertChild(c1, "G1");
    tree.InsertChild(c1, "G2");
    // Hangs on the latest parent row, P, and not under C1, which got the children just before.
    tree.AddChildRow("C2");
    tree.AddParentRow("Q");
    tree.Toggle(0);
    tree.Toggle(1);
    EXPECT_EQ(Shown(tree), (Texts{"P", "C1", "G1", "G2", "C2", "Q"}));

    EXPECT_EQ(tree.Toggle(0), 0); // a collapse scrolls back to the first row
    EXPECT_EQ(Shown(tree), (Texts{"P", "Q"}));
    EXPECT_TRUE(p.collapsed);
    EXPECT_TRUE(c1.collapsed);
    EXPECT_EQ(tree.NodeToIndex(*c1.children[0]), -1);

    tree.Toggle(0); // one level again: C1's children stay hidden
    EXPECT_EQ(Shown(tree), (Texts{"P", "C1", "C2", "Q"}));
}

TEST(ResultTree, ReExpandedChildShowsItsStoredCheckNotTheCheckAllState) {
    ResultTree tree;
    tree.AddParentRow("P");
    tree.AddChildRow("C1");
    tree.AddChildRow("C2");
    tree.Toggle(0);
    tree.InvertCheck(1); // a click on C1's box: item and row checked
    EXPECT_TRUE(tree.ItemChecked(1));
    // Check-all marks the shown items and leaves the rows' stored state alone, which is why C1
    // comes back checked and C2 unchecked once a collapse and an expand rebuild the items.
    tree.SetCheckAll(true);
    EXPECT_TRUE(tree.ItemChecked(2));
    tree.SetCheckAll(false);
    EXPECT_FALSE(tree.ItemChecked(1));
    tree.Toggle(0);
    tree.Toggle(0);
    EXPECT_TRUE(tree.ItemChecked(1));  // the row's stored state
    EXPECT_FALSE(tree.ItemChecked(2)); // never clicked
    tree.InvertCheck(99);              // no such item: nothing happens
}

TEST(ResultTree, EmptyTextsShiftLaterColumnsLeft) {
    ResultTree tree;
    EXPECT_EQ(tree.AddParentRow("a", "x", "", "z").row.subItems, (Texts{"x", "z"}));
    // The four empty texts are dropped, so e lands in the first sub-column.
    EXPECT_EQ(tree.AddParentRow("b", "", "", "", "", "e").row.subItems, (Texts{"e"}));
    EXPECT_TRUE(tree.AddChildRow("c", "")->row.subItems.empty());
}

TEST(ResultTree, ChildAddedToAnExpandedRowIsShownNotListedTwice) {
    ResultTree tree;
    tree.AddParentRow("P");
    tree.AddChildRow("C1");
    EXPECT_EQ(tree.ExpandCurrentRow(), 1);
    tree.AddChildRow("C2");
    EXPECT_EQ(Shown(tree), (Texts{"P", "C1", "C2"}));
    // Closing and reopening lists the children afresh, so a child stored twice would show up now.
    tree.Toggle(0);
    tree.Toggle(0);
    EXPECT_EQ(Shown(tree), (Texts{"P", "C1", "C2"}));
}

TEST(ResultTree, ToggleOfLeafOrMissingItemDoesNothing) {
    ResultTree tree;
    EXPECT_EQ(tree.AddChildRow("orphan"), nullptr);
    EXPECT_EQ(tree.ExpandCurrentRow(), -1);
    tree.AddParentRow("P");
    EXPECT_EQ(tree.Toggle(0), -1);
    EXPECT_EQ(tree.Toggle(5), -1);
    EXPECT_EQ(tree.Toggle(-1), -1);
    tree.AddParentRow("Q").hasChildrenMark = 1; // counts as having children without any
    EXPECT_EQ(tree.Toggle(1), 0);               // shown open: the first toggle closes it
    EXPECT_EQ(tree.Toggle(1), 1);               // opening it shows nothing and keeps the row in view
    EXPECT_EQ(tree.ShownCount(), 2u);
    tree.DeleteAllRows();
    EXPECT_EQ(tree.ShownCount(), 0u);
    EXPECT_TRUE(tree.Roots().empty());
}

// A single character picks an image: digits 1, 3 and 5 give the image one lower, 0 and a non-digit
// give image 0, and 6 and 9 draw nothing. Empty text also gives image 0, and the longer 12 is
// drawn as text. The two bytes C7 D1 form one code page 949 character, so they take the image
// branch.
TEST(ResultTree, LevelCellChoosesAStripImageOrText) {
    const struct {
        std::string_view text;
        LevelCell want;
    } cases[] = {
        {"3", {LevelCell::kImage, 2}},        {"1", {LevelCell::kImage, 0}},   {"0", {LevelCell::kImage, 0}},
        {"A", {LevelCell::kImage, 0}},        {"", {LevelCell::kImage, 0}},    {"5", {LevelCell::kImage, 4}},
        {"6", {LevelCell::kNothing, 0}},      {"9", {LevelCell::kNothing, 0}}, {"12", {LevelCell::kText, 0}},
        {"\xC7\xD1", {LevelCell::kImage, 0}}, // one Korean character is one character
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseLevelCell(c.text), c.want) << c.text;
}

} // namespace
