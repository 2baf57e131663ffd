/*
 * Builds and runs the two pop-ups: a face painted pixel by pixel, child controls placed on it by
 * fixed offsets, and handlers that hand clicks, drags and hovering to the core. A derived
 * constructor first creates its controls, then calls Place, which binds dragging and resizing,
 * asks the core for a position and runs the first layout. From then on the core's views arrive
 * through Show, which refills the same controls each time and raises the window only when it was
 * hidden. The About box's content is put together at the end, from the tray icon's pixels and the
 * given lines.
 */
#include "popup_windows.h"

#include "common/settings.h"
#include "platform/text.h"
#include "program.h"
#include "uikit/link_static.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_static.h"
#include "uikit/small_controls.h"

#include <algorithm>
#include <cmath>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace qvmon {

namespace {

// Gulim, as the pop-ups' labels are set.
const std::string kGulim = qv::platform::text::cp949("굴림");

// A round button face with a glyph: 'x' closes, 'v' takes the file out of protection, '>' goes on,
// '!' ends the writer.
wxBitmap GlyphButton(char glyph, const wxColour& fill) {
    // The glyph strokes below are written in pixels for this 28 x 28 face, with the disc centred
    // at (14, 14) and a radius of 13. Another size needs new stroke coordinates. Outside the disc
    // the bitmap stays white, which blends into the white body of the pop-up.
    constexpr int size = 28;
    wxBitmap bitmap(size, size, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetBrush(wxBrush(fill));
    dc.SetPen(wxPen(fill.ChangeLightness(70), 1));
    dc.DrawCircle(size / 2, size / 2, size / 2 - 1);
    dc.SetPen(wxPen(*wxWHITE, 3));
    switch (glyph) {
    case 'x':
        dc.DrawLine(9, 9, 19, 19);
        dc.DrawLine(19, 9, 9, 19);
        break;
    case 'v':
        dc.DrawLine(8, 14, 12, 19);
        dc.DrawLine(12, 19, 20, 9);
        break;
    case '>':
        dc.DrawLine(11, 8, 18, 14);
        dc.DrawLine(18, 14, 11, 20);
        break;
    // Any character other than the three above ends here, so it gets the exclamation mark: one
    // long stroke and a short one as its dot.
    default:
        dc.DrawLine(14, 7, 14, 16);
        dc.DrawLine(14, 20, 14, 21);
        break;
    }
    // The bitmap has to leave the device context before it is used elsewhere; wx does not allow a
    // bitmap still selected into one to be drawn or handed to a control.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// A flat button of the alert: the glyph and, beside it, what it does.
wxButton* LabelledGlyphButton(wxWindow* parent, char glyph, const wxColour& fill, const wxString& words) {
    auto* button = new wxButton(parent, wxID_ANY, words, wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE | wxBU_LEFT | wxBU_EXACTFIT);
    // The bitmap goes left of the words, and the words take a darker shade of the same fill, the
    // one GlyphButton uses for the disc's outline.
    button->SetBitmap(GlyphButton(glyph, fill), wxLEFT);
    button->SetBitmapMargins(4, 0);
    button->SetBackgroundColour(*wxWHITE);
    button->SetForegroundColour(fill.ChangeLightness(70));
    // The size is in pixels, not points: a height of 12, with width 0 leaving the width to the
    // font.
    button->SetFont(wxFont(wxFontInfo(wxSize(0, 12)).Bold().FaceName(SkinText(kGulim))));
    // Layout gives the button a width of its own, whatever the length of the words; the tooltip
    // holds them in full.
    button->SetToolTip(words);
    return button;
}

// Black on white, so meant for the white part of the face and not for the coloured band.
CColorStatic* Label(wxWindow* parent, const std::string& text, bool bold = false) {
    auto* label = new CColorStatic(parent, wxID_ANY, text);
    label->SetFont(kGulim, 12, bold, SkinRgb(0, 0, 0), SkinRgb(255, 255, 255));
    return label;
}

// Drags a caption-less pop-up by any point of its face.
template <class Window>
void BindDrag(Window* window, bool& dragging, wxPoint& offset, std::function<void()> moved,
              std::function<void()> hover) {
    // The handlers keep references to dragging and offset, so both must live as long as the
    // window; CPopupWindow passes its own members. The offset is the grabbed point in client
    // coordinates, which BindDrag's motion handler subtracts from the pointer's screen position.
    window->Bind(wxEVT_LEFT_DOWN, [window, &dragging, &offset, hover](wxMouseEvent& e) {
        dragging = true;
        offset = e.GetPosition();
        // The capture keeps motion events coming when the pointer outruns the window. HasCapture
        // guards it here and at the release, as wx expects captures and releases to be paired.
        if (!window->HasCapture())
            window->CaptureMouse();
        if (hover)
            hover();
    });
    window->Bind(wxEVT_LEFT_UP, [window, &dragging](wxMouseEvent&) {
        dragging = false;
        if (window->HasCapture())
            window->ReleaseMouse();
    });
    // wx requires a window that captures the mouse to handle this event. The capture is already
    // gone by then, so only the flag is cleared and ReleaseMouse is not called.
    window->Bind(wxEVT_MOUSE_CAPTURE_LOST, [&dragging](wxMouseCaptureLostEvent&) { dragging = false; });
    window->Bind(wxEVT_MOTION, [window, &dragging, &offset, moved, hover](wxMouseEvent& e) {
        // Hovering is reported on every motion over the window, whether or not a drag is going on.
        if (hover)
            hover();
        // The button is checked as well as the flag, so a release that never arrived does not
        // leave the window stuck to the pointer. Grabbed at (40, 10) with the pointer now at
        // screen (500, 300), the window moves to (460, 290). This holds because the window has no
        // border: its client area starts at its own corner.
        if (dragging && e.LeftIsDown()) {
            window->Move(window->ClientToScreen(e.GetPosition()) - offset);
            if (moved)
                moved();
        }
    });
}

} // namespace

// Chooses one colour per pixel, in this order: key colour outside the rounded corners, then the
// dark outline, then the band, then white. The order matters, since the outline also has to run
// over the band.
SkinBitmap DrawPopupFace(int width, int height, SkinColor band) {
    SkinBitmap face{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height * 4))};
    constexpr int radius = 12;
    // The band ends at row 34; both layouts start their controls at y 45, clear of it.
    constexpr int bandHeight = 35;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Distance into the rounded rectangle's corner circles.
            const int cx = x < radius ? radius : (x >= width - radius ? width - radius - 1 : x);
            // cx and cy are the pixel's coordinates clamped to the rectangle that lies 12 pixels
            // inside the face. At width 254 the left edge x 0 gives cx 12 and the right edge x 253
            // gives cx 241, so both edges are 12 away.
            const int cy = y < radius ? radius : (y >= height - radius ? height - radius - 1 : y);
            // The distance is 0 in the interior and grows towards the edges. Pixel (0, 0) is about
            // 17 from (12, 12), more than the radius, and becomes key colour. Along a straight
            // side the distances are 12, 11, 10 and so on; the first two exceed 10.5, which makes
            // the outline two pixels wide.
            const double d = std::hypot(x - cx, y - cy);
            SkinColor c;
            if (d > radius)
                c = kPopupKeyColour;
            else if (d > radius - 1.5 || x == 0 || y == 0 || x == width - 1 || y == height - 1)
                c = SkinRgb(60, 60, 60);
            else if (y < bandHeight)
                c = band;
            else
                c = SkinRgb(255, 255, 255);
            uint8_t* p = &face.pixels[static_cast<size_t>((y * width + x) * 4)];
            p[0] = static_cast<uint8_t>(SkinRed(c));
            p[1] = static_cast<uint8_t>(SkinGreen(c));
            p[2] = static_cast<uint8_t>(SkinBlue(c));
            // Every pixel is opaque, the corners too: they are cut away by their colour, not by
            // alpha.
            p[3] = 255;
        }
    return face;
}

// ---- What both pop-ups share

CPopupWindow::CPopupWindow(CMonitorCore& core, const std::string& title, wxSize size, SkinColor band)
    : CSkinDialog(nullptr, wxID_ANY, SkinText(title), wxDefaultPosition, size,
                  wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR | wxFRAME_SHAPED),
      m_core(core), m_face(DrawPopupFace(size.x, size.y, band)) {
    // Done in the body because the base class is constructed before m_face exists. The face is
    // passed by address, and as a member it lives as long as the pop-up.
    SetSkinImage(&m_face, {20, 40, 20, 20});
    // Cuts away the pixels DrawPopupFace painted in kPopupKeyColour; wx needs the style
    // wxFRAME_SHAPED above for a shaped window.
    SetShapedByKey(true);
}

// To be called once per window, since each call binds the handlers again. The layout may run from
// inside this call and uses the control pointers, so a control created afterwards would still be
// unset.
void CPopupWindow::Place(int place, std::function<void(wxSize)> layout, std::function<void()> moved,
                         std::function<void()> hover) {
    BindDrag(this, m_dragging, m_dragOffset, std::move(moved), std::move(hover));
    // The layout is captured by value, as the parameter is gone once Place returns. Skip lets the
    // base class handle the size event too.
    Bind(wxEVT_SIZE, [this, layout](wxSizeEvent& e) {
        layout(GetClientSize());
        e.Skip();
    });
    const wxSize screen = wxGetDisplaySize();
    const int width = m_face.width, height = m_face.height;
    const auto [x, y] = m_core.PopupPosition(place, screen.x, screen.y, width, height);
    SetSize(x, y, width, height);
    // The window was created with this same size, so SetSize need not raise a size event; the
    // first layout is therefore run by hand.
    layout(GetClientSize());
}

// ---- The detection alert

CAlertWindow::CAlertWindow(CMonitorCore& core, const std::string& langFile)
    : CPopupWindow(core, core.Title(), wxSize(kWidth, kHeight), SkinRgb(13, 62, 202)) {
    // The controls below are created with this window as their parent, so wx destroys them with it
    // and nothing here deletes them.
    const auto lang = [&](std::string_view key) { return common::LangText(langFile, key); };
    // The picture beside the name: bitmap 141 of the program's resources, at its own size.
    m_picture = new CSkinStatic(this, wxID_ANY);
    m_picture->SetBitmap(kAlertPictureId, 0, 0, 0, 0);
    m_nameLabel = Label(this, lang("ID_QVMON_MALWARE_NAME"), true);
    m_link = new CLinkStatic(this, wxID_ANY, "");
    m_link->SetNormalColour(wxColour(13, 62, 202));
    // One link control serves all alerts, so the visited colour equals the normal one: a link
    // followed for one detection does not look visited for the next.
    m_link->SetVisitedColour(wxColour(13, 62, 202));
    m_link->SetHoverColour(wxColour(128, 10, 10));
    m_link->SetBackgroundColour(*wxWHITE);
    m_link->SetLinkFont(12, true, true);
    m_link->SetNotifyParent(true);
    Bind(wxEVT_LINK_STATIC_CLICKED, [this](wxCommandEvent&) { m_core.OnAlertLink(); });
    m_targetLabel = Label(this, lang("ID_QVMON_MALWARE_TARGET"), true);
    m_path = new CPathEdit(this);
    m_status = new CColorStatic(this, wxID_ANY, "");
    m_status->SetFont(kGulim, 12, true, SkinRgb(128, 10, 10), SkinRgb(255, 255, 255));
    m_delete = new wxButton(this, wxID_ANY, SkinText(lang("ID_QVMON_BTN_DEL")));
    // Each glyph carries its words: a green check alone read as "fine" and allowed the malware at one click.
    m_close = LabelledGlyphButton(this, 'x', wxColour(13, 62, 202), SkinText(lang("ID_QVMON_BTN_CLOSE")));
    m_exception =
        LabelledGlyphButton(this, 'v', wxColour(30, 158, 58), SkinText(lang("ID_QVMON_BTN_EXCEPT")));
    // The buttons only report to the core and change nothing here themselves.
    m_delete->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_core.OnAlertDelete(); });
    m_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_core.OnAlertClose(); });
    m_exception->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_core.OnAlertException(); });
    Place(
        0, [this](wxSize client) { Layout(client); },
        [this] {
            // BindDrag moves the window before it calls this, so the position read is already the
            // new one.
            const wxPoint at = GetPosition();
            m_core.OnAlertMoved(at.x, at.y);
        },
        [this] { m_core.OnAlertHover(); });
}

// Upper controls hang from the top, the buttons from the bottom. At 254 x 343 the status gets 343
// - 138 - 158 - 2 = 45 pixels, three lines of 15, and ends at y 203, just above the delete button
// at y 205.
void CAlertWindow::Layout(wxSize c) {
    const int W = c.x, H = c.y;
    m_picture->SetSize(25, 45, m_picture->GetBkBitmapWidth(), m_picture->GetBkBitmapHeight());
    m_nameLabel->SetSize(45, 70, W - 100, 15);
    m_link->SetSize(45, 90, W - 70, 15);
    m_targetLabel->SetSize(45, 110, W - 100, 15);
    m_path->SetSize(45, 130, W - 70, 22);
    // The sentence wraps; it has the room down to the delete button (three lines).
    m_status->SetSize(45, 158, W - 70, std::max(H - 138 - 158 - 2, 36));
    m_delete->SetSize(W - 130, H - 138, 100, 25);
    // The labelled glyphs run from the left edge to just before the delete button's column.
    m_close->SetSize(11, H - 110, W - 130 - 11 - 4, 30);
    // At width 254 the close button ends at x 120, four pixels before the delete button at x 124.
    // This one sits below both and can use the full width.
    m_exception->SetSize(11, H - 60, W - 22, 30);
}

// With show false only the contents are refreshed; a visible window is not hidden by it. An alert
// already on screen is updated in place and not raised again.
void CAlertWindow::Show(const AlertView& view, bool show) {
    m_link->SetText(view.name);
    m_link->SetTarget(view.link);
    m_path->SetText(view.path);
    m_status->SetText(view.status);
    m_delete->Show(view.deleteShown);
    m_delete->Enable(view.deleteEnabled);
    if (show && !IsShown()) {
        // Qualified because this class's own Show hides the base class's.
        CSkinDialog::Show(true);
        Raise();
    }
}

// ---- The watch dialog

CWatchWindow::CWatchWindow(CMonitorCore& core, const std::string& langFile)
    : CPopupWindow(core, core.Title() + " - " + common::LangText(langFile, "ID_QVMON_WATCH_OTHER_TITLE"),
                   wxSize(kWidth, kHeight), SkinRgb(11, 87, 181)) {
    const auto lang = [&](std::string_view key) { return common::LangText(langFile, key); };
    // The texts set here are starting values: Show replaces the title, comments, host and data
    // label with the view's. The company, description and process labels keep theirs.
    m_title = new CColorStatic(this, wxID_ANY, lang("ID_QVMON_WATCH_RUN_TITLE"));
    m_title->SetFont(kGulim, 12, true, SkinRgb(11, 87, 181), SkinRgb(255, 255, 255));
    m_comments = Label(this, lang("ID_QVMON_WATCH_RUN_COMMENTS"));
    m_host = Label(this, lang("ID_QVMON_WATCH_HOST_RUN_TITLE"), true);
    m_companyLabel = Label(this, lang("ID_QVMON_WATCH_HOST_CORP_TITLE"));
    m_company = Label(this, "");
    m_descriptionLabel = Label(this, lang("ID_QVMON_WATCH_HOST_FILEDESCRIPT_TITLE"));
    m_description = Label(this, "");
    m_processLabel = Label(this, lang("ID_QVMON_WATCH_HOST_PROCESS_TITLE"));
    m_icon = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(32, 32));
    m_icon->SetBackgroundColour(*wxWHITE);
    m_path = new CPathEdit(this);
    m_path->SetMaxLength(31);
    m_dataLabel = Label(this, lang("ID_QVMON_WATCH_ADD_RUN_TITLE"));
    m_data = new CPathEdit(this);
    m_data->SetMaxLength(31);
    m_next = new wxBitmapButton(this, wxID_ANY, GlyphButton('>', wxColour(11, 87, 181)), wxDefaultPosition,
                                wxDefaultSize, wxBORDER_NONE);
    m_terminate = new wxBitmapButton(this, wxID_ANY, GlyphButton('!', wxColour(180, 30, 30)),
                                     wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    // "이 시작프로그램 등록은 알리지 않음": the shown change's place is not shown again this run.
    m_silence = new wxCheckBox(this, wxID_ANY, wxString::FromUTF8("이 시작프로그램 등록은 알리지 않음"));
    m_silence->SetBackgroundColour(*wxWHITE);
    // The labels' Gulim at 12 pixels: the text fits the dialog's width.
    m_silence->SetFont(wxFont(wxFontInfo(wxSize(0, 12)).FaceName(SkinText(kGulim))));
    // The box belongs to the change shown: each button takes its tick and clears it for the next.
    const auto takeSilence = [this] {
        const bool silence = m_silence->GetValue();
        m_silence->SetValue(false);
        return silence;
    };
    // takeSilence is copied into both handlers, as the local ends with the constructor. It runs
    // before the core is called, so the box is already clear if the core shows the next change
    // from within that call.
    m_next->Bind(wxEVT_BUTTON, [this, takeSilence](wxCommandEvent&) { m_core.OnWatchNext(takeSilence()); });
    m_terminate->Bind(wxEVT_BUTTON,
                      [this, takeSilence](wxCommandEvent&) { m_core.OnWatchTerminate(takeSilence()); });
    // Dragged like the alert; its place is not saved.
    Place(1, [this](wxSize client) { Layout(client); }, {}, {});
}

// Only the two buttons hang from the bottom. At height 445 the first starts at y 325, three pixels
// under the check box, which ends at 322; a height below 442 would make them overlap.
void CWatchWindow::Layout(wxSize c) {
    const int W = c.x, H = c.y;
    m_title->SetSize(25, 45, W - 40, 18);
    m_comments->SetSize(25, 70, W - 40, 35);
    m_host->SetSize(25, 110, W - 40, 25);
    m_companyLabel->SetSize(65, 145, W - 80, 15);
    m_company->SetSize(65, 160, W - 80, 15);
    m_descriptionLabel->SetSize(65, 180, W - 80, 15);
    m_description->SetSize(65, 195, W - 80, 25);
    m_processLabel->SetSize(25, 220, W - 55, 15);
    m_path->SetSize(25, 235, W - 45, 22);
    m_icon->SetSize(25, 145, 32, 32);
    m_dataLabel->SetSize(25, 262, W - 55, 15);
    m_data->SetSize(25, 277, W - 45, 22);
    m_silence->SetSize(25, 304, std::max(W - 40, 1), 18);
    m_next->SetSize(11, H - 120, 28, 28);
    m_terminate->SetSize(11, H - 60, 28, 28);
}

// Refills the controls even while the dialog is open, so a following change replaces the texts in
// place; only a hidden dialog is shown and raised.
void CWatchWindow::Show(const WatchView& view) {
    m_title->SetText(view.title);
    m_comments->SetText(view.comments);
    m_host->SetText(view.host);
    m_dataLabel->SetText(view.dataLabel);
    m_company->SetText(view.company);
    m_description->SetText(view.description);
    m_path->SetText(view.path);
    m_data->SetText(view.data);
    if (!view.icon.empty())
        if (const wxBitmap icon = IcoBitmap(view.icon, 32); icon.IsOk())
            m_icon->SetBitmap(icon);
    if (!IsShown()) {
        CSkinDialog::Show(true);
        Raise();
    }
}

// ---- The About box

AboutBoxContent MonitorAboutContent(const std::string& title, const std::string& lines) {
    // The size 32 must agree with the image and both loops below, as the pixels are indexed by row
    // times 32.
    const IconArt art = DrawTrayIcon(kIconRunning, 32);
    wxImage image(32, 32);
    // SetAlpha needs an alpha channel, which a new wxImage does not have.
    image.InitAlpha();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Alpha is in the top byte, then red, green and blue: 0x80FF0000 is a red of 255 at
            // alpha 128.
            const std::uint32_t p = art.argb[static_cast<size_t>(y * 32 + x)];
            image.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            image.SetAlpha(x, y, (p >> 24) & 0xFF);
        }
    std::string text = lines;
    // Turns each CR LF into LF. The search resumes at the LF just written, which cannot start
    // another pair, so the loop always gets further; a CR or LF standing alone stays.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
        text.replace(at, 2, "\n");
    AboutBoxContent content;
    content.caption = SkinText(title);
    content.picture = wxBitmap(image);
    content.lines = SkinText(text);
    content.modeless = true;
    content.stayOnTop = true;
    return content;
}

} // namespace qvmon
