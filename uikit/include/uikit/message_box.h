#pragma once

// Message boxes of the suite's Korean windows: their buttons read "예", "아니요" and "확인"
// whatever the desktop's language, where the toolkit's stock boxes would show the desktop's words.
//
//     if (uikit::AskYesNo(this, wxString::FromUTF8("삭제하시겠습니까?"), caption))
//         ...
//     uikit::Tell(this, wxString::FromUTF8("완료되었습니다."), caption);
//
// They are modal wxMessageDialogs, so uikit::EndModalDialogsThen ends them too (a question answered "no").

#include <wx/string.h>

class wxWindow;

namespace uikit {

// A yes/no question with the question icon; true for yes.
bool AskYesNo(wxWindow* parent, const wxString& text, const wxString& caption);
// A notice with the information icon and "확인".
void Tell(wxWindow* parent, const wxString& text, const wxString& caption);

} // namespace uikit
