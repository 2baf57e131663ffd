#pragma once

// The skinned button: one frame of a horizontal state strip (normal, hover, pressed or activated, disabled)
// drawn over the parent's face with a key colour left transparent, plus an optional caption. It paints
// itself (GTK's own buttons cannot be face-painted), follows the mouse for the hover frame, and sends
// wxEVT_BUTTON on a click unless it is disabled.
//
//     CSkinButton* home = new CSkinButton(frame, ID_HOME);
//     home->SetSkinImage(record.imagePath, SkinRgb(255, 0, 255), record.btnCount, record.disable,
//                        record.activation);
//     home->SetTextStyle(record.text, record.face, record.fontSize, record.textX, record.textY,
//                        record.fontColor, record.activationFontColor, record.fontBold,
//                        record.activationFontBold);
//     Bind(wxEVT_BUTTON, &Frame::OnHome, this, ID_HOME);
//
// CSkinPicture loads an image file of any format wxWidgets reads; CPxqBmp holds it as a strip of frames and
// draws one frame with its caption.

#include "uikit/button_frames.h"
#include "uikit/skin_records.h"

#include <map>
#include <string>
#include <string_view>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/window.h>

class wxDC;

class CSkinPicture {
public:
    // Reads a whole file (code page 949 path) and makes a picture of it; false and sizes 0 when it does not
    // load. Nothing is shown to the user.
    bool LoadImageFile(const std::string& path);
    bool LoadFromBuffer(const void* bytes, std::size_t length);
    // LoadImageFile of the running program's resource `id` of `type` (program_resource.h).
    bool LoadFromResource(int id, std::string_view type);
    // The whole picture scaled into the rectangle; false without a picture.
    bool Render(wxDC& dc, int left, int top, int right, int bottom) const;
    void Clear();

    const wxImage& Image() const { return m_image; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t Size() const { return m_size; }

private:
    wxImage m_image;
    int m_height = 0;
    std::size_t m_size = 0;
    int m_width = 0;
};

class CPxqBmp {
public:
    // Loads the strip; when it loads, the strip and frame sizes follow it (otherwise they keep their values).
    void LoadImage(const std::string& path, int frame_count);
    // LoadImage of the running program's resource `id` of `type` (program_resource.h); false when it does
    // not load (the strip and frame sizes then keep their values; nothing is shown to the user).
    bool LoadStrip(int id, std::string_view type, int frame_count);
    bool IsLoaded() const { return m_loaded; }
    void SetTextStyle(std::string text, std::string face, int size, int x, int y, SkinColor colour,
                      SkinColor emphasis_colour, int bold, int emphasis_bold);
    void SetCaption(std::string text) { m_caption = std::move(text); }
    void SetMarkupCaption(std::string text) { m_markup = std::move(text); }
    // Draws frame `frame` at (x, y) with pixels of exactly `key` left transparent, then the caption; greyed,
    // the frame and the caption are drawn in grey (a disabled face for a strip without one of its own).
    void DrawState(wxDC& dc, int frame, int x, int y, SkinColor key, bool greyed = false);

    int StripWidth() const { return m_stripWidth; }
    int StripHeight() const { return m_stripHeight; }
    int FrameWidth() const { return m_frameWidth; }
    // Where the caption's ink ends, from the face's left (0 without a caption): a check box's caption stands
    // beside its box, right of the frame.
    int CaptionRight() const { return m_captionRight; }
    int FrameCount() const { return m_frameCount; }

private:
    std::string m_markup;
    std::string m_caption;
    SkinColor m_colour = 0;
    SkinColor m_emphasisColour = 0;
    wxFont m_font;
    wxFont m_emphasisFont;
    int m_frameCount = 0;
    int m_captionX = 0, m_captionY = 0;
    int m_captionRight = 0;
    CSkinPicture m_picture;
    int m_stripWidth = 0, m_stripHeight = 0;
    int m_frameWidth = 0;
    bool m_loaded = false;
    // Masked frames made once per frame and key: the picture does not change between loads.
    std::map<std::pair<int, SkinColor>, wxBitmap> m_frames;
    std::map<std::pair<int, SkinColor>, wxBitmap> m_greyedFrames;
};

class CSkinButton : public wxWindow {
public:
    CSkinButton(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    // Only for a non-empty path: loads the strip, maps the states to frames and sizes the button to one frame
    // (keeping its top-left corner).
    void SetSkinImage(const std::string& path, SkinColor key, int frame_count, int disable_look,
                      int activation_look);
    // The strip from the program's resource `id` of `type` (program_resource.h). Only when it loads: keeps
    // the frame count and key, maps the states to frames and sizes the button to one frame (keeping its
    // top-left corner); otherwise the button stays as it was. True when it loaded.
    bool SetImage(int id, std::string_view type, SkinColor key, int frame_count, int disable_look,
                  int activation_look);
    void AssignStateFrames(int frame_count, int disable_look, int activation_look);
    // Frame indexes of the four states chosen by the caller, in place of AssignStateFrames' mapping.
    void SetStateFrames(const ButtonStateFrames& frames);
    // One frame; a check box with a caption beside its box is as wide as box and caption, so both show and
    // both take the click.
    int GetButtonWidth() const;
    int GetButtonHeight() const { return m_picture.StripHeight(); }
    bool IsImageLoaded() const { return m_picture.IsLoaded(); }

    void SetCheckMode();
    void SetCheck(bool checked);
    bool GetCheck() const { return m_checked; }
    void SetActivation(bool activated);
    bool GetActivation() const { return m_activated; }
    // A disabled button shows its disabled frame and ignores clicks. A strip whose disabled frame is its
    // normal one (no face of its own for the state) is drawn greyed instead, so the button never looks live
    // while it does nothing.
    void SetDisabled(bool disabled);
    bool IsDisabledLook() const { return m_disabled; }
    bool IsDrawnGreyed() const;
    void SetTextStyle(std::string text, std::string face, int size, int x, int y, SkinColor colour,
                      SkinColor emphasis_colour, int bold, int emphasis_bold);
    void SetCaption(std::string text);

    // The frame the button shows now.
    int CurrentFrame() const;
    const ButtonStateFrames& StateFrames() const { return m_frames; }

private:
    void OnPaint(wxPaintEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);

    ButtonStateFrames m_frames;
    int m_frameCount = 4;
    bool m_checked = false;
    bool m_checkMode = false;
    bool m_activated = false;
    CPxqBmp m_picture;
    SkinColor m_key = SkinRgb(255, 0, 255);
    bool m_disabled = false;
    bool m_hover = false;
    bool m_pressed = false;
};
