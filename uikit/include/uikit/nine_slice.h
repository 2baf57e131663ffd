#pragma once

// Nine-slice painting of a skin image into a box of another size: corners copied, edges and centre
// stretched from one-pixel columns of the image. NineSliceOps lists the copies in painting order (later
// ones overwrite earlier ones where they meet); PaintNineSlice carries them out on pixel buffers, and a
// window program can carry the same list out on its own drawing surface.
//
//     auto ops = NineSliceOps({image.width, image.height}, {l, t, r, b}, {client_w, client_h});
//     PaintNineSlice(ops, image, canvas);       // canvas: a SkinBitmap of the client size

#include "uikit/skin_records.h"

#include <cstdint>
#include <vector>

struct NineSliceSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Image gaps of a skin record: left, top, right, bottom.
struct NineSliceGaps {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One copy: the source rectangle is copied to the destination rectangle, stretched when the sizes differ.
struct NineSliceOp {
    int32_t srcX, srcY, srcWidth, srcHeight;
    int32_t dstX, dstY, dstWidth, dstHeight;
    bool operator==(const NineSliceOp&) const = default;
};

// The nine copies for an image of `image` size with `gaps` into a box of `box` size. A piece whose source or
// destination would be empty, negative or outside the image (gaps larger than the image or the box) is left
// out instead of being handed on with a negative size.
std::vector<NineSliceOp> NineSliceOps(NineSliceSize image, NineSliceGaps gaps, NineSliceSize box);

// Carries out the copies from `source` into `target` (both 32 bits a pixel), nearest pixel when stretching,
// clipped to the target.
void PaintNineSlice(const std::vector<NineSliceOp>& ops, const SkinBitmap& source, SkinBitmap& target);
