/*
 * Holds the table of IDs that a skin description may use and finds a row by ID without regard to
 * ASCII case. The table is built at compile time from the key-list macros, and each row pairs a
 * name with a kind and an index within that kind. A hash index over the table is built on the
 * first lookup.
 */
#include "uikit/skin_keys.h"

#include <array>
#include <string>
#include <unordered_map>

namespace {

// The array size adds up the rows written below. A surplus row would index past the array and stop
// compilation, while a missing one would leave an empty row at the end.
constexpr auto MakeKeys() {
    std::array<SkinKey, 6 + 3 + static_cast<int>(SkinPageKey::Count) + 1 +
                            static_cast<int>(SkinButtonKey::Count) + static_cast<int>(SkinLabelKey::Count) +
                            static_cast<int>(SkinInfoListKey::Count) + static_cast<int>(SkinTreeKey::Count) +
                            static_cast<int>(SkinResultListKey::Count) +
                            static_cast<int>(SkinListKey::Count) + static_cast<int>(SkinControlKey::Count)>
        keys{};
    // n runs through the whole table, while i restarts for each macro list, so the first button
    // has index 0 wherever its row lies.
    std::size_t n = 0;
    int i = 0;
#define QV_ROW(name) keys[n++] = SkinKey{#name, kind, i++};
    // The fonts must stay first: font lookup by name in the skin manager uses the font key itself
    // as the row number.
    SkinKeyKind kind = SkinKeyKind::Font;
    QV_SKIN_FONT_KEYS(QV_ROW)
    keys[n++] = SkinKey{"IDD_TQSENTRY_DIALOG", SkinKeyKind::MainWindow, 0};
    keys[n++] = SkinKey{"IDD_BK_TOP", SkinKeyKind::TopBand, 0};
    keys[n++] = SkinKey{"IDD_ABOUTBOX", SkinKeyKind::About, 0};
    kind = SkinKeyKind::Page;
    i = 0;
    QV_SKIN_PAGE_KEYS(QV_ROW)
    keys[n++] = SkinKey{"IDD_OPTIMIZE_SETUP", SkinKeyKind::SetupDialog, 0};
    kind = SkinKeyKind::Button;
    i = 0;
    QV_SKIN_BUTTON_KEYS(QV_ROW)
    kind = SkinKeyKind::Label;
    i = 0;
    QV_SKIN_LABEL_KEYS(QV_ROW)
    kind = SkinKeyKind::InfoList;
    i = 0;
    QV_SKIN_INFO_LIST_KEYS(QV_ROW)
    kind = SkinKeyKind::Tree;
    i = 0;
    QV_SKIN_TREE_KEYS(QV_ROW)
    kind = SkinKeyKind::ResultList;
    i = 0;
    QV_SKIN_RESULT_LIST_KEYS(QV_ROW)
    kind = SkinKeyKind::List;
    i = 0;
    QV_SKIN_LIST_KEYS(QV_ROW)
    kind = SkinKeyKind::Control;
    i = 0;
    QV_SKIN_CONTROL_KEYS(QV_ROW)
#undef QV_ROW
    return keys;
}

constexpr auto kKeys = MakeKeys();
// Six fonts, eighteen dialog keys and 95 control keys.
static_assert(kKeys.size() == 6 + 18 + 95);

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

std::span<const SkinKey> SkinKeys() {
    return kKeys;
}

// Only the requested ID is upper-cased here, so a table name containing a lower-case letter could
// not be found. The returned pointer refers to the static table and stays valid; an unknown ID
// gives null.
const SkinKey* FindSkinKey(std::string_view id) {
    static const std::unordered_map<std::string, const SkinKey*> index = [] {
        std::unordered_map<std::string, const SkinKey*> map;
        for (const SkinKey& key : kKeys)
            map.emplace(std::string(key.name), &key);
        return map;
    }();
    // Keys are ASCII: ASCII case folding is the whole comparison (a code page 949 byte never matches).
    auto it = index.find(Upper(id));
    return it == index.end() ? nullptr : it->second;
}

std::string_view SkinKeyKindName(SkinKeyKind kind) {
    switch (kind) {
    case SkinKeyKind::Font:
        return "font";
    case SkinKeyKind::MainWindow:
        return "main window";
    case SkinKeyKind::TopBand:
        return "top band";
    case SkinKeyKind::About:
        return "about box";
    case SkinKeyKind::Page:
        return "page";
    case SkinKeyKind::SetupDialog:
        return "set-up dialog";
    case SkinKeyKind::Button:
        return "button";
    case SkinKeyKind::Label:
        return "label";
    case SkinKeyKind::InfoList:
        return "information list";
    case SkinKeyKind::Tree:
        return "tree";
    case SkinKeyKind::ResultList:
        return "result list";
    case SkinKeyKind::List:
        return "list";
    case SkinKeyKind::Control:
        return "control";
    }
    // Reached only by a value that matches no case above.
    return "?";
}
