/*
 * Connects skin data to wx: text and colours are converted, skin bitmaps become wx images, and
 * nine-slice backgrounds are composed, cached and painted. NineSliceFace holds the image, gaps,
 * colour and finished bitmap for CSkinPanel and CSkinDialog, which paint through it and refresh
 * when it changes. A child window can borrow its parent's background through
 * PaintParentBackground. Dialogs can also take their outline from a composition filled with a key
 * colour.
 */
#include "uikit/skin_draw.h"

#include "platform/text.h"
#include "uikit/program_resource.h"

#include <wx/arrstr.h>
#include <wx/dc.h>
#include <wx/dcbuffer.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/toplevel.h>
#include <wx/window.h>

wxString SkinText(std::string_view cp949) {
    // Bytes that do not convert from CP949 are passed on unchanged and tried as UTF-8.
    const std::string utf8 = qv::platform::text::cp949_to_utf8(cp949).value_or(std::string(cp949));
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

std::string SkinTextCp949(const wxString& text) {
    // Held in a local so the view passed below stays valid during the conversion.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return qv::platform::text::utf8_to_cp949_lossy(std::string_view(utf8.data(), utf8.length()));
}

std::string ConvertSkinLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks for the four literal characters slash, r, slash, n, not for control characters.
        // Together with the loop's own step, the 3 below skips all four.
        if (text.compare(i, 4, "/r/n") == 0) {
            out += "\r\n";
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at line feeds first and then wraps each part; an empty part stays as an empty line. With
// a width of zero or less nothing is wrapped.
std::vector<wxString> WrapToWidth(const wxString& text, int width,
                                  const std::function<int(const wxString&)>& measure) {
    std::vector<wxString> lines;
    // The null escape character makes wxSplit treat a backslash as ordinary text.
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        wxString rest = paragraph;
        while (!rest.empty() && width > 0 && measure(rest) > width) {
            // The longest beginning that fits, ended at a space when it has one.
            size_t fits = 1;
            while (fits < rest.length() && measure(rest.Left(fits + 1)) <= width)
                ++fits;
            // Looks one character past the fitting part, so a space right after it counts. If two
            // characters of "ab cd" fit, the space at 2 is found and "ab" is kept whole.
            const size_t space = rest.Left(fits + 1).find_last_of(' ');
            // A space at position 0 is not used, because cutting there would remove nothing.
            const size_t cut = space != wxString::npos && space > 0 ? space : fits;
            lines.push_back(rest.Left(cut));
            rest = rest.Mid(cut);
            rest.Trim(false);
        }
        lines.push_back(rest);
    }
    return lines;
}

wxColour SkinWxColour(SkinColor color) {
    return wxColour(static_cast<unsigned char>(SkinRed(color)), static_cast<unsigned char>(SkinGreen(color)),
                    static_cast<unsigned char>(SkinBlue(color)));
}

SkinColor WxSkinColour(const wxColour& colour) {
    return SkinRgb(colour.Red(), colour.Green(), colour.Blue());
}

// Returns an invalid image for an empty or short bitmap, which callers test with IsOk. The alpha
// byte is dropped.
wxImage SkinToImage(const SkinBitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * bitmap.height * 4)
        return wxImage();
    // The false skips clearing, as the loop writes every byte.
    wxImage image(bitmap.width, bitmap.height, false);
    unsigned char* rgb = image.GetData();
    const std::size_t count = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    for (std::size_t i = 0; i < count; ++i) {
        rgb[i * 3] = bitmap.pixels[i * 4];
        rgb[i * 3 + 1] = bitmap.pixels[i * 4 + 1];
        rgb[i * 3 + 2] = bitmap.pixels[i * 4 + 2];
    }
    return image;
}

SkinBitmap ImageToSkin(const wxImage& image) {
    SkinBitmap bitmap;
    if (!image.IsOk())
        return bitmap;
    bitmap.width = image.GetWidth();
    bitmap.height = image.GetHeight();
    const std::size_t count = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    bitmap.pixels.resize(count * 4);
    const unsigned char* rgb = image.GetData();
    for (std::size_t i = 0; i < count; ++i) {
        bitmap.pixels[i * 4] = rgb[i * 3];
        bitmap.pixels[i * 4 + 1] = rgb[i * 3 + 1];
        bitmap.pixels[i * 4 + 2] = rgb[i * 3 + 2];
        // Only the colour bytes are read from the image, so every pixel is made opaque.
        bitmap.pixels[i * 4 + 3] = 0xFF;
    }
    return bitmap;
}

// Gives an empty bitmap for an empty size. Otherwise the whole area is filled first, so the fill
// shows wherever no piece lands, and a missing image yields a plain coloured bitmap.
SkinBitmap NineSliceCompose(const SkinBitmap& image, NineSliceGaps gaps, wxSize size, SkinColor fill) {
    SkinBitmap target;
    if (size.x <= 0 || size.y <= 0)
        return target;
    target.width = size.x;
    target.height = size.y;
    target.pixels.resize(static_cast<std::size_t>(size.x) * size.y * 4);
    const uint8_t pixel[4] = {static_cast<uint8_t>(SkinRed(fill)), static_cast<uint8_t>(SkinGreen(fill)),
                              static_cast<uint8_t>(SkinBlue(fill)), 0xFF};
    for (std::size_t i = 0; i < target.pixels.size(); i += 4)
        std::copy(pixel, pixel + 4, &target.pixels[i]);
    if (image.width > 0 && image.height > 0)
        PaintNineSlice(NineSliceOps({image.width, image.height}, gaps, {size.x, size.y}), image, target);
    return target;
}

void PaintParentBackground(wxWindow& child, wxDC& dc) {
    wxWindow* parent = child.GetParent();
    const wxSize size = child.GetClientSize();
    // The cast also gives null when there is no parent, which leads to the white fill below.
    if (auto* skinned = dynamic_cast<SkinBackground*>(parent)) {
        const wxPoint at = child.GetPosition();
        const wxPoint origin = dc.GetDeviceOrigin();
        // Moves the origin so the parent can paint in its own coordinates: for a child at 40,10
        // the parent's point 40,10 lands on the child's 0,0.
        dc.SetDeviceOrigin(origin.x - at.x, origin.y - at.y);
        {
            // NineSliceFace paints its whole bitmap whatever area is asked for, so the clip holds
            // it to the child. The inner block ends the clip before the origin moves back.
            wxDCClipper clip(dc, wxRect(at, size));
            skinned->PaintSkinBackground(dc, wxRect(at, size));
        }
        dc.SetDeviceOrigin(origin.x, origin.y);
        return;
    }
    const wxColour colour = parent ? parent->GetBackgroundColour() : *wxWHITE;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(0, 0, size.x, size.y);
}

void NineSliceFace::SetImage(const SkinBitmap* image, NineSliceGaps gaps) {
    m_image = image ? *image : SkinBitmap();
    m_gaps = gaps;
    // The cached bitmap depends on image, gaps, colour and size. The setters drop it for the first
    // three, and Paint compares the size.
    m_composed = wxBitmap();
}

void NineSliceFace::SetColour(SkinColor color) {
    m_colour = color;
    m_composed = wxBitmap();
}

// Composes only when the cache is empty or the client size differs. Even without an image the
// composition is a filled bitmap, so the rectangle at the end serves when no bitmap could be made,
// as with an empty client area.
void NineSliceFace::Paint(wxDC& dc, wxSize client, const wxRect& area) {
    if (!m_composed.IsOk() || m_composed.GetSize() != client) {
        const wxImage image = SkinToImage(NineSliceCompose(m_image, m_gaps, client, m_colour));
        m_composed = image.IsOk() ? wxBitmap(image) : wxBitmap();
    }
    if (m_composed.IsOk()) {
        dc.DrawBitmap(m_composed, 0, 0, false);
        return;
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(SkinWxColour(m_colour)));
    dc.DrawRectangle(area);
}

CSkinPanel::CSkinPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE) {
    // The automatically buffered paint context needs this style, which also stops wx from erasing
    // the background first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSkinPanel::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Refresh();
        // Lets wx's own size handling, such as sizer layout, still run.
        e.Skip();
    });
}

void CSkinPanel::SetSkinImage(const SkinBitmap* image, NineSliceGaps gaps) {
    m_face.SetImage(image, gaps);
    Refresh();
}

void CSkinPanel::SetSkinColour(SkinColor color) {
    m_face.SetColour(color);
    SetBackgroundColour(SkinWxColour(color));
    Refresh();
}

// The composition is made for the full client size even if a smaller area is asked for, so a
// child's part lines up with what the panel itself shows.
void CSkinPanel::PaintSkinBackground(wxDC& dc, const wxRect& area) {
    m_face.Paint(dc, GetClientSize(), area);
}

void CSkinPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    PaintSkinBackground(dc, GetClientRect());
}

// Uses a face that lives only for this call, so the background is composed anew each time.
void PaintNineSliceBackground(wxDC& dc, wxSize client, const SkinBitmap* image, NineSliceGaps gaps) {
    NineSliceFace face;
    face.SetImage(image, gaps);
    face.Paint(dc, client, wxRect(client));
}

wxBitmap ProgramIconBitmap(int id) {
    wxLogNull quiet; // a program without its pictures shows none; wx would ask the user about it
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(ProgramResourcePath(id)), wxBITMAP_TYPE_BMP))
        return wxBitmap();
    // Magenta pixels become transparent through the mask, which carries over to the bitmap.
    image.SetMaskColour(255, 0, 255);
    return wxBitmap(image);
}

// Returns false and leaves the window's icon alone when the picture cannot be loaded.
bool SetProgramIcon(wxTopLevelWindow& window, int id) {
    const wxBitmap bitmap = ProgramIconBitmap(id);
    if (!bitmap.IsOk())
        return false;
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    window.SetIcon(icon);
    return true;
}

// Filling with the key colour makes every spot the image does not cover count as outside when
// PopupRegion looks for that colour.
SkinBitmap ComposePopupBackground(const SkinBitmap& image, NineSliceGaps gaps, wxSize client) {
    return NineSliceCompose(image, gaps, client, kPopupKeyColour);
}

wxRegion PopupRegion(const SkinBitmap& composed) {
    return BitmapToRegion(&composed, kPopupKeyColour, kPopupKeyTolerance);
}

CSkinDialog::CSkinDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style | wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &CSkinDialog::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        // The outline is computed for one client size, so it has to be rebuilt at each resize.
        Reshape();
        Refresh();
        e.Skip();
    });
}

void CSkinDialog::SetSkinImage(const SkinBitmap* image, NineSliceGaps gaps) {
    // The face must be set before Reshape, which reads the image and gaps back from it.
    m_face.SetImage(image, gaps);
    Reshape();
    Refresh();
}

void CSkinDialog::SetShapedByKey(bool shaped) {
    // Set before Reshape, which does nothing while the flag is off.
    m_shaped = shaped;
    if (shaped)
        Reshape();
    else
        SetShape(wxRegion());
}

void CSkinDialog::Reshape() {
    if (m_shaped)
        SetShape(PopupRegion(ComposePopupBackground(m_face.Image(), m_face.Gaps(), GetClientSize())));
}

void CSkinDialog::PaintSkinBackground(wxDC& dc, const wxRect& area) {
    m_face.Paint(dc, GetClientSize(), area);
}

void CSkinDialog::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    PaintSkinBackground(dc, GetClientRect());
}

wxRegion BitmapToRegion(const SkinBitmap* bitmap, SkinColor key, SkinColor tolerance) {
    wxRegion region;
    if (!bitmap)
        return region;
    // Builds the region from strips one row high; the right end of a run is exclusive, so its
    // width is right - left.
    for (const ShapeRun& run : ShapeRuns(*bitmap, key, tolerance))
        region.Union(run.left, run.y, run.right - run.left, 1);
    return region;
}
