#pragma once

// Message boxes of the suite's Korean windows: their buttons read "예", "아니요" and "확인"
// whatever the desktop's language, where the toolkit's stock boxes would show the desktop's words.
//
//     if (uikit::AskYesNo(this, wxString::FromUTF8("삭제하시겠습니까?"), caption))
//         ...
//     uikit::Tell(this, wxString::FromUTF8("완료되었습니다."), caption);
//     uikit::ShowMessage(this, text, caption, wxOK | wxICON_WARNING);
//
// They are the toolkit's own modal dialogs (never GTK's native box, whose loop nothing can end), so
// uikit::EndModalDialogsThen and a test's timer end them like any dialog (a question answered "no").

#include <wx/string.h>

class wxWindow;

namespace uikit {

// A box with `style`'s buttons (wxOK, or wxYES_NO) and icon (wxICON_INFORMATION when none is given);
// returns wxOK, wxYES or wxNO (wxNO too when it was ended or closed without an answer).
int ShowMessage(wxWindow* parent, const wxString& text, const wxString& caption, long style);
// A yes/no question with the question icon; true for yes.
bool AskYesNo(wxWindow* parent, const wxString& text, const wxString& caption);
// A notice with the information icon and "확인".
void Tell(wxWindow* parent, const wxString& text, const wxString& caption);

// The Korean label of the OK button, for a dialog of its own that has one.
wxString OkLabel();

} // namespace uikit
