#include "uikit/skin_image.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/fontenum.h>
#include <wx/image.h>

namespace {

const char* const kGulimCp949 = "\xB1\xBC\xB8\xB2"; // 굴림

TEST(SkinFontGui, KoreanSystemFacesDrawWithNanum) {
    ASSERT_TRUE(wxFontEnumerator::IsValidFacename("NanumGothic")) << "fonts-nanum is not installed";
    if (!wxFontEnumerator::IsValidFacename(wxString::FromUTF8("\xEA\xB5\xB4\xEB\xA6\xBC"))) {
        EXPECT_EQ(ResolveSkinFontFace(kGulimCp949), "NanumGothic");
    }
    EXPECT_EQ(ResolveSkinFontFace(""), ResolveSkinFontFace(kGulimCp949));

    wxFont font = MakeSkinFont(kGulimCp949, 12, 1);
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetFaceName().utf8_string(), ResolveSkinFontFace(kGulimCp949));
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetPixelSize().GetHeight(), 12);

    // Hangul drawn with it leaves ink; a face without Hangul would give the same empty boxes for both texts.
    wxBitmap bitmap(80, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(font);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(wxString::FromUTF8("\xED\x95\x9C\xEA\xB8\x80"), 2, 2); // 한글
    dc.SelectObject(wxNullBitmap);
    wxImage image = bitmap.ConvertToImage();
    int dark = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            dark += image.GetRed(x, y) < 128;
    EXPECT_GT(dark, 20);
}

} // namespace
