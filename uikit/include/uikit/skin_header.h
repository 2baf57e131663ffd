#pragma once

// The skinned column header of the report lists: every column's box is the skin image nine-sliced to the
// column's width (rows kept as the image has them), the part right of the last column shows the image's
// stretched middle, and each title is centred on one line in the skin's font and colour, ending in "..."
// when it is too wide. Painting goes through one off-screen bitmap, copied to the window once.
//
//     CSkinHeaderCtrl* header = new CSkinHeaderCtrl(list);
//     header->LoadSkinBitmap(record.headerImagePath, gaps[0], gaps[1], gaps[2], gaps[3]);
//     header->SetSkinFont(record.fontName, 12, record.headerTextColor);
//     header->InsertColumn(0, text::cp949("이름"), 120);

#include "uikit/skin_records.h"

#include <functional>
#include <map>
#include <string>
#include <vector>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/window.h>

class CSkinHeaderCtrl : public wxWindow {
public:
    enum Align { kLeft, kRight, kCenter };

    CSkinHeaderCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);

    // False (gaps unchanged) when the file does not load.
    bool LoadSkinBitmap(const std::string& path, int left, int top, int right, int bottom);
    bool HasSkinBitmap() const { return m_image.width > 0; }
    // The header's height: the image's, or a plain header's without one.
    int SkinHeight() const;
    void SetSkinFont(const std::string& face, int size, SkinColor colour);

    // Titles are code page 949.
    void InsertColumn(int column, std::string title, int width, Align align = kLeft);
    void SetColumnWidth(int column, int width);
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    int ColumnWidth(int column) const;
    const std::string& ColumnTitle(int column) const;
    Align ColumnAlign(int column) const;
    std::vector<int32_t> ColumnWidths() const;
    // The user sizes a column by dragging its right edge (the sizing cursor shows within 4 pixels of it;
    // at least 8 pixels stay) and asks for a column as wide as its texts with a double click there.
    // `resized` runs after every change of width a drag makes, `fit` on the double click; without them
    // the header's columns keep their widths.
    void OnColumnSizing(std::function<void(int column)> resized, std::function<void(int column)> fit);
    // The list scrolled horizontally: the header follows.
    void SetScrollOffset(int x);
    int ScrollOffset() const { return m_scroll; }

private:
    struct Column {
        std::string title;
        int width;
        Align align;
    };
    void OnPaint(wxPaintEvent&);
    void OnMouse(wxMouseEvent& event);
    const wxBitmap& Piece(int width);

    std::vector<Column> m_columns;
    SkinBitmap m_image;
    int m_gaps[4] = {0, 0, 0, 0};
    SkinColor m_textColour = SkinRgb(255, 255, 255);
    wxFont m_font;
    int m_scroll = 0;
    std::map<int, wxBitmap> m_pieces; // composed boxes by width
    std::function<void(int)> m_resized;
    std::function<void(int)> m_fit;
    int m_drag = -1; // the column being sized
    int m_dragFromX = 0, m_dragFromWidth = 0;
};
