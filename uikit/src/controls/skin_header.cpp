/*
 * Paints a row of skinned column headings and turns drags on column edges into new widths. The
 * setters change the stored columns, font, image or scroll offset and ask for a repaint, and
 * OnPaint works everything out again from that state. Column geometry is kept unscrolled: m_scroll
 * is added to mouse positions and subtracted from drawing positions. Background pieces are
 * composed once per width and kept until another image is loaded. Mouse input is handled only
 * after OnColumnSizing has been called.
 */
#include "uikit/skin_header.h"

#include "uikit/control_geometry.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>

CSkinHeaderCtrl::CSkinHeaderCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_font(MakeSkinFont("", 12, 0)) {
    // wxAutoBufferedPaintDC in OnPaint needs this style; it also keeps the background from being
    // erased before each paint, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSkinHeaderCtrl::OnPaint, this);
}

void CSkinHeaderCtrl::OnColumnSizing(std::function<void(int column)> resized,
                                     std::function<void(int column)> fit) {
    // Binding again would run OnMouse twice per event, so a later call only swaps the callbacks. A
    // set m_resized marks the first call as done, so resized must not be an empty function.
    const bool first = !m_resized;
    m_resized = std::move(resized);
    m_fit = std::move(fit);
    if (!first)
        return;
    Bind(wxEVT_MOTION, &CSkinHeaderCtrl::OnMouse, this);
    Bind(wxEVT_LEFT_DOWN, &CSkinHeaderCtrl::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CSkinHeaderCtrl::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &CSkinHeaderCtrl::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &CSkinHeaderCtrl::OnMouse, this);
    // wxWidgets expects a window that captures the mouse to handle losing it. The drag ends at the
    // width reached so far, and there is no capture left to release.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_drag = -1; });
}

void CSkinHeaderCtrl::OnMouse(wxMouseEvent& event) {
    constexpr int kLeast = 8;
    const int x = event.GetX() + m_scroll;
    const int edge = ColumnEdgeAt(ColumnWidths(), x);
    if (m_drag >= 0) {
        if (event.Dragging() || event.Moving()) {
            // Measured from the press, not from the last event, so the limit loses no travel. A
            // column 100 wide grabbed at 102 becomes 130 at x 132; at x 5 it would be 3 and is
            // held at 8; back at x 52 it is 50.
            SetColumnWidth(m_drag, std::max(kLeast, m_dragFromWidth + x - m_dragFromX));
            // The callback gets only the index and reads the width through ColumnWidth, so the
            // width has to be stored first.
            if (m_resized)
                m_resized(m_drag);
        } else if (event.LeftUp()) {
            // ReleaseMouse asserts when the window does not hold the capture.
            if (HasCapture())
                ReleaseMouse();
            m_drag = -1;
        }
        return;
    }
    // The first click of the pair has already started and ended a drag of its own, so m_drag is -1
    // again here.
    if (event.LeftDClick() && edge >= 0) {
        if (m_fit)
            m_fit(edge);
        return;
    }
    if (event.LeftDown() && edge >= 0) {
        m_drag = edge;
        m_dragFromX = x;
        m_dragFromWidth = ColumnWidth(edge);
        CaptureMouse();
        return;
    }
    if (event.Leaving())
        SetCursor(wxNullCursor);
    else
        SetCursor(edge >= 0 ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
    event.Skip();
}

bool CSkinHeaderCtrl::LoadSkinBitmap(const std::string& path, int left, int top, int right, int bottom) {
    // The leading :: picks the free function; the bare name would find this member. On failure the
    // old image, gaps and pieces all stay.
    auto loaded = ::LoadSkinBitmap(path);
    if (!loaded)
        return false;
    m_image = std::move(*loaded);
    m_gaps[0] = left;
    m_gaps[1] = top;
    m_gaps[2] = right;
    m_gaps[3] = bottom;
    // These were composed from the previous image and gaps and would be reused for each width
    // already drawn.
    m_pieces.clear();
    Refresh();
    return true;
}

int CSkinHeaderCtrl::SkinHeight() const {
    return m_image.height > 0 ? m_image.height : 20;
}

void CSkinHeaderCtrl::SetSkinFont(const std::string& face, int size, SkinColor colour) {
    m_textColour = colour;
    m_font = MakeSkinFont(face, size, 0);
    Refresh();
}

void CSkinHeaderCtrl::InsertColumn(int column, std::string title, int width, Align align) {
    // A position past the end appends: 7 with three columns becomes 3.
    column = std::clamp(column, 0, ColumnCount());
    m_columns.insert(m_columns.begin() + column, Column{std::move(title), width, align});
    Refresh();
}

// Does not call m_resized, so an owner that sets a width itself gets no callback.
void CSkinHeaderCtrl::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= ColumnCount())
        return;
    m_columns[static_cast<std::size_t>(column)].width = width;
    Refresh();
}

int CSkinHeaderCtrl::ColumnWidth(int column) const {
    return column >= 0 && column < ColumnCount() ? m_columns[static_cast<std::size_t>(column)].width : 0;
}

const std::string& CSkinHeaderCtrl::ColumnTitle(int column) const {
    static const std::string none;
    return column >= 0 && column < ColumnCount() ? m_columns[static_cast<std::size_t>(column)].title : none;
}

CSkinHeaderCtrl::Align CSkinHeaderCtrl::ColumnAlign(int column) const {
    return column >= 0 && column < ColumnCount() ? m_columns[static_cast<std::size_t>(column)].align : kLeft;
}

std::vector<int32_t> CSkinHeaderCtrl::ColumnWidths() const {
    std::vector<int32_t> widths;
    for (const Column& c : m_columns)
        widths.push_back(c.width);
    return widths;
}

void CSkinHeaderCtrl::SetScrollOffset(int x) {
    if (x == m_scroll)
        return;
    m_scroll = x;
    Refresh();
}

// A failed conversion is kept as an invalid bitmap, so it is not tried again at each paint;
// OnPaint tests IsOk before drawing.
const wxBitmap& CSkinHeaderCtrl::Piece(int width) {
    auto it = m_pieces.find(width);
    if (it != m_pieces.end())
        return it->second;
    // Rows are never stretched: the box is as high as the image.
    const SkinBitmap composed = NineSliceCompose(m_image, {m_gaps[0], m_gaps[1], m_gaps[2], m_gaps[3]},
                                                 wxSize(width, m_image.height), SkinRgb(255, 255, 255));
    const wxImage image = SkinToImage(composed);
    return m_pieces.emplace(width, image.IsOk() ? wxBitmap(image) : wxBitmap()).first->second;
}

void CSkinHeaderCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, client.x, client.y);
    const std::vector<int32_t> widths = ColumnWidths();
    if (m_image.width > 0) {
        // The limit is the right end of the visible part in unscrolled coordinates: 300 pixels
        // scrolled by 50 give 350.
        for (const HeaderPiece& piece : HeaderPieces(widths, client.x + m_scroll)) {
            const wxBitmap& bitmap = Piece(piece.width);
            if (bitmap.IsOk())
                dc.DrawBitmap(bitmap, piece.left - m_scroll, 0, false);
        }
    } else {
        // Without a skin image: a plain grey header with column separators.
        dc.SetBrush(wxBrush(wxColour(236, 236, 236)));
        dc.DrawRectangle(0, 0, client.x, client.y);
        dc.SetPen(wxPen(wxColour(190, 190, 190)));
        for (const ColumnSpan& span : ColumnSpans(widths))
            dc.DrawLine(span.right - m_scroll - 1, 2, span.right - m_scroll - 1, client.y - 2);
    }
    dc.SetFont(m_font);
    dc.SetTextForeground(m_image.width > 0 ? SkinWxColour(m_textColour) : *wxBLACK);
    dc.SetBackgroundMode(wxTRANSPARENT);
    const std::vector<ColumnSpan> spans = ColumnSpans(widths);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // Two pixels stay free on each side: a column from 0 to 100 in a header 24 high gets a box
        // of 96 by 20. A column of 4 pixels or less shows no title.
        const wxRect box(spans[i].left - m_scroll + 2, 2, spans[i].right - spans[i].left - 4, client.y - 4);
        if (box.width <= 0 || box.height <= 0)
            continue;
        const wxString title = wxControl::Ellipsize(SkinText(m_columns[i].title), dc, wxELLIPSIZE_END,
                                                    box.width, wxELLIPSIZE_FLAGS_NONE);
        // The ellipsis limits only the width; clipping also cuts a font too tall for the box.
        wxDCClipper clip(dc, box);
        dc.DrawLabel(title, box, wxALIGN_CENTER);
    }
}
