#pragma once

// Drawing helpers shared by the skinned controls: conversions between the skin's records and wxWidgets,
// nine-slice composition into a bitmap, the parent background that child controls paint under themselves,
// window shapes and the hand-over of setter calls from worker threads to the UI thread.
//
// GTK offers no transparent child windows without a compositor, so every skinned child first paints what
// its parent shows at its place: a parent that draws a skin implements SkinBackground; any other parent
// gives its background colour.
//
//     void CMyPage::OnPaint(wxPaintEvent&) { wxPaintDC dc(this); PaintSkinBackground(dc, GetClientRect()); }
//     void CSkinStatic::OnPaint(...)       { ... PaintParentBackground(*this, dc); ... }

#include "uikit/control_geometry.h"
#include "uikit/nine_slice.h"
#include "uikit/skin_records.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/region.h>
#include <wx/thread.h>

class wxDC;
class wxTopLevelWindow;
class wxWindow;

// Code page 949 text (the suite's inner text) as a wxString.
wxString SkinText(std::string_view cp949);
// A wxString as code page 949 (characters it lacks become '?').
std::string SkinTextCp949(const wxString& text);
// Every "/r/n" of a skin or language text as a line break.
std::string ConvertSkinLineBreaks(std::string_view text);

// The lines `text` takes at `width` pixels as `measure` measures a piece: "\n" breaks a line, a line too
// wide breaks at its last space that fits, or, a word alone wider than the width, after its last character
// that fits. A width of 0 or less leaves the lines as they are.
std::vector<wxString> WrapToWidth(const wxString& text, int width,
                                  const std::function<int(const wxString&)>& measure);

wxColour SkinWxColour(SkinColor color);
SkinColor WxSkinColour(const wxColour& colour);

wxImage SkinToImage(const SkinBitmap& bitmap);
SkinBitmap ImageToSkin(const wxImage& image);

// The image nine-sliced into a box of `size` (see nine_slice.h); an empty bitmap for an empty box or image.
// Parts of the box no piece covers keep `fill`.
SkinBitmap NineSliceCompose(const SkinBitmap& image, NineSliceGaps gaps, wxSize size, SkinColor fill);

// A parent whose face its skinned children show under themselves. `area` is in the parent's client
// coordinates; the device context draws in them too.
class SkinBackground {
public:
    virtual ~SkinBackground() = default;
    virtual void PaintSkinBackground(wxDC& dc, const wxRect& area) = 0;
};

// Paints the parent's face (or its background colour) under `child`, in the child's client coordinates.
void PaintParentBackground(wxWindow& child, wxDC& dc);

// A nine-sliced skin image over a colour, composed once per size: the face of a skinned panel or dialog.
class NineSliceFace {
public:
    // The image is copied; nullptr: the colour alone.
    void SetImage(const SkinBitmap* image, NineSliceGaps gaps);
    void SetColour(SkinColor color);
    SkinColor Colour() const { return m_colour; }
    const SkinBitmap& Image() const { return m_image; }
    NineSliceGaps Gaps() const { return m_gaps; }
    // Paints the face of a client area of `client` size; `area` limits the colour-only case.
    void Paint(wxDC& dc, wxSize client, const wxRect& area);

private:
    SkinBitmap m_image;
    NineSliceGaps m_gaps;
    SkinColor m_colour = SkinRgb(255, 255, 255);
    wxBitmap m_composed;
};

// A panel drawn from a nine-sliced skin image over a colour; its skinned children show it under themselves.
class CSkinPanel : public wxPanel, public SkinBackground {
public:
    CSkinPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);
    // The image is copied; nullptr: the colour alone.
    void SetSkinImage(const SkinBitmap* image, NineSliceGaps gaps);
    void SetSkinColour(SkinColor color);
    void PaintSkinBackground(wxDC& dc, const wxRect& area) override;

private:
    void OnPaint(wxPaintEvent&);

    NineSliceFace m_face;
};

// The face of a skinned dialog: white, the dialog's bitmap nine-sliced over the client area of `client`
// size (corners copied, edges and centre stretched; see nine_slice.h). Without a bitmap: white alone.
void PaintNineSliceBackground(wxDC& dc, wxSize client, const SkinBitmap* image, NineSliceGaps gaps);

// The running program's icon resource `id` (program_resource.h) with its magenta transparent; a bitmap
// that is not IsOk() when the file does not load (nothing is logged).
wxBitmap ProgramIconBitmap(int id);
// Sets the running program's icon resource `id` (program_resource.h), its magenta transparent, as the
// window's icon; false (the icon unchanged) when the file does not load.
bool SetProgramIcon(wxTopLevelWindow& window, int id);

// The key colour of shaped pop-ups and the tolerance (per channel) of their window regions.
inline constexpr SkinColor kPopupKeyColour = SkinRgb(255, 0, 255);
inline constexpr SkinColor kPopupKeyTolerance = SkinRgb(16, 16, 16);
// A shaped pop-up's background: the same composition over the key colour, so what no piece covers (and
// the image's own magenta) is cut away by PopupRegion.
SkinBitmap ComposePopupBackground(const SkinBitmap& image, NineSliceGaps gaps, wxSize client);
wxRegion PopupRegion(const SkinBitmap& composed);

// A dialog with a nine-sliced bitmap face over white (PaintNineSliceBackground). Its children show that
// face under themselves: the skinned controls through PaintParentBackground, and GTK's own labels
// (wxStaticText) because they draw on the dialog's window without a background of their own.
//
//     CSkinDialog popup(nullptr, wxID_ANY, "", {x, y}, {260, 150});
//     popup.SetSkinImage(&background, {10, 30, 10, 10});
//     popup.SetShapedByKey(true);   // cut the magenta away
class CSkinDialog : public wxDialog, public SkinBackground {
public:
    CSkinDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxBORDER_NONE);
    void SetSkinImage(const SkinBitmap* image, NineSliceGaps gaps);
    // With shaping on, every resize sets the window shape to PopupRegion of the composed background.
    void SetShapedByKey(bool shaped);
    void PaintSkinBackground(wxDC& dc, const wxRect& area) override;

private:
    void OnPaint(wxPaintEvent&);
    void Reshape();

    NineSliceFace m_face;
    bool m_shaped = false;
};

// The window region of a bitmap: its pixels outside the key colour's range (key to key + tolerance per
// channel). An empty region when the bitmap is missing or all transparent.
wxRegion BitmapToRegion(const SkinBitmap* bitmap, SkinColor key, SkinColor tolerance);
