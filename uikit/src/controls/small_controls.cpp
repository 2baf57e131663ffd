#include "uikit/small_controls.h"

#include "platform/text.h"
#include "uikit/path_display.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/ui_thread.h"

#include <wx/dcbuffer.h>

CPathEdit::CPathEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size, style) {
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        ShowText(m_full);
        event.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        ShowText(m_shown);
        event.Skip();
    });
    // Taken whole: the text box's own menu would take the selection away again.
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent&) { SelectAllAndShowEnd(); });
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Shorten();
        if (!HasFocus())
            ShowText(m_shown);
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        if (m_selectedOnce)
            return;
        m_selectedOnce = true;
        // After the text box has placed its caret for the click.
        CallAfter([this] { SelectAllAndShowEnd(); });
    });
}

void CPathEdit::SetText(std::string full) {
    if (MarshalToUi(*this, [this, full]() mutable { SetText(std::move(full)); }))
        return;
    m_full = std::move(full);
    Shorten();
    ShowText(HasFocus() ? m_full : m_shown);
}

void CPathEdit::Shorten() {
    m_shown = ShortenPathForDisplay(m_full, m_maxLength);
    // Fewer bytes until the text fits the box as drawn: 30 wide characters overflowed a box laid out for
    // 30 narrow ones. The entry keeps about 9 pixels of padding and border each side.
    const int room = GetClientSize().x - 18;
    for (int max = std::min(m_maxLength, static_cast<int>(m_full.size())) - 1;
         room > 0 && max > 0 && GetTextExtent(SkinText(m_shown)).x > room; --max) {
        std::string shorter = ShortenPathForDisplay(m_full, max);
        if (shorter == m_shown && shorter.size() <= static_cast<std::size_t>(max) + 1)
            break; // "..\name" alone: nothing left to take
        m_shown = std::move(shorter);
    }
    // The whole path stays a pointer's rest away (and is shown while the box has the focus).
    if (m_shown != m_full)
        SetToolTip(SkinText(m_full));
    else if (GetToolTip() != nullptr)
        UnsetToolTip();
}

void CPathEdit::ShowText(const std::string& text) {
    const wxString value = SkinText(text);
    if (GetValue() != value)
        ChangeValue(value); // no text event: the owner does not follow edits of this box
}

void CPathEdit::SelectAllAndShowEnd() {
    // Showing the end first: moving the caret afterwards would drop the selection.
    ShowPosition(GetLastPosition());
    SelectAll();
}

CColorStatic::CColorStatic(wxWindow* parent, wxWindowID id, std::string text, const wxPoint& pos,
                           const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_text(std::move(text)),
      // Gulim, 11 pixels, normal weight.
      m_font(MakeSkinFont(qv::platform::text::cp949("굴림"), 11, 0)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CColorStatic::OnPaint, this);
}

void CColorStatic::SetText(std::string text) {
    if (MarshalToUi(*this, [this, text]() mutable { SetText(std::move(text)); }))
        return;
    m_text = std::move(text);
    Refresh();
}

void CColorStatic::SetFont(const std::string& face, int height, bool bold, SkinColor text,
                           SkinColor background) {
    if (MarshalToUi(*this, [=, this] { SetFont(face, height, bold, text, background); }))
        return;
    m_font = MakeSkinFont(face, height, bold ? 1 : 0);
    m_textColour = text;
    m_background = background;
    Refresh();
}

void CColorStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(SkinWxColour(m_background)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetFont(m_font);
    dc.SetTextForeground(SkinWxColour(m_textColour));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const int line = dc.GetCharHeight();
    int y = 0;
    for (const wxString& text : WrapToWidth(
             SkinText(m_text), size.x, [&dc](const wxString& piece) { return dc.GetTextExtent(piece).x; })) {
        dc.DrawText(text, 0, y);
        y += line;
    }
}
