/*
 * Shows modal choosers for files and for a folder, built from wxWidgets' generic controls so that
 * the words on them come from ToolkitText. Each chooser fills a dialog, adds the shared button row
 * and binds its own OK handler, which ends the dialog only once there is a usable choice. The
 * result is collected in a local variable by that handler and returned after ShowModal; a
 * cancelled dialog gives an empty result.
 */
#include "uikit/chooser.h"

#include "uikit/message_box.h"
#include "uikit/toolkit_texts.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/filectrl.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>
// After filectrl.h, which declares its base.
#include <wx/generic/filectrlg.h>

namespace uikit {

namespace {

// The extension of the filter at `index` of `wildcard` (".html" for "*.html"), empty for "*.*" and "*".
wxString FilterExtension(const wxString& wildcard, int index) {
    // Empty pieces are kept so that descriptions and patterns stay in pairs: the pattern of filter
    // i is at 2i + 1. In "Web|*.html;*.htm|All|*.*" filter 0 reads piece 1 and gives ".html",
    // while filter 1 reads piece 3 and gives nothing.
    wxArrayString pieces = wxStringTokenize(wildcard, "|", wxTOKEN_RET_EMPTY_ALL);
    const std::size_t at = static_cast<std::size_t>(index) * 2 + 1;
    if (index < 0 || at >= pieces.size())
        return {};
    // Only the first of several patterns counts. One with a further wildcard after "*." names no
    // definite extension and is turned down.
    const wxString first = pieces[at].BeforeFirst(';').Trim().Trim(false);
    if (!first.StartsWith("*.") || first.find_first_of("*?", 2) != wxString::npos)
        return {};
    return first.Mid(1);
}

// The buttons row: OK with `okLabel`, then "취소"; `extra` (a button of the chooser's own) on the left.
wxSizer* ButtonRow(wxDialog& dialog, wxButton* extra, const wxString& okLabel) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    if (extra != nullptr)
        row->Add(extra, 0, wxRIGHT, 8);
    row->AddStretchSpacer();
    auto* ok = new wxButton(&dialog, wxID_OK, okLabel);
    ok->SetDefault();
    row->Add(ok, 0, wxRIGHT, 8);
    row->Add(new wxButton(&dialog, wxID_CANCEL, ToolkitText("ID_CHOOSER_CANCEL", "취소")));
    // Makes the Escape key act as the cancel button.
    dialog.SetEscapeId(wxID_CANCEL);
    return row;
}

} // namespace

std::vector<wxString> ChooseFiles(wxWindow* parent, const wxString& title, const wxString& wildcard,
                                  FileChoice kind, const wxString& folder, const wxString& name) {
    // Save and Output share the save style, the added extension and the single result; they differ
    // in that only Save asks before an existing file is replaced.
    const bool save = kind == FileChoice::Save || kind == FileChoice::Output;
    const wxString caption = !title.empty() ? title
                             : save ? ToolkitText("ID_CHOOSER_SAVE_TITLE", "다른 이름으로 저장")
                                    : ToolkitText("ID_CHOOSER_OPEN_TITLE", "파일 열기");
    wxDialog dialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, kChooserName);
    // The filters' own words, and "모든 파일" for none: the stock word for "*" would be the desktop's.
    const wxString filters =
        !wildcard.empty() ? wildcard : ToolkitText("ID_CHOOSER_ALL_FILES", "모든 파일") + "|*";
    // Without the control's "show hidden files" box, whose label is the desktop's word.
    long style = wxFC_NOSHOWHIDDEN | (save ? wxFC_SAVE : wxFC_OPEN);
    if (kind == FileChoice::OpenMany)
        style |= wxFC_MULTIPLE;
    auto* files = new wxGenericFileCtrl(&dialog, wxID_ANY, folder.empty() ? wxGetCwd() : folder, name,
                                        filters, style, wxDefaultPosition, wxSize(560, 340));
    auto* up = new wxButton(&dialog, wxID_UP, ToolkitText("ID_CHOOSER_UP", "상위 폴더"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(files, 1, wxEXPAND | wxALL, 8);
    column->Add(
        ButtonRow(dialog, up,
                  save ? ToolkitText("ID_CHOOSER_SAVE", "저장") : ToolkitText("ID_CHOOSER_OPEN", "열기")),
        0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    dialog.SetSizerAndFit(column);

    std::vector<wxString> chosen;
    // Runs for the OK button and for a file activated in the list. Each early return leaves the
    // dialog open for another try, and `chosen` is filled only just before the dialog ends.
    auto accept = [&] {
        wxArrayString paths;
        files->GetPaths(paths);
        // A folder named in the text (or none named) is opened, not chosen.
        if (paths.empty())
            return;
        // Clearing the name after the move keeps the old text from being taken as a file in the
        // new folder at the next OK.
        if (paths.size() == 1 && wxDirExists(paths[0])) {
            files->SetDirectory(paths[0]);
            files->SetFilename(wxString());
            return;
        }
        std::vector<wxString> picked;
        for (const wxString& path : paths) {
            wxString file = path;
            // When saving, the file need not exist, and a name typed without an extension gets
            // that of the selected filter: "report" under "*.html" becomes "report.html". When
            // opening, paths that are not existing files are dropped and the others kept.
            if (save) {
                if (wxFileName(file).GetExt().empty())
                    file += FilterExtension(files->GetWildcard(), files->GetFilterIndex());
            } else if (!wxFileExists(file)) {
                continue;
            }
            picked.push_back(file);
        }
        if (picked.empty())
            return;
        // The question comes after the extension was added, so it concerns the name that will
        // really be returned. A no goes back to the chooser with nothing lost.
        if (kind == FileChoice::Save && wxFileExists(picked.front()) &&
            !AskYesNo(
                &dialog,
                wxFileName(picked.front()).GetFullName() + "\n" +
                    ToolkitText("ID_CHOOSER_REPLACE", "같은 이름의 파일이 이미 있습니다. 바꾸시겠습니까?"),
                caption))
            return;
        if (save)
            picked.resize(1);
        chosen = std::move(picked);
        dialog.EndModal(wxID_OK);
    };
    // Binding OK here without Skip replaces the dialog's default, which would close it whatever
    // was selected.
    dialog.Bind(
        wxEVT_BUTTON, [&](wxCommandEvent&) { accept(); }, wxID_OK);
    dialog.Bind(wxEVT_FILECTRL_FILEACTIVATED, [&](wxFileCtrlEvent&) { accept(); });
    up->Bind(wxEVT_BUTTON, [files](wxCommandEvent&) { files->GoToParentDir(); });
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return chosen;
}

wxString ChooseFolder(wxWindow* parent, const wxString& title, const wxString& start) {
    wxDialog dialog(parent, wxID_ANY,
                    title.empty() ? ToolkitText("ID_CHOOSER_FOLDER_TITLE", "폴더 선택") : title,
                    wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, kChooserName);
    auto* tree =
        new wxGenericDirCtrl(&dialog, wxID_ANY, start.empty() ? wxGetHomeDir() : start, wxDefaultPosition,
                             wxSize(420, 360), wxDIRCTRL_DIR_ONLY | wxDIRCTRL_3D_INTERNAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(tree, 1, wxEXPAND | wxALL, 8);
    column->Add(ButtonRow(dialog, nullptr, ToolkitText("ID_CHOOSER_OK", "확인")), 0,
                wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    dialog.SetSizerAndFit(column);
    wxString chosen;
    dialog.Bind(
        wxEVT_BUTTON,
        [&](wxCommandEvent&) {
            // With no folder selected the path is empty and OK leaves the dialog open, so an empty
            // return value means cancelled.
            chosen = tree->GetPath();
            if (!chosen.empty())
                dialog.EndModal(wxID_OK);
        },
        wxID_OK);
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return chosen;
}

} // namespace uikit
