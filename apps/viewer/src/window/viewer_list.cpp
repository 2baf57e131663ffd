/*
 * Shows a page table as a virtual report list, where the control stores no rows and asks the
 * OnGetItem overrides for text, image and style as it draws. SetTable replaces the table, its
 * columns and its row icons, while the editing methods change the table in place and then repaint
 * either one line or the whole list. A mouse release is turned into a row and column, and a cell
 * with a link is opened and remembered as visited. Row images and visited marks are kept by row
 * position, so they have to move or be cleared together with the rows.
 */
#include "viewer_list.h"

#include "uikit/link_static.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"

#include <algorithm>

const wxColour CViewerListCtrl::kLinkColour(0x17, 0x68, 0xBB);

// Mouse events do not climb to the parent window as command events do, so the handler is bound to
// the child that receives the click.
CViewerListCtrl::CViewerListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL) {
    SetupStyles();
    // The click lands on the rows' inner window of the generic list GTK uses (not on its header).
    for (wxWindow* child : GetChildren())
        if (static_cast<void*>(child) == static_cast<void*>(m_mainWin))
            child->Bind(wxEVT_LEFT_UP, &CViewerListCtrl::OnLeftUp, this);
}

void CViewerListCtrl::SetupStyles() {
    m_link_font = GetFont();
    m_link_font.SetUnderlined(true);
    m_link_attr.SetTextColour(kLinkColour);
    m_link_attr.SetFont(m_link_font);
}

void CViewerListCtrl::SetTable(viewer::PageTable table) {
    m_table = std::move(table);
    // Marks name positions in the old table and would point at unrelated cells in the new one.
    m_visited.clear();
    DeleteAllColumns();
    for (size_t i = 0; i < m_table.columns.size(); ++i)
        InsertColumn(static_cast<long>(i), SkinText(m_table.columns[i].title), wxLIST_FORMAT_LEFT,
                     m_table.columns[i].width);
    LoadIcons();
    Resync();
}

void CViewerListCtrl::LoadIcons() {
    // Once the list's own images are set, GetImageList would return those, so the category list is
    // only read while there are none.
    if (!m_own_images)
        m_shared_images = GetImageList(wxIMAGE_LIST_SMALL);
    // With -1 in each entry, RowImage falls back to the category image, also when this method
    // returns early.
    m_row_images.assign(m_table.rows.size(), -1);
    const bool any = std::any_of(m_table.rows.begin(), m_table.rows.end(),
                                 [](const viewer::Row& r) { return !r.icon.empty(); });
    if (!any || !m_shared_images) {
        if (m_own_images) {
            // The control does not own a list given to SetImageList, so it is switched back before
            // the own list is destroyed.
            SetImageList(m_shared_images, wxIMAGE_LIST_SMALL);
            m_own_images.reset();
        }
        return;
    }
    // Category images are copied first so that the rows' image numbers stay valid. With 5 of them,
    // the first file icon gets index 5.
    auto images = std::make_unique<wxImageList>(16, 16, true, m_shared_images->GetImageCount() + 16);
    for (int i = 0; i < m_shared_images->GetImageCount(); ++i)
        images->Add(m_shared_images->GetBitmap(i));
    for (size_t r = 0; r < m_table.rows.size(); ++r) {
        // An icon that does not decode keeps the row's category image.
        if (const wxBitmap icon = IcoBitmap(m_table.rows[r].icon, 16); icon.IsOk())
            m_row_images[r] = images->Add(icon);
    }
    // The new list is set before the move below frees the previous one, which the control may
    // still be using.
    SetImageList(images.get(), wxIMAGE_LIST_SMALL);
    m_own_images = std::move(images);
}

void CViewerListCtrl::Resync() {
    // A virtual list learns its row count only here, so each change in the number of rows has to
    // end in this call.
    SetItemCount(static_cast<long>(m_table.rows.size()));
    Refresh();
}

int CViewerListCtrl::AddItem(int row, const std::string& text, int image, const std::string& link) {
    // In a table of 3 rows, row 9 becomes 3 (append) and row -2 becomes 0. The row actually used
    // is returned.
    row = std::clamp(row, 0, static_cast<int>(m_table.rows.size()));
    m_table.rows.insert(m_table.rows.begin() + row, viewer::Row{{}, image, {viewer::Cell{text, link}}, {}});
    if (static_cast<size_t>(row) <= m_row_images.size())
        m_row_images.insert(m_row_images.begin() + row, -1);
    // Cells below moved down one row, and so do their visited marks.
    for (auto& mark : m_visited)
        if (mark.first >= row)
            ++mark.first;
    Resync();
    return row;
}

bool CViewerListCtrl::SetCellText(int row, int column, const std::string& text, const std::string& link) {
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_table.rows.size())
        return false;
    auto& cells = m_table.rows[static_cast<size_t>(row)].cells;
    // A short row grows with empty cells: writing column 4 of a 2-cell row leaves it with 5.
    if (static_cast<size_t>(column) >= cells.size())
        cells.resize(static_cast<size_t>(column) + 1);
    cells[static_cast<size_t>(column)].text = text;
    // An empty link leaves the cell's present link as it is.
    if (!link.empty())
        cells[static_cast<size_t>(column)].link = link;
    RefreshItem(row);
    return true;
}

bool CViewerListCtrl::ChangeCell(int row, int column, const std::string& text) {
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_table.rows.size())
        return false;
    auto& cells = m_table.rows[static_cast<size_t>(row)].cells;
    if (static_cast<size_t>(column) >= cells.size())
        cells.resize(static_cast<size_t>(column) + 1);
    // An unchanged value counts as success but skips the repaint, which spares live rows needless
    // redrawing.
    if (cells[static_cast<size_t>(column)].text == text)
        return true;
    cells[static_cast<size_t>(column)].text = text;
    RefreshItem(row);
    return true;
}

void CViewerListCtrl::DeleteAll() {
    m_table.rows.clear();
    m_row_images.clear();
    m_visited.clear();
    Resync();
}

// Null stands for a plain cell as well as for a position outside the table. The pointer leads into
// the table, so it lasts only until rows or cells are changed.
const viewer::Cell* CViewerListCtrl::GetCell(int row, int column) const {
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_table.rows.size())
        return nullptr;
    const auto& cells = m_table.rows[static_cast<size_t>(row)].cells;
    if (static_cast<size_t>(column) >= cells.size() || cells[static_cast<size_t>(column)].link.empty())
        return nullptr;
    return &cells[static_cast<size_t>(column)];
}

bool CViewerListCtrl::IsVisited(int row, int column) const {
    return std::find(m_visited.begin(), m_visited.end(), std::make_pair(row, column)) != m_visited.end();
}

bool CViewerListCtrl::ClickCell(int row, int column) {
    const viewer::Cell* cell = GetCell(row, column);
    if (!cell)
        return false;
    CLinkStatic::OpenTarget(cell->link);
    if (!IsVisited(row, column))
        m_visited.emplace_back(row, column);
    RefreshItem(row);
    return true;
}

int CViewerListCtrl::ColumnAt(int x) const {
    // The view's scrolled-off part belongs to the columns on the left.
    x = CalcUnscrolledPosition(wxPoint(x, 0)).x;
    // Holds the right edge of the columns added so far. With widths 100 and 50, x = 120 passes
    // edge 100 and falls below 150, giving column 1; x = 150 gives -1.
    int edge = 0;
    const int count = std::min(GetColumnCount(), 100);
    for (int column = 0; column < count; ++column) {
        edge += GetColumnWidth(column);
        if (x < edge)
            return column;
    }
    return -1;
}

void CViewerListCtrl::OnLeftUp(wxMouseEvent& event) {
    // Lets the list's own handling of the mouse release go on as well.
    event.Skip();
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    if (row != wxNOT_FOUND)
        ClickCell(static_cast<int>(row), ColumnAt(event.GetPosition().x));
}

wxString CViewerListCtrl::OnGetItemText(long item, long column) const {
    return SkinText(m_table.Text(static_cast<int>(item), static_cast<int>(column)));
}

int CViewerListCtrl::RowImage(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= m_table.rows.size())
        return -1;
    // The size check covers rows without an entry in m_row_images, and a negative entry means no
    // file icon.
    if (static_cast<size_t>(row) < m_row_images.size() && m_row_images[static_cast<size_t>(row)] >= 0)
        return m_row_images[static_cast<size_t>(row)];
    return m_table.rows[static_cast<size_t>(row)].image;
}

int CViewerListCtrl::OnGetItemColumnImage(long item, long column) const {
    return column == 0 ? RowImage(static_cast<int>(item)) : -1;
}

wxItemAttr* CViewerListCtrl::OnGetItemColumnAttr(long item, long column) const {
    if (!GetCell(static_cast<int>(item), static_cast<int>(column)))
        return nullptr;
    // Visited and unvisited links share one colour, as the lists always drew them.
    return &m_link_attr;
}

// GTK's generic list colours whole lines only: a line that holds a link is drawn in the link style.
wxItemAttr* CViewerListCtrl::OnGetItemAttr(long item) const {
    if (item < 0 || static_cast<size_t>(item) >= m_table.rows.size())
        return nullptr;
    for (const auto& cell : m_table.rows[static_cast<size_t>(item)].cells)
        if (!cell.link.empty())
            return &m_link_attr;
    return nullptr;
}
