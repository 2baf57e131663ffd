/*
 * Shows a scrolling list of text rows of varying height, drawn by the control itself. AddItem
 * hands out an id, and AppendItem measures the row, adds its height to m_totalHeight and indexes
 * it in m_ids. Painting walks the rows down from -m_scroll and stores each row's rectangle, which
 * clicks are later tested against. Clicks and arrow keys change m_selected and go out as events
 * through Notify. Row heights, m_totalHeight, the client size and m_scroll must agree, so a change
 * to the first three ends with UpdateScrollBar.
 */
#include "uikit/info_list.h"

#include "uikit/markup_draw.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/ui_thread.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>

wxDEFINE_EVENT(EVT_INFO_LIST, InfoListEvent);

namespace {

// Plain text broken into lines at spaces to fit `width` (a word wider than the line gets a line of its own);
// the text's own line breaks are kept.
wxString WrapText(wxDC& dc, const wxString& text, int width) {
    wxString out;
    // The '\0' turns off wxSplit's escape character; with the default, a backslash before a
    // separator would be swallowed.
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        wxString line;
        for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
            const wxString candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
                out += line + "\n";
                line = word;
            } else {
                line = candidate;
            }
        }
        // An empty paragraph still adds its line break, so "a\n\nb" keeps its blank line.
        out += line + "\n";
    }
    // The break after the last line would otherwise count as one more line in the measured height.
    if (!out.empty())
        out.RemoveLast();
    return out;
}

} // namespace

// wxWANTS_CHARS lets the arrow keys reach OnKeyDown inside a dialog. wxALWAYS_SHOW_SB keeps the
// bar in place even when nothing needs scrolling, so the width that text is wrapped to does not
// change as rows are added.
CInfoListWnd::CInfoListWnd(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxVSCROLL | wxWANTS_CHARS | wxBORDER_THEME | wxALWAYS_SHOW_SB),
      m_font(MakeSkinFont("Tahoma", 11, 0)) {
    // No separate background erase takes place, so OnPaint has to fill the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    const wxSize client = GetClientSize();
    m_clientWidth = client.x;
    m_clientHeight = client.y;
    Bind(wxEVT_PAINT, &CInfoListWnd::OnPaint, this);
    Bind(wxEVT_SIZE, &CInfoListWnd::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CInfoListWnd::OnLeftDown, this);
    Bind(wxEVT_KEY_DOWN, &CInfoListWnd::OnKeyDown, this);
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
        Notify(InfoListEvent::kRightDown, nullptr);
        e.Skip();
    });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        Notify(InfoListEvent::kDoubleClick, nullptr);
        e.Skip();
    });
    Bind(wxEVT_MOUSEWHEEL, [](wxMouseEvent&) {}); // the wheel does not scroll the list
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        m_hasFocus = true;
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        m_hasFocus = false;
        Refresh();
        e.Skip();
    });
    for (wxEventType type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                             wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
                             wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(wxEventTypeTag<wxScrollWinEvent>(type), &CInfoListWnd::OnScroll, this);
    UpdateScrollBar();
}

// Gives the height of a row without a fixed height. The 5 pixels taken off the width match the
// left inset in DrawItem: at a client width of 200 both wrap at 195, so the measured lines are the
// drawn ones. A type not listed gets 0, and DrawItem draws no text for it.
int CInfoListWnd::Measure(const Item& item, int width) {
    // A memory DC needs a bitmap selected before it can measure text; its size does not matter.
    wxBitmap scratch(1, 1);
    wxMemoryDC dc(scratch);
    dc.SetFont(m_font);
    const int text_width = std::max(width - 5, 0);
    switch (item.type) {
    case kWrapped: {
        const wxSize size = dc.GetMultiLineTextExtent(WrapText(dc, SkinText(item.text), text_width));
        return size.y + 10;
    }
    case kPath:
        return dc.GetTextExtent(SkinText(item.text)).y + 10;
    case kMarkup: {
        wxRect box(0, 0, text_width, m_clientHeight);
        DrawMarkupText(dc, item.text, &box, kMarkupCalcRect | kMarkupWordBreak);
        return box.height + 10;
    }
    default:
        return 0;
    }
}

int CInfoListWnd::AddItem(const std::string& text, int image, int type, int fixed_height) {
    // The id is taken at once, so a worker gets it back before the item reaches the window.
    const int id = m_added.fetch_add(1);
    // The lambda holds its own copy of the text, as the caller's string may be gone by the time it
    // runs.
    if (!MarshalToUi(*this, [=, this] { AppendItem(id, text, image, type, fixed_height); }))
        AppendItem(id, text, image, type, fixed_height);
    return id;
}

void CInfoListWnd::AppendItem(int id, const std::string& text, int image, int type, int fixed_height) {
    Item item{id, 0, type, text, 0, wxRect(), false, fixed_height != 0, image};
    item.height = fixed_height != 0 ? fixed_height : Measure(item, m_clientWidth);
    m_totalHeight += item.height;
    // Must come before push_back: the current size is the index the new item will get.
    m_ids[item.id] = m_items.size();
    m_items.push_back(std::move(item));
    UpdateScrollBar();
    Refresh();
}

// An unknown id gives an empty string, and so does one whose AppendItem has not run yet.
std::string CInfoListWnd::GetItemLink(int id) const {
    auto it = m_ids.find(id);
    return it == m_ids.end() ? std::string() : m_items[it->second].text;
}

int CInfoListWnd::ItemHeight(int id) const {
    auto it = m_ids.find(id);
    return it == m_ids.end() ? 0 : m_items[it->second].height;
}

// The rectangle is in client coordinates as of the last paint, and is empty until the item has
// gone through one.
wxRect CInfoListWnd::ItemRect(int id) const {
    auto it = m_ids.find(id);
    return it == m_ids.end() ? wxRect() : m_items[it->second].rect;
}

void CInfoListWnd::SetListStyle(SkinColor bk_colour, SkinColor select_colour, const std::string& face,
                                SkinColor text_colour, int size, int bold) {
    if (MarshalToUi(*this,
                    [=, this] { SetListStyle(bk_colour, select_colour, face, text_colour, size, bold); }))
        return;
    m_bkColour = bk_colour;
    m_selectColour = select_colour;
    m_textColour = text_colour;
    m_font = MakeSkinFont(face, size != 0 ? size : 11, bold);
    Refresh();
}

// With a total of 500 and a client height of 200, m_scroll may run from 0 to 300; rows shorter in
// all than the window pin it to 0.
void CInfoListWnd::UpdateScrollBar() {
    // The range is the total height and the page the client height; the position stays where it is.
    m_scroll = std::clamp(m_scroll, 0, std::max(m_totalHeight - m_clientHeight, 0));
    SetScrollbar(wxVERTICAL, m_scroll, m_clientHeight, m_totalHeight, true);
}

void CInfoListWnd::ScrollTo(int position) {
    const int to = std::clamp(position, 0, std::max(m_totalHeight - m_clientHeight, 0));
    if (to == m_scroll)
        return;
    m_scroll = to;
    SetScrollPos(wxVERTICAL, m_scroll, true);
    Refresh();
}

void CInfoListWnd::OnScroll(wxScrollWinEvent& event) {
    if (event.GetOrientation() != wxVERTICAL)
        return;
    const wxEventType type = event.GetEventType();
    const int line = 20;
    // Targets may lie outside the range, since ScrollTo clamps them: m_totalHeight ends up as the
    // last full page. The final branch serves dragging and releasing the thumb.
    if (type == wxEVT_SCROLLWIN_TOP)
        ScrollTo(0);
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        ScrollTo(m_totalHeight);
    else if (type == wxEVT_SCROLLWIN_LINEUP)
        ScrollTo(m_scroll - line);
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        ScrollTo(m_scroll + line);
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        ScrollTo(m_scroll - m_clientHeight);
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        ScrollTo(m_scroll + m_clientHeight);
    else
        ScrollTo(event.GetPosition());
}

void CInfoListWnd::EnsureVisible(int id) {
    if (MarshalToUi(*this, [=, this] { EnsureVisible(id); }))
        return;
    auto it = m_ids.find(id);
    if (it == m_ids.end())
        return;
    // Summed from the heights rather than read from the item's rect, which is only brought up to
    // date by painting.
    int top = 0;
    for (std::size_t i = 0; i < it->second; ++i)
        top += m_items[i].height;
    const int height = m_items[it->second].height;
    // Moves as little as needed: with m_scroll 0 and a client height of 200, a row at 300 of
    // height 50 scrolls to 150, which puts its bottom at the window's bottom edge.
    if (top < m_scroll)
        ScrollTo(top);
    else if (top + height > m_scroll + m_clientHeight)
        ScrollTo(top + height - m_clientHeight);
}

// A new width changes where text wraps, so rows without a fixed height are measured again and the
// total is rebuilt from zero.
void CInfoListWnd::OnSize(wxSizeEvent&) {
    const wxSize client = GetClientSize();
    m_clientWidth = client.x;
    m_clientHeight = client.y;
    m_ids.clear();
    m_totalHeight = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        item.id = static_cast<int>(i);
        m_ids[item.id] = i;
        // Measured again with 6 pixels above the text, not the 10 of AddItem.
        if (!item.fixedHeight)
            item.height = Measure(item, m_clientWidth) - 4;
        m_totalHeight += item.height;
    }
    UpdateScrollBar();
    Refresh();
}

// With a null item the event's item fields keep their defaults. The item is not read once the
// handlers run, so a handler that adds rows and makes m_items reallocate does not affect this
// call.
void CInfoListWnd::Notify(int code, const Item* item) {
    InfoListEvent event(EVT_INFO_LIST, GetId());
    event.SetEventObject(this);
    event.m_code = code;
    if (item) {
        event.m_item = item->id;
        event.m_text = item->text;
        event.m_data = item->data;
        event.m_checked = item->checked;
    }
    ProcessWindowEvent(event);
}

void CInfoListWnd::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(SkinWxColour(m_bkColour)));
    dc.DrawRectangle(0, 0, client.x, client.y);
    dc.SetFont(m_font);
    int top = -m_scroll;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        // Set before the visibility test, so rows scrolled out of view also get a current
        // rectangle and cannot match a click at their old place.
        item.rect = wxRect(0, top, client.x, item.height);
        top += item.height;
        if (item.rect.GetBottom() < 0 || item.rect.y >= client.y)
            continue;
        DrawItem(dc, item, static_cast<int>(i) == m_selected);
    }
}

void CInfoListWnd::DrawItem(wxDC& dc, const Item& item, bool selected) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    // Unselected rows are white; m_bkColour shows only where no row covers the window.
    dc.SetBrush(selected ? wxBrush(SkinWxColour(m_selectColour)) : *wxWHITE_BRUSH);
    dc.DrawRectangle(item.rect);
    wxRect text = item.rect;
    text.x += 5;
    text.width -= 5;
    if (!item.fixedHeight) {
        // Part of the padding from Measure goes above the text and the rest stays below.
        // Fixed-height rows get none.
        const int down = item.type == kMarkup ? 3 : 5;
        text.y += down;
        text.height -= down;
    }
    dc.SetTextForeground(SkinWxColour(m_textColour));
    dc.SetBackgroundMode(wxTRANSPARENT);
    // Keeps text taller than a fixed height from running into the next row.
    wxDCClipper clip(dc, item.rect);
    if (item.type == kMarkup) {
        DrawMarkupText(dc, item.text, &text, kMarkupWordBreak);
    } else if (item.type == kWrapped) {
        dc.DrawText(WrapText(dc, SkinText(item.text), text.width), text.x, text.y);
    } else if (item.type == kPath) {
        // Cutting in the middle keeps both the start of the path and the file name readable on one
        // line.
        const wxString path = wxControl::Ellipsize(SkinText(item.text), dc, wxELLIPSIZE_MIDDLE, text.width);
        dc.DrawLabel(path, text, wxALIGN_CENTER_VERTICAL);
    }
    if (m_hasFocus && selected)
        wxRendererNative::Get().DrawFocusRect(this, dc, item.rect);
}

void CInfoListWnd::OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    Notify(InfoListEvent::kLeftDown, nullptr);
    m_selected = -1;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].rect.Contains(event.GetPosition())) {
            // Handlers run while m_selected is still -1 and must take the row from the event.
            // OnKeyDown sets m_selected first.
            Notify(InfoListEvent::kSelected, &m_items[i]);
            m_selected = static_cast<int>(i);
            Refresh();
            event.Skip();
            return;
        }
    }
    // A click below the last row clears the selection and reports it without an item.
    Notify(InfoListEvent::kSelected, nullptr);
    Refresh();
    event.Skip();
}

void CInfoListWnd::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key != WXK_UP && key != WXK_DOWN) {
        event.Skip();
        return;
    }
    if (m_items.empty())
        return;
    const int last = static_cast<int>(m_items.size()) - 1;
    // With nothing selected, Up picks the first row and Down the last. At either end the selection
    // stays put, yet kSelected is still sent.
    if (key == WXK_UP)
        m_selected = m_selected < 0 ? 0 : std::max(m_selected - 1, 0);
    else
        m_selected = m_selected < 0 ? last : std::min(m_selected + 1, last);
    EnsureVisible(m_items[static_cast<std::size_t>(m_selected)].id);
    // Needed even after EnsureVisible, which repaints only if it had to scroll.
    Refresh();
    Notify(InfoListEvent::kSelected, &m_items[static_cast<std::size_t>(m_selected)]);
}
