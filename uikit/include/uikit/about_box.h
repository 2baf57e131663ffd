#pragma once

// The small programs' About box: a caption, an optional picture beside the text, an optional name line in
// bold, the program's lines, the maker's web page and mail address as link labels (the mail address without
// its scheme), and the OK button. QvCleaner, QvFileSecret and qvmon show it; QvMain's own skinned box is
// another thing.
//
//     AboutBoxContent content;
//     content.caption = wxString::FromUTF8("MORVA 파일보안 정보");
//     content.lines = wxString::FromUTF8("파일을 암호화합니다.");
//     CAboutBox(frame, content).ShowModal();
//
// A modeless box (the tray's) hides on OK and on close instead of ending a modal loop, so it can be shown
// again.

#include "uikit/link_static.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/string.h>

class wxButton;

struct AboutBoxContent {
    wxString caption;
    wxBitmap picture; // shown left of the text when it is ok
    wxString name;    // the bold first line; none when empty
    wxString lines;   // "\n" between lines; an empty text gives one empty line
    bool modeless = false;
    bool stayOnTop = false;
};

class CAboutBox : public wxDialog {
public:
    CAboutBox(wxWindow* parent, const AboutBoxContent& content);

    CLinkStatic* WebLink() const { return m_web; }
    CLinkStatic* MailLink() const { return m_mail; }
    wxButton* OkButton() const { return m_ok; }

private:
    CLinkStatic* m_web = nullptr;
    CLinkStatic* m_mail = nullptr;
    wxButton* m_ok = nullptr;
};
