/*
 * Draws a button from a strip of equally wide frames and turns mouse input into wxEVT_BUTTON.
 * CSkinPicture decodes an image file, CPxqBmp cuts and caches frames of it and draws the caption,
 * and CSkinButton keeps the disabled, checked, activated, pressed and hover flags. State changes
 * mostly set a flag and call Refresh; OnPaint then has CurrentFrame choose the frame and DrawState
 * paint it. Several setters first go through MarshalToUi and stop there when it returns true.
 */
#include "uikit/skin_button.h"

#include "platform/regular_file.h"
#include "uikit/markup_draw.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/ui_thread.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/mstream.h>

// The previous picture is dropped before reading, so a failed load leaves this object empty.
// Callers that must keep the old picture load into a separate object, as LoadStrip does.
bool CSkinPicture::LoadImageFile(const std::string& path) {
    Clear();
    auto bytes = qv::platform::read_regular_file(SkinPathToHost(path));
    if (!bytes)
        return false;
    const bool loaded = LoadFromBuffer(bytes->data(), bytes->size());
    // Set after decoding and whatever its result: it is the byte count of the file that was read,
    // even if that file is no usable image.
    m_size = bytes->size();
    return loaded;
}

bool CSkinPicture::LoadFromResource(int id, std::string_view type) {
    return LoadImageFile(ProgramResourcePath(id, type));
}

bool CSkinPicture::LoadFromBuffer(const void* bytes, std::size_t length) {
    m_image = wxImage();
    m_width = m_height = 0;
    if (!bytes || length == 0)
        return false;
    // A missing PNG handler is taken as the sign that no image handlers have been registered yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    wxLogNull quiet; // a picture that does not load queues no message box
    // The stream reads the caller's bytes in place. They need to live only until LoadFile has
    // decoded them into m_image.
    wxMemoryInputStream stream(bytes, length);
    if (!m_image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !m_image.IsOk()) {
        m_image = wxImage();
        return false;
    }
    m_width = m_image.GetWidth();
    m_height = m_image.GetHeight();
    return true;
}

// Right and bottom are exclusive: left 10 and right 30 draw 20 pixels. An empty or reversed
// rectangle draws nothing and returns false.
bool CSkinPicture::Render(wxDC& dc, int left, int top, int right, int bottom) const {
    if (!m_image.IsOk() || right <= left || bottom <= top)
        return false;
    // Nearest-neighbour scaling repeats existing pixels and blends none, so no new colours appear
    // along edges.
    const wxImage scaled = (right - left == m_width && bottom - top == m_height)
                               ? m_image
                               : m_image.Scale(right - left, bottom - top, wxIMAGE_QUALITY_NEAREST);
    dc.DrawBitmap(wxBitmap(scaled), left, top, false);
    return true;
}

void CSkinPicture::Clear() {
    m_image = wxImage();
    m_width = m_height = 0;
    m_size = 0;
}

// Unlike LoadStrip, a failure here leaves no strip to draw, because the old picture is already
// gone; only the earlier measurements stay.
void CPxqBmp::LoadImage(const std::string& path, int frame_count) {
    m_loaded = m_picture.LoadImageFile(path);
    m_frames.clear();
    m_greyedFrames.clear();
    if (m_loaded) {
        m_stripWidth = m_picture.Width();
        m_stripHeight = m_picture.Height();
        m_frameCount = frame_count;
        m_frameWidth = SkinFrameWidth(m_stripWidth, frame_count);
    }
}

bool CPxqBmp::LoadStrip(int id, std::string_view type, int frame_count) {
    // Loaded aside first, so a failure leaves the shown strip whole.
    CSkinPicture picture;
    if (!picture.LoadFromResource(id, type))
        return false;
    m_picture = std::move(picture);
    m_loaded = true;
    // Cached bitmaps are keyed by frame and key colour, not by picture, so keeping them would go
    // on showing the old strip.
    m_frames.clear();
    m_greyedFrames.clear();
    m_stripWidth = m_picture.Width();
    m_stripHeight = m_picture.Height();
    m_frameCount = frame_count;
    m_frameWidth = SkinFrameWidth(m_stripWidth, frame_count);
    return true;
}

void CPxqBmp::SetTextStyle(std::string text, std::string face, int size, int x, int y, SkinColor colour,
                           SkinColor emphasis_colour, int bold, int emphasis_bold) {
    m_caption = std::move(text);
    m_captionX = x;
    m_captionY = y;
    m_colour = colour;
    m_emphasisColour = emphasis_colour;
    // Size 0 selects 12. The emphasis font is bold if either bold argument is set, so emphasis
    // never looks lighter than the normal caption.
    m_font = MakeSkinFont(face, size != 0 ? size : 12, bold);
    m_emphasisFont = MakeSkinFont(face, size != 0 ? size : 12, emphasis_bold ? 1 : bold);
    m_captionRight = 0;
    if (!m_caption.empty()) {
        wxString shown = SkinText(m_caption);
        shown.Replace("\r\n", "\n");
        // A memory DC needs a bitmap selected before it can measure text; one pixel is enough.
        wxBitmap scratch(1, 1);
        wxMemoryDC dc(scratch);
        // Measured in both fonts so that a switch to the emphasis font still fits: at x 20 with
        // widths 50 and 55, the right edge is 20 + 55 + 1 = 76.
        for (const wxFont* font : {&m_font, &m_emphasisFont}) {
            dc.SetFont(*font);
            wxCoord w = 0, h = 0;
            dc.GetMultiLineTextExtent(shown, &w, &h);
            m_captionRight = std::max(m_captionRight, m_captionX + w + 1);
        }
    }
}

// Draws one frame with the key colour transparent, then the caption over it. Each frame is cut on
// first use and cached per frame and key, with greyed copies in a map of their own. Without a
// loaded strip only the text is drawn.
void CPxqBmp::DrawState(wxDC& dc, int frame, int x, int y, SkinColor key, bool greyed) {
    if (m_loaded) {
        auto& made = greyed ? m_greyedFrames : m_frames;
        auto it = made.find({frame, key});
        if (it == made.end()) {
            const ButtonFrameRect r = FrameRect(m_stripWidth, m_stripHeight, m_frameCount, frame);
            wxImage piece = m_picture.Image().GetSubImage(wxRect(r.x, r.y, r.width, r.height));
            // The mask has to be set before greying, since a coloured key would no longer match
            // its pixels afterwards.
            piece.SetMaskColour(static_cast<unsigned char>(SkinRed(key)),
                                static_cast<unsigned char>(SkinGreen(key)),
                                static_cast<unsigned char>(SkinBlue(key)));
            if (greyed)
                piece = piece.ConvertToGreyscale().ConvertToDisabled();
            it = made.emplace(std::make_pair(frame, key), wxBitmap(piece)).first;
        }
        dc.DrawBitmap(it->second, x, y, true);
    }
    // The width is held at 0 when the caption starts beyond the frame, as with x 100 in a frame 80
    // wide.
    const wxRect caption(m_captionX, m_captionY, std::max(m_frameWidth - m_captionX, 0), m_stripHeight);
    dc.SetBackgroundMode(wxTRANSPARENT);
    if (!m_caption.empty()) {
        // A two-frame strip emphasises the caption on frame 1; a strip of any other length does so
        // only on frame 2.
        const bool emphasis = frame != 0 && (m_frameCount == 2 || frame == 2);
        dc.SetFont(emphasis ? m_emphasisFont : m_font);
        dc.SetTextForeground(greyed ? wxColour(128, 128, 128)
                                    : SkinWxColour(emphasis ? m_emphasisColour : m_colour));
        wxString text = SkinText(m_caption);
        text.Replace("\r\n", "\n");
        // The clip follows the wider of frame and measured caption, so text beside a 16-pixel box
        // with its right edge at 76 is not cut at 16.
        wxDCClipper clip(dc, wxRect(x, y, std::max({m_frameWidth, m_captionRight, 0}), m_stripHeight));
        dc.DrawText(text, x + caption.x, y + caption.y);
    } else if (!m_markup.empty()) {
        wxRect box(x + caption.x, y + caption.y, caption.width, caption.height);
        DrawMarkupText(dc, m_markup, &box, kMarkupWordBreak);
    }
}

CSkinButton::CSkinButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    // wxAutoBufferedPaintDC requires this style; it also stops the system from erasing the
    // background before OnPaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSkinButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CSkinButton::OnLeftDown, this);
    // The second press of a fast pair arrives as a double-click event instead of a button-down, so
    // without this binding every other quick click would be lost.
    Bind(wxEVT_LEFT_DCLICK, &CSkinButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CSkinButton::OnLeftUp, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& e) {
        m_hover = true;
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        m_hover = false;
        Refresh();
        e.Skip();
    });
    // When something else takes the capture, no button-up may follow. Clearing the press here
    // keeps the button from staying down and a later release from counting as a click.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_pressed = false;
        Refresh();
    });
}

void CSkinButton::SetSkinImage(const std::string& path, SkinColor key, int frame_count, int disable_look,
                               int activation_look) {
    // The lambda copies its arguments, so it does not depend on the caller's string still existing
    // when it runs.
    if (MarshalToUi(*this,
                    [=, this] { SetSkinImage(path, key, frame_count, disable_look, activation_look); }))
        return;
    // An empty path keeps the current picture and settings.
    if (path.empty())
        return;
    m_picture.LoadImage(path, frame_count);
    // GetButtonWidth divides the strip by this count, so it must be set before SetSize.
    m_frameCount = frame_count;
    AssignStateFrames(frame_count, disable_look, activation_look);
    m_key = key;
    if (m_picture.IsLoaded())
        SetSize(GetButtonWidth(), GetButtonHeight());
    Refresh();
}

bool CSkinButton::SetImage(int id, std::string_view type, SkinColor key, int frame_count, int disable_look,
                           int activation_look) {
    // A strip that does not load must not change how the old one is cut: keep everything.
    if (!m_picture.LoadStrip(id, type, frame_count))
        return false;
    m_frameCount = frame_count;
    AssignStateFrames(frame_count, disable_look, activation_look);
    m_key = key;
    SetSize(GetButtonWidth(), GetButtonHeight());
    Refresh();
    return true;
}

// Image loads pass this same table to AssignStateFrames, so custom frames belong after the load.
void CSkinButton::SetStateFrames(const ButtonStateFrames& frames) {
    m_frames = frames;
    Refresh();
}

// The leading :: in the body reaches the free function; without it the name would find this member
// instead.
void CSkinButton::AssignStateFrames(int frame_count, int disable_look, int activation_look) {
    ::AssignStateFrames(m_frames, frame_count, disable_look != 0, activation_look != 0);
}

// In check mode the caption may stand beside the box, so a frame of 16 with a caption ending at 76
// gives 76. Otherwise the width is one frame.
int CSkinButton::GetButtonWidth() const {
    const int frame = SkinFrameWidth(m_picture.StripWidth(), m_frameCount);
    return m_checkMode ? std::max(frame, m_picture.CaptionRight()) : frame;
}

void CSkinButton::SetCheckMode() {
    m_checkMode = true;
    if (m_picture.IsLoaded())
        SetSize(GetButtonWidth(), GetButtonHeight());
}

void CSkinButton::SetCheck(bool checked) {
    if (MarshalToUi(*this, [=, this] { SetCheck(checked); }))
        return;
    m_checked = checked;
    Refresh();
}

void CSkinButton::SetActivation(bool activated) {
    if (MarshalToUi(*this, [=, this] { SetActivation(activated); }))
        return;
    m_activated = activated;
    Refresh();
}

void CSkinButton::SetDisabled(bool disabled) {
    if (MarshalToUi(*this, [=, this] { SetDisabled(disabled); }))
        return;
    m_disabled = disabled;
    Refresh();
}

void CSkinButton::SetTextStyle(std::string text, std::string face, int size, int x, int y, SkinColor colour,
                               SkinColor emphasis_colour, int bold, int emphasis_bold) {
    if (MarshalToUi(*this, [=, this] {
            SetTextStyle(text, face, size, x, y, colour, emphasis_colour, bold, emphasis_bold);
        }))
        return;
    m_picture.SetTextStyle(std::move(text), std::move(face), size, x, y, colour, emphasis_colour, bold,
                           emphasis_bold);
    // In check mode the width depends on the caption just measured, so the size is worked out
    // again.
    if (m_picture.IsLoaded())
        SetSize(GetButtonWidth(), GetButtonHeight());
    Refresh();
}

void CSkinButton::SetCaption(std::string text) {
    if (MarshalToUi(*this, [=, this] { SetCaption(text); }))
        return;
    m_picture.SetCaption(std::move(text));
}

int CSkinButton::CurrentFrame() const {
    ButtonFaceState state;
    state.disabled = m_disabled;
    state.checkMode = m_checkMode;
    state.checked = m_checked;
    state.activated = m_activated;
    state.selected = m_pressed;
    state.hover = m_hover;
    return ChooseButtonFrame(m_frames, state);
}

void CSkinButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // The parent's background goes first because key-coloured pixels are left undrawn and would
    // otherwise show whatever the buffer held.
    PaintParentBackground(*this, dc);
    m_picture.DrawState(dc, CurrentFrame(), 0, 0, m_key, IsDrawnGreyed());
}

// Greying stands in for a missing disabled frame: with disabled and normal both 0 the normal frame
// is greyed, while a disabled frame of 3 is drawn as it is. Check mode never greys.
bool CSkinButton::IsDrawnGreyed() const {
    return m_disabled && !m_checkMode && m_frames.disabled == m_frames.normal;
}

void CSkinButton::OnLeftDown(wxMouseEvent&) {
    if (m_disabled)
        return; // swallowed: no press, no click
    m_pressed = true;
    // Capture brings the release here even if the pointer has left the button. The test avoids
    // capturing twice.
    if (!HasCapture())
        CaptureMouse();
    Refresh();
}

void CSkinButton::OnLeftUp(wxMouseEvent& event) {
    // A release whose press did not start on this button is ignored.
    if (!m_pressed)
        return;
    m_pressed = false;
    if (HasCapture())
        ReleaseMouse();
    Refresh();
    // Letting go outside the button cancels the click, as does being disabled during the press.
    // This comes after the release of the capture, so a cancelled press does not keep the mouse.
    if (m_disabled || !GetClientRect().Contains(event.GetPosition()))
        return;
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    // Sent last, once press and capture are cleared, so the handler sees a settled button and no
    // member is used after it returns.
    ProcessWindowEvent(click);
}
