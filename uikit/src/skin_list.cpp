/*
 * Puts a skinned header above a report list inside one panel, and gives a second, plain report
 * list its columns and rows. In the panel, titles and widths go to both the list and the header,
 * so the two stay aligned, while m_skinned decides whether the header takes any height. Painting
 * the rows passes their horizontal scroll offset on to the header. The plain list gets its image
 * list and columns first, then rows appended one by one.
 */
#include "uikit/skin_list.h"

#include "uikit/control_geometry.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_header.h"
#include "uikit/skin_image.h"

#include <wx/settings.h>

CSkinListCtrl::CSkinListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxBORDER_NONE) {
    m_header = new CSkinHeaderCtrl(this);
    m_header->Hide();
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME);
    // The page sees no insertion or header-click notifications.
    m_list->Bind(wxEVT_LIST_INSERT_ITEM, [](wxListEvent&) {});
    m_list->Bind(wxEVT_LIST_COL_CLICK, [](wxListEvent&) {});
    // The rows scroll in the list's own target window: every repaint there brings the header along.
    m_list->GetTargetWindow()->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
        if (m_skinned)
            m_header->SetScrollOffset(m_list->CalcUnscrolledPosition(wxPoint(0, 0)).x);
        // Without Skip the list's own paint handler would not run and the rows would stay undrawn.
        e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { LayoutChildren(); });
    // m_skinned is still false here, so the header gets height 0 and the list fills the panel.
    LayoutChildren();
}

void CSkinListCtrl::LayoutChildren() {
    const wxSize client = GetClientSize();
    const int header = m_skinned ? m_header->SkinHeight() : 0;
    m_header->SetSize(0, 0, client.x, header);
    // The clamp matters in a small panel: a client height of 20 under a 24 pixel header gives 0,
    // not -4.
    m_list->SetSize(0, header, client.x, std::max(client.y - header, 0));
}

int CSkinListCtrl::SetHeaderSkin(const std::string& path, int left, int top, int right, int bottom) {
    if (!m_header->LoadSkinBitmap(path, left, top, right, bottom))
        return 1;
    // Set before LayoutChildren, which reads it to reserve the header's height; a failed load
    // returns earlier and leaves the layout as it was.
    m_skinned = true;
    m_list->SetWindowStyleFlag(m_list->GetWindowStyleFlag() | wxLC_NO_HEADER);
    m_header->Show();
    LayoutChildren();
    return 1;
}

void CSkinListCtrl::SetHeaderFont(const std::string& face, int size, SkinColor colour) {
    m_header->SetSkinFont(face, size, colour);
}

void CSkinListCtrl::SetRowHeight() {
    // The style is replaced, not extended: check boxes set before go away.
    m_list->EnableCheckBoxes(false);
    m_list->SetSingleStyle(wxLC_SINGLE_SEL, false);
    m_rows.RemoveAll();
    // Rows grow to fit their small image, so a 1 by 18 picture, masked out entirely, sets a
    // minimum height without showing.
    m_rows.Create(1, 18, true, 1);
    wxImage spacer(1, 18);
    spacer.SetRGB(wxRect(0, 0, 1, 18), 255, 0, 255);
    spacer.SetMaskColour(255, 0, 255);
    m_rows.Add(wxBitmap(spacer));
    // SetImageList takes no ownership, so m_rows must live as long as the list uses it.
    m_list->SetImageList(&m_rows, wxIMAGE_LIST_SMALL);
}

bool CSkinListCtrl::SetSkinBitmap(const std::string& path, int left, int top, int right, int bottom) {
    auto loaded = LoadSkinBitmap(path);
    if (!loaded)
        return false;
    // Picture and gaps change only after a successful load, so they always belong together.
    m_image = std::move(*loaded);
    m_gaps[0] = left;
    m_gaps[1] = top;
    m_gaps[2] = right;
    m_gaps[3] = bottom;
    return true;
}

void CSkinListCtrl::InsertColumn(int column, const std::string& title, int width) {
    m_list->InsertColumn(column, SkinText(title), wxLIST_FORMAT_LEFT, width);
    m_header->InsertColumn(column, title, width);
}

CDetailListCtrl::CDetailListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT | wxBORDER_THEME) {}

void CDetailListCtrl::InitColumns(wxImageList* images, int column_mode, const std::string& caption1,
                                  const std::string& caption2) {
    if (images == nullptr)
        return;
    m_images = images;
    m_column_mode = column_mode;
    EnableCheckBoxes(false);
    SetImageList(images, wxIMAGE_LIST_SMALL);
    DeleteAllItems();
    const int width = DetailColumnWidth(GetClientSize().x, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this),
                                        column_mode == 1);
    wxListCtrl::InsertColumn(0, SkinText(caption1), wxLIST_FORMAT_LEFT, width);
    if (column_mode == 1)
        wxListCtrl::InsertColumn(1, SkinText(caption2), wxLIST_FORMAT_LEFT, width);
}

void CDetailListCtrl::AddSectionItem(const char* text, int image) {
    if (text == nullptr)
        return;
    // The item count is the index after the last row, so this appends: with 3 rows the new one
    // gets index 3.
    InsertItem(GetItemCount(), SkinText(text), image);
}

void CDetailListCtrl::AddItem(const char* text, int image) {
    AddSectionItem(text, image);
}
