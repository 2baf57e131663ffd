#include "uikit/main_window.h"

#include "uikit/control_geometry.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_manager.h"

#include <wx/dc.h>
#include <wx/dcbuffer.h>
#include <wx/toplevel.h>

namespace {

NineSliceGaps Gaps(const SkinImageRecord& record) {
    return {record.imageGaps[0], record.imageGaps[1], record.imageGaps[2], record.imageGaps[3]};
}

constexpr SkinColor kMagenta = SkinRgb(255, 0, 255);
constexpr SkinColor kShapeTolerance = SkinRgb(16, 16, 16);

} // namespace

const std::vector<SkinButtonKey>& MainWindowButtonKeys() {
    static const std::vector<SkinButtonKey> keys = {
        SkinButtonKey::IDC_BTN_LOGO,   SkinButtonKey::IDC_BTN_HOME,    SkinButtonKey::IDC_BTN_CFG,
        SkinButtonKey::IDC_BTN_REPORT, SkinButtonKey::IDC_BTN_UPDATE,  SkinButtonKey::IDC_BTN_HELP,
        SkinButtonKey::IDC_BTN_MAIN,   SkinButtonKey::IDC_BTN_VACCINE, SkinButtonKey::IDC_BTN_PRIVARCY,
        SkinButtonKey::IDC_BTN_UTILITY};
    return keys;
}

int InitMainWindow(const CSkinManager& skin, const MainWindowButtons& buttons) {
    for (SkinButtonKey key : MainWindowButtonKeys()) {
        auto it = buttons.find(key);
        if (it == buttons.end() || it->second == nullptr)
            continue;
        const SkinButtonRecord& record = skin.Button(key);
        it->second->SetSkinImage(record.imagePath, kMagenta, record.btnCount, record.disable, 0);
        if (it->second->IsImageLoaded())
            it->second->Show();
    }
    const auto set_activation = [&](SkinButtonKey key, bool on) {
        auto it = buttons.find(key);
        if (it != buttons.end() && it->second)
            it->second->SetActivation(on);
    };
    set_activation(SkinButtonKey::IDC_BTN_MAIN, skin.Button(SkinButtonKey::IDC_BTN_MAIN).activation != 0);
    set_activation(SkinButtonKey::IDC_BTN_VACCINE, false);
    set_activation(SkinButtonKey::IDC_BTN_PRIVARCY, false);
    set_activation(SkinButtonKey::IDC_BTN_UTILITY, false);
    return 0;
}

void DrawMainWindowBk(const CSkinManager& skin, wxDC& dc, wxSize client) {
    const SkinMainWindowRecord& main = skin.MainWindow();
    if (main.frame.bitmap == nullptr || client.x <= 0 || client.y <= 0)
        return;
    const int band_height = main.band.height;
    if (main.band.bitmap != nullptr) {
        const wxSize band(client.x, band_height != 0 ? band_height : client.y);
        const SkinBitmap composed = NineSliceCompose(*main.band.bitmap, Gaps(main.band), band, kMagenta);
        if (composed.width > 0)
            dc.DrawBitmap(wxBitmap(SkinToImage(composed)), 0, 0, false);
    }
    SkinBitmap frame = NineSliceCompose(*main.frame.bitmap, Gaps(main.frame), client, kMagenta);
    // The outline is cut from the frame at offset 0, but the frame is drawn below the band: its cut-away
    // corners would show there in the key colour. They take the colour of the frame's centre.
    if (skin.GetTitleMode() == 0 && band_height != 0)
        FillKeyPixels(frame, main.transparentColor, kShapeTolerance, Gaps(main.frame).left, Gaps(main.frame).top);
    if (frame.width > 0)
        dc.DrawBitmap(wxBitmap(SkinToImage(frame)), 0, band_height, false);
}

wxRegion MainWindowRegion(const CSkinManager& skin, wxSize client) {
    const SkinMainWindowRecord& main = skin.MainWindow();
    if (main.frame.bitmap == nullptr || client.x <= 0 || client.y <= 0)
        return wxRegion();
    const SkinBitmap frame = NineSliceCompose(*main.frame.bitmap, Gaps(main.frame), client, kMagenta);
    return BitmapToRegion(&frame, main.transparentColor, kShapeTolerance);
}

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
        const PixelPoint at = AnchoredPosition(record.x, record.y, record.align, client.x, client.y);
        it->second->SetSize(at.x, at.y, it->second->GetButtonWidth(), it->second->GetButtonHeight());
    }
}

namespace {

wxSize MainFrameSize(const CSkinManager& skin, const wxSize& size) {
    if (size != wxDefaultSize)
        return size;
    if (skin.GetDefaultWidth() > 0 && skin.GetDefaultHeight() > 0)
        return wxSize(skin.GetDefaultWidth(), skin.GetDefaultHeight());
    return wxDefaultSize;
}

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
        button->Hide();
        m_buttons[key] = button;
    }
    InitMainWindow(skin, m_buttons);
    Bind(wxEVT_PAINT, &CSkinMainFrame::OnPaint, this);
    Bind(wxEVT_SIZE, &CSkinMainFrame::OnSize, this);
}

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

void CSkinMainFrame::OnSize(wxSizeEvent& event) {
    LayoutMainWindow(m_skin, *this, m_buttons);
    LayoutPages(GetClientSize());
    event.Skip();
}
