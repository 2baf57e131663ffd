#pragma once

// CViewerListCtrl: the list of every information page. It shows a page table (viewer/page_table.h) as a
// report list whose cells may be links: a link cell is drawn underlined in the link colour (the visited
// colour once opened) and a click on it hands its target to the link opener of the toolkit
// (CLinkStatic::OpenTarget, which opens only web and mail addresses). The list is virtual: it draws from
// its table, so a live row changes one cell and repaints one line. On the UI thread only.
//
//     list->SetTable(content.lists[0]);
//     list->ChangeCell(row, 1, "37 %");

#include "viewer/page_table.h"

#include <memory>
#include <wx/imaglist.h>
#include <wx/listctrl.h>

class CViewerListCtrl : public wxListCtrl {
public:
    CViewerListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);

    // Full-row selection, the link and plain fonts from the list's font.
    void SetupStyles();
    // Columns and rows of a table, replacing what was shown. Rows with a file icon show it in place of
    // their category image (an image list of the list's own, the category images first).
    void SetTable(viewer::PageTable table);
    // A row at `row` (moved to the end when past it) with its label, image and a link of column 0.
    int AddItem(int row, const std::string& text, int image, const std::string& link = {});
    // One cell's text and, when not empty, its link.
    bool SetCellText(int row, int column, const std::string& text, const std::string& link = {});
    // One cell's text in place (the live rows); false past the table.
    bool ChangeCell(int row, int column, const std::string& text);
    // Every row and cell object gone; the columns stay.
    void DeleteAll();

    const viewer::PageTable& Table() const { return m_table; }
    // The image a row shows in the small image list now set: its file icon, else its category image.
    int RowImage(int row) const;
    // The link of a cell, or null when the cell is plain.
    const viewer::Cell* GetCell(int row, int column) const;
    bool IsVisited(int row, int column) const;
    // What a click on the cell does: opens its link and marks it visited; false for a plain cell.
    bool ClickCell(int row, int column);
    // The column under a client x position (columns added left to right, the view's scroll counted).
    int ColumnAt(int x) const;

    static const wxColour kLinkColour; // 0xBB6817 as the system stores colours: RGB 23, 104, 187

private:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemColumnImage(long item, long column) const override;
    wxItemAttr* OnGetItemColumnAttr(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;
    void OnLeftUp(wxMouseEvent& event);
    void Resync();
    void LoadIcons();

    viewer::PageTable m_table;
    wxImageList* m_shared_images = nullptr; // the category images the frame gave
    std::unique_ptr<wxImageList> m_own_images;
    std::vector<int> m_row_images; // per row, the index of its file icon; -1: its category image
    std::vector<std::pair<int, int>> m_visited;
    mutable wxItemAttr m_link_attr;
    wxFont m_link_font;
};
