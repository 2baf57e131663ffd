// The main window skinned from the generated skins: its outline, background and anchored buttons, on a
// real screen over a green window that shows through where the outline is cut away; a captionless one
// dragged and sized by its body and border.
#include "gui_support.h"
#include "uikit/main_window.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

namespace {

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
            new wxFrame(nullptr, wxID_ANY, "behind", wxPoint(0, 0), wxSize(900, 700), wxBORDER_NONE);
        behind->SetBackgroundColour(wxColour(0, 200, 0));
        behind->Show();
        Pump(30);
        auto* main = new CSkinMainFrame(skin, "main", wxPoint(20, 20), wxSize(800, 600));
        main->Show();
        main->Raise();
        LayoutMainWindow(skin, *main, main->Buttons());
        Pump(50);

        const wxPoint origin = main->GetScreenPosition();
        ASSERT_TRUE(WaitUntil(
            [&] { return !NearColour(ScreenPixel(origin + wxPoint(300, 200)), wxColour(0, 200, 0)); }));
        const wxColour corner = ScreenPixel(origin + wxPoint(1, 1));
        EXPECT_EQ(NearColour(corner, wxColour(0, 200, 0)), c.corner_shows_behind)
            << "corner " << corner.GetAsString().utf8_string();
        EXPECT_FALSE(NearColour(corner, wxColour(255, 0, 255))) << "the key colour itself never shows";
        // Nor does it below the top band, where the frame's cut-away top corners are drawn.
        const int band = skin.MainWindow().band.height;
        for (const wxPoint at : {wxPoint(1, band + 1), wxPoint(main->GetClientSize().x - 2, band + 1)})
            EXPECT_FALSE(NearColour(ScreenPixel(origin + at), wxColour(255, 0, 255)))
                << "below the band at " << at.x << "," << at.y;

        // A button anchored right (X 354) follows the right edge, in the size of one frame.
        CSkinButton* home = main->Button(SkinButtonKey::IDC_BTN_HOME);
        ASSERT_TRUE(home->IsImageLoaded());
        EXPECT_TRUE(home->IsShown());
        const SkinButtonRecord& record = skin.Button(SkinButtonKey::IDC_BTN_HOME);
        EXPECT_EQ(home->GetPosition(), wxPoint(main->GetClientSize().x - record.x, record.y));
        EXPECT_EQ(home->GetSize().x, home->GetButtonWidth());
        main->SetSize(wxSize(840, 600));
        Pump(30);
        EXPECT_EQ(home->GetPosition().x, 840 - record.x);

        // Once the images are freed, a resize of a shaped window neither reshapes it nor moves its buttons.
        skin.FreeMainWindowImages();
        EXPECT_EQ(skin.MainWindow().frame.bitmap, nullptr);
        main->SetSize(wxSize(800, 600));
        Pump(30);
        // Without a frame bitmap a shaped window keeps its buttons; a captioned one still moves them.
        EXPECT_EQ(home->GetPosition().x, (skin.GetTitleMode() == 0 ? 840 : 800) - record.x);
        main->Destroy();
        behind->Destroy();
        Pump(30);
    }
}

// A captionless (shaped) window has no system caption or border: dragging its body moves it, dragging its
// border's zones sizes it down to the skin's least size, and a press near the border in no zone does
// nothing. Real pointer events through the X server.
TEST(MainWindowGui, ACaptionlessWindowMovesByItsBodyAndSizesByItsBorder) {
    CSkinManager skin(LoadSkinBitmap);
    ASSERT_EQ(skin.LoadSkin(CSkinManager::GetProgramFolder() + "SKIN/shaped"), 0);
    ASSERT_EQ(skin.GetTitleMode(), 0);
    ASSERT_NE(skin.IsResizable(), 0);
    auto* main = new CSkinMainFrame(skin, "main", wxPoint(20, 20), wxSize(800, 600));
    main->Show();
    main->Raise();
    Pump(100);
    wxUIActionSimulator sim;
    auto drag = [&](wxPoint client_point, wxPoint by) {
        const wxPoint at = main->ClientToScreen(client_point);
        sim.MouseMove(at);
        Pump(60);
        sim.MouseDown();
        Pump(60);
        sim.MouseMove(at + wxPoint(by.x / 2, by.y / 2));
        Pump(60);
        sim.MouseMove(at + by);
        Pump(60);
        sim.MouseUp();
        Pump(100);
    };

    const wxPoint start = main->GetPosition();
    drag(wxPoint(400, 400), wxPoint(30, 40));
    EXPECT_TRUE(WaitUntil([&] { return main->GetPosition() == start + wxPoint(30, 40); }))
        << main->GetPosition().x << "," << main->GetPosition().y;
    EXPECT_EQ(main->GetSize(), wxSize(800, 600));

    const wxPoint moved = main->GetPosition();
    drag(wxPoint(400, 598), wxPoint(0, 25));
    EXPECT_TRUE(WaitUntil([&] { return main->GetSize() == wxSize(800, 625); }))
        << main->GetSize().x << "x" << main->GetSize().y;
    EXPECT_EQ(main->GetPosition(), moved) << "the top edge stays";

    drag(wxPoint(798, 300), wxPoint(-20, 0));
    EXPECT_TRUE(WaitUntil([&] { return main->GetSize() == wxSize(780, 625); }))
        << main->GetSize().x << "x" << main->GetSize().y;
    drag(wxPoint(778, 300), wxPoint(-200, 0));
    EXPECT_TRUE(WaitUntil([&] { return main->GetSize().x == skin.GetMinWidth(); }))
        << "no narrower than the skin's least width; " << main->GetSize().x;

    // Near the border but in no zone: between the top-right corner's reach and the right edge's zone.
    const wxSize before = main->GetSize();
    const wxPoint where = main->GetPosition();
    drag(wxPoint(before.x - 2, 10), wxPoint(-40, 30));
    Pump(100);
    EXPECT_EQ(main->GetSize(), before);
    EXPECT_EQ(main->GetPosition(), where);
    main->Destroy();
    Pump(30);
}

} // namespace
