/*
 * Keeps the state of an option tree's rows in their image number: 0 and 1 are an enabled check box
 * off and on, 2 and 3 an enabled radio button, 4 to 7 the same four disabled. The predicates read
 * that number, and the click and space rules write it.
 */
#include "uikit/option_tree_state.h"

bool IsCheckItem(const OptionItem& item) {
    return !item.group && (item.image == 0 || item.image == 1 || item.image == 4 || item.image == 5);
}

bool IsRadioItem(const OptionItem& item) {
    return !item.group && (item.image == 2 || item.image == 3 || item.image == 6 || item.image == 7);
}

bool IsCheckItemEnabled(const OptionItem& item) {
    return !item.group && (item.image == 0 || item.image == 1);
}

bool IsRadioItemEnabled(const OptionItem& item) {
    return !item.group && (item.image == 2 || item.image == 3);
}

bool GetCheckState(const OptionItem& item) {
    return !item.group && (item.image == 1 || item.image == 5);
}

bool GetRadioState(const OptionItem& item) {
    return !item.group && (item.image == 3 || item.image == 7);
}

int32_t CheckImage(bool checked) {
    return checked ? 1 : 0;
}

// Returns the new image without storing it. Radio, disabled and group rows get their own image
// back.
int32_t OptionAfterClick(const OptionItem& item) {
    if (IsCheckItem(item) && IsCheckItemEnabled(item))
        return CheckImage(!GetCheckState(item));
    return item.image;
}

// Returns true when the key was handled, even if the radio button was already on and nothing
// changed.
bool OptionAfterSpace(std::vector<OptionItem>& siblings, std::size_t selected) {
    if (selected >= siblings.size())
        return false;
    OptionItem& item = siblings[selected];
    if (IsCheckItem(item) && IsCheckItemEnabled(item)) {
        item.image = CheckImage(!GetCheckState(item));
        return true;
    }
    if (IsRadioItem(item) && IsRadioItemEnabled(item)) {
        if (!GetRadioState(item))
            SelectRadioItem(siblings, selected);
        return true;
    }
    return false;
}

// Siblings other than groups must be radio items, as each gets a radio image. Images 3, 2, 7 with
// index 1 selected become 2, 3, 6.
void SelectRadioItem(std::vector<OptionItem>& siblings, std::size_t selected) {
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        OptionItem& sibling = siblings[i];
        if (sibling.group)
            continue;
        if (i == selected)
            sibling.image = 3;
        else
            sibling.image = IsRadioItemEnabled(sibling) ? 2 : 6;
    }
}

std::string OptionTextWithValue(std::string_view text, std::string_view value) {
    // Without ": " the search gives npos and the whole text is kept. "Mode: A" with value "B"
    // becomes "Mode: B".
    const std::size_t colon = text.find(": ");
    std::string result(text.substr(0, colon));
    result += ": ";
    result += value;
    return result;
}
