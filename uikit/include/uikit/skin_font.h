#pragma once

// Fonts named by a skin. The records keep the faces the skin names (often the Korean system faces of
// Windows, such as "굴림"); when a control draws, a face that is not installed here is replaced by a face of
// Debian's fonts-nanum, so Korean text renders with real glyphs.
//
//     std::string face = ChooseFontFace("굴림", is_installed);     // "NanumGothic" unless 굴림 is installed
//
// Faces are UTF-8 here; records hold code page 949 (convert with platform/text.h).

#include <functional>
#include <string>
#include <string_view>

// The face to draw with: face itself when installed (or empty: the toolkit's default face "굴림"), else the
// fonts-nanum face that stands in for it (Myeongjo for the serif faces, GothicCoding for the fixed-width
// ones, Gothic for the rest), else face unchanged when that stand-in is missing too.
std::string ChooseFontFace(std::string_view face, const std::function<bool(std::string_view)>& is_installed);

// The toolkit's default face and height.
inline constexpr std::string_view kDefaultSkinFace = "굴림";
inline constexpr int kDefaultSkinFontHeight = 12;
