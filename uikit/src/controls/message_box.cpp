/*
 * Shows modal message boxes with Korean button labels and turns the button pressed into wxYES,
 * wxNO or wxOK.
 */
#include "uikit/message_box.h"

#include <wx/msgdlg.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>

namespace uikit {

wxString OkLabel() {
    return wxString::FromUTF8("확인");
}

int ShowMessage(wxWindow* parent, const wxString& text, const wxString& caption, long style) {
    // A caller's own icon is kept; information is the fallback.
    if ((style & wxICON_MASK) == 0)
        style |= wxICON_INFORMATION;
    wxGenericMessageDialog box(parent, text, caption, style);
    box.SetOKLabel(OkLabel());
    box.SetYesNoLabels(wxString::FromUTF8("예"), wxString::FromUTF8("아니요"));
    switch (box.ShowModal()) {
    case wxID_YES:
        return wxYES;
    case wxID_OK:
        return wxOK;
    default:
        // With Yes and No buttons, any result other than Yes or OK counts as No; without them the
        // answer is wxOK.
        return (style & wxYES_NO) != 0 ? wxNO : wxOK;
    }
}

bool AskYesNo(wxWindow* parent, const wxString& text, const wxString& caption) {
    return ShowMessage(parent, text, caption, wxYES_NO | wxICON_QUESTION) == wxYES;
}

void Tell(wxWindow* parent, const wxString& text, const wxString& caption) {
    ShowMessage(parent, text, caption, wxOK | wxICON_INFORMATION);
}

} // namespace uikit
