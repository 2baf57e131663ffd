// The main window skinned from the generated skins: its outline, background and anchored buttons, on a
// real screen over a green window that shows through where the outline is cut away.
#include "gui_support.h"
#include "uikit/main_window.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"

#include <gtest/gtest.h>
#include <wx/dcbuffer.h>
#include <wx/frame.h>

namespace {

class SkinnedMain : public wxFrame {
public:
    SkinnedMain(const CSkinManager& skin, wxPoint at, wxSize size)
        : wxFrame(nullptr, wxID_ANY, "main", at, size, wxBORDER_NONE | wxFRAME_SHAPED), m_skin(skin) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        for (SkinButtonKey key : MainWindowButtonKeys()) {
            auto* button = new CSkinButton(this);
            button->Hide();
            buttons[key] = button;
        }
        InitMainWindow(skin, buttons);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            DrawMainWindowBk(m_skin, dc, GetClientSize());
        });
        Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            LayoutMainWindow(m_skin, *this, buttons);
            e.Skip();
        });
    }
    MainWindowButtons buttons;

private:
    const CSkinManager& m_skin;
};

TEST(MainWindowGui, ShapedSkinIsTransparentAtItsKeyColouredCorner) {
    const struct {
        const char* skin;
        bool corner_shows_behind;
    } cases[] = {{"shaped", true}, {"default", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        CSkinManager skin(LoadSkinBitmap);
        ASSERT_EQ(skin.LoadSkin(CSkinManager::GetProgramFolder() + "SKIN/" + c.skin), 0);

        auto* behind =
            new wxFrame(nullptr, wxID_ANY, "behind", wxPoint(0, 0), wxSize(700, 500), wxBORDER_NONE);
        behind->SetBackgroundColour(wxColour(0, 200, 0));
        behind->Show();
        Pump(30);
        auto* main = new SkinnedMain(skin, wxPoint(20, 20), wxSize(600, 400));
        main->Show();
        main->Raise();
        LayoutMainWindow(skin, *main, main->buttons);
        Pump(50);

        const wxPoint origin = main->GetScreenPosition();
        ASSERT_TRUE(WaitUntil(
            [&] { return !NearColour(ScreenPixel(origin + wxPoint(300, 200)), wxColour(0, 200, 0)); }));
        const wxColour corner = ScreenPixel(origin + wxPoint(1, 1));
        EXPECT_EQ(NearColour(corner, wxColour(0, 200, 0)), c.corner_shows_behind)
            << "corner " << corner.GetAsString().utf8_string();
        EXPECT_FALSE(NearColour(corner, wxColour(255, 0, 255))) << "the key colour itself never shows";

        // A button anchored right (X 354) follows the right edge, in the size of one frame.
        CSkinButton* home = main->buttons[SkinButtonKey::IDC_BTN_HOME];
        ASSERT_TRUE(home->IsImageLoaded());
        EXPECT_TRUE(home->IsShown());
        const SkinButtonRecord& record = skin.Button(SkinButtonKey::IDC_BTN_HOME);
        EXPECT_EQ(home->GetPosition(), wxPoint(main->GetClientSize().x - record.x, record.y));
        EXPECT_EQ(home->GetSize().x, home->GetButtonWidth());
        main->SetSize(wxSize(640, 400));
        Pump(30);
        EXPECT_EQ(home->GetPosition().x, 640 - record.x);

        // Once the images are freed, a resize of a shaped window neither reshapes it nor moves its buttons.
        skin.FreeMainWindowImages();
        EXPECT_EQ(skin.MainWindow().frame.bitmap, nullptr);
        main->SetSize(wxSize(600, 400));
        Pump(30);
        // Without a frame bitmap a shaped window keeps its buttons; a captioned one still moves them.
        EXPECT_EQ(home->GetPosition().x, (skin.GetTitleMode() == 0 ? 640 : 600) - record.x);
        main->Destroy();
        behind->Destroy();
        Pump(30);
    }
}

} // namespace
