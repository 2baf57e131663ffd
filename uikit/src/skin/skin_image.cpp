#include "uikit/skin_image.h"

#include "platform/text.h"
#include "uikit/skin_font.h"
#include "uikit/skin_manager.h"

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/fontenum.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

wxBitmap IcoBitmap(std::span<const std::uint8_t> ico, int size) {
    if (ico.empty())
        return {};
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
    wxLogNull quiet;
    wxMemoryInputStream in(ico.data(), ico.size());
    wxImage image(in, wxBITMAP_TYPE_ICO);
    if (!image.IsOk())
        return {};
    if (image.GetWidth() != size || image.GetHeight() != size)
        image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image);
}

std::unique_ptr<SkinBitmap> LoadSkinBitmap(const std::string& path) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP))
        wxImage::AddHandler(new wxBMPHandler);
    // A failed load must not queue a message box for the next idle time.
    wxLogNull quiet;
    wxString file = wxString::FromUTF8(SkinPathToHost(path));
    if (!wxFileExists(file))
        return nullptr;
    wxImage image;
    if (!image.LoadFile(file, wxBITMAP_TYPE_ANY) || !image.IsOk())
        return nullptr;
    auto bitmap = std::make_unique<SkinBitmap>();
    bitmap->width = image.GetWidth();
    bitmap->height = image.GetHeight();
    bitmap->pixels.resize(static_cast<std::size_t>(bitmap->width) * bitmap->height * 4);
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    std::size_t count = static_cast<std::size_t>(bitmap->width) * bitmap->height;
    for (std::size_t i = 0; i < count; ++i) {
        bitmap->pixels[i * 4] = rgb[i * 3];
        bitmap->pixels[i * 4 + 1] = rgb[i * 3 + 1];
        bitmap->pixels[i * 4 + 2] = rgb[i * 3 + 2];
        bitmap->pixels[i * 4 + 3] = alpha ? alpha[i] : 0xFF;
    }
    return bitmap;
}

std::string ResolveSkinFontFace(std::string_view face_cp949) {
    std::string face = qv::platform::text::cp949_to_utf8(face_cp949).value_or(std::string());
    return ChooseFontFace(face, [](std::string_view name) {
        return wxFontEnumerator::IsValidFacename(wxString::FromUTF8(name.data(), name.size()));
    });
}

wxFont MakeSkinFont(std::string_view face_cp949, int height, int bold) {
    // A skin's size is the characters' em in pixels at 96 dots an inch, as the skins were drawn for; points
    // keep that size on the desktop's own resolution. A pixel size in wxWidgets is the whole line's height
    // (leading included), which left a 12 px skin text at 8 px of Hangul.
    const int pixels = height > 0 ? height : kDefaultSkinFontHeight;
    wxFontInfo info(static_cast<double>(pixels) * 72.0 / 96.0);
    info.FaceName(wxString::FromUTF8(ResolveSkinFontFace(face_cp949))).Bold(bold != 0);
    return wxFont(info);
}
