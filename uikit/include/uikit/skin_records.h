#pragma once

// The records of the skin object: what SKIN.XML says about one font, image, dialog or control.
//
// Whole numbers are signed 32-bit; colours are Windows colour values (red in the low byte, then green, then
// blue); texts are code page 949 in fixed buffers, NUL-terminated, at most their size less one byte.
// A fresh record is all zero. Image records point at a bitmap owned by the skin object (CSkinManager).

#include <cstddef>
#include <cstdint>
#include <vector>

using SkinColor = uint32_t;

constexpr SkinColor SkinRgb(int red, int green, int blue) {
    return static_cast<SkinColor>(red & 0xFF) | static_cast<SkinColor>(green & 0xFF) << 8 |
           static_cast<SkinColor>(blue & 0xFF) << 16;
}
constexpr int SkinRed(SkinColor c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int SkinGreen(SkinColor c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int SkinBlue(SkinColor c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// The corner of the owning dialog's client area that a record's X and Y are measured from. Any value other
// than 1 to 3 reads as left-top.
using SkinAlign = int32_t;
constexpr SkinAlign kSkinAlignLeftTop = 0;
constexpr SkinAlign kSkinAlignRightTop = 1;
constexpr SkinAlign kSkinAlignLeftBottom = 2;
constexpr SkinAlign kSkinAlignRightBottom = 3;

// A loaded skin image: 32 bits a pixel, bytes red, green, blue, alpha, rows from the top.
struct SkinBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // width * height * 4 bytes
};

// The description of a loaded bitmap, as the system describes one (zero when nothing is loaded).
struct SkinBitmapInfo {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t widthBytes; // bytes a row
    uint16_t planes;
    uint16_t bitsPixel;
    void* bits;
};

struct SkinFont {
    char face[20];
    int32_t size;
    int32_t bold;
    SkinColor color;
};
static_assert(offsetof(SkinFont, size) == 20 && offsetof(SkinFont, color) == 28 && sizeof(SkinFont) == 32);

struct SkinImageRecord {
    SkinBitmapInfo info;
    SkinBitmap* bitmap; // owned by the skin object; nullptr when no image is loaded
    SkinColor bkColor;
    int32_t imageGaps[4]; // left, top, right, bottom
    int32_t width;
    int32_t height;
    int32_t rightGap;
    int32_t bottomGap;
    int32_t x;
    int32_t y;
};
static_assert(offsetof(SkinImageRecord, bitmap) == 16 + 2 * sizeof(void*));
static_assert(offsetof(SkinImageRecord, bkColor) == 16 + 3 * sizeof(void*));
static_assert(offsetof(SkinImageRecord, y) == offsetof(SkinImageRecord, bkColor) + 40);

struct SkinMainWindowRecord {
    int32_t defaultWidth;
    int32_t defaultHeight;
    int32_t minWidth;
    int32_t minHeight;
    int32_t title; // 0: no system caption, the outline is cut from the frame image
    int32_t resize;
    SkinColor transparentColor;
    SkinImageRecord frame;
    SkinImageRecord band; // IDD_BK_TOP, main window only
};
static_assert(offsetof(SkinMainWindowRecord, transparentColor) == 24);
static_assert(offsetof(SkinMainWindowRecord, frame) % alignof(void*) == 0);

struct SkinPageRecord {
    int32_t position[4];
    SkinAlign align; // read for IDD_TQ_ALIM_DIALOG only
    SkinImageRecord image;
};
static_assert(offsetof(SkinPageRecord, align) == 16);

// IDD_OPTIMIZE_SETUP: a size in place of a position.
struct SkinSetupDialogRecord {
    int32_t width;
    int32_t height;
    SkinImageRecord image;
};

struct SkinButtonRecord {
    int32_t x;
    int32_t y;
    SkinAlign align;
    int32_t btnCount;
    int32_t disable;
    char imagePath[260];
    int32_t activation;
    char face[16];
    int32_t fontSize;
    int32_t activationFontSize;
    char text[32];
    int32_t textX;
    int32_t textY;
    SkinColor fontColor;
    SkinColor activationFontColor;
    int32_t fontBold;
    int32_t activationFontBold;
};
static_assert(offsetof(SkinButtonRecord, imagePath) == 20 && offsetof(SkinButtonRecord, activation) == 280);
static_assert(offsetof(SkinButtonRecord, face) == 284 && offsetof(SkinButtonRecord, fontSize) == 300);
static_assert(offsetof(SkinButtonRecord, text) == 308 && offsetof(SkinButtonRecord, textX) == 340);
static_assert(offsetof(SkinButtonRecord, activationFontBold) == 360 && sizeof(SkinButtonRecord) == 364);

struct SkinLabelRecord {
    int32_t x;
    int32_t y;
    int32_t textX;
    int32_t textY;
    SkinAlign align;
    int32_t imageGaps[4];
    int32_t rightGap;
    int32_t bottomGap;
    int32_t fontSize;
    int32_t width;
    int32_t height;
    SkinColor fontColor;
    SkinColor bkColor;
    char imagePath[260];
    char text[260];
    int32_t transparent;
    int32_t fontBold;
    char face[15];
    char valueText[261];
    int32_t valueTextX;
    int32_t valueTextY;
    int32_t valueFontSize;
    SkinColor valueFontColor;
    char valueFace[16];
    int32_t valueFontBold;
};
static_assert(offsetof(SkinLabelRecord, imagePath) == 64 && offsetof(SkinLabelRecord, text) == 324);
static_assert(offsetof(SkinLabelRecord, transparent) == 584 && offsetof(SkinLabelRecord, face) == 592);
static_assert(offsetof(SkinLabelRecord, valueText) == 607 && offsetof(SkinLabelRecord, valueTextX) == 868);
static_assert(offsetof(SkinLabelRecord, valueFace) == 884 && offsetof(SkinLabelRecord, valueFontBold) == 900);

struct SkinInfoListRecord {
    int32_t x;
    int32_t y;
    SkinAlign align;
    int32_t rightGap;
    int32_t bottomGap;
    int32_t width;
    int32_t height;
    int32_t loaded;
    SkinColor selectBkColor;
    SkinColor bkColor;
    SkinColor fontColor;
    char face[16];
    int32_t fontSize;
    int32_t fontBold;
};
static_assert(offsetof(SkinInfoListRecord, face) == 44 && offsetof(SkinInfoListRecord, fontBold) == 64);

struct SkinTreeRecord {
    int32_t x;
    int32_t y;
    SkinAlign align;
    int32_t rightGap;
    int32_t bottomGap;
    int32_t width;
    int32_t height;
    int32_t loaded;
    SkinColor bkColor;
    SkinColor selectColor;
    SkinColor fontColor;
    SkinColor bgText;
    SkinColor disableColor;
    char face[16];
    int32_t fontSize;
    int32_t fontBold;
};
static_assert(offsetof(SkinTreeRecord, face) == 52 && offsetof(SkinTreeRecord, fontBold) == 72);

struct SkinResultListRecord {
    int32_t x;
    int32_t y;
    SkinAlign align;
    int32_t rightGap;
    int32_t bottomGap;
    int32_t width;
    int32_t height;
    SkinColor titleTextColor;
    SkinColor childTextColor;
    SkinColor selectBkColor;
    SkinColor headerTextColor;
    char fontName[16];
    int32_t fontSize;
    char columns[5][30];
    int32_t columnWidths[5];
    char classPath[260];
    char headerImagePath[260];
    char imagePath[260];
    int32_t headerImageGaps[4];
    int32_t imageGaps[4];
};
static_assert(offsetof(SkinResultListRecord, fontName) == 44 &&
              offsetof(SkinResultListRecord, columns) == 64);
static_assert(offsetof(SkinResultListRecord, columnWidths) == 216);
static_assert(offsetof(SkinResultListRecord, classPath) == 236);
static_assert(offsetof(SkinResultListRecord, headerImageGaps) == 1016);

struct SkinListRecord {
    int32_t x;
    int32_t y;
    SkinAlign align;
    int32_t imageGaps[4];
    int32_t rightGap;
    int32_t bottomGap;
    int32_t width;
    int32_t height;
    SkinColor headerTextColor;
    SkinColor selectBkColor;
    SkinColor bkColor;
    SkinColor textColor;
    char fontName[16];
    int32_t fontSize;
    char columns[5][30];
    int32_t columnWidths[5];
    char headerImagePath[260];
    char imagePath[260];
    int32_t headerImageGaps[4];
};
static_assert(offsetof(SkinListRecord, fontName) == 60 && offsetof(SkinListRecord, columns) == 80);
static_assert(offsetof(SkinListRecord, columnWidths) == 232 &&
              offsetof(SkinListRecord, headerImagePath) == 252);
static_assert(offsetof(SkinListRecord, headerImageGaps) == 772);

struct SkinControlRecord {
    int32_t x;
    int32_t y;
    SkinAlign align;
    int32_t width;
    int32_t height;
    int32_t rightGap;  // not set by the skin; kept for the dialog's layout
    int32_t bottomGap; // not set by the skin; kept for the dialog's layout
    char text[20];
};
static_assert(offsetof(SkinControlRecord, text) == 28 && sizeof(SkinControlRecord) == 48);
