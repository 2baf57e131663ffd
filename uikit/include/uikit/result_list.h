#pragma once

// The scan page's result list: a report list whose top-level rows (detections, bold, with a check box) hide
// their child rows (traces) until a plus box is clicked or the row is double-clicked. The rows live in a
// ResultTree (result_tree.h); this view paints the visible ones from it, under a skinned header. The columns
// right of the name widen by themselves to show their texts whole; any column can be widened by dragging its
// header edge (a double click there fits it to its texts), and a cell that is still cut shows its whole text
// as the pointer's tip.
//
//     CResultListCtrl* list = new CResultListCtrl(page, wxID_ANY, pos, size);
//     list->SetupColumns(skin.ResultList(SkinResultListKey::IDC_LIST_RESULT));
//     list->AddParentRow("Trojan.X", text::cp949("악성"), "3", "2", "", "0");   // from any thread
//     list->AddChildRow("C:\\a.exe", "file");
//
// Rows, cell texts and check states set from a worker thread are queued and applied on the UI thread in
// batches, in the order they were set; a list is filled from one thread at a time. Everything else is called
// on the UI thread.

#include "uikit/control_geometry.h"
#include "uikit/result_tree.h"
#include "uikit/skin_records.h"
#include "uikit/ui_queue.h"

#include <functional>
#include <string>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

class CSkinHeaderCtrl;
class CResultListBody;

class CResultListCtrl : public wxPanel {
public:
    CResultListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);
    ~CResultListCtrl() override;

    // Titles, widths, colours, font face, the level strip (class image) and the header image of the record;
    // a sixth column with no title and width 0 follows the five.
    void SetupColumns(const SkinResultListRecord& record);
    // Kept for the page; nothing draws it.
    bool SetSkinBitmap(const std::string& path, int left, int top, int right, int bottom);

    void AddParentRow(std::string text, std::string text1 = {}, std::string text2 = {},
                      std::string text3 = {}, std::string text4 = {}, std::string text5 = {});
    void AddChildRow(std::string text, std::string text1 = {});
    // Expands the last top-level row added. This and the two setters below are queued like the rows when
    // called from a worker.
    void ExpandCurrentRow();
    void SetCheckAll(bool checked);
    void SetCellText(int item, int sub_item, std::string text);
    // Any change of the row model, queued like the rows (a detection's rows added and checked as one step).
    void Update(std::function<void(ResultTree&)> change);
    int GetSelectedIndex() const { return m_selected; }
    bool IsParentRow(int item) const;
    int GetItemCount() const;
    bool GetCheck(int item) const;
    int DeleteAllRows();
    void ReleaseAll();

    // The row model (UI thread only).
    ResultTree& Tree() { return m_tree; }
    // Applies the rows queued by workers now (the UI thread does so by itself when it next runs its queue).
    void FlushQueued();
    // The body window holding the rows, and the row rectangle of a shown item in its client coordinates.
    wxWindow* Body() const;
    wxRect ItemRect(int item) const;
    CSkinHeaderCtrl* Header() const { return m_header; }
    // Draws the rows of `area` (content coordinates) into dc: the whole page's work of a repaint.
    void DrawRows(wxDC& dc, const wxRect& area);
    // The text of a shown cell, code page 949 ("" past the row's columns).
    std::string CellText(int item, int column) const;
    // The width column `column` needs to show the cell's text whole (its indent, check box and margins
    // included), in the font the row is drawn in.
    int CellWidthNeeded(int item, int column) const;
    // Makes a column as wide as the widest text of its shown rows and title (the header's double click).
    void FitColumn(int column);

private:
    friend class CResultListBody;
    void Queue(std::function<void()> op);
    void RowsChanged();
    void OnLeftDown(wxMouseEvent& event, bool double_click);
    void OnKeyDown(wxKeyEvent& event);
    void Toggle(int item);
    void Select(int item);
    void LayoutChildren();
    void DrawRow(wxDC& dc, int item, const wxRect& row, const wxRect& area);
    void WidenShortColumns();
    void ShowCellTip(const wxPoint& at);

    ResultTree m_tree;
    UiBatchQueue<std::function<void()>> m_queue;
    CSkinHeaderCtrl* m_header = nullptr;
    CResultListBody* m_body = nullptr;
    SkinColor m_titleColour = 0;
    SkinColor m_selectBk = SkinRgb(200, 200, 200);
    SkinColor m_childColour = 0;
    wxFont m_bold;
    wxFont m_normal;
    wxImage m_levelStrip;
    std::vector<wxBitmap> m_levelImages;
    SkinBitmap m_skinBitmap;
    int m_skinGaps[4] = {0, 0, 0, 0};
    ResultRowMetrics m_metrics;
    int m_focusColumn = 0;
    int m_selected = -1;
    // The columns right of the name grow to show every cell drawn in them whole, up to the width a cell
    // drawn asked for; a column the user sized keeps the user's width.
    std::vector<int> m_wanted;
    std::vector<bool> m_userSized;
    bool m_widenPosted = false;
};
