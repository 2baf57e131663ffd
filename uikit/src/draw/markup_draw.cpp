/*
 * Draws or measures marked-up text on a wx device context. DrawMarkupText hands LayoutMarkup a
 * measurer built on the context's current font, then paints the returned runs with fonts from that
 * same measurer, so widths and glyphs agree. Colours cross between wx and the layout as integers
 * with red in the low byte.
 */
#include "uikit/markup_draw.h"

#include "uikit/skin_draw.h"

#include <algorithm>
#include <array>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

namespace {

class DcMeasurer : public MarkupMeasurer {
public:
    DcMeasurer(wxDC& dc, const wxFont& base) : dc_(dc) { fonts_[0] = base; }

    const wxFont& Font(int32_t style) const {
        // The mask keeps the index within the 32 slots. Slot 0 is the caller's font, used as it
        // stands; the others are made from it on first use.
        wxFont& font = fonts_[static_cast<std::size_t>(style) & 31];
        if (!font.IsOk())
            font = CreateMarkupFont(fonts_[0], style);
        return font;
    }

    MarkupExtent Measure(std::string_view text, int32_t style) const override {
        wxCoord width = 0, height = 0;
        // Passing the font here measures with it without selecting it into the context.
        dc_.GetTextExtent(SkinText(text), &width, &height, nullptr, nullptr, &Font(style));
        return {width, height};
    }

private:
    wxDC& dc_;
    // Mutable because the const measuring methods fill it on demand.
    mutable std::array<wxFont, 32> fonts_;
};

uint32_t ToColorRef(const wxColour& c) {
    return c.Red() | (static_cast<uint32_t>(c.Green()) << 8) | (static_cast<uint32_t>(c.Blue()) << 16);
}

wxColour FromColorRef(uint32_t c) {
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

wxFont CreateMarkupFont(const wxFont& base, int32_t style) {
    wxFont font(base);
    // Weight, slant and underline come from the style alone and replace those of the base font.
    font.SetWeight((style & kStyleBold) ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    font.SetStyle((style & kStyleItalic) ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    font.SetUnderlined((style & kStyleUnderline) != 0);
    if (style & (kStyleSuperscript | kStyleSubscript)) {
        const wxSize pixels = font.GetPixelSize();
        // Raised and lowered text is seven tenths of the size, at least 1: 20 pixels become 14.
        // Points serve when no pixel height is known.
        if (pixels.GetHeight() > 0)
            font.SetPixelSize(wxSize(0, std::max(1, pixels.GetHeight() * 7 / 10)));
        else
            font.SetPointSize(std::max(1, font.GetPointSize() * 7 / 10));
    }
    return font;
}

// With kMarkupCalcRect nothing is painted and the rectangle, if given, receives the size. Without
// a rectangle the text starts at 0,0 and uses the context's width. Both ways return the offset of
// the last line's top from the first.
int32_t DrawMarkupText(wxDC& dc, std::string_view text, wxRect* rect, uint32_t flags) {
    const wxFont entry_font = dc.GetFont();
    const wxColour entry_color = dc.GetTextForeground();
    const MarkupBox box =
        rect != nullptr ? MarkupBox{rect->x, rect->y, rect->width} : MarkupBox{0, 0, dc.GetSize().GetWidth()};
    DcMeasurer measurer(dc, entry_font);
    const MarkupLayout layout = LayoutMarkup(text, box, flags, measurer, ToColorRef(entry_color));
    if (flags & kMarkupCalcRect) {
        if (rect != nullptr) {
            rect->width = layout.calcRight - box.left;
            rect->height = layout.calcBottom - box.top;
        }
        return layout.lastLineOffset;
    }
    for (const MarkupRun& run : layout.runs) {
        const wxFont& font = measurer.Font(run.style);
        dc.SetFont(font);
        dc.SetTextForeground(FromColorRef(run.color));
        const wxString word = SkinText(run.text);
        int32_t top = run.top;
        if (run.flags & kMarkupBottom) // subscript: on the line's bottom
            top = run.bottom - measurer.Measure(run.text, run.style).height;
        dc.DrawText(word, run.left, top);
        // Drawn in the run's own font, so the underline continues across the gap between words.
        if (run.underlinedSpace)
            dc.DrawText(" ", run.spaceLeft, run.spaceTop);
    }
    // The loop leaves the last run's font and colour selected, so the caller's are put back.
    dc.SetFont(entry_font);
    dc.SetTextForeground(entry_color);
    return layout.lastLineOffset;
}
