#include "category_images.h"

#include <wx/dcmemory.h>

namespace {

// A small framed tile in a colour of its own per index, with a lighter band, so neighbours differ.
wxBitmap Tile(int index, int size) {
    wxBitmap bitmap(size, size, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const unsigned char r = static_cast<unsigned char>(40 + (index * 67) % 180);
    const unsigned char g = static_cast<unsigned char>(60 + (index * 41) % 160);
    const unsigned char b = static_cast<unsigned char>(90 + (index * 29) % 150);
    dc.SetPen(wxPen(wxColour(r / 2, g / 2, b / 2)));
    dc.SetBrush(wxBrush(wxColour(r, g, b)));
    dc.DrawRoundedRectangle(1, 2, size - 2, size - 4, 2);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(255, 255, 255)));
    dc.DrawRectangle(4, 5 + index % 3, size - 8, 2);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

} // namespace

wxImageList* MakeCategoryImages() {
    auto* images = new wxImageList(16, 16, false, kCategoryImageCount);
    for (int i = 0; i < kCategoryImageCount; ++i)
        images->Add(Tile(i, 16));
    return images;
}

wxBitmap MakeToolbarStrip() {
    wxBitmap strip(16 * 6, 16, 24);
    wxMemoryDC dc(strip);
    for (int i = 0; i < 6; ++i)
        dc.DrawBitmap(Tile(i * 5 + 3, 16), i * 16, 0);
    dc.SelectObject(wxNullBitmap);
    return strip;
}
