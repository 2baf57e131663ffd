#include "uikit/skin_image.h"

#include <algorithm>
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

// The ink of a Hangul syllable drawn in a skin font of each size the skins use: about the size asked for (a
// 12 px text a person reads without zooming), never the 8 px a line-height size gave.
TEST(SkinFontGui, HangulInkIsAboutTheSkinsSize) {
    for (int size : {11, 12, 13, 14}) {
        SCOPED_TRACE(size);
        wxBitmap bitmap(60, 60);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetFont(MakeSkinFont(kGulimCp949, size, 0));
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText(wxString::FromUTF8("\xED\x95\x9C"), 10, 10); // 한
        dc.SelectObject(wxNullBitmap);
        const wxImage image = bitmap.ConvertToImage();
        int top = image.GetHeight(), bottom = -1;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                if (image.GetRed(x, y) < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        const int ink = bottom - top + 1;
        EXPECT_GE(ink, size - 3);
        EXPECT_LE(ink, size + 1);
    }
}

} // namespace
