// Display-free arithmetic of the controls: header pieces, column widths and scrolling, result-row geometry,
// anchoring of the main window's buttons and the shape of a key-coloured bitmap.
#include "uikit/control_geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(ColumnGeometry, HeaderPiecesCoverTheStripRightOfTheLastColumn) {
    const struct {
        std::vector<int32_t> widths;
        int32_t client;
        std::vector<HeaderPiece> pieces;
    } cases[] = {
        // The last column is preceded by a piece as wide as the header, from its left edge.
        {{120, 80, 60}, 400, {{0, 0, 120}, {1, 120, 80}, {2, 200, 400}, {2, 200, 60}}},
        // A zero-width last column (the result list's sixth) still carries the strip.
        {{100, 0}, 300, {{0, 0, 100}, {1, 100, 300}}},
        {{50}, 0, {{0, 0, 50}}},
        {{-5, 30}, 100, {{1, 0, 100}, {1, 0, 30}}},
        {{}, 300, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(HeaderPieces(c.widths, c.client), c.pieces);
    }
}

TEST(ColumnGeometry, ColumnAtAndSpans) {
    const std::vector<int32_t> widths = {100, 0, 50};
    const struct { int32_t x, column; } cases[] = {{-1, -1}, {0, 0}, {99, 0}, {100, 2}, {149, 2}, {150, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ColumnAt(widths, c.x), c.column);
    }
    EXPECT_EQ(ColumnSpans(widths), (std::vector<ColumnSpan>{{0, 100}, {100, 100}, {100, 150}}));
}

// The edge a drag sizes: a hidden column (width 0) is never grabbed, the last column's edge is, and
// where two edges are within reach the right one wins.
TEST(ColumnGeometry, ColumnEdgeUnderThePointer) {
    const struct {
        std::vector<int32_t> widths;
        int32_t x, column;
    } cases[] = {{{100, 0, 50}, 50, -1},
                 {{100, 0, 50}, 95, -1},
                 {{100, 0, 50}, 96, 0},
                 {{100, 0, 50}, 104, 0},
                 {{100, 0, 50}, 105, -1},
                 {{100, 0, 50}, 150, 2},
                 {{100, 0, 50}, 154, 2},
                 {{100, 0, 50}, 155, -1},
                 {{100, 3, 50}, 101, 1},
                 {{220, 110, 0}, 330, 1},
                 {{}, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widths.size() << " columns, x " << c.x);
        EXPECT_EQ(ColumnEdgeAt(c.widths, c.x), c.column);
    }
}

TEST(ColumnGeometry, DetailColumnWidthLeavesRoomForTheScrollBar) {
    const struct {
        int32_t client, bar;
        bool two;
        int32_t width;
    } cases[] = {{400, 16, true, 188},
                 {400, 16, false, 376},
                 {401, 16, true, 188},
                 {20, 16, false, 0},
                 {0, 16, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(DetailColumnWidth(c.client, c.bar, c.two), c.width);
    }
}

TEST(ColumnGeometry, ScrollToColumnOnlyWhenItIsOutOfView) {
    const std::vector<int32_t> widths = {200, 150, 100, 0};
    const struct {
        int32_t column, scroll, view, result;
    } cases[] = {
        {0, 0, 300, 0},     // in view
        {1, 0, 300, 200},   // right edge 350 beyond 300: its left edge to the view's
        {1, 0, 400, 0},     // fits
        {0, 200, 300, 0},   // left of the view
        {3, 0, 300, 450},   // the zero-width last column lies beyond the view
        {7, 120, 300, 120}, // no such column
        {-1, 120, 300, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(ScrollToColumn(widths, c.column, c.scroll, c.view), c.result);
    }
}

TEST(ResultRowGeometry, BoxAndCheckFollowTheLevel) {
    // W 16, H 18: box 11 x 12 centred on x = L*16 - 8, y = top + 8.
    EXPECT_EQ(ResultPlusBox(1, 0, 0), (PixelRect{3, 2, 11, 12}));
    EXPECT_EQ(ResultPlusBox(2, 36, 0), (PixelRect{19, 38, 11, 12}));
    EXPECT_EQ(ResultPlusBox(1, 0, -40), (PixelRect{-37, 2, 11, 12}));
    EXPECT_EQ(ResultCheckBox(1, 18, 0), (PixelRect{16, 19, 15, 15}));
    EXPECT_EQ(ResultConnectorX(3, 10), 50);
    EXPECT_TRUE(ResultPlusBox(1, 0, 0).Contains(8, 8));
    EXPECT_FALSE(ResultPlusBox(1, 0, 0).Contains(14, 8));
}

TEST(MainWindowGeometry, AnchoredButtonsFollowTheirEdge) {
    const struct {
        int32_t x, y;
        SkinAlign align;
        PixelPoint at;
    } cases[] = {
        {100, 8, kSkinAlignRightTop, {660, 8}},
        {100, 8, kSkinAlignLeftTop, {100, 8}},
        {10, 30, kSkinAlignLeftBottom, {10, 530}},
        {10, 30, kSkinAlignRightBottom, {750, 530}},
        {10, 30, 7, {10, 30}},
        {-5, -5, kSkinAlignRightTop, {765, -5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        EXPECT_EQ(AnchoredPosition(c.x, c.y, c.align, 760, 560), c.at);
    }
}

SkinBitmap Bitmap(int w, int h, SkinColor fill) {
    SkinBitmap b{w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
        b.pixels[i] = static_cast<uint8_t>(SkinRed(fill));
        b.pixels[i + 1] = static_cast<uint8_t>(SkinGreen(fill));
        b.pixels[i + 2] = static_cast<uint8_t>(SkinBlue(fill));
        b.pixels[i + 3] = 0xFF;
    }
    return b;
}

void Set(SkinBitmap& b, int x, int y, SkinColor c) {
    uint8_t* p = &b.pixels[(static_cast<std::size_t>(y) * b.width + x) * 4];
    p[0] = static_cast<uint8_t>(SkinRed(c));
    p[1] = static_cast<uint8_t>(SkinGreen(c));
    p[2] = static_cast<uint8_t>(SkinBlue(c));
}

// A client area of 400 x 300: a point within 5 pixels of an edge is near the border; corners reach 10
// pixels along their edges; the points between a corner and an edge's zone are in none.
TEST(MainWindowGeometry, BorderZonesOfACaptionlessWindow) {
    const struct {
        int32_t x, y;
        BorderZone zone;
    } cases[] = {
        {200, 150, BorderZone::Body},
        {395, 150, BorderZone::Body},
        {5, 5, BorderZone::Body},
        {396, 150, BorderZone::Right},
        {398, 5, BorderZone::TopRight},
        {398, 295, BorderZone::BottomRight},
        {391, 297, BorderZone::BottomRight},
        {2, 5, BorderZone::TopLeft},
        {2, 150, BorderZone::Left},
        {2, 295, BorderZone::BottomLeft},
        {9, 297, BorderZone::BottomLeft},
        {200, 297, BorderZone::Bottom},
        {200, 2, BorderZone::Top},
        {11, 2, BorderZone::Top},
        {398, 10, BorderZone::NearBorder},
        {10, 2, BorderZone::NearBorder},
        {2, 290, BorderZone::NearBorder},
        {390, 297, BorderZone::NearBorder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BorderZoneAt(0, 0, 400, 300, c.x, c.y), c.zone) << c.x << "," << c.y;
    // The rectangle need not start at the origin.
    EXPECT_EQ(BorderZoneAt(100, 50, 500, 350, 102, 200), BorderZone::Left);
    EXPECT_EQ(BorderZoneAt(100, 50, 500, 350, 300, 55), BorderZone::Body);
}

TEST(ShapeRuns, KeyRangeLiesOnlyAboveTheKey) {
    const SkinColor key = SkinRgb(255, 0, 255), tolerance = SkinRgb(16, 16, 16);
    const struct {
        SkinColor pixel;
        bool transparent;
    } cases[] = {
        {SkinRgb(255, 0, 255), true},   {SkinRgb(255, 10, 255), true}, {SkinRgb(255, 16, 255), true},
        {SkinRgb(255, 20, 255), false}, {SkinRgb(250, 0, 250), false}, {SkinRgb(0, 0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel);
        SkinBitmap b = Bitmap(3, 1, SkinRgb(1, 2, 3));
        Set(b, 1, 0, c.pixel);
        const std::vector<ShapeRun> expected =
            c.transparent ? std::vector<ShapeRun>{{0, 1, 0}, {2, 3, 0}} : std::vector<ShapeRun>{{0, 3, 0}};
        EXPECT_EQ(ShapeRuns(b, key, tolerance), expected);
    }
}

TEST(ShapeRuns, KeyPixelsTakeTheColourOfTheGivenPixel) {
    const SkinColor key = SkinRgb(255, 0, 255), tolerance = SkinRgb(16, 16, 16);
    SkinBitmap image = Bitmap(3, 2, 0);
    Set(image, 0, 0, key);
    Set(image, 2, 1, SkinRgb(255, 10, 255)); // within the tolerance
    Set(image, 1, 0, SkinRgb(250, 0, 250));  // below the key: not transparent
    Set(image, 1, 1, SkinRgb(9, 8, 7));
    FillKeyPixels(image, key, tolerance, 1, 1);
    EXPECT_EQ(ShapeRuns(image, key, tolerance), (std::vector<ShapeRun>{{0, 3, 0}, {0, 3, 1}}));
    EXPECT_EQ(image.pixels[0], 9);
    EXPECT_EQ(image.pixels[(1 * 3 + 2) * 4 + 1], 8);
    SkinBitmap untouched = Bitmap(2, 1, 0);
    Set(untouched, 0, 0, key);
    FillKeyPixels(untouched, key, tolerance, 5, 0); // outside: nothing
    EXPECT_EQ(ShapeRuns(untouched, key, tolerance), (std::vector<ShapeRun>{{1, 2, 0}}));
}

TEST(ShapeRuns, WholeImageAllKeyAndCorners) {
    const SkinColor key = SkinRgb(255, 0, 255), tolerance = SkinRgb(16, 16, 16);
    EXPECT_EQ(ShapeRuns(Bitmap(4, 2, 0), key, tolerance), (std::vector<ShapeRun>{{0, 4, 0}, {0, 4, 1}}));
    EXPECT_TRUE(ShapeRuns(Bitmap(4, 2, key), key, tolerance).empty());
    SkinBitmap corners = Bitmap(4, 2, 0);
    Set(corners, 0, 0, key);
    Set(corners, 3, 0, key);
    EXPECT_EQ(ShapeRuns(corners, key, tolerance), (std::vector<ShapeRun>{{1, 3, 0}, {0, 4, 1}}));
    EXPECT_TRUE(ShapeRuns(SkinBitmap{}, key, tolerance).empty());
    EXPECT_TRUE(ShapeRuns(SkinBitmap{5, 5, {}}, key, tolerance).empty());
}

} // namespace
