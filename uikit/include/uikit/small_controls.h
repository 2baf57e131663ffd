#pragma once

// Two small controls of the pop-ups and dialogs: a path box that shows a long path shortened until it has
// the focus, and a label in a font and colours of its own. Texts are code page 949.
//
//     auto* path = new CPathEdit(dialog, wxID_ANY, {10, 40}, {220, 20});
//     path->SetText(found_path);                 // "C:..\\name.exe" until the box gets the focus
//     auto* note = new CColorStatic(dialog, wxID_ANY, "...", {10, 70}, {220, 16});
//     note->SetFont(text::cp949("굴림"), 12, true, SkinRgb(255, 0, 0), SkinRgb(255, 255, 255));

#include "uikit/skin_records.h"

#include <string>
#include <wx/font.h>
#include <wx/textctrl.h>
#include <wx/window.h>

// A read-only text box for a path: the full text while it has the focus, the shortened text
// (ShortenPathForDisplay, to the maximum length and then to the box's width as drawn) otherwise, with the
// full text as the pointer's tip. A right-button press selects the whole text and shows its end; so does
// the first left-button release. Changing the text sends no text event. SetText may be called from a worker
// (it reaches the box a moment later); the rest is for the UI thread.
class CPathEdit : public wxTextCtrl {
public:
    static constexpr int kDefaultMaxLength = 30;

    CPathEdit(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTE_READONLY);

    void SetText(std::string full);
    // The full text, whatever is shown.
    const std::string& GetText() const { return m_full; }
    // Bytes shown without shortening; takes effect at the next SetText.
    void SetMaxLength(int length) { m_maxLength = length; }
    int GetMaxShownLength() const { return m_maxLength; }
    const std::string& GetShownText() const { return m_shown; }

private:
    void Shorten();
    void ShowText(const std::string& text);
    void SelectAllAndShowEnd();

    std::string m_full;
    std::string m_shown;
    int m_maxLength = kDefaultMaxLength;
    bool m_selectedOnce = false;
};

// A label drawn in its own font, text colour and background colour (default Gulim 11 pixels, normal weight,
// black on white), top-left aligned; "\n" breaks lines, and a line wider than the label wraps at a space
// (within a word that alone is wider).
class CColorStatic : public wxWindow {
public:
    CColorStatic(wxWindow* parent, wxWindowID id, std::string text, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);

    void SetText(std::string text);
    const std::string& GetText() const { return m_text; }
    // Makes the font again (code page 949 face, pixel height, bold) and keeps both colours; repaints.
    using wxWindow::SetFont;
    void SetFont(const std::string& face, int height, bool bold, SkinColor text, SkinColor background);
    SkinColor TextColour() const { return m_textColour; }
    SkinColor BackgroundColour() const { return m_background; }

private:
    void OnPaint(wxPaintEvent&);

    std::string m_text;
    wxFont m_font;
    SkinColor m_textColour = SkinRgb(0, 0, 0);
    SkinColor m_background = SkinRgb(255, 255, 255);
};
