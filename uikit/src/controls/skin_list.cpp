/*
 * Places a skinned header window above a report list and keeps the two in step. Columns go into
 * both under the same index, drags and double clicks in the header set the list's widths, and
 * repaints of the rows pass the scroll offset up to the header. Until a header skin has loaded,
 * the list shows its own header and the skinned one stays hidden with no height. Setters go
 * through MarshalToUi and do their work in place only when it returns false. A second, simpler
 * list class shows one or two columns of equal width with images.
 */
#include "uikit/skin_list.h"

#include "uikit/control_geometry.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_header.h"
#include "uikit/skin_image.h"
#include "uikit/ui_thread.h"

#include <wx/settings.h>

CSkinListCtrl::CSkinListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxBORDER_NONE) {
    // Both children belong to this panel as their parent window, which destroys them.
    m_header = new CSkinHeaderCtrl(this);
    m_header->Hide();
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME);
    // The page sees no insertion or header-click notifications.
    m_list->Bind(wxEVT_LIST_INSERT_ITEM, [](wxListEvent&) {});
    // A handler that does not call Skip ends the event here; list events would otherwise travel on
    // to the parent windows.
    m_list->Bind(wxEVT_LIST_COL_CLICK, [](wxListEvent&) {});
    // The rows scroll in the list's own target window: every repaint there brings the header along.
    m_list->GetTargetWindow()->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
        // Gives the content position shown at the window's left edge, so 40 when the rows are
        // scrolled 40 pixels to the right. SetScrollOffset ignores an unchanged value, so repaints
        // without sideways scrolling do not redraw the header.
        if (m_skinned)
            m_header->SetScrollOffset(m_list->CalcUnscrolledPosition(wxPoint(0, 0)).x);
        // Without Skip the list's own paint handler would not run and the rows would stay undrawn.
        e.Skip();
    });
    // The list's own header is hidden under the skinned one, so the skinned one sizes the columns.
    m_header->OnColumnSizing(
        [this](int column) { m_list->SetColumnWidth(column, m_header->ColumnWidth(column)); },
        [this](int column) { FitColumnToText(column); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { LayoutChildren(); });
    // Any size event sent during creation came before the binding above, so the children are
    // placed once by hand.
    LayoutChildren();
}

void CSkinListCtrl::LayoutChildren() {
    const wxSize client = GetClientSize();
    const int header = m_skinned ? m_header->SkinHeight() : 0;
    m_header->SetSize(0, 0, client.x, header);
    m_list->SetSize(0, header, client.x, std::max(client.y - header, 0));
}

int CSkinListCtrl::SetHeaderSkin(const std::string& path, int left, int top, int right, int bottom) {
    // The lambda copies its arguments, because the references may be gone when it runs. It calls
    // this same method again, which then gets past this test and does the work.
    if (MarshalToUi(*this, [=, this] { SetHeaderSkin(path, left, top, right, bottom); }))
        return 1;
    // The result is 1 in this case too; the header stays as it was.
    if (!m_header->LoadSkinBitmap(path, left, top, right, bottom))
        return 1;
    // LayoutChildren reads this flag, so it has to be set before the call below.
    m_skinned = true;
    m_list->SetWindowStyleFlag(m_list->GetWindowStyleFlag() | wxLC_NO_HEADER);
    m_header->Show();
    LayoutChildren();
    return 1;
}

void CSkinListCtrl::SetHeaderFont(const std::string& face, int size, SkinColor colour) {
    if (MarshalToUi(*this, [=, this] { SetHeaderFont(face, size, colour); }))
        return;
    m_header->SetSkinFont(face, size, colour);
}

void CSkinListCtrl::SetRowHeight() {
    if (MarshalToUi(*this, [this] { SetRowHeight(); }))
        return;
    ApplyRowHeight(18);
}

// The image is loaded in the calling thread and only its height is handed on. A strip that cannot
// be loaded gives 0, which makes ApplyRowHeight remove the image list.
void CSkinListCtrl::SetRowHeight(int bitmap_id) {
    const std::unique_ptr<SkinBitmap> strip = LoadSkinBitmap(ProgramResourcePath(bitmap_id));
    const int height = strip ? strip->height : 0;
    if (!MarshalToUi(*this, [=, this] { ApplyRowHeight(height); }))
        ApplyRowHeight(height);
}

void CSkinListCtrl::ApplyRowHeight(int height) {
    // The style is replaced, not extended: check boxes set before go away.
    m_list->EnableCheckBoxes(false);
    // Without the single-selection style several rows can be selected at once.
    m_list->SetSingleStyle(wxLC_SINGLE_SEL, false);
    m_rows.RemoveAll();
    if (height <= 0) {
        m_list->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
        return;
    }
    // One invisible 1-pixel image sets the rows' height.
    m_rows.Create(1, height, true, 1);
    wxImage spacer(1, height);
    // Filled with the very colour that is then set as the mask, so no pixel of it shows.
    spacer.SetRGB(wxRect(0, 0, 1, height), 255, 0, 255);
    spacer.SetMaskColour(255, 0, 255);
    m_rows.Add(wxBitmap(spacer));
    // The list does not take ownership here. AssignImageList would have it delete m_rows, which is
    // a member of this panel.
    m_list->SetImageList(&m_rows, wxIMAGE_LIST_SMALL);
}

bool CSkinListCtrl::SetSkinBitmap(const std::string& path, int left, int top, int right, int bottom) {
    // Loading touches no window, so a worker learns the result too.
    std::shared_ptr<SkinBitmap> loaded = LoadSkinBitmap(path);
    if (!loaded)
        return false;
    // The shared pointer copied into the lambda keeps the image alive until it has run.
    if (!MarshalToUi(*this, [=, this] { StoreSkinBitmap(*loaded, left, top, right, bottom); }))
        StoreSkinBitmap(*loaded, left, top, right, bottom);
    return true;
}

void CSkinListCtrl::StoreSkinBitmap(const SkinBitmap& image, int left, int top, int right, int bottom) {
    m_image = image;
    m_gaps[0] = left;
    m_gaps[1] = top;
    m_gaps[2] = right;
    m_gaps[3] = bottom;
}

void CSkinListCtrl::InsertColumn(int column, const std::string& title, int width) {
    if (MarshalToUi(*this, [=, this] { InsertColumn(column, title, width); }))
        return;
    m_list->InsertColumn(column, SkinText(title), wxLIST_FORMAT_LEFT, width);
    // The sizing callbacks pass a bare index between header and list, so both must hold the same
    // columns in the same order.
    m_header->InsertColumn(column, title, width);
}

int CSkinListCtrl::CellWidthFor(int column, const wxString& text) const {
    // The list draws a cell's text 8 pixels narrower than its column (ellipsised past that), and a first
    // column's image and its margin of 5 before the text.
    constexpr int kTextMargins = 8, kImageMargin = 5, kSlack = 4;
    // A text 50 pixels wide needs 62. In the first column with the 1-pixel image of
    // ApplyRowHeight, 1 and 5 are added, which makes 68.
    int width = m_list->GetTextExtent(text).x + kTextMargins + kSlack;
    if (column == 0)
        if (const wxImageList* images = m_list->GetImageList(wxIMAGE_LIST_SMALL);
            images != nullptr && images->GetImageCount() > 0)
            width += images->GetSize().x + kImageMargin;
    return width;
}

// Takes the widest of the title and the column's cells, so an empty list fits its title. Each row
// is measured, and the time grows with the number of rows.
void CSkinListCtrl::FitColumnToText(int column) {
    if (column < 0 || column >= m_list->GetColumnCount())
        return;
    wxListItem title;
    title.SetMask(wxLIST_MASK_TEXT);
    m_list->GetColumn(column, title);
    int width = m_list->GetTextExtent(title.GetText()).x + 12;
    for (int item = 0; item < m_list->GetItemCount(); ++item)
        width = std::max(width, CellWidthFor(column, m_list->GetItemText(item, column)));
    m_list->SetColumnWidth(column, width);
    // The header does not call back from SetColumnWidth, so the two cannot set each other off in a
    // loop.
    m_header->SetColumnWidth(column, width);
}

CDetailListCtrl::CDetailListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT | wxBORDER_THEME) {}

void CDetailListCtrl::InitColumns(wxImageList* images, int column_mode, const std::string& caption1,
                                  const std::string& caption2) {
    if (images == nullptr)
        return;
    // Only the pointer is copied into the lambda, and SetImageList takes no ownership either: the
    // caller must keep the image list alive as long as this control uses it.
    if (MarshalToUi(*this, [=, this] { InitColumns(images, column_mode, caption1, caption2); }))
        return;
    m_images = images;
    m_columnMode = column_mode;
    EnableCheckBoxes(false);
    SetImageList(images, wxIMAGE_LIST_SMALL);
    DeleteAllItems();
    // A column_mode of 1 gives two columns, any other value one.
    const int width = DetailColumnWidth(GetClientSize().x, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this),
                                        column_mode == 1);
    wxListCtrl::InsertColumn(0, SkinText(caption1), wxLIST_FORMAT_LEFT, width);
    if (column_mode == 1)
        wxListCtrl::InsertColumn(1, SkinText(caption2), wxLIST_FORMAT_LEFT, width);
}

void CDetailListCtrl::AddSectionItem(const char* text, int image) {
    if (text == nullptr)
        return;
    // The caller's buffer may be gone when the lambda runs, so it carries a string of its own.
    // Null has to be ruled out before, as std::string cannot be built from it.
    if (MarshalToUi(*this, [=, this, copy = std::string(text)] { AddSectionItem(copy.c_str(), image); }))
        return;
    InsertItem(GetItemCount(), SkinText(text), image);
}

void CDetailListCtrl::AddItem(const char* text, int image) {
    AddSectionItem(text, image);
}
