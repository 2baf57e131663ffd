/*
 * Shows a tree of result rows as a scrolling list under a skinned header, with check boxes,
 * expandable rows and cells shortened to their columns. Row changes pass through Queue, which runs
 * them at once on the main thread and otherwise stores them for a flush there. After a change
 * RowsChanged brings the scroll range, selection and picture in line with the tree. Painting goes
 * from the body through DrawRows to DrawRow, which also notes how wide cut cells would need to be;
 * the columns are widened after the paint.
 */
#include "uikit/result_list.h"

#include "uikit/markup.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_header.h"
#include "uikit/skin_image.h"

#include <wx/dcbuffer.h>
#include <wx/listbase.h>
#include <wx/settings.h>

// The scrolling area below the header. It keeps no rows of its own: it turns window events into
// calls on its owner, which is also its parent window and so outlives it.
class CResultListBody : public wxScrolled<wxWindow> {
public:
    explicit CResultListBody(CResultListCtrl* owner)
        : wxScrolled<wxWindow>(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxBORDER_NONE),
          m_owner(owner) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        // One scroll step is a pixel across but a whole row down. GetViewStart therefore gives
        // pixels for x and a row index for y, which Toggle and OnKeyDown rely on.
        SetScrollRate(1, owner->m_metrics.rowHeight);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            // Shifts the drawing origin by the scroll position, so DrawRows can work in content
            // coordinates, where row n starts at n times the row height.
            DoPrepareDC(dc);
            const wxPoint view = CalcUnscrolledPosition(wxPoint(0, 0));
            // The header is not part of the scrolled window, so each paint passes it the
            // horizontal offset to keep titles above their cells.
            m_owner->m_header->SetScrollOffset(view.x);
            m_owner->DrawRows(dc, wxRect(view, GetClientSize()));
        });
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { m_owner->OnLeftDown(e, false); });
        Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { m_owner->OnLeftDown(e, true); });
        Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { m_owner->OnKeyDown(e); });
        Bind(wxEVT_CHAR, [](wxKeyEvent&) {});         // the keyboard neither selects nor toggles
        Bind(wxEVT_RIGHT_DOWN, [](wxMouseEvent&) {}); // a right click never changes the selection
        Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
            m_owner->ShowCellTip(e.GetPosition());
            e.Skip();
        });
    }

private:
    CResultListCtrl* m_owner;
};

CResultListCtrl::CResultListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS), m_bold(MakeSkinFont("", 12, 1)),
      m_normal(MakeSkinFont("", 12, 0)) {
    SetBackgroundColour(*wxWHITE);
    m_header = new CSkinHeaderCtrl(this);
    m_body = new CResultListBody(this);
    // The first callback runs while a column is being sized and marks it as sized by the user,
    // which stops WidenShortColumns from changing it. The second fits a column to its content.
    m_header->OnColumnSizing(
        [this](int column) {
            if (column >= 0 && static_cast<std::size_t>(column) < m_userSized.size())
                m_userSized[static_cast<std::size_t>(column)] = true;
            RowsChanged();
        },
        [this](int column) { FitColumn(column); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { LayoutChildren(); });
    LayoutChildren();
}

CResultListCtrl::~CResultListCtrl() = default;

wxWindow* CResultListCtrl::Body() const {
    return m_body;
}

void CResultListCtrl::LayoutChildren() {
    const wxSize client = GetClientSize();
    const int header = m_header->SkinHeight();
    m_header->SetSize(0, 0, client.x, header);
    // A panel lower than the header would give a negative height, so the body's height stops at 0.
    m_body->SetSize(0, header, client.x, std::max(client.y - header, 0));
    RowsChanged();
}

// Applies a skin record: header, columns, colours, fonts and level images. The width bookkeeping
// starts afresh here with one entry for each of the six columns.
void CResultListCtrl::SetupColumns(const SkinResultListRecord& record) {
    if (!std::string(record.headerImagePath).empty())
        m_header->LoadSkinBitmap(record.headerImagePath, record.headerImageGaps[0], record.headerImageGaps[1],
                                 record.headerImageGaps[2], record.headerImageGaps[3]);
    m_header->SetSkinFont(record.fontName, record.fontSize, record.headerTextColor);
    for (int i = 0; i < 5; ++i) {
        const char* title = record.columns[i];
        // At most 99 characters of the title are read, so a title that fills that length needs no
        // terminator within it.
        m_header->InsertColumn(i, std::string(title, strnlen(title, 99)), record.columnWidths[i]);
    }
    // A sixth column of width 0. DrawRow skips it, and neither FitColumn nor WidenShortColumns
    // opens a column that has no width.
    m_header->InsertColumn(5, "", 0);
    m_wanted.assign(6, 0);
    m_userSized.assign(6, false);
    m_titleColour = record.titleTextColor;
    m_childColour = record.childTextColor;
    m_selectBk = record.selectBkColor;
    m_bold = MakeSkinFont(record.fontName, 12, 1);
    m_normal = MakeSkinFont(record.fontName, 12, 0);
    m_levelImages.clear();
    // If the strip cannot be loaded the images stay empty, and DrawRow shows that column as text.
    if (auto strip = LoadSkinBitmap(record.classPath)) {
        wxImage image = SkinToImage(*strip);
        image.SetMaskColour(255, 0, 255);
        const int w = image.GetWidth() / 5;
        // The strip is cut into five images of equal width: one 80 pixels wide gives 16 each,
        // starting at 0, 16, 32, 48 and 64. A strip narrower than five pixels gives none.
        for (int i = 0; w > 0 && i < 5; ++i)
            m_levelImages.emplace_back(image.GetSubImage(wxRect(i * w, 0, w, image.GetHeight())));
    }
    LayoutChildren();
}

// A failed load returns false and leaves the earlier bitmap and gaps in place.
bool CResultListCtrl::SetSkinBitmap(const std::string& path, int left, int top, int right, int bottom) {
    auto loaded = LoadSkinBitmap(path);
    if (!loaded)
        return false;
    m_skinBitmap = std::move(*loaded);
    m_skinGaps[0] = left;
    m_skinGaps[1] = top;
    m_skinGaps[2] = right;
    m_skinGaps[3] = bottom;
    return true;
}

// Keeps row changes on the main thread and in order. On that thread, stored changes run before the
// new one; from another thread the change is stored, and the result of Push decides whether a
// flush is posted.
void CResultListCtrl::Queue(std::function<void()> op) {
    if (wxThread::IsMain()) {
        FlushQueued(); // rows queued earlier come first
        op();
        RowsChanged();
        return;
    }
    if (m_queue.Push(std::move(op)))
        CallAfter([this] { FlushQueued(); });
}

// Takes the stored changes in one go and refreshes once for the whole batch. A posted flush may
// find nothing left if a call on the main thread drained the queue first.
void CResultListCtrl::FlushQueued() {
    std::vector<std::function<void()>> ops = m_queue.Take();
    if (ops.empty())
        return;
    for (auto& op : ops)
        op();
    RowsChanged();
}

void CResultListCtrl::AddParentRow(std::string text, std::string text1, std::string text2, std::string text3,
                                   std::string text4, std::string text5) {
    // The texts are captured by value, because the change may run after the caller has returned.
    Queue([=, this] { m_tree.AddParentRow(text, text1, text2, text3, text4, text5); });
}

void CResultListCtrl::AddChildRow(std::string text, std::string text1) {
    Queue([=, this] { m_tree.AddChildRow(text, text1); });
}

void CResultListCtrl::ExpandCurrentRow() {
    Queue([this] { m_tree.ExpandCurrentRow(); });
}

void CResultListCtrl::SetCheckAll(bool checked) {
    Queue([=, this] { m_tree.SetCheckAll(checked); });
}

void CResultListCtrl::Update(std::function<void(ResultTree&)> change) {
    Queue([this, change = std::move(change)] { change(m_tree); });
}

void CResultListCtrl::SetCellText(int item, int sub_item, std::string text) {
    Queue([=, this] {
        // Checked when the change runs, not when it is queued: item is an index into the rows
        // shown at that time, and the rows may have changed in between.
        if (item < 0 || item >= GetItemCount() || sub_item < 0)
            return;
        ResultRow& row = m_tree.ShownNode(static_cast<std::size_t>(item)).row;
        if (sub_item == 0) {
            row.text = text;
        } else {
            if (row.subItems.size() < static_cast<std::size_t>(sub_item))
                row.subItems.resize(static_cast<std::size_t>(sub_item));
            row.subItems[static_cast<std::size_t>(sub_item - 1)] = text;
        }
    });
}

bool CResultListCtrl::IsParentRow(int item) const {
    // The range is tested first, since ShownNode is given the index without a further check. A row
    // without a parent node is a top-level row.
    return item >= 0 && item < GetItemCount() &&
           m_tree.ShownNode(static_cast<std::size_t>(item)).parent == nullptr;
}

int CResultListCtrl::GetItemCount() const {
    return static_cast<int>(m_tree.ShownCount());
}

bool CResultListCtrl::GetCheck(int item) const {
    return item >= 0 && item < GetItemCount() && m_tree.ItemChecked(static_cast<std::size_t>(item));
}

int CResultListCtrl::DeleteAllRows() {
    // Drops stored changes before clearing, or rows queued earlier would appear in the emptied
    // list. The tree is changed directly here, not through Queue, so this must be called on the
    // main thread.
    m_queue.Take();
    std::fill(m_wanted.begin(), m_wanted.end(), 0);
    m_tree.DeleteAllRows();
    m_selected = -1;
    RowsChanged();
    return 1;
}

// Also drops the level images, so that column is drawn as text until SetupColumns loads them
// again.
void CResultListCtrl::ReleaseAll() {
    DeleteAllRows();
    m_levelImages.clear();
}

// Must follow each change to the tree or the column widths: it sets the scroll range again, drops
// a selection past the last row and repaints. A selection dropped here sends no event.
void CResultListCtrl::RowsChanged() {
    // The header's callbacks and LayoutChildren lead here, so the body may not exist yet.
    if (!m_body)
        return;
    int width = 0;
    for (int32_t w : m_header->ColumnWidths())
        width += std::max(w, 0);
    m_body->SetVirtualSize(width, GetItemCount() * m_metrics.rowHeight);
    if (m_selected >= GetItemCount())
        m_selected = -1;
    m_body->Refresh();
}

// The row's rectangle in the body's window coordinates, over the full content width, as
// RefreshRect needs it.
wxRect CResultListCtrl::ItemRect(int item) const {
    const wxPoint at = m_body->CalcScrolledPosition(wxPoint(0, item * m_metrics.rowHeight));
    return wxRect(at.x, at.y, std::max(m_body->GetVirtualSize().x, m_body->GetClientSize().x),
                  m_metrics.rowHeight);
}

void CResultListCtrl::Select(int item) {
    // Selecting the same row again sends no second event.
    if (item == m_selected)
        return;
    m_selected = item;
    m_body->Refresh();
    wxListEvent event(wxEVT_LIST_ITEM_SELECTED, GetId());
    event.SetEventObject(this);
    event.m_itemIndex = item;
    ProcessWindowEvent(event);
}

void CResultListCtrl::Toggle(int item) {
    const int visible = m_tree.Toggle(item);
    // The scroll range must fit the new number of rows before the code below scrolls within it.
    RowsChanged();
    if (visible < 0)
        return;
    // Scroll the remembered row into view (after a collapse: the first row).
    int first = 0;
    m_body->GetViewStart(nullptr, &first);
    const int rows = m_body->GetClientSize().y / m_metrics.rowHeight;
    if (visible < first)
        m_body->Scroll(-1, visible);
    else if (rows > 0 && visible >= first + rows)
        m_body->Scroll(-1, visible - rows + 1);
}

// Tests the parts of a row in turn: check box, plus box, then the rest. A click on the check box
// does not end the method, so on a top-level row it also selects the row.
void CResultListCtrl::OnLeftDown(wxMouseEvent& event, bool double_click) {
    if (!m_body->HasFocus())
        m_body->SetFocus();
    const wxPoint p = m_body->CalcUnscrolledPosition(event.GetPosition());
    const int item = p.y / m_metrics.rowHeight;
    // Division rounds toward zero, so a small negative y would give row 0; the sign is tested
    // separately.
    if (p.y < 0 || item >= GetItemCount())
        return; // empty space: the selection stays
    const ResultNode& node = m_tree.ShownNode(static_cast<std::size_t>(item));
    const int top = item * m_metrics.rowHeight;
    const PixelRect check = ResultCheckBox(node.level, top, 0, m_metrics);
    if (p.x >= check.x && p.x < check.x + check.width) {
        m_tree.InvertCheck(item);
        m_body->Refresh();
    }
    if (node.HasChildren() && ResultPlusBox(node.level, top, 0, m_metrics).Contains(p.x, p.y)) {
        Toggle(item);
        // Returning here keeps a double click on the plus box from toggling a second time in the
        // branch below.
        return;
    }
    if (double_click) {
        if (node.HasChildren())
            Toggle(item);
        return;
    }
    const int column = ColumnAt(m_header->ColumnWidths(), p.x);
    if (column >= 0)
        m_focusColumn = column;
    if (node.parent == nullptr)
        Select(item); // a click on a child row never changes the selection
}

// Left and right move the focused column by one and stop at the first and last columns. Other keys
// end here, as the event is not skipped.
void CResultListCtrl::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key != WXK_LEFT && key != WXK_RIGHT)
        return; // consumed
    const int last = m_header->ColumnCount() - 1;
    const int column = m_focusColumn + (key == WXK_LEFT ? -1 : 1);
    if (column < 0 || column > last)
        return;
    m_focusColumn = column;
    int x = 0;
    m_body->GetViewStart(&x, nullptr);
    const int to = ScrollToColumn(m_header->ColumnWidths(), column, x, m_body->GetClientSize().x);
    if (to != x)
        m_body->Scroll(to, -1);
    if (m_selected >= 0)
        m_body->RefreshRect(ItemRect(m_selected));
}

// An index out of range or a sub-item the row does not have gives an empty text, so callers need
// not check how many cells a row holds.
std::string CResultListCtrl::CellText(int item, int column) const {
    if (item < 0 || item >= GetItemCount() || column < 0)
        return {};
    const ResultRow& row = m_tree.ShownNode(static_cast<std::size_t>(item)).row;
    if (column == 0)
        return row.text;
    const auto sub = static_cast<std::size_t>(column - 1);
    return sub < row.subItems.size() ? row.subItems[sub] : std::string();
}

// The column width at which DrawRow would show this cell uncut. Fonts must match DrawRow's: bold
// for top-level rows, normal for the others. A text 50 wide needs 50 + 12 + 1 = 63 outside the
// name column.
int CResultListCtrl::CellWidthNeeded(int item, int column) const {
    const std::string text = CellText(item, column);
    if (text.empty())
        return 0;
    const ResultNode& node = m_tree.ShownNode(static_cast<std::size_t>(item));
    const wxFont& font = node.parent == nullptr ? m_bold : m_normal;
    int width = 0;
    m_body->GetTextExtent(SkinText(text), &width, nullptr, nullptr, nullptr, &font);
    // As DrawRow shortens: the name after its indent and check box with a margin of 4, the other cells with
    // a margin of 12; a text fits when the margin and it are less than the room.
    if (column == 0)
        return (node.level + 1) * m_metrics.indent + 2 + width + 4 + 1;
    return width + 12 + 1;
}

// Sizes a column to the wider of its title and its widest shown cell; rows inside a collapsed
// parent do not count. A column without width stays hidden. The column is then marked as sized by
// the user, so a later paint does not widen it.
void CResultListCtrl::FitColumn(int column) {
    if (column < 0 || column >= m_header->ColumnCount() || m_header->ColumnWidth(column) <= 0)
        return;
    int width = 0;
    m_body->GetTextExtent(SkinText(m_header->ColumnTitle(column)), &width, nullptr, nullptr, nullptr,
                          &m_normal);
    width += 12;
    for (int item = 0; item < GetItemCount(); ++item)
        width = std::max(width, CellWidthNeeded(item, column));
    m_header->SetColumnWidth(column, width);
    if (static_cast<std::size_t>(column) < m_userSized.size())
        m_userSized[static_cast<std::size_t>(column)] = true;
    RowsChanged();
}

void CResultListCtrl::WidenShortColumns() {
    // Cleared first, so a paint after this may post the next widening.
    m_widenPosted = false;
    bool changed = false;
    // Starts at 1: the name column is not widened by itself.
    for (std::size_t i = 1; i < m_wanted.size(); ++i) {
        const int now = m_header->ColumnWidth(static_cast<int>(i));
        if (now > 0 && !m_userSized[i] && m_wanted[i] > now) {
            m_header->SetColumnWidth(static_cast<int>(i), m_wanted[i]);
            changed = true;
        }
    }
    if (changed)
        RowsChanged();
}

void CResultListCtrl::ShowCellTip(const wxPoint& at) {
    const wxPoint p = m_body->CalcUnscrolledPosition(at);
    const int item = p.y / m_metrics.rowHeight;
    const int column = ColumnAt(m_header->ColumnWidths(), p.x);
    wxString tip;
    // The tip appears for cut cells alone, using the same width rule as the drawing.
    if (p.y >= 0 && item < GetItemCount() && column >= 0 &&
        CellWidthNeeded(item, column) > m_header->ColumnWidth(column))
        tip = SkinText(CellText(item, column));
    if (tip.empty()) {
        if (m_body->GetToolTip() != nullptr)
            m_body->UnsetToolTip();
    } else if (m_body->GetToolTipText() != tip) {
        m_body->SetToolTip(tip);
    }
}

// Draws the rows that touch the area, which is in content coordinates. With rows 20 high, an area
// from y 50 with a height of 100 ends at 149 and covers rows 2 to 7.
void CResultListCtrl::DrawRows(wxDC& dc, const wxRect& area) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(area);
    const int h = m_metrics.rowHeight;
    const int count = GetItemCount();
    const int first = std::max(area.y / h, 0);
    // With no rows this is -1 and the loop does not run.
    const int last = std::min(area.GetBottom() / h, count - 1);
    const int width = std::max(area.GetRight() + 1, m_body->GetVirtualSize().x);
    for (int item = first; item <= last; ++item)
        DrawRow(dc, item, wxRect(0, item * h, width, h), area);
    // A cell cut in a column right of the name widens its column once the paint is over.
    bool wider = false;
    for (std::size_t i = 1; i < m_wanted.size(); ++i)
        wider = wider || (!m_userSized[i] && m_wanted[i] > m_header->ColumnWidth(static_cast<int>(i)) &&
                          m_header->ColumnWidth(static_cast<int>(i)) > 0);
    if (wider && !m_widenPosted) {
        // Widening changes the scroll range and repaints, so it waits until the paint is done. The
        // flag keeps several paints from posting it more than once.
        m_widenPosted = true;
        CallAfter([this] { WidenShortColumns(); });
    }
}

// Paints one row in layers: background, connector lines, plus box, selection, check box and text
// last. Later layers cover earlier ones, so the order matters.
void CResultListCtrl::DrawRow(wxDC& dc, int item, const wxRect& row, const wxRect& area) {
    const ResultNode& node = m_tree.ShownNode(static_cast<std::size_t>(item));
    const ResultRowMetrics m = m_metrics;
    const int level = node.level;
    const bool top_level = node.parent == nullptr;
    const bool selected = item == m_selected;
    const std::vector<int32_t> widths = m_header->ColumnWidths();
    // Without columns the name may use the whole row.
    const int c0 = widths.empty() ? row.width : widths[0];
    const wxColour back = selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) : *wxWHITE;

    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(back));
    dc.DrawRectangle(row);

    // Connector lines of a child row: its own elbow, and the lines of every level that continues below.
    const int y0 = row.y + m.indent / 2;
    if (!top_level) {
        dc.SetPen(wxPen(*wxWHITE));
        const int x = ResultConnectorX(level, row.x, m);
        dc.DrawLine(x, row.y, x, y0);
        dc.DrawLine(x, y0, std::min(level * m.indent + row.x, c0), y0);
        // Climbs from the row to its ancestors and draws a full-height line at each level where
        // more siblings follow. It stops at the top-level row, which has no parent and no
        // connector.
        for (const ResultNode* n = &node; n->parent != nullptr; n = n->parent) {
            const auto& siblings = n->parent->children;
            if (siblings.back().get() != n) {
                const int lx = ResultConnectorX(n->level, row.x, m);
                dc.DrawLine(lx, row.y, lx, row.GetBottom() + 1);
            }
        }
    }
    if (node.HasChildren()) {
        const PixelRect box = ResultPlusBox(level, row.y, row.x, m);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.SetPen(wxPen(wxColour(0xC6, 0xC6, 0xC6)));
        dc.DrawRectangle(box.x, box.y, box.width, box.height);
        const int cx = box.x + box.width / 2, cy = box.y + box.height / 2;
        dc.SetPen(*wxBLACK_PEN);
        // The end point of a line is not drawn, so this covers five pixels, centred on cx. The
        // upright stroke below turns the minus into a plus while the row is collapsed.
        dc.DrawLine(cx - 2, cy, cx + 3, cy);
        if (node.collapsed)
            dc.DrawLine(cx, cy - 2, cx, cy + 3);
    }

    const int text_left = (level + 1) * m.indent + 2 + row.x;
    // The name part of a selected top-level row gets the skin's selection colour over the system
    // highlight, which stays visible in the other columns.
    if (top_level && selected) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(SkinWxColour(m_selectBk)));
        dc.DrawRectangle(text_left, row.y, std::max(c0 - text_left, 0), row.height);
    }
    if (top_level) {
        const PixelRect check = ResultCheckBox(level, row.y, row.x, m);
        // The check box is left out when the name column is too narrow to hold it whole.
        if (check.x + check.width < c0) {
            dc.SetPen(wxPen(wxColour(0x80, 0x80, 0x80)));
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(check.x + 1, check.y + 1, check.width - 2, check.height - 2);
            if (m_tree.ItemChecked(static_cast<std::size_t>(item))) {
                dc.SetPen(wxPen(*wxBLACK, 2));
                dc.DrawLine(check.x + 4, check.y + 7, check.x + 6, check.y + 10);
                dc.DrawLine(check.x + 6, check.y + 10, check.x + 11, check.y + 4);
            }
        }
    }
    dc.SetFont(top_level ? m_bold : m_normal);
    dc.SetTextForeground(SkinWxColour(top_level ? m_titleColour : m_childColour));
    dc.SetBackgroundMode(wxTRANSPARENT);
    // Measures with the font set just above, so the font must be chosen before a text is
    // shortened.
    auto measure = [&dc](std::string_view s) {
        return static_cast<int32_t>(dc.GetTextExtent(SkinText(s)).x);
    };
    {
        const int width = c0 - text_left - 2;
        if (width > 0) {
            wxDCClipper clip(dc, wxRect(text_left, row.y, width, row.height));
            // The 2 taken off for the clip is added back, so the room is c0 - text_left, the same
            // rule as in CellWidthNeeded.
            const std::string shown = ShortenText(node.row.text, width + 2, 4, measure);
            dc.DrawLabel(SkinText(shown), wxRect(text_left, row.y, width, row.height),
                         wxALIGN_CENTER_VERTICAL);
        }
    }
    int x = c0;
    for (std::size_t i = 1; i < widths.size(); ++i) {
        const int w = std::max(widths[i], 0);
        const wxRect cell(x, row.y, w, row.height);
        // Advanced before the skip below, so that a skipped cell still moves the next one to its
        // place. Cells outside the painted area note no wanted width.
        x += w;
        if (w == 0 || cell.GetRight() < area.x || cell.x > area.GetRight())
            continue;
        const std::string text = i - 1 < node.row.subItems.size() ? node.row.subItems[i - 1] : std::string();
        const wxRect box = cell.Deflate(6, 0);
        // The third column of a top-level row can show a level image instead of text. A kind that
        // is neither nothing nor an image falls through and is drawn as text.
        if (i == 2 && top_level && !m_levelImages.empty()) {
            const LevelCell level_cell = ChooseLevelCell(text, static_cast<int32_t>(m_levelImages.size()));
            if (level_cell.kind == LevelCell::kNothing)
                continue;
            if (level_cell.kind == LevelCell::kImage) {
                wxDCClipper clip(dc, cell);
                dc.DrawBitmap(m_levelImages[static_cast<std::size_t>(level_cell.image)], box.x, row.y + 3,
                              true);
                continue;
            }
        }
        if (text.empty() || box.width <= 0)
            continue;
        const std::string shown = ShortenText(text, w, 12, measure);
        if (shown != text && i < m_wanted.size())
            m_wanted[i] = std::max(m_wanted[i], measure(text) + 12 + 1);
        int align = wxALIGN_CENTER_VERTICAL;
        // The column's alignment applies to uncut texts; a shortened one stays at the left so that
        // its beginning shows.
        if (shown == text && m_header->ColumnAlign(static_cast<int>(i)) == CSkinHeaderCtrl::kRight)
            align |= wxALIGN_RIGHT;
        else if (shown == text && m_header->ColumnAlign(static_cast<int>(i)) == CSkinHeaderCtrl::kCenter)
            align |= wxALIGN_CENTER_HORIZONTAL;
        wxDCClipper clip(dc, cell);
        dc.DrawLabel(SkinText(shown), box, align);
    }
}
