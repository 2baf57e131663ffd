#include "uikit/message_box.h"

#include <wx/msgdlg.h>

namespace uikit {

bool AskYesNo(wxWindow* parent, const wxString& text, const wxString& caption) {
    wxMessageDialog box(parent, text, caption, wxYES_NO | wxICON_QUESTION);
    box.SetYesNoLabels(wxString::FromUTF8("예"), wxString::FromUTF8("아니요"));
    return box.ShowModal() == wxID_YES;
}

void Tell(wxWindow* parent, const wxString& text, const wxString& caption) {
    wxMessageDialog box(parent, text, caption, wxOK | wxICON_INFORMATION);
    box.SetOKLabel(wxString::FromUTF8("확인"));
    box.ShowModal();
}

} // namespace uikit
