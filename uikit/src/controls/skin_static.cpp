/*
 * Paints a label in layers: a background colour, an optional bitmap, then either marked-up text or
 * a plain text with an optional value text beside it. The setters store state, after passing
 * through MarshalToUi, and OnPaint reads it. As long as the markup is not empty, the plain and
 * value texts are not drawn. Markup and plain text share one position, font and colour, so the
 * latest call that sets one of these decides it for both.
 */
#include "uikit/skin_static.h"

#include "uikit/markup_draw.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/ui_thread.h"

#include <wx/arrstr.h>
#include <wx/dcbuffer.h>

namespace {

// Lines of a text whose line breaks are "\r\n" (or "\n") as wxWidgets draws them.
wxString DrawnText(const std::string& text) {
    wxString s = SkinText(text);
    // A "\r" left in would stay at the end of each line when OnPaint splits the text at "\n".
    s.Replace("\r\n", "\n");
    return s;
}

} // namespace

CSkinStatic::CSkinStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_textFont(MakeSkinFont("", 12, 0)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSkinStatic::OnPaint, this);
}

bool CSkinStatic::SetBkBitmap(const std::string& path, int left, int top, int right, int bottom) {
    if (MarshalToUi(*this, [=, this] { SetBkBitmap(path, left, top, right, bottom); }))
        return true;
    // Cleared before loading, so a path that cannot be loaded leaves the label without a bitmap,
    // and the result is still true. The old gaps then remain, but OnPaint reads them only with a
    // valid bitmap.
    m_bitmap = wxBitmap();
    m_skinBitmap = SkinBitmap();
    if (auto loaded = LoadSkinBitmap(path)) {
        // Both forms are kept: the pixels to compose a frame at the label's current size, the
        // bitmap to be drawn once as it is.
        m_skinBitmap = *loaded;
        m_bitmap = wxBitmap(SkinToImage(m_skinBitmap));
        m_gaps[0] = left;
        m_gaps[1] = top;
        m_gaps[2] = right;
        m_gaps[3] = bottom;
    }
    Refresh();
    return true;
}

bool CSkinStatic::SetBitmap(int id, int left, int top, int right, int bottom) {
    return SetBkBitmap(ProgramResourcePath(id), left, top, right, bottom);
}

void CSkinStatic::SetText(std::string text) {
    if (MarshalToUi(*this, [=, this] { SetText(text); }))
        return;
    m_text = ConvertSkinLineBreaks(text);
    Refresh();
}

void CSkinStatic::SetFontText(std::string text, std::string face, SkinColor text_colour, SkinColor bk_colour,
                              int x, int y, int size, int bold) {
    if (MarshalToUi(*this, [=, this] { SetFontText(text, face, text_colour, bk_colour, x, y, size, bold); }))
        return;
    m_textColour = text_colour;
    m_bkColour = bk_colour;
    m_textX = x;
    m_textY = y;
    // A size of 0 keeps the last one: after a call with 16, a call with 0 makes the new face at
    // 16.
    if (size != 0)
        m_textFontSize = size;
    m_textFont = MakeSkinFont(face, m_textFontSize, bold);
    m_text = ConvertSkinLineBreaks(text);
    Refresh();
}

// Asks for no repaint, so the colour shows with the next one, for example after SetText.
void CSkinStatic::SetTextColor(SkinColor colour) {
    if (MarshalToUi(*this, [=, this] { SetTextColor(colour); }))
        return;
    m_textColour = colour;
}

void CSkinStatic::SetBkColor(SkinColor colour) {
    if (MarshalToUi(*this, [=, this] { SetBkColor(colour); }))
        return;
    m_bkColour = colour;
    Refresh();
}

void CSkinStatic::SetValueText(std::string text, std::string face, SkinColor colour, int x, int y, int size,
                               int bold) {
    if (MarshalToUi(*this, [=, this] { SetValueText(text, face, colour, x, y, size, bold); }))
        return;
    m_valueColour = colour;
    m_valueX = x;
    m_valueY = y;
    // A size of 0 takes the text's size as it is now, so SetFontText has to come first; a later
    // change there does not reach the value font.
    m_valueFontSize = size != 0 ? size : m_textFontSize;
    m_valueFont = MakeSkinFont(face, m_valueFontSize, bold);
    std::string converted = ConvertSkinLineBreaks(text);
    std::string value;
    for (std::size_t i = 0; i < converted.size(); ++i) {
        // Turns the two characters "/n" into a line break, so "a/nb" becomes two lines. The extra
        // step skips the "n". A lone "/" at the end does not match and is kept. UpdateValueText
        // does not do this replacement.
        if (converted.compare(i, 2, "/n") == 0) {
            value += "\r\n";
            ++i;
        } else {
            value += converted[i];
        }
    }
    m_valueText = value;
    Refresh();
}

void CSkinStatic::UpdateValueText(std::string text) {
    if (MarshalToUi(*this, [=, this] { UpdateValueText(text); }))
        return;
    m_valueText = ConvertSkinLineBreaks(text);
    // Only the value's part is repainted, which keeps frequent updates cheap.
    RefreshRect(ValueArea());
}

wxRect CSkinStatic::ValueArea() const {
    const wxSize size = GetClientSize();
    // Reaches from the value's position to the bottom right corner: a label of 200 by 40 with its
    // value at 120, 10 gives 80 by 30.
    return wxRect(m_valueX, m_valueY, std::max(size.x - m_valueX, 0), std::max(size.y - m_valueY, 0));
}

// The unnamed parameter is ignored, so the call handed over passes 0 for it.
void CSkinStatic::SetMarkupFontText(std::string text, std::string face, int size, int, int x, int y) {
    if (MarshalToUi(*this, [=, this] { SetMarkupFontText(text, face, size, 0, x, y); }))
        return;
    m_markup = text;
    m_textX = x;
    m_textY = y;
    // Here a size of 0 means 12, not the last size as in SetFontText, and m_textFontSize stays
    // unchanged.
    m_textFont = MakeSkinFont(face, size != 0 ? size : 12, 0);
}

void CSkinStatic::SetMarkupText(std::string text) {
    if (MarshalToUi(*this, [=, this] { SetMarkupText(text); }))
        return;
    m_markup = std::move(text);
    Refresh();
}

void CSkinStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(SkinWxColour(m_bkColour)));
    dc.DrawRectangle(0, 0, size.x, size.y);

    if (m_bitmap.IsOk()) {
        // The right gap alone does not make a frame: such a bitmap is drawn once at the corner.
        if (m_gaps[0] != 0 || m_gaps[1] != 0 || m_gaps[3] != 0) {
            const SkinBitmap framed = NineSliceCompose(
                m_skinBitmap, {m_gaps[0], m_gaps[1], m_gaps[2], m_gaps[3]}, size, m_bkColour);
            if (framed.width > 0)
                dc.DrawBitmap(wxBitmap(SkinToImage(framed)), 0, 0, false);
        } else {
            dc.DrawBitmap(m_bitmap, 0, 0, false);
        }
    }

    dc.SetBackgroundMode(wxTRANSPARENT);
    if (!m_markup.empty()) {
        dc.SetFont(m_textFont);
        dc.SetTextForeground(SkinWxColour(m_textColour));
        // The offset is kept as a margin on the far sides too: 200 by 50 with the text at 10, 5
        // leaves 180 by 40.
        wxRect box(m_textX, m_textY, size.x - 2 * m_textX, size.y - 2 * m_textY);
        DrawMarkupText(dc, m_markup, &box, kMarkupWordBreak);
        return;
    }
    if (!m_text.empty()) {
        dc.SetFont(m_textFont);
        dc.SetTextForeground(SkinWxColour(m_textColour));
        wxDCClipper clip(dc, wxRect(m_textX, m_textY, std::max(size.x - m_textX, 0), size.y));
        const wxString text = DrawnText(m_text);
        // A text wider than the label (less its frame's right border) wraps at its spaces when the label is
        // high enough for every line it then takes; a label with a value text beside it, or without that
        // room, draws its lines as given.
        std::vector<wxString> lines;
        // Beside a value text the list stays empty, so the test below fails and the text is drawn
        // as given.
        if (m_valueText.empty())
            lines = WrapToWidth(text, size.x - m_textX - (m_bitmap.IsOk() ? m_gaps[2] : 0),
                                [&dc](const wxString& piece) { return dc.GetTextExtent(piece).x; });
        const int line = dc.GetCharHeight();
        // More pieces than the text has lines of its own means that something was wrapped. Three
        // pieces of 15 pixels from y 4 need 49, so a label 50 high draws them and one 48 high does
        // not. The '\0' turns off wxSplit's escape character, so a backslash in the text is left
        // alone.
        if (lines.size() > wxSplit(text, '\n', '\0').size() &&
            m_textY + static_cast<int>(lines.size()) * line <= size.y) {
            int y = m_textY;
            for (const wxString& piece : lines) {
                dc.DrawText(piece, m_textX, y);
                y += line;
            }
        } else {
            dc.DrawText(text, m_textX, m_textY);
        }
    }
    if (!m_valueText.empty()) {
        // UpdateValueText can set a text without SetValueText having made a font for it.
        dc.SetFont(m_valueFont.IsOk() ? m_valueFont : m_textFont);
        dc.SetTextForeground(SkinWxColour(m_valueColour));
        // The text's left offset is kept free at the right as well: 200 wide with offsets 10 and
        // 120 leaves 70.
        wxDCClipper clip(dc, wxRect(m_valueX, m_valueY, std::max(size.x - m_textX - m_valueX, 0), size.y));
        dc.DrawText(DrawnText(m_valueText), m_valueX, m_valueY);
    }
}
