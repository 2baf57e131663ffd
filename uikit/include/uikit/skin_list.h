#pragma once

// The plain report lists of the pages.
//
// CSkinListCtrl: a report list under the skinned header (skin_header.h), rows 18 pixels high, full-row
// selection; the page fills it through List() with the ordinary list operations, and it hides insertion and
// column-click notifications from the page. When the header image is missing it keeps the list's own header.
//
//     CSkinListCtrl* list = new CSkinListCtrl(page, wxID_ANY, pos, size);
//     list->SetHeaderSkin(record.headerImagePath, g[0], g[1], g[2], g[3]);
//     list->SetHeaderFont(record.fontName, 12, record.headerTextColor);
//     list->SetRowHeight();
//     list->InsertColumn(0, text::cp949("파일"), 200);
//     list->List()->InsertItem(0, "a.exe");
//
// CDetailListCtrl: the quarantine detail's list of section headings and content lines, its one or two
// columns filling the list's width.
//
// The setters of both (CSkinListCtrl's own, not those of List(); InitColumns, AddSectionItem, AddItem) may be
// called from a worker thread: the call is handed to the UI thread, in order.

#include "uikit/skin_records.h"

#include <string>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

class CSkinHeaderCtrl;

class CSkinListCtrl : public wxPanel {
public:
    CSkinListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    // Replaces the list's own header by the skinned one when the image loads; otherwise nothing changes.
    int SetHeaderSkin(const std::string& path, int left, int top, int right, int bottom);
    void SetHeaderFont(const std::string& face, int size, SkinColor colour);
    // Full-row selection, no check boxes, rows 18 pixels high.
    void SetRowHeight();
    // The same with rows as high as the running program's bitmap resource `bitmap_id` (a strip of 1-pixel
    // images); without that file the rows keep the list's own height.
    void SetRowHeight(int bitmap_id);
    bool SetSkinBitmap(const std::string& path, int left, int top, int right, int bottom);
    // A column in the list and in the header; the title is code page 949.
    void InsertColumn(int column, const std::string& title, int width);

    // Makes a column as wide as its title's and its widest cell's text in the list's font, so none ends in
    // "..." (the header's double click on its edge does the same). UI thread, after filling.
    void FitColumnToText(int column);
    // The width a column needs for `text` (screen text) in the list's font, margins and a first column's
    // row image included.
    int CellWidthFor(int column, const wxString& text) const;

    wxListCtrl* List() const { return m_list; }
    CSkinHeaderCtrl* Header() const { return m_header; }
    bool HasSkinnedHeader() const { return m_skinned; }

private:
    void LayoutChildren();
    void ApplyRowHeight(int height);
    void StoreSkinBitmap(const SkinBitmap& image, int left, int top, int right, int bottom);

    CSkinHeaderCtrl* m_header;
    wxListCtrl* m_list;
    wxImageList m_rows;
    bool m_skinned = false;
    SkinBitmap m_image;
    int m_gaps[4] = {0, 0, 0, 0};
};

class CDetailListCtrl : public wxListCtrl {
public:
    CDetailListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);

    // Nothing without an image list (not owned). Otherwise deletes the rows and inserts the columns in front
    // of any that exist: one, or two with column_mode 1, each as wide as DetailColumnWidth says.
    void InitColumns(wxImageList* images, int column_mode, const std::string& caption1,
                     const std::string& caption2);
    // A row at the end; a null text adds nothing. Headings carry image 1, content lines image 0.
    void AddSectionItem(const char* text, int image);
    void AddItem(const char* text, int image);

private:
    int m_columnMode = 0;
    wxImageList* m_images = nullptr;
};
