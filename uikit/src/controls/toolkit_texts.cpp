/*
 * Returns a text from the lookup installed by SetToolkitTextLookup, or the Korean UTF-8 text
 * passed in when no lookup is set or it gives an empty string.
 */
#include "uikit/toolkit_texts.h"

#include <utility>

namespace uikit {

namespace {

std::function<wxString(const char*)>& Lookup() {
    static std::function<wxString(const char*)> lookup;
    return lookup;
}

} // namespace

void SetToolkitTextLookup(std::function<wxString(const char* key)> lookup) {
    Lookup() = std::move(lookup);
}

wxString ToolkitText(const char* key, const char* korean) {
    if (const auto& lookup = Lookup()) {
        wxString text = lookup(key);
        if (!text.empty())
            return text;
    }
    return wxString::FromUTF8(korean);
}

} // namespace uikit
