#pragma once

// The arithmetic of the skinned controls, kept apart from the widgets so that it is tested without a
// display: column edges of a header, the detail list's column width, horizontal scrolling to a column, the
// pieces of a result row (indent, plus/minus box, check box), the main window's button anchoring and the
// transparent rows of a window shape.
//
//     std::vector<HeaderPiece> pieces = HeaderPieces({120, 80, 60}, 400);   // what the header paints, in
//     order int32_t w = DetailColumnWidth(400, 16, true);                          // 188

#include "uikit/skin_records.h"

#include <cstdint>
#include <vector>

struct ColumnSpan {
    int32_t left = 0;
    int32_t right = 0;
    bool operator==(const ColumnSpan&) const = default;
};

// The columns' spans, left to right, from their widths (a negative width counts as 0).
std::vector<ColumnSpan> ColumnSpans(const std::vector<int32_t>& widths);

// One composition of the header image: `width` wide, copied to x = `left`. The last column is preceded by one
// as wide as the header reaching from its left edge, so that the part right of the last column shows the
// image's stretched middle.
struct HeaderPiece {
    int32_t column = 0;
    int32_t left = 0;
    int32_t width = 0;
    bool operator==(const HeaderPiece&) const = default;
};
std::vector<HeaderPiece> HeaderPieces(const std::vector<int32_t>& widths, int32_t client_width);

// The column at a header x, or -1 right of the last column or left of the first.
int32_t ColumnAt(const std::vector<int32_t>& widths, int32_t x);

// The column whose right edge a header x is on (within `slop` pixels either side), the one a drag there
// sizes; -1 when none. Columns of width 0 are hidden and never taken; where edges meet, the rightmost wins,
// so a column narrowed to nothing can be widened again.
int32_t ColumnEdgeAt(const std::vector<int32_t>& widths, int32_t x, int32_t slop = 4);

// Width of each column of the detail list: the client width less a vertical scroll bar and 8, halved with two
// columns. Never negative.
int32_t DetailColumnWidth(int32_t client_width, int32_t scroll_bar_width, bool two_columns);

// Horizontal scrolling that brings column `column` (display position) into view: the new scroll position, or
// `scroll` when the column is already in view.
int32_t ScrollToColumn(const std::vector<int32_t>& widths, int32_t column, int32_t scroll,
                       int32_t view_width);

// A row of the result list: 18 pixels high, indented 16 pixels a level.
struct ResultRowMetrics {
    int32_t indent = 16;    // W: the small image width
    int32_t rowHeight = 18; // H
};

struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool Contains(int32_t px, int32_t py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    bool operator==(const PixelRect&) const = default;
};

// The plus/minus box of a row of `level` whose top is `top`: W/2 + 3 wide, H/2 + 3 high, centred on the
// level's connector line.
PixelRect ResultPlusBox(int32_t level, int32_t top, int32_t left, ResultRowMetrics m = {});
// The check box of a row (15 x 15, at level × W).
PixelRect ResultCheckBox(int32_t level, int32_t top, int32_t left, ResultRowMetrics m = {});
// x of a level's connector line.
int32_t ResultConnectorX(int32_t level, int32_t left, ResultRowMetrics m = {});

// Where a main-window button sits in a client area of `client_width` × `client_height`: x measured from the
// right edge with anchor 1 or 3, y from the bottom with anchor 2 or 3.
struct PixelPoint {
    int32_t x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};
PixelPoint AnchoredPosition(int32_t x, int32_t y, SkinAlign align, int32_t client_width,
                            int32_t client_height);

// Where a point lies on a captionless main window, for dragging and sizing it by its border: with L, T, R, B
// the client rectangle's edges, a point is near the border within 5 pixels of an edge; near it, the zone is
// the first of the table (the corners reach 10 pixels along their edges). Body: not near the border (a drag
// moves the window); NearBorder: near it but in no zone (nothing happens).
enum class BorderZone {
    Body,
    NearBorder,
    TopRight,
    Right,
    BottomRight,
    TopLeft,
    Left,
    BottomLeft,
    Bottom,
    Top
};
BorderZone BorderZoneAt(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y);

// The opaque pixels of a bitmap as one-pixel-high runs, row by row from the top: a pixel is transparent when
// each of its red, green and blue lies between the key's value and the key's value plus the tolerance's
// (capped at 255). The window shape is the union of the runs.
struct ShapeRun {
    int32_t left = 0, right = 0, y = 0; // [left, right) of row y
    bool operator==(const ShapeRun&) const = default;
};
std::vector<ShapeRun> ShapeRuns(const SkinBitmap& bitmap, SkinColor key, SkinColor tolerance);

// Paints every pixel that ShapeRuns reads as transparent with the bitmap's own pixel at (from_x, from_y)
// (nothing when that lies outside it). The main window's frame is drawn below its top band, while its
// outline is cut from the frame at the top: the frame's key-coloured top corners would show below the band.
void FillKeyPixels(SkinBitmap& bitmap, SkinColor key, SkinColor tolerance, int32_t from_x, int32_t from_y);
