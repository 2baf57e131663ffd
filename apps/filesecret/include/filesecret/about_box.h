#pragma once

// QvFileSecret's About box: caption "MORVA 파일보안 정보", the program's name, an empty line and what it
// does, the maker's web page and mail address as link labels, and "확인". The help menu opens it; the program
// shows it modally, tests modeless.
//
//     CFileSecretAboutDlg about(frame);
//     about.ShowModal();

#include "uikit/link_static.h"

#include <wx/dialog.h>

class wxButton;

namespace filesecret {
inline constexpr const char* kAboutWebTarget = kMakerWebAddress;
inline constexpr const char* kAboutMailTarget = kMakerMailAddress;
} // namespace filesecret

class CFileSecretAboutDlg : public wxDialog {
public:
    explicit CFileSecretAboutDlg(wxWindow* parent);

    CLinkStatic* WebLink() const { return m_web; }
    CLinkStatic* MailLink() const { return m_mail; }
    wxButton* OkButton() const { return m_ok; }

private:
    CLinkStatic* m_web = nullptr;
    CLinkStatic* m_mail = nullptr;
    wxButton* m_ok = nullptr;
};
