#pragma once

// The information list: a vertically scrolling list of text items of their own heights (mark-up text,
// word-wrapped plain text, or a path shown on one line and shortened in the middle), painted off screen,
// with its own selection. It tells its parent about clicks and selections with InfoListEvent.
//
//     CInfoListWnd* notes = new CInfoListWnd(page, ID_NOTES, pos, size);
//     notes->SetListStyle(SkinRgb(255, 255, 255), SkinRgb(220, 230, 250), "", 0, 12, 0);
//     notes->AddItem("<b>1.2</b> engine", 0, CInfoListWnd::kMarkup, 0);
//     notes->Bind(EVT_INFO_LIST, [](InfoListEvent& e) { if (e.Code() == 1) ... e.ItemId() ... });
//
// The scroll bar scrolls (line, page, thumb); the mouse wheel does not.
//
// AddItem, SetListStyle and EnsureVisible may be called from a worker thread: the call is handed to the UI
// thread in order, and AddItem returns the id the item will have. A list is filled from one thread at a time.

#include "uikit/skin_records.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/window.h>

class InfoListEvent : public wxCommandEvent {
public:
    enum Code { kSelected = 1, kLeftDown = 2, kRightDown = 3, kDoubleClick = 4 };
    InfoListEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
    wxEvent* Clone() const override { return new InfoListEvent(*this); }

    int Code() const { return m_code; }
    int ItemId() const { return m_item; } // -1: no item
    const std::string& ItemText() const { return m_text; }
    int ItemData() const { return m_data; }
    bool ItemChecked() const { return m_checked; }

    int m_code = 0;
    int m_item = -1;
    std::string m_text;
    int m_data = 0;
    bool m_checked = false;
};
wxDECLARE_EVENT(EVT_INFO_LIST, InfoListEvent);

class CInfoListWnd : public wxWindow {
public:
    enum ItemType { kMarkup = 1, kWrapped = 2, kPath = 3 };

    CInfoListWnd(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);

    // The new item's id. A fixed height of 0 is measured at the current width.
    int AddItem(const std::string& text, int image, int type, int fixed_height);
    int GetSelectedIndex() const { return m_selected; }
    std::string GetItemLink(int id) const;
    void SetListStyle(SkinColor bk_colour, SkinColor select_colour, const std::string& face,
                      SkinColor text_colour, int size, int bold);
    void EnsureVisible(int id);

    int ItemCount() const { return static_cast<int>(m_items.size()); }
    int ItemHeight(int id) const;
    int TotalHeight() const { return m_totalHeight; }
    int ScrollPosition() const { return m_scroll; }
    // Where the item was drawn at the last paint (client coordinates).
    wxRect ItemRect(int id) const;

private:
    struct Item {
        int id;
        int height;
        int type;
        std::string text;
        int data = 0;
        wxRect rect;
        bool checked = false;
        bool fixedHeight;
        int image;
    };
    void AppendItem(int id, const std::string& text, int image, int type, int fixed_height);
    int Measure(const Item& item, int width);
    void UpdateScrollBar();
    void ScrollTo(int position);
    void Notify(int code, const Item* item);
    void DrawItem(wxDC& dc, const Item& item, bool selected);
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    void OnScroll(wxScrollWinEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnKeyDown(wxKeyEvent&);

    std::vector<Item> m_items;
    std::map<int, std::size_t> m_ids;
    int m_totalHeight = 0;
    int m_clientWidth = 0, m_clientHeight = 0;
    int m_scroll = 0;
    wxFont m_font;
    SkinColor m_selectColour = SkinRgb(255, 255, 255);
    SkinColor m_textColour = 0;
    SkinColor m_bkColour = SkinRgb(255, 255, 255);
    int m_selected = -1;
    bool m_hasFocus = false;
    std::atomic<int> m_added{0};
};
