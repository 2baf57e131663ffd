#pragma once

// The file and folder choosers of every program: the toolkit's own modal dialogs (a file list or a folder
// tree, and the buttons "열기", "저장", "확인", "취소", "상위 폴더") whose words come from the program's
// language file (uikit/toolkit_texts.h), where the toolkit's stock choosers showed the desktop's words
// (English under a bare Xvfb) in a Korean window. Being modal dialogs, uikit::EndModalDialogsThen and a
// test's timer end them like any dialog (nothing chosen).
//
//     auto paths = uikit::ChooseFiles(this, title, SkinText(text::cp949("HTML|*.html|모든파일(*.*)|*.*")),
//                                     uikit::FileChoice::Save, wxString(), "Report.html");
//     if (!paths.empty()) Save(paths.front());
//     wxString folder = uikit::ChooseFolder(this, title, start);
//
// Paths are the host's (UTF-8 in wxString). A dialog is named kChooserName, so a test finds it.

#include <vector>
#include <wx/string.h>

class wxWindow;

namespace uikit {

inline constexpr char kChooserName[] = "chooser";

enum class FileChoice {
    Open,     // one existing file
    OpenMany, // one or more existing files
    Save,     // one file name; an existing file only after the person agreed to replace it
    Output,   // one file name, an existing one without a question (the caller decides what to do with it)
};

// The chosen files (one for Open, Save and Output), none when the person cancelled or the dialog was ended.
// `wildcard` lists filters as the toolkit's file dialog takes them ("HTML|*.html|모든파일(*.*)|*.*"); empty
// shows every file. For Save and Output a name without an extension gets the chosen filter's (".html").
// `folder` empty: the working folder. An empty `title` shows the language file's title for the kind.
std::vector<wxString> ChooseFiles(wxWindow* parent, const wxString& title, const wxString& wildcard,
                                  FileChoice kind, const wxString& folder = {}, const wxString& name = {});

// The chosen folder, or empty when the person cancelled or the dialog was ended. `start` empty: the home
// folder.
wxString ChooseFolder(wxWindow* parent, const wxString& title, const wxString& start = {});

} // namespace uikit
