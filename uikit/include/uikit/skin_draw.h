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
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/region.h>
#include <wx/thread.h>

class wxDC;
class wxWindow;

// Code page 949 text (the suite's inner text) as a wxString.
wxString SkinText(std::string_view cp949);
// A wxString as code page 949 (characters it lacks become '?').
std::string SkinTextCp949(const wxString& text);
// Every "/r/n" of a skin or language text as a line break.
std::string ConvertSkinLineBreaks(std::string_view text);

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
    const wxBitmap& Composed();

    SkinBitmap m_image;
    NineSliceGaps m_gaps;
    SkinColor m_colour = SkinRgb(255, 255, 255);
    wxBitmap m_composed;
};

// The window region of a bitmap: its pixels outside the key colour's range (key to key + tolerance per
// channel). An empty region when the bitmap is missing or all transparent.
wxRegion BitmapToRegion(const SkinBitmap* bitmap, SkinColor key, SkinColor tolerance);

// For setters that workers may call: on the UI thread returns false (the caller goes on); on any other thread
// queues `call` to the UI thread through `handler` and returns true (the caller returns). The owner stops its
// workers before it destroys the control.
template <typename F>
bool MarshalToUi(wxEvtHandler& handler, F&& call) {
    if (wxThread::IsMain())
        return false;
    handler.CallAfter(std::forward<F>(call));
    return true;
}
