#include "category_images.h"

#include <array>
#include <cmath>
#include <wx/dcmemory.h>

namespace {

// Each category has a picture of its own, drawn in 16 pixels: what the tree and the pages' rows use an
// index for (a computer, the system's window, a processor, memory, a disk, a clock, a key...), each in a
// colour of its own as well, so neighbours never look alike. Indices no page names get plain figures
// that differ from each other and from the pictures.
struct Pen {
    wxDC& dc;
    wxColour fill, line;

    void Brush(const wxColour& c) { dc.SetBrush(wxBrush(c)); }
    void Rect(int x, int y, int w, int h) {
        dc.SetPen(wxPen(line));
        Brush(fill);
        dc.DrawRectangle(x, y, w, h);
    }
    void Hollow(int x, int y, int w, int h) {
        dc.SetPen(wxPen(line));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(x, y, w, h);
    }
    void White(int x, int y, int w, int h) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        Brush(*wxWHITE);
        dc.DrawRectangle(x, y, w, h);
    }
    void Dark(int x, int y, int w, int h) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        Brush(line);
        dc.DrawRectangle(x, y, w, h);
    }
    void Circle(int x, int y, int r) {
        dc.SetPen(wxPen(line));
        Brush(fill);
        dc.DrawCircle(x, y, r);
    }
    void Line(int x1, int y1, int x2, int y2) {
        dc.SetPen(wxPen(line, 1));
        dc.DrawLine(x1, y1, x2, y2);
    }
    void Poly(std::initializer_list<wxPoint> points) {
        dc.SetPen(wxPen(line));
        Brush(fill);
        std::vector<wxPoint> p(points);
        dc.DrawPolygon(static_cast<int>(p.size()), p.data());
    }
};

void Monitor(Pen& p) {
    p.Rect(1, 2, 14, 10);
    p.White(3, 4, 10, 6);
    p.Dark(6, 12, 4, 2);
    p.Dark(4, 14, 8, 1);
}

void Gear(Pen& p, int cx, int cy, int r) {
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265 / 4;
        p.Dark(cx + static_cast<int>(std::lround(std::cos(a) * r)) - 1,
               cy + static_cast<int>(std::lround(std::sin(a) * r)) - 1, 3, 3);
    }
    p.Circle(cx, cy, r - 1);
    p.White(cx - 1, cy - 1, 2, 2);
}

constexpr int kRemovalPicture = 100; // no category: the toolbar's removal button only

void Draw(int index, Pen& p) {
    switch (index) {
    case 0: // the computer: a screen beside its case
        p.Rect(0, 3, 10, 8);
        p.White(2, 5, 6, 4);
        p.Dark(3, 12, 4, 2);
        p.Rect(11, 1, 5, 14);
        p.Dark(12, 3, 3, 1);
        break;
    case 1: // the operating system: a window of four panes
        p.Rect(1, 1, 14, 14);
        p.Dark(1, 1, 14, 3);
        p.White(3, 5, 5, 4);
        p.White(9, 5, 4, 4);
        p.White(3, 10, 5, 3);
        p.White(9, 10, 4, 3);
        break;
    case 2: // the processor: a chip with pins on every side
        p.Rect(3, 3, 10, 10);
        for (int i = 4; i <= 11; i += 3) {
            p.Dark(i, 0, 1, 3);
            p.Dark(i, 13, 1, 3);
            p.Dark(0, i, 3, 1);
            p.Dark(13, i, 3, 1);
        }
        p.White(6, 6, 4, 4);
        break;
    case 3: // the display
        Monitor(p);
        break;
    case 4: // memory: a module with chips and contacts
        p.Rect(0, 4, 16, 8);
        for (int x = 2; x < 14; x += 4)
            p.Dark(x, 6, 3, 3);
        for (int x = 1; x < 15; x += 2)
            p.White(x, 11, 1, 1);
        break;
    case 6: // multimedia: a loudspeaker and its sound
        p.Poly({{1, 5}, {5, 5}, {9, 1}, {9, 15}, {5, 11}, {1, 11}});
        p.Line(11, 5, 13, 3);
        p.Line(11, 8, 15, 8);
        p.Line(11, 11, 13, 13);
        break;
    case 7: // the network: three linked stations
        p.Line(3, 12, 8, 4);
        p.Line(8, 4, 13, 12);
        p.Line(3, 12, 13, 12);
        p.Circle(8, 4, 3);
        p.Circle(3, 12, 3);
        p.Circle(13, 12, 3);
        break;
    case 8: // storage: a disk's platters
        p.Rect(1, 4, 14, 9);
        p.dc.DrawEllipse(1, 1, 14, 6);
        p.Dark(11, 10, 2, 1);
        break;
    case 12: // software and the makers' pages: a box
        p.Poly({{1, 5}, {8, 2}, {15, 5}, {15, 13}, {8, 15}, {1, 13}});
        p.Line(1, 5, 8, 8);
        p.Line(8, 8, 15, 5);
        p.Line(8, 8, 8, 15);
        break;
    case 13: // language: a speech bubble
        p.Poly({{1, 2}, {15, 2}, {15, 10}, {7, 10}, {3, 14}, {4, 10}, {1, 10}});
        p.White(4, 5, 8, 1);
        p.White(4, 7, 6, 1);
        break;
    case 14: // the service pack: a box with a plus
        p.Rect(1, 4, 11, 11);
        p.Dark(10, 0, 2, 8);
        p.Dark(7, 3, 8, 2);
        break;
    case 15: // dates: a clock, its white face and hands
        p.Circle(8, 8, 7);
        p.dc.SetPen(*wxTRANSPARENT_PEN);
        p.Brush(*wxWHITE);
        p.dc.DrawCircle(8, 8, 5);
        p.Dark(8, 3, 1, 6);
        p.Dark(8, 8, 4, 1);
        break;
    case 16: // folders
        p.Poly({{0, 3}, {6, 3}, {8, 5}, {16, 5}, {16, 14}, {0, 14}});
        p.Line(0, 7, 15, 7);
        break;
    case 17: // users: a head and shoulders
        p.Circle(8, 5, 4);
        p.Poly({{2, 15}, {3, 11}, {6, 9}, {10, 9}, {13, 11}, {14, 15}});
        break;
    case 18: // the product key
        p.Circle(4, 8, 4);
        p.White(3, 7, 2, 2);
        p.Rect(8, 7, 8, 3);
        p.Dark(12, 10, 2, 3);
        p.Dark(14, 10, 1, 2);
        break;
    case 21: // swap: two arrows going each way
        p.Poly({{1, 5}, {6, 1}, {6, 3}, {14, 3}, {14, 7}, {6, 7}, {6, 9}});
        p.Poly({{15, 11}, {10, 7}, {10, 9}, {2, 9}, {2, 13}, {10, 13}, {10, 15}});
        break;
    case 22: // a volume: a disk with one slice taken out
        p.Circle(8, 8, 7);
        p.dc.SetPen(*wxTRANSPARENT_PEN);
        p.Brush(*wxWHITE);
        {
            const wxPoint slice[] = {{8, 8}, {8, 0}, {16, 0}, {16, 8}};
            p.dc.DrawPolygon(4, slice);
        }
        break;
    case 25: // drivers: a gear
        Gear(p, 8, 8, 6);
        break;
    case 28: // services: two gears at work
        Gear(p, 6, 6, 5);
        Gear(p, 12, 12, 3);
        break;
    case 31: // libraries: a page with a folded corner
        p.Poly({{2, 0}, {10, 0}, {14, 4}, {14, 16}, {2, 16}});
        p.Line(10, 0, 10, 4);
        p.Line(10, 4, 14, 4);
        for (int y = 7; y < 14; y += 3)
            p.Dark(4, y, 8, 1);
        break;
    case 32: // processes: a window with a running mark
        p.Rect(0, 2, 16, 12);
        p.Dark(0, 2, 16, 3);
        p.dc.SetBrush(*wxWHITE_BRUSH);
        p.dc.SetPen(*wxTRANSPARENT_PEN);
        {
            const wxPoint play[] = {{6, 6}, {11, 9}, {6, 12}};
            p.dc.DrawPolygon(3, play);
        }
        break;
    case 33: // start-up: a rising arrow
        p.Poly({{8, 0}, {15, 7}, {11, 7}, {11, 15}, {5, 15}, {5, 7}, {1, 7}});
        break;
    case 34: // cookies: a round biscuit with a bite out of it and its chips
        p.Circle(8, 8, 7);
        p.dc.SetPen(*wxTRANSPARENT_PEN);
        p.Brush(*wxWHITE);
        p.dc.DrawCircle(15, 2, 4);
        p.Dark(5, 5, 2, 2);
        p.Dark(10, 6, 2, 2);
        p.Dark(6, 10, 2, 2);
        p.Dark(10, 11, 1, 1);
        break;
    case 35: // history: an hourglass
        p.Poly({{2, 1}, {14, 1}, {9, 8}, {14, 15}, {2, 15}, {7, 8}});
        p.Dark(2, 0, 12, 1);
        p.Dark(2, 15, 12, 1);
        break;
    case kRemovalPicture: // the toolbar's removal: a cross
        for (int i = 0; i < 3; ++i) {
            p.Line(2 + i, 2, 13 + i, 13);
            p.Line(13 + i, 2, 2 + i, 13);
        }
        break;
    case 36: // plug-ins: a plug
        p.Rect(3, 5, 10, 7);
        p.Dark(5, 1, 2, 4);
        p.Dark(9, 1, 2, 4);
        p.Dark(7, 12, 2, 4);
        break;
    default: {
        // The indices no page names: a regular figure with as many corners as its place among them, so
        // no two look alike (a triangle, a square turned, a pentagon...), with a dot as many pixels in.
        static const std::array<int, 12> kSpare = {5, 9, 10, 11, 19, 20, 23, 24, 26, 27, 29, 30};
        int rank = 0;
        while (rank < static_cast<int>(kSpare.size()) && kSpare[static_cast<size_t>(rank)] != index)
            ++rank;
        const int corners = 3 + rank % 6;
        std::vector<wxPoint> points;
        for (int i = 0; i < corners; ++i) {
            const double a = -3.14159265 / 2 + i * 2 * 3.14159265 / corners;
            points.push_back({8 + static_cast<int>(std::lround(std::cos(a) * 7)),
                              8 + static_cast<int>(std::lround(std::sin(a) * 7))});
        }
        p.dc.SetPen(wxPen(p.line));
        p.Brush(p.fill);
        p.dc.DrawPolygon(static_cast<int>(points.size()), points.data());
        if (rank >= 6)
            p.White(6, 6, 4, 4); // the second six are hollowed
        break;
    }
    }
}

wxBitmap Picture(int index, int size) {
    wxBitmap bitmap(size, size, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const unsigned char r = static_cast<unsigned char>(40 + (index * 67) % 180);
    const unsigned char g = static_cast<unsigned char>(60 + (index * 41) % 160);
    const unsigned char b = static_cast<unsigned char>(90 + (index * 29) % 150);
    Pen pen{dc, wxColour(r, g, b), wxColour(r / 2, g / 2, b / 2)};
    Draw(index, pen);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

} // namespace

wxImageList* MakeCategoryImages() {
    auto* images = new wxImageList(16, 16, false, kCategoryImageCount);
    for (int i = 0; i < kCategoryImageCount; ++i)
        images->Add(Picture(i, 16));
    return images;
}

wxBitmap MakeToolbarStrip() {
    // 처음, 새로고침, 보고서, 장치검색, 삭제, 프로그램 정보: the computer, the two arrows, a page, a chip,
    // a cross, a speech bubble.
    static const int kButtons[6] = {0, 21, 31, 2, kRemovalPicture, 13};
    wxBitmap strip(16 * 6, 16, 24);
    wxMemoryDC dc(strip);
    for (int i = 0; i < 6; ++i)
        dc.DrawBitmap(Picture(kButtons[i], 16), i * 16, 0);
    dc.SelectObject(wxNullBitmap);
    return strip;
}
