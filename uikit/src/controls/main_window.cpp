/*
 * Builds, paints and lays out a main window from skin records. The free functions skin a map of
 * buttons, compose the background and cut the window's outline; CSkinMainFrame owns such a map and
 * calls them from its constructor and its paint and size handlers. Title mode 0 means a borderless
 * shaped window, for which the frame does its own moving and sizing with the mouse. In the other
 * modes the system's frame does that work and no outline is cut.
 */
#include "uikit/main_window.h"

#include "uikit/control_geometry.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_manager.h"

#include <algorithm>
#include <wx/cursor.h>
#include <wx/dc.h>
#include <wx/dcbuffer.h>
#include <wx/toplevel.h>

namespace {

NineSliceGaps Gaps(const SkinImageRecord& record) {
    return {record.imageGaps[0], record.imageGaps[1], record.imageGaps[2], record.imageGaps[3]};
}

// The key colour passed to the buttons and to each composed bitmap. The outline is cut by the
// skin's own transparentColor instead, within the tolerance below.
constexpr SkinColor kMagenta = SkinRgb(255, 0, 255);
constexpr SkinColor kShapeTolerance = SkinRgb(16, 16, 16);

} // namespace

// The list that skinning, layout and the frame's constructor walk, so a key added here gets a
// button, a skin and a position together.
const std::vector<SkinButtonKey>& MainWindowButtonKeys() {
    static const std::vector<SkinButtonKey> keys = {
        SkinButtonKey::IDC_BTN_LOGO,   SkinButtonKey::IDC_BTN_HOME,    SkinButtonKey::IDC_BTN_CFG,
        SkinButtonKey::IDC_BTN_REPORT, SkinButtonKey::IDC_BTN_UPDATE,  SkinButtonKey::IDC_BTN_HELP,
        SkinButtonKey::IDC_BTN_MAIN,   SkinButtonKey::IDC_BTN_VACCINE, SkinButtonKey::IDC_BTN_PRIVARCY,
        SkinButtonKey::IDC_BTN_UTILITY};
    return keys;
}

// Skins the buttons present in the map and passes over missing or null ones, so a caller may
// supply just some of the keys. Returns 0 in every case.
int InitMainWindow(const CSkinManager& skin, const MainWindowButtons& buttons) {
    for (SkinButtonKey key : MainWindowButtonKeys()) {
        auto it = buttons.find(key);
        if (it == buttons.end() || it->second == nullptr)
            continue;
        const SkinButtonRecord& record = skin.Button(key);
        it->second->SetSkinImage(record.imagePath, kMagenta, record.btnCount, record.disable, 0);
        if (*record.text)
            it->second->SetTextStyle(record.text, record.face, record.fontSize, record.textX, record.textY,
                                     record.fontColor, record.activationFontColor, record.fontBold,
                                     record.activationFontBold);
        // A button whose image did not load is not shown here, and LayoutMainWindow passes over it
        // too.
        if (it->second->IsImageLoaded())
            it->second->Show();
    }
    const auto set_activation = [&](SkinButtonKey key, bool on) {
        auto it = buttons.find(key);
        if (it != buttons.end() && it->second)
            it->second->SetActivation(on);
    };
    // Of these four buttons the first takes its starting state from the skin; the other three
    // start switched off.
    set_activation(SkinButtonKey::IDC_BTN_MAIN, skin.Button(SkinButtonKey::IDC_BTN_MAIN).activation != 0);
    set_activation(SkinButtonKey::IDC_BTN_VACCINE, false);
    set_activation(SkinButtonKey::IDC_BTN_PRIVARCY, false);
    set_activation(SkinButtonKey::IDC_BTN_UTILITY, false);
    return 0;
}

// Paints the band across the top, then the frame below it. Without a frame bitmap, or with an
// empty client area, nothing is drawn, not even the band.
void DrawMainWindowBk(const CSkinManager& skin, wxDC& dc, wxSize client) {
    const SkinMainWindowRecord& main = skin.MainWindow();
    if (main.frame.bitmap == nullptr || client.x <= 0 || client.y <= 0)
        return;
    const int band_height = main.band.height;
    if (main.band.bitmap != nullptr) {
        // A band height of 0 stretches the band over the whole client area; the frame is then
        // drawn at y = 0, on top of it.
        const wxSize band(client.x, band_height != 0 ? band_height : client.y);
        const SkinBitmap composed = NineSliceCompose(*main.band.bitmap, Gaps(main.band), band, kMagenta);
        if (composed.width > 0)
            dc.DrawBitmap(wxBitmap(SkinToImage(composed)), 0, 0, false);
    }
    SkinBitmap frame = NineSliceCompose(*main.frame.bitmap, Gaps(main.frame), client, kMagenta);
    // The outline is cut from the frame at offset 0, but the frame is drawn below the band: its cut-away
    // corners would show there in the key colour. They take the colour of the frame's centre.
    if (skin.GetTitleMode() == 0 && band_height != 0)
        FillKeyPixels(frame, main.transparentColor, kShapeTolerance, Gaps(main.frame).left,
                      Gaps(main.frame).top);
    if (frame.width > 0)
        dc.DrawBitmap(wxBitmap(SkinToImage(frame)), 0, band_height, false);
}

// Composes the frame at the full client size and turns it into a region, leaving out the pixels
// close to transparentColor. An empty region means there is nothing to cut, and LayoutMainWindow
// then leaves the window's shape alone.
wxRegion MainWindowRegion(const CSkinManager& skin, wxSize client) {
    const SkinMainWindowRecord& main = skin.MainWindow();
    if (main.frame.bitmap == nullptr || client.x <= 0 || client.y <= 0)
        return wxRegion();
    const SkinBitmap frame = NineSliceCompose(*main.frame.bitmap, Gaps(main.frame), client, kMagenta);
    return BitmapToRegion(&frame, main.transparentColor, kShapeTolerance);
}

// Runs on each size change: in title mode 0 it cuts the outline anew for the new client size, then
// it places the buttons. In that mode a skin without a frame bitmap returns early and the buttons
// stay where they are.
void LayoutMainWindow(const CSkinManager& skin, wxTopLevelWindow& window, const MainWindowButtons& buttons) {
    const wxSize client = window.GetClientSize();
    if (skin.GetTitleMode() == 0) {
        window.Refresh();
        if (skin.MainWindow().frame.bitmap == nullptr)
            return;
        const wxRegion region = MainWindowRegion(skin, client);
        if (!region.IsEmpty())
            window.SetShape(region);
        window.Refresh();
    }
    for (SkinButtonKey key : MainWindowButtonKeys()) {
        auto it = buttons.find(key);
        if (it == buttons.end() || it->second == nullptr || !it->second->IsImageLoaded())
            continue;
        const SkinButtonRecord& record = skin.Button(key);
        // The position is worked out from the current client size, so an anchored button follows
        // its edge as the window grows or shrinks.
        const PixelPoint at = AnchoredPosition(record.x, record.y, record.align, client.x, client.y);
        it->second->SetSize(at.x, at.y, it->second->GetButtonWidth(), it->second->GetButtonHeight());
    }
}

namespace {

// An explicit size wins, then the skin's default size if both its sides are positive, then the
// toolkit's own default.
wxSize MainFrameSize(const CSkinManager& skin, const wxSize& size) {
    if (size != wxDefaultSize)
        return size;
    if (skin.GetDefaultWidth() > 0 && skin.GetDefaultHeight() > 0)
        return wxSize(skin.GetDefaultWidth(), skin.GetDefaultHeight());
    return wxDefaultSize;
}

// Title mode 0 drops the system border and asks for a shaped frame, which SetShape needs.
// Otherwise a skin that is not resizable loses the resize border and the maximize box.
long MainFrameStyle(const CSkinManager& skin) {
    if (skin.GetTitleMode() == 0)
        return wxBORDER_NONE | wxFRAME_SHAPED | wxSYSTEM_MENU | wxCLOSE_BOX;
    return skin.IsResizable() != 0 ? wxDEFAULT_FRAME_STYLE
                                   : (wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX));
}

} // namespace

CSkinMainFrame::CSkinMainFrame(const CSkinManager& skin, const wxString& title, const wxPoint& pos,
                               const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, MainFrameSize(skin, size), MainFrameStyle(skin)), m_skin(skin) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (skin.GetMinWidth() > 0 && skin.GetMinHeight() > 0)
        SetMinClientSize(wxSize(skin.GetMinWidth(), skin.GetMinHeight()));
    for (SkinButtonKey key : MainWindowButtonKeys()) {
        auto* button = new CSkinButton(this);
        // Buttons start hidden, and InitMainWindow shows those whose image loads. The frame is
        // their parent and destroys them, so the map's pointers own nothing.
        button->Hide();
        m_buttons[key] = button;
    }
    InitMainWindow(skin, m_buttons);
    Bind(wxEVT_PAINT, &CSkinMainFrame::OnPaint, this);
    // Bound after the buttons are skinned, because LayoutMainWindow passes over a button that has
    // no image yet.
    Bind(wxEVT_SIZE, &CSkinMainFrame::OnSize, this);
    if (skin.GetTitleMode() == 0) {
        Bind(wxEVT_MOTION, &CSkinMainFrame::OnMouseMove, this);
        Bind(wxEVT_LEFT_DOWN, &CSkinMainFrame::OnLeftDown, this);
        Bind(wxEVT_LEFT_UP, &CSkinMainFrame::OnLeftUp, this);
        // The system can take the capture away in the middle of a drag. The drag ends there, with
        // the window left at its last position, and no button release is awaited.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
    }
}

namespace {

// Opposite corners share one diagonal cursor. wxCURSOR_NONE serves as a marker for "no sizing
// cursor", which OnMouseMove turns into the default one.
wxStockCursor ZoneCursor(BorderZone zone) {
    switch (zone) {
    case BorderZone::TopRight:
    case BorderZone::BottomLeft:
        return wxCURSOR_SIZENESW;
    case BorderZone::Right:
    case BorderZone::Left:
        return wxCURSOR_SIZEWE;
    case BorderZone::BottomRight:
    case BorderZone::TopLeft:
        return wxCURSOR_SIZENWSE;
    case BorderZone::Bottom:
    case BorderZone::Top:
        return wxCURSOR_SIZENS;
    case BorderZone::Body:
    case BorderZone::NearBorder:
        break;
    }
    return wxCURSOR_NONE;
}

BorderZone ZoneAt(const wxWindow& window, wxPoint client_point) {
    const wxSize client = window.GetClientSize();
    return BorderZoneAt(0, 0, client.x, client.y, client_point.x, client_point.y);
}

} // namespace

void CSkinMainFrame::OnMouseMove(wxMouseEvent& event) {
    // During a drag the zone under the mouse is not looked up again: the zone taken at the press
    // stays in force.
    if (m_dragging && HasCapture()) {
        DragTo(ClientToScreen(event.GetPosition()));
        return;
    }
    const BorderZone zone = ZoneAt(*this, event.GetPosition());
    if (zone != BorderZone::Body) {
        const wxStockCursor cursor = ZoneCursor(zone);
        SetCursor(cursor == wxCURSOR_NONE ? wxNullCursor : wxCursor(cursor));
    } else {
        SetCursor(wxNullCursor);
    }
    event.Skip();
}

// Starts a drag and records the pressed zone, the mouse position on the screen and the window's
// rectangle. DragTo measures from these, so rounding and clamping do not add up from one move to
// the next.
void CSkinMainFrame::OnLeftDown(wxMouseEvent& event) {
    const BorderZone zone = ZoneAt(*this, event.GetPosition());
    // Near the border but in no zone nothing happens; the border sizes only a resizable skin's window.
    if (zone == BorderZone::NearBorder || (zone != BorderZone::Body && m_skin.IsResizable() == 0)) {
        event.Skip();
        return;
    }
    m_dragging = true;
    m_dragZone = zone;
    m_dragFrom = ClientToScreen(event.GetPosition());
    m_dragRect = GetRect();
    // The capture keeps move and release events coming when the mouse leaves the window.
    // OnMouseMove drags while it is held.
    if (!HasCapture())
        CaptureMouse();
}

void CSkinMainFrame::OnLeftUp(wxMouseEvent& event) {
    if (m_dragging) {
        // Applies the release position as well, as the last motion event may have come from an
        // earlier point.
        DragTo(ClientToScreen(event.GetPosition()));
        m_dragging = false;
    }
    if (HasCapture())
        ReleaseMouse();
    event.Skip();
}

// Moves or sizes the window by the distance from the press point. Screen coordinates are used
// because client coordinates would shift along with the window.
void CSkinMainFrame::DragTo(wxPoint screen) {
    const int dx = screen.x - m_dragFrom.x;
    const int dy = screen.y - m_dragFrom.y;
    if (m_dragZone == BorderZone::Body) {
        Move(m_dragRect.GetPosition() + wxPoint(dx, dy));
        return;
    }
    const wxSize least = GetMinSize();
    // An unset minimum comes back as -1, so at least one pixel is enforced.
    const int min_w = std::max(least.x, 1);
    const int min_h = std::max(least.y, 1);
    wxRect r = m_dragRect;
    const bool left = m_dragZone == BorderZone::Left || m_dragZone == BorderZone::TopLeft ||
                      m_dragZone == BorderZone::BottomLeft;
    const bool right = m_dragZone == BorderZone::Right || m_dragZone == BorderZone::TopRight ||
                       m_dragZone == BorderZone::BottomRight;
    const bool top = m_dragZone == BorderZone::Top || m_dragZone == BorderZone::TopLeft ||
                     m_dragZone == BorderZone::TopRight;
    const bool bottom = m_dragZone == BorderZone::Bottom || m_dragZone == BorderZone::BottomLeft ||
                        m_dragZone == BorderZone::BottomRight;
    // The dragged edge moves; the opposite edge stays, and the window keeps its least size.
    if (left) {
        r.width = std::max(m_dragRect.width - dx, min_w);
        // GetRight is the last pixel inside, hence the + 1. A window at x 100, 400 wide, with a
        // least width of 200 and its left edge dragged by 350, gets width max(50, 200) = 200 and x
        // = 499 + 1 - 200 = 300; its right edge stays at 499.
        r.x = m_dragRect.GetRight() + 1 - r.width;
    } else if (right) {
        r.width = std::max(m_dragRect.width + dx, min_w);
    }
    if (top) {
        r.height = std::max(m_dragRect.height - dy, min_h);
        r.y = m_dragRect.GetBottom() + 1 - r.height;
    } else if (bottom) {
        r.height = std::max(m_dragRect.height + dy, min_h);
    }
    SetSize(r);
}

// Returns null for a key outside MainWindowButtonKeys, as the map is filled from that list.
CSkinButton* CSkinMainFrame::Button(SkinButtonKey key) const {
    auto it = m_buttons.find(key);
    return it == m_buttons.end() ? nullptr : it->second;
}

void CSkinMainFrame::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    DrawMainWindowBk(m_skin, dc, GetClientSize());
}

// The skin's outline and buttons are laid out first, then the pages get the same client size.
void CSkinMainFrame::OnSize(wxSizeEvent& event) {
    LayoutMainWindow(m_skin, *this, m_buttons);
    LayoutPages(GetClientSize());
    event.Skip();
}
