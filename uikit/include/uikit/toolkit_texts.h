#pragma once

// The words of the toolkit's own dialogs (the file and folder choosers' buttons and titles): the program's
// language file when the toolkit was given one (uikit::ToolkitOptions::languageFile), else the toolkit's
// built-in Korean word, so a program without its language file still shows Korean buttons, never the
// desktop's stock ones.
//
//     ok->SetLabel(uikit::ToolkitText("ID_CHOOSER_OPEN", "열기"));

#include <functional>
#include <wx/string.h>

namespace uikit {

// Where the toolkit's own dialogs look their words up: `lookup(key)` gives the language file's text, empty
// when the file lacks the key. CWindowToolkit sets it from ToolkitOptions::languageFile. On the interface
// thread.
void SetToolkitTextLookup(std::function<wxString(const char* key)> lookup);

// The text of `key`, or `korean` (UTF-8) when no lookup is set or it has no text for the key.
wxString ToolkitText(const char* key, const char* korean);

} // namespace uikit
