#pragma once

// The main program's texts: every text comes from the language file; the few it cannot do without when the
// file is missing have a built-in Korean text here (code page 949).
//
//     std::string title = qvmain::LangTextOr(langFile, "ID_APP_TITLE", qvmain::TextKey::AppTitle);

#include "common/settings.h"

#include <string>
#include <string_view>

namespace qvmain {

enum class TextKey {
    AppTitle,            // ID_APP_TITLE
    NotSupported,        // ID_NOT_SUPPORT: the exact text the program has always shown
    SkinError,           // ID_ERROR_SKINXML
    MissingLanguageFile, // no key: the start-up notice names the file
    ScanStopQuestion,    // ID_ERROR_SCANING_STOP
    ToolDuringScan,      // ID_ASK_TOOL_DURING_SCAN
};

// The built-in text, code page 949.
std::string BuiltInText(TextKey key);
// The language key a built-in text stands in for ("" for none).
std::string_view LanguageKeyOf(TextKey key);

// The language file's text of key (section LANG); the built-in text when the file gives none.
std::string LangTextOr(const std::string& languageFile, std::string_view key, TextKey fallback);
// The language file's text of key, "" when missing (the suite's one lookup, common/settings.h).
using common::LangText;

} // namespace qvmain
