// State changes of the options tree, read from and written to image indices.
#include "uikit/option_tree_state.h"

#include <gtest/gtest.h>

namespace {

// Images 0 to 3 are enabled and 4 to 7 are the same four disabled: check off, check on, radio off,
// radio on. Image 5 is thus a check item that is checked but disabled, and 8 is neither kind. A
// query answers false for the other kind, so GetRadioState of image 1 is false although the box is
// checked.
TEST(OptionTree, KindsAndStatesByImage) {
    const struct {
        OptionItem item;
        bool check, radio, check_enabled, radio_enabled, checked, selected;
    } cases[] = {
        {{0, false}, true, false, true, false, false, false},
        {{1, false}, true, false, true, false, true, false},
        {{2, false}, false, true, false, true, false, false},
        {{3, false}, false, true, false, true, false, true},
        {{4, false}, true, false, false, false, false, false},
        {{5, false}, true, false, false, false, true, false},
        {{6, false}, false, true, false, false, false, false},
        {{7, false}, false, true, false, false, false, true},
        {{8, false}, false, false, false, false, false, false},
        // A group with the group icon (image 2) is neither a radio nor a check item.
        {{2, true}, false, false, false, false, false, false},
        {{1, true}, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item.image << (c.item.group ? " group" : ""));
        EXPECT_EQ(IsCheckItem(c.item), c.check);
        EXPECT_EQ(IsRadioItem(c.item), c.radio);
        EXPECT_EQ(IsCheckItemEnabled(c.item), c.check_enabled);
        EXPECT_EQ(IsRadioItemEnabled(c.item), c.radio_enabled);
        EXPECT_EQ(GetCheckState(c.item), c.checked);
        EXPECT_EQ(GetRadioState(c.item), c.selected);
    }
}

// A click swaps images 0 and 1 and hands the other images tried here back unchanged, radio images
// included. A group keeps image 0 because the group flag outweighs the image.
TEST(OptionTree, ClickTogglesOnlyEnabledCheckItems) {
    const struct {
        OptionItem item;
        int32_t after;
    } cases[] = {
        {{0, false}, 1}, {{1, false}, 0}, {{4, false}, 4}, {{5, false}, 5},
        {{2, false}, 2}, {{3, false}, 3}, {{2, true}, 2},  {{0, true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.image);
        EXPECT_EQ(OptionAfterClick(c.item), c.after);
    }
    // Setting a check state always gives an enabled image.
    EXPECT_EQ(CheckImage(true), 1);
    EXPECT_EQ(CheckImage(false), 0);
}

// Space on an enabled radio item works on its siblings too. With images 3, 2, 6, 1 and the second
// selected, 3 drops to 2, 2 rises to 3, 6 stays, and the check item 1 also becomes 6, while groups
// keep image 2.
TEST(OptionTree, SpaceKeyChanges) {
    using Items = std::vector<OptionItem>;
    const struct {
        const char* name;
        Items before;
        // An index into the items; 4 in the last row lies past a one-item list, which must stay as
        // it is and be reported as not handled.
        std::size_t selected;
        // True also when the key changes nothing, as on a radio item already selected.
        bool handled;
        Items after;
    } cases[] = {
        {"check on", {{0, false}, {1, false}}, 0, true, {{1, false}, {1, false}}},
        {"check off", {{1, false}}, 0, true, {{0, false}}},
        {"disabled check passed on", {{4, false}, {5, false}}, 1, false, {{4, false}, {5, false}}},
        {"radio selects, siblings cleared, check sibling becomes 6",
         {{3, false}, {2, false}, {6, false}, {1, false}},
         1,
         true,
         {{2, false}, {3, false}, {6, false}, {6, false}}},
        {"selected radio: nothing", {{3, false}, {2, false}}, 0, true, {{3, false}, {2, false}}},
        {"disabled radio passed on", {{6, false}, {3, false}}, 0, false, {{6, false}, {3, false}}},
        // The group items of the optimisation page carry image 2 and stay groups.
        {"group passed on", {{2, true}, {2, true}}, 0, false, {{2, true}, {2, true}}},
        {"radio beside groups leaves them",
         {{2, true}, {2, false}, {3, false}},
         1,
         true,
         {{2, true}, {3, false}, {2, false}}},
        {"nothing selected", {{0, false}}, 4, false, {{0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // OptionAfterSpace edits the list in place, so it gets a copy of the constant row.
        Items items = c.before;
        EXPECT_EQ(OptionAfterSpace(items, c.selected), c.handled);
        EXPECT_EQ(items, c.after);
    }
}

} // namespace
