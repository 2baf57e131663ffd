/*
 * Draws and measures markup text on an in-memory bitmap, with no window. One test compares the
 * measured box with widths taken straight from the device context; the other draws and then reads
 * the pixels back.
 */
#include "uikit/markup_draw.h"
#include "uikit/skin_image.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

namespace {

TEST(MarkupGui, MeasuresWithTheStyleFontsAndOneSpace) {
    wxBitmap bitmap(300, 60);
    wxMemoryDC dc(bitmap);
    dc.SetFont(MakeSkinFont("", 14, 0));
    // The height starts at 0, so a positive height afterwards must have been written by the
    // measuring call.
    wxRect box(5, 5, 290, 0);
    EXPECT_EQ(DrawMarkupText(dc, "<b>Scan</b> done", &box, kMarkupCalcRect | kMarkupWordBreak), 0);

    const wxFont bold = CreateMarkupFont(dc.GetFont(), kStyleBold);
    wxCoord scan = 0, space = 0, done = 0, h = 0;
    dc.GetTextExtent("Scan", &scan, &h, nullptr, nullptr, &bold);
    dc.GetTextExtent(" ", &space, &h);
    dc.GetTextExtent("done", &done, &h);
    EXPECT_EQ(box.width, scan + space + done);
    EXPECT_GT(box.height, 0);
    EXPECT_GT(scan, 0);
}

TEST(MarkupGui, FontTagDrawsInItsColourAndRestoresTheEntryColour) {
    wxBitmap bitmap(200, 40);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(MakeSkinFont("", 24, 1));
    dc.SetTextForeground(*wxBLACK);
    wxRect box(2, 2, 196, 36);
    DrawMarkupText(dc, "<font color=#FF0000>HHHH</font>", &box, kMarkupSingleLine);
    EXPECT_EQ(dc.GetTextForeground(), *wxBLACK);
    // The bitmap has to leave the device context before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    int red = 0, dark = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            red += image.GetRed(x, y) > 200 && image.GetGreen(x, y) < 80 && image.GetBlue(x, y) < 80;
            // Soft edges of red on white keep a high red value, so a pixel counted here is ink in
            // another, dark colour.
            dark += image.GetRed(x, y) < 80 && image.GetGreen(x, y) < 80;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(dark, 0);
}

} // namespace
