#pragma once

// Loading and drawing the skin with wxWidgets: the image loader the skin object is given, and the fonts
// the controls draw with. Nothing here opens a window; fonts need the GUI toolkit initialised.
//
//     CSkinManager skin(LoadSkinBitmap);
//     wxFont font = MakeSkinFont(record.face, record.fontSize, record.fontBold);

#include "uikit/skin_records.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class wxBitmap;
class wxFont;

// Loads a bitmap file (BMP, as the skins carry; other formats wxWidgets reads are accepted too) named by a
// record's code page 949 path. nullptr when the file is missing or not an image; nothing is logged.
std::unique_ptr<SkinBitmap> LoadSkinBitmap(const std::string& path);

// A file's icon as the lists show it: the bytes of a one-image .ico (platform/pe_icon.h) as a size x size
// bitmap; an invalid bitmap when they hold no image. Nothing is logged (the log window is modal).
wxBitmap IcoBitmap(std::span<const std::uint8_t> ico, int size);

// The face a control draws a record's face (code page 949) with, as a UTF-8 face name (see skin_font.h).
std::string ResolveSkinFontFace(std::string_view face_cp949);

// A font as the toolkit makes one: the resolved face, the characters' height in pixels at 96 dots an inch
// (the default 12 when not positive; a 12 px Hangul syllable is about 11 px of ink) and weight bold or
// normal.
wxFont MakeSkinFont(std::string_view face_cp949, int height, int bold);
