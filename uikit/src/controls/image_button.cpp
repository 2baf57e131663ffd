#include "uikit/image_button.h"

#include "platform/text.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"

#include <wx/dcclient.h>

namespace {

const std::string kCaptionFace = qv::platform::text::cp949("굴림");
constexpr int kCaptionSize = 12;

} // namespace

CSkinButton* MakeImageButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                             const ImageButtonStrip& strip, const std::string& caption) {
    auto* button = new CSkinButton(parent, id, pos, size);
    button->SetCursor(wxCursor(wxCURSOR_HAND));
    const bool loaded = button->SetImage(strip.id, strip.type, SkinRgb(255, 0, 255), strip.frames,
                                         strip.disableLook, strip.activationLook);
    if (caption.empty())
        return button;
    const int width = loaded ? button->GetButtonWidth() : size.x;
    const int height = loaded ? button->GetButtonHeight() : size.y;
    // Centred on the frame. A picture may carry a mark at its left: a caption with room to spare (more
    // than 40 pixels) moves 10 to the right, clear of it.
    wxClientDC dc(button);
    dc.SetFont(MakeSkinFont(kCaptionFace, kCaptionSize, 1));
    const wxSize text = dc.GetTextExtent(SkinText(caption));
    int x = std::max((width - text.x) / 2, 0);
    if (width - text.x > 40)
        x += 10;
    const int y = std::max((height - text.y) / 2, 0);
    button->SetTextStyle(caption, kCaptionFace, kCaptionSize, x, y, SkinRgb(0, 0, 0), SkinRgb(0, 0, 0), 0, 1);
    // Sizers take the picture's size, not the one the button was made with.
    button->SetInitialSize(loaded ? wxSize(width, height) : size);
    return button;
}
