#pragma once

// The options tree keeps an item's state in its image index; these rules say how clicks and the space key
// change it, without a widget.
//
//     0 check off   1 check on    2 radio off   3 radio on       (enabled)
//     4 check off   5 check on    6 radio off   7 radio on       (disabled)
//
// A group item carries whatever image it was given (the optimisation page gives its groups image 2, the
// picture of a group icon); it is marked as a group and never read as a check or radio item, so the space
// key on it does what it does on any tree item and it never turns into a radio item.
//
//     OptionItem item{1, false};
//     item.image = OptionAfterClick(item);        // 0: the check box was cleared

#include <cstdint>
#include <vector>

struct OptionItem {
    int32_t image = 0;
    bool group = false;
    bool operator==(const OptionItem&) const = default;
};

bool IsCheckItem(const OptionItem& item);
bool IsRadioItem(const OptionItem& item);
bool IsCheckItemEnabled(const OptionItem& item);
bool IsRadioItemEnabled(const OptionItem& item);
bool GetCheckState(const OptionItem& item);
bool GetRadioState(const OptionItem& item);
// The image of a check item set to `checked`: always an enabled one.
int32_t CheckImage(bool checked);

// A click on the box or text of an item: an enabled check item is inverted; anything else keeps its image.
int32_t OptionAfterClick(const OptionItem& item);

// The space key on the selected item among `siblings` (the children of its parent, in order). True when the
// tree handled it (the images of `siblings` may have changed); false when the key goes on to the tree's
// default processing (a disabled item, a group, any item that is neither check nor radio).
bool OptionAfterSpace(std::vector<OptionItem>& siblings, std::size_t selected);

// Selects radio item `selected`: it gets image 3; every other radio or check sibling gets 2 when it is an
// enabled radio item, else 6. Groups keep their images.
void SelectRadioItem(std::vector<OptionItem>& siblings, std::size_t selected);
