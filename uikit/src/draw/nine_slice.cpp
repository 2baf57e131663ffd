/*
 * Stretches a bordered image over a box by cutting it into nine pieces. NineSliceOps works out the
 * source and target rectangles from sizes alone, and PaintNineSlice copies the pixels between
 * four-byte-per-pixel buffers in the order of that list.
 */
#include "uikit/nine_slice.h"

#include <algorithm>
#include <cstring>

std::vector<NineSliceOp> NineSliceOps(NineSliceSize image, NineSliceGaps gaps, NineSliceSize box) {
    const int32_t w = image.width, h = image.height, dw = box.width, dh = box.height;
    const int32_t l = gaps.left, t = gaps.top, r = gaps.right, b = gaps.bottom;
    // The top, centre and bottom pieces stretch a single source column and run to the box's right
    // end, so the right-hand pieces must come later to cover them. For a 30x30 image, gaps of 10
    // and a 100x50 box, the top edge fills x 10 to 100 and the corner then overwrites 90 to 100.
    const NineSliceOp pieces[] = {
        {0, 0, l, t, 0, 0, l, t},                           // top-left corner
        {l, 0, 1, t, l, 0, dw - l, t},                      // top edge
        {0, t, l, h - b - t, 0, t, l, dh - b - t},          // left edge
        {l, t, 1, h - b - t, l, t, dw - l, dh - b - t},     // centre
        {0, h - b, l, b, 0, dh - b, l, b},                  // bottom-left corner
        {l, h - b, 1, b, l, dh - b, dw - l, b},             // bottom edge
        {w - r, 0, r, t, dw - r, 0, r, t},                  // top-right corner
        {w - r, t, r, h - b - t, dw - r, t, r, dh - b - t}, // right edge
        {w - r, h - b, r, b, dw - r, dh - b, r, b},         // bottom-right corner
    };
    std::vector<NineSliceOp> ops;
    for (const NineSliceOp& op : pieces) {
        const bool source_inside = op.srcX >= 0 && op.srcY >= 0 && op.srcWidth > 0 && op.srcHeight > 0 &&
                                   op.srcX + op.srcWidth <= w && op.srcY + op.srcHeight <= h;
        const bool target_inside = op.dstX >= 0 && op.dstY >= 0 && op.dstWidth > 0 && op.dstHeight > 0;
        // A zero gap, or a box too small for its gaps, gives empty or negative rectangles, which
        // are left out here.
        if (source_inside && target_inside)
            ops.push_back(op);
    }
    return ops;
}

void PaintNineSlice(const std::vector<NineSliceOp>& ops, const SkinBitmap& source, SkinBitmap& target) {
    // A buffer shorter than its stated size means nothing is painted.
    if (source.pixels.size() < static_cast<size_t>(source.width) * source.height * 4 ||
        target.pixels.size() < static_cast<size_t>(target.width) * target.height * 4)
        return;
    for (const NineSliceOp& op : ops) {
        if (op.srcX < 0 || op.srcY < 0 || op.srcWidth <= 0 || op.srcHeight <= 0 || op.dstWidth <= 0 ||
            op.dstHeight <= 0 || op.srcX + op.srcWidth > source.width ||
            op.srcY + op.srcHeight > source.height)
            continue;
        const int32_t y_end = std::min(op.dstY + op.dstHeight, target.height);
        const int32_t x_end = std::min(op.dstX + op.dstWidth, target.width);
        // Clipping moves only the loop bounds; the source position is still reckoned from the
        // unclipped target corner, so the picture does not shift.
        for (int32_t y = std::max(op.dstY, 0); y < y_end; ++y) {
            // Nearest-pixel scaling, rounded down: 10 source rows over 30 target rows map offset
            // 29 to 290 / 30 = 9, the last row. The 64-bit product avoids overflow.
            const int64_t sy = op.srcY + static_cast<int64_t>(y - op.dstY) * op.srcHeight / op.dstHeight;
            for (int32_t x = std::max(op.dstX, 0); x < x_end; ++x) {
                const int64_t sx = op.srcX + static_cast<int64_t>(x - op.dstX) * op.srcWidth / op.dstWidth;
                std::memcpy(&target.pixels[(static_cast<size_t>(y) * target.width + x) * 4],
                            &source.pixels[(static_cast<size_t>(sy) * source.width + sx) * 4], 4);
            }
        }
    }
}
