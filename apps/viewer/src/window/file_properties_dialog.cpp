/*
 * Shows a file's property sheet in a modeless window. ShowFileProperties opens the target, has the
 * sheet read through a resolver, and passes the finished table to the dialog, which therefore
 * needs neither of them afterwards.
 */
#include "file_properties_dialog.h"

#include "platform/path.h"
#include "platform/target.h"
#include "uikit/skin_draw.h"
#include "viewer/file_properties.h"
#include "viewer_list.h"

#include <wx/button.h>
#include <wx/sizer.h>

// Takes the sheet by value and moves it into the list. The title is the last part of the path
// followed by the word for properties.
CFilePropertiesDlg::CFilePropertiesDlg(wxWindow* parent, const std::string& windows_path,
                                       viewer::PageTable sheet)
    : wxDialog(parent, wxID_ANY,
               SkinText(std::string(qv::platform::path::file_name(windows_path)) + viewer::cp949(" 속성")),
               wxDefaultPosition, wxSize(520, 360), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_list = new CViewerListCtrl(this);
    m_list->SetTable(std::move(sheet));
    sizer->Add(m_list, 1, wxEXPAND | wxALL, 8);
    auto* close = new wxButton(this, wxID_CLOSE, SkinText(viewer::cp949("닫기")));
    sizer->Add(close, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 8);
    SetSizer(sizer);
    // Not modal: closing destroys it, and the window it was opened from stays usable meanwhile.
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
}

// An empty path is ignored silently. If the target cannot be opened, the error text goes to
// failed, which may itself be empty, and no window appears.
void ShowFileProperties(wxWindow* parent, const std::string& windowsPath,
                        const std::function<void(const std::string&)>& failed) {
    if (windowsPath.empty())
        return;
    auto target = qv::platform::target::Target::open_default();
    if (!target) {
        if (failed)
            failed(target.error().message());
        return;
    }
    // Lives only until this function returns; the sheet is complete before the dialog is
    // constructed.
    qv::platform::path::Resolver resolver(std::move(*target));
    (new CFilePropertiesDlg(parent, windowsPath, viewer::FileProperties(resolver, windowsPath)))->Show();
}
