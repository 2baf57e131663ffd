/*
 * Works out positions for columns, result rows, window borders and skin shapes from plain numbers
 * and pixels, without drawing. The column functions share ColumnSpans, so painting, hit testing
 * and scrolling agree on the edges. ShapeRuns and FillKeyPixels use the same test for key-coloured
 * pixels.
 */
#include "uikit/control_geometry.h"

#include <algorithm>

// Spans are half open and negative widths count as zero: {50, -3, 30} gives 0-50, 50-50 and 50-80.
std::vector<ColumnSpan> ColumnSpans(const std::vector<int32_t>& widths) {
    std::vector<ColumnSpan> spans;
    int32_t x = 0;
    for (int32_t w : widths) {
        const int32_t width = std::max(w, 0);
        spans.push_back({x, x + width});
        x += width;
    }
    return spans;
}

std::vector<HeaderPiece> HeaderPieces(const std::vector<int32_t>& widths, int32_t client_width) {
    std::vector<HeaderPiece> pieces;
    const std::vector<ColumnSpan> spans = ColumnSpans(widths);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const int32_t column = static_cast<int32_t>(i);
        // The last column gets an extra piece, client_width wide, ahead of its own. Widths {50,
        // 30} in 200 pixels give 0+50, 50+200 and 50+30. A last column of zero width still gets
        // the wide one.
        if (i + 1 == spans.size() && client_width > 0)
            pieces.push_back({column, spans[i].left, client_width});
        if (spans[i].right > spans[i].left)
            pieces.push_back({column, spans[i].left, spans[i].right - spans[i].left});
    }
    return pieces;
}

int32_t ColumnAt(const std::vector<int32_t>& widths, int32_t x) {
    const std::vector<ColumnSpan> spans = ColumnSpans(widths);
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (x >= spans[i].left && x < spans[i].right)
            return static_cast<int32_t>(i);
    return -1;
}

// Searches from the right, so where two edges lie within slop the right column wins: widths {50,
// 4}, x 52 and slop 3 give column 1. Columns without width are passed over.
int32_t ColumnEdgeAt(const std::vector<int32_t>& widths, int32_t x, int32_t slop) {
    const std::vector<ColumnSpan> spans = ColumnSpans(widths);
    for (std::size_t i = spans.size(); i-- > 0;)
        if (widths[i] > 0 && x >= spans[i].right - slop && x <= spans[i].right + slop)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t DetailColumnWidth(int32_t client_width, int32_t scroll_bar_width, bool two_columns) {
    // Eight pixels are held back besides the scroll bar: 400 with a bar of 17 leaves 375, or 187
    // for each of two columns.
    const int32_t width = client_width - scroll_bar_width - 8;
    return std::max(two_columns ? width / 2 : width, 0);
}

int32_t ScrollToColumn(const std::vector<int32_t>& widths, int32_t column, int32_t scroll,
                       int32_t view_width) {
    if (column < 0 || column >= static_cast<int32_t>(widths.size()))
        return scroll;
    const ColumnSpan span = ColumnSpans(widths)[static_cast<std::size_t>(column)];
    const int32_t left = span.left - scroll, right = span.right - scroll;
    // A column cut off on either side is brought to the left edge of the view. With three columns
    // of 100, a view of 150 and scroll 0, column 1 ends at 200, so the result is 100.
    if (left < 0 || right > view_width)
        return span.left;
    return scroll;
}

PixelRect ResultPlusBox(int32_t level, int32_t top, int32_t left, ResultRowMetrics m) {
    const int32_t width = m.indent / 2 + 3, height = m.rowHeight / 2 + 3;
    const int32_t cx = ResultConnectorX(level, left, m);
    const int32_t cy = top + (m.rowHeight - m.rowHeight) / 2 + m.indent / 2;
    return {cx - width / 2, cy - height / 2, width, height};
}

PixelRect ResultCheckBox(int32_t level, int32_t top, int32_t left, ResultRowMetrics m) {
    // Centred in the row: a row height of 20 puts the box 2 pixels below the top.
    return {level * m.indent + left, top + (m.rowHeight - 15) / 2, 15, 15};
}

int32_t ResultConnectorX(int32_t level, int32_t left, ResultRowMetrics m) {
    // Half an indent left of where the level starts: level 2, indent 16 and left 4 give 28.
    return level * m.indent + left - m.indent / 2;
}

BorderZone BorderZoneAt(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y) {
    // Farther than 5 pixels inside every edge is body. Corners reach up to 10 pixels along an
    // edge, and points no test below accepts, such as y exactly top + 10 at the right edge, end as
    // NearBorder.
    if (!(x < left + 5 || y < top + 5 || y > bottom - 5 || x > right - 5))
        return BorderZone::Body;
    if (x > right - 5 && y < top + 10)
        return BorderZone::TopRight;
    if (x > right - 5 && top + 10 < y && y < bottom - 10)
        return BorderZone::Right;
    if (x > right - 10 && y > bottom - 10)
        return BorderZone::BottomRight;
    if (x < left + 5 && y < top + 10)
        return BorderZone::TopLeft;
    if (x < left + 5 && top + 10 < y && y < bottom - 10)
        return BorderZone::Left;
    if (x < left + 10 && y > bottom - 10)
        return BorderZone::BottomLeft;
    if (y > bottom - 5 && left + 10 < x && x < right - 10)
        return BorderZone::Bottom;
    if (y < top + 5 && left + 10 < x && x < right - 10)
        return BorderZone::Top;
    return BorderZone::NearBorder;
}

PixelPoint AnchoredPosition(int32_t x, int32_t y, SkinAlign align, int32_t client_width,
                            int32_t client_height) {
    PixelPoint p{x, y};
    // For right and bottom alignment the offset counts inwards from that edge: x 20 in a width of
    // 300 gives 280.
    if (align == kSkinAlignRightTop || align == kSkinAlignRightBottom)
        p.x = client_width - x;
    if (align == kSkinAlignLeftBottom || align == kSkinAlignRightBottom)
        p.y = client_height - y;
    return p;
}

std::vector<ShapeRun> ShapeRuns(const SkinBitmap& bitmap, SkinColor key, SkinColor tolerance) {
    std::vector<ShapeRun> runs;
    // A buffer shorter than width x height x 4 gives no runs, as the loops below would read past
    // its end.
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * bitmap.height * 4)
        return runs;
    const int lo[3] = {SkinRed(key), SkinGreen(key), SkinBlue(key)};
    // Tolerance widens the range upwards only: key 250 with tolerance 10 matches 250 to 255, not
    // 249.
    const int hi[3] = {std::min(lo[0] + SkinRed(tolerance), 255), std::min(lo[1] + SkinGreen(tolerance), 255),
                       std::min(lo[2] + SkinBlue(tolerance), 255)};
    auto transparent = [&](const uint8_t* p) {
        for (int c = 0; c < 3; ++c)
            if (p[c] < lo[c] || p[c] > hi[c])
                return false;
        return true;
    };
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = &bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width * 4];
        int32_t x = 0;
        while (x < bitmap.width) {
            const int32_t start = x;
            while (x < bitmap.width && !transparent(row + static_cast<std::size_t>(x) * 4))
                ++x;
            // Each run ends before the transparent pixel, and a row of only such pixels adds none.
            if (x > start)
                runs.push_back({start, x, y});
            ++x; // the transparent pixel
        }
    }
    return runs;
}

void FillKeyPixels(SkinBitmap& bitmap, SkinColor key, SkinColor tolerance, int32_t from_x, int32_t from_y) {
    if (from_x < 0 || from_y < 0 || from_x >= bitmap.width || from_y >= bitmap.height ||
        bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * bitmap.height * 4)
        return;
    const int lo[3] = {SkinRed(key), SkinGreen(key), SkinBlue(key)};
    const int hi[3] = {std::min(lo[0] + SkinRed(tolerance), 255), std::min(lo[1] + SkinGreen(tolerance), 255),
                       std::min(lo[2] + SkinBlue(tolerance), 255)};
    const std::size_t at = (static_cast<std::size_t>(from_y) * bitmap.width + from_x) * 4;
    // Copied out because the loop may overwrite the source pixel. Its alpha is carried over too.
    const uint8_t fill[4] = {bitmap.pixels[at], bitmap.pixels[at + 1], bitmap.pixels[at + 2],
                             bitmap.pixels[at + 3]};
    // Every matching pixel of the bitmap is filled, connected to the start point or not.
    for (std::size_t i = 0; i + 3 < bitmap.pixels.size(); i += 4) {
        uint8_t* p = &bitmap.pixels[i];
        bool keyed = true;
        for (int c = 0; c < 3 && keyed; ++c)
            keyed = p[c] >= lo[c] && p[c] <= hi[c];
        if (keyed)
            std::copy(fill, fill + 4, p);
    }
}
