#pragma once

// Opt.ini, the privacy-cleaning choices: the main program's optimisation page shows and writes them, the
// privacy cleaner reads them. One table for both: the sections and keys in the order the page shows and
// writes them, with the language key of each item's text and of each group's title.
//
//     common::OptFlags flags = common::ReadOptFlags(programFolder + "Opt.ini");
//     flags[common::OptItemIndex("OPENED", "PAINT").value()] = true;
//     QV_TRY(common::WriteOptFlags(flags, programFolder + "Opt.ini"));
//
// Every value is a whole number; not 0 means ticked. Keys the table does not hold ([REG] FONT and HELP,
// which the cleaner reads) are never written and survive a save.

#include "support/result.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::string_view kOptFileName = "Opt.ini";

struct OptItem {
    std::string_view section;
    std::string_view key;
    std::string_view lang_key; // the item's text in section LANG of the language file
};

inline constexpr std::size_t kOptItemCount = 21;
inline constexpr std::array<OptItem, kOptItemCount> kOptItems = {{
    {"REG", "UNINSTALL", "ID_OPT_FILE_REG_UNINSTALL"},
    {"REG", "COM", "ID_OPT_FILE_REG_COM"},
    {"REG", "STARTUP", "ID_OPT_FILE_REG_STARTUP"},
    {"REG", "UNLINK", "ID_OPT_FILE_REG_UNLINK"},
    {"REG", "OTHER", "ID_OPT_FILE_REG_OTHER"},
    {"INTERNET", "TEMP", "ID_OPT_INTERNET_EXPLORER_TEMP"},
    {"INTERNET", "COOKIE", "ID_OPT_INTERNET_EXPLORER_COOKIE"},
    {"INTERNET", "VISITED", "ID_OPT_INTERNET_EXPLORER_VISITED"},
    {"INTERNET", "AUTO_FORM_PASS", "ID_OPT_INTERNET_EXPLORER_AUTO_FORM_PASS"},
    {"INTERNET", "HISTORY", "ID_OPT_INTERNET_EXPLORER_HISTORY"},
    {"WINDOW", "TEMP", "ID_OPT_WIN_TEMP"},
    {"WINDOW", "RECYCLEBIN", "ID_OPT_WIN_RECYCLEBIN"},
    {"WINDOW", "RECENT", "ID_OPT_WIN_RECENT"},
    {"OPENED", "MEDIAPLAYER", "ID_OPT_OPENED_LIST_MEDIAPLAY"},
    {"OPENED", "WORDPAD", "ID_OPT_OPENED_LIST_WORDPADE"},
    {"OPENED", "PAINT", "ID_OPT_OPENED_LIST_PAINT"},
    {"OPENED", "REALPLAYER", "ID_OPT_OPENED_LIST_REALPLAY"},
    {"SEARCH", "EXCUTE", "ID_OPT_EXCUTE_OR_SEARCH_EXCUTE"},
    {"SEARCH", "FILE", "ID_OPT_EXCUTE_OR_SEARCH_FILE"},
    {"SEARCH", "COMPUTER", "ID_OPT_EXCUTE_OR_SEARCH_COM"},
    {"SEARCH", "TELNET", "ID_OPT_EXCUTE_OR_SEARCH_TELNET"},
}};

// A group of the page's tree: its title and the items of its section (first, count in kOptItems).
struct OptGroup {
    std::string_view section;
    std::string_view title_key;
    std::size_t first;
    std::size_t count;
};
inline constexpr std::array<OptGroup, 5> kOptGroups = {{
    {"REG", "ID_OPT_FILE_REG_TITLE", 0, 5},
    {"INTERNET", "ID_OPT_INTERNET_EXPLORER_TITLE", 5, 5},
    {"WINDOW", "ID_OPT_WIN_TITLE", 10, 3},
    {"OPENED", "ID_OPT_OPENED_LIST_TITLE", 13, 4},
    {"SEARCH", "ID_OPT_EXCUTE_OR_SEARCH_TITLE", 17, 4},
}};

// The item of section and key (ASCII, compared without regard to case); nothing for a key outside the table.
std::optional<std::size_t> OptItemIndex(std::string_view section, std::string_view key);

using OptFlags = std::array<bool, kOptItemCount>;

// The flags as the profile-integer reader gives them: a missing file, section or key, or a value that is
// no number, is unticked.
OptFlags ReadOptFlags(const std::string& optIni);
// Writes "1" or "0" for every item of the table, in its order; other keys and sections stay as they were.
qv::Result<void> WriteOptFlags(const OptFlags& flags, const std::string& optIni);
// The default button's choice: every item ticked.
OptFlags DefaultOptFlags();

} // namespace common
