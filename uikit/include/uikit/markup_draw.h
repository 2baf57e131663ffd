#pragma once

// Drawing mark-up text (markup.h) with wxWidgets: the layout measured with the device context's font and
// its bold, italic, underlined and smaller (super- and subscript) variants, then each word drawn in its
// style and colour.
//
//     wxRect box(10, 10, 200, 0);
//     DrawMarkupText(dc, text::cp949("<b>검사</b> done"), &box, kMarkupWordBreak);
//     DrawMarkupText(dc, text, &box, kMarkupWordBreak | kMarkupCalcRect);   // measure only: sets the box

#include "uikit/markup.h"

#include <cstdint>
#include <string_view>

class wxDC;
class wxFont;
class wxRect;

// Draws code page 949 mark-up text into `rect` (nullptr: from (0, 0) over the device's width) and returns
// the vertical offset of the last line. With kMarkupCalcRect nothing is drawn and `rect` gets the width of
// the widest line and the height down to the last line's bottom. The device context's font and text colour
// are restored.
int32_t DrawMarkupText(wxDC& dc, std::string_view text, wxRect* rect, uint32_t flags);

// The font of a style: weight bold with bit 1, italic with bit 2, underlined with bit 4, 7/10 of the size
// with bit 8 or 16.
wxFont CreateMarkupFont(const wxFont& base, int32_t style);
