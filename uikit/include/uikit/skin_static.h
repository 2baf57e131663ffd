#pragma once

// The skinned label: a solid background colour, optionally a bitmap stretched by its borders, then either a
// plain text with an optional value text beside it, or a mark-up text (markup_draw.h). Texts are code page
// 949; skin and language texts may carry "/r/n" for a line break.
//
//     CSkinStatic* label = new CSkinStatic(page, wxID_ANY, {20, 40}, {200, 24});
//     label->SetFontText(text::cp949("검사"), "", SkinRgb(0, 0, 0), SkinRgb(255, 255, 255), 5, 5, 12, 0);
//     label->SetValueText("0", "", SkinRgb(200, 0, 0), 120, 5, 12, 1);
//     label->UpdateValueText("17");       // repaints only the value part; callable from a worker thread
//
// Every setter may be called from a worker thread: the call is handed to the UI thread.

#include "uikit/skin_records.h"

#include <string>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/window.h>

class CSkinStatic : public wxWindow {
public:
    CSkinStatic(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    // Loads the background bitmap; without it (a file that does not load) only the colour is painted and the
    // gaps keep their values. Always true.
    bool SetBkBitmap(const std::string& path, int left, int top, int right, int bottom);
    // SetBkBitmap with the running program's bitmap resource `id` (program_resource.h).
    bool SetBitmap(int id, int left, int top, int right, int bottom);
    bool HasBkBitmap() const { return m_bitmap.IsOk(); }
    int GetBkBitmapWidth() const { return m_bitmap.IsOk() ? m_bitmap.GetWidth() : 0; }
    int GetBkBitmapHeight() const { return m_bitmap.IsOk() ? m_bitmap.GetHeight() : 0; }

    void SetText(std::string text);
    void SetFontText(std::string text, std::string face, SkinColor text_colour, SkinColor bk_colour, int x,
                     int y, int size, int bold);
    void SetTextColor(SkinColor colour);
    void SetBkColor(SkinColor colour);
    void SetValueText(std::string text, std::string face, SkinColor colour, int x, int y, int size, int bold);
    void UpdateValueText(std::string text);
    // Stores the mark-up text and offsets and makes the text font (normal weight, size or 12); no repaint.
    void SetMarkupFontText(std::string text, std::string face, int size, int unused, int x, int y);
    void SetMarkupText(std::string text);

    const std::string& GetText() const { return m_text; }
    const std::string& GetValueText() const { return m_valueText; }

    // The rectangle UpdateValueText repaints: from the value offset to the bottom-right corner.
    wxRect ValueArea() const;

private:
    void OnPaint(wxPaintEvent&);

    int m_textFontSize = 10;
    int m_valueFontSize = 0;
    wxBitmap m_bitmap;
    SkinBitmap m_skinBitmap;
    int m_gaps[4] = {0, 0, 0, 0};
    SkinColor m_bkColour = SkinRgb(255, 255, 255);
    SkinColor m_textColour = 0;
    wxFont m_textFont;
    std::string m_text;
    int m_textX = 5, m_textY = 5;
    std::string m_valueText;
    SkinColor m_valueColour = 0;
    wxFont m_valueFont;
    int m_valueX = 0, m_valueY = 0;
    std::string m_markup;
};
