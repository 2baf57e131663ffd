// The skinned controls in real windows under Xvfb: the mouse is moved and pressed by wxUIActionSimulator and
// the screen's pixels are read back. Only solid-colour frames and text-free regions are sampled.
#include "gui_support.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_header.h"
#include "uikit/skin_static.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <wx/frame.h>
#include <wx/uiaction.h>

namespace {

const wxColour kPanel(120, 120, 120);
const wxColour kMagenta(255, 0, 255);

// A borderless frame at the screen's top-left holding a skinned panel of one colour.
struct TestWindow {
    wxFrame* frame;
    CSkinPanel* panel;
    explicit TestWindow(wxSize size = wxSize(320, 200)) {
        frame = new wxFrame(nullptr, wxID_ANY, "uikit", wxPoint(0, 0), size, wxBORDER_NONE);
        panel = new CSkinPanel(frame, wxID_ANY, wxPoint(0, 0), size);
        panel->SetSkinColour(WxSkinColour(kPanel));
    }
    void Show() {
        frame->Show();
        frame->Raise();
        Pump(50);
    }
    ~TestWindow() {
        frame->Destroy();
        Pump(20);
    }
};

TEST(ButtonGui, HoverPressAndLeaveShowFramesOneTwoZero) {
    TestWindow w;
    // Frames red, green, blue, yellow; each has a key-coloured corner and a near-key block.
    wxImage strip(4 * 40, 20);
    const wxColour faces[4] = {*wxRED, *wxGREEN, *wxBLUE, wxColour(255, 255, 0)};
    for (int f = 0; f < 4; ++f) {
        strip.SetRGB(wxRect(f * 40, 0, 40, 20), faces[f].Red(), faces[f].Green(), faces[f].Blue());
        strip.SetRGB(wxRect(f * 40, 0, 4, 4), 255, 0, 255);
        strip.SetRGB(wxRect(f * 40 + 36, 16, 4, 4), 254, 0, 255);
    }
    const std::string path = WriteImage("button4.bmp", strip);

    auto* button = new CSkinButton(w.panel, wxID_ANY, wxPoint(30, 30), wxSize(10, 10));
    button->SetSkinImage(path, SkinRgb(255, 0, 255), 4, 1, 0);
    EXPECT_EQ(button->GetSize(), wxSize(40, 20));
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    w.Show();

    const wxPoint centre = button->GetScreenPosition() + wxPoint(20, 10);
    ASSERT_TRUE(WaitForPixel(centre, *wxRED)) << "normal frame 0";
    // The key colour shows the parent's face; a colour one step from it does not.
    EXPECT_TRUE(NearColour(ScreenPixel(button->GetScreenPosition() + wxPoint(1, 1)), kPanel));
    EXPECT_TRUE(
        NearColour(ScreenPixel(button->GetScreenPosition() + wxPoint(38, 18)), wxColour(254, 0, 255)));

    wxUIActionSimulator sim;
    sim.MouseMove(centre);
    EXPECT_TRUE(WaitForPixel(centre, *wxGREEN)) << "hover frame 1";
    sim.MouseDown();
    EXPECT_TRUE(WaitForPixel(centre, *wxBLUE)) << "pressed frame 2";
    sim.MouseUp();
    EXPECT_TRUE(WaitUntil([&] { return clicks == 1; }));
    EXPECT_TRUE(WaitForPixel(centre, *wxGREEN)) << "hover again after the release";
    sim.MouseMove(w.frame->GetScreenPosition() + wxPoint(200, 150));
    EXPECT_TRUE(WaitForPixel(centre, *wxRED)) << "left: frame 0";

    button->SetActivation(true);
    EXPECT_TRUE(WaitForPixel(centre, *wxBLUE)) << "activated: pressed frame without the mouse";
    EXPECT_EQ(clicks, 1);
}

TEST(ButtonGui, DisabledButtonShowsItsFrameAndSendsNoClick) {
    TestWindow w;
    const std::string path =
        WriteSolidStrip("button4b.bmp", {*wxRED, *wxGREEN, *wxBLUE, wxColour(255, 255, 0)}, 40, 20);
    auto* button = new CSkinButton(w.panel, wxID_ANY, wxPoint(30, 30));
    button->SetSkinImage(path, SkinRgb(255, 0, 255), 4, 1, 0);
    button->SetDisabled(true);
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    w.Show();

    const wxPoint centre = button->GetScreenPosition() + wxPoint(20, 10);
    ASSERT_TRUE(WaitForPixel(centre, wxColour(255, 255, 0)));
    wxUIActionSimulator sim;
    sim.MouseMove(centre);
    sim.MouseClick();
    Pump(150);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(NearColour(ScreenPixel(centre), wxColour(255, 255, 0))) << "disabled frame under the mouse";
    sim.MouseMove(w.frame->GetScreenPosition() + wxPoint(200, 150));
    Pump(30);
}

TEST(ButtonGui, TwoFrameStripWithoutFlagsShowsFrameZeroWhilePressed) {
    TestWindow w;
    const std::string path = WriteSolidStrip("button2.bmp", {*wxRED, *wxGREEN}, 40, 20);
    auto* button = new CSkinButton(w.panel, wxID_ANY, wxPoint(30, 30));
    button->SetSkinImage(path, SkinRgb(255, 0, 255), 2, 0, 0);
    w.Show();
    const wxPoint centre = button->GetScreenPosition() + wxPoint(20, 10);
    wxUIActionSimulator sim;
    sim.MouseMove(centre);
    EXPECT_TRUE(WaitForPixel(centre, *wxGREEN));
    sim.MouseDown();
    EXPECT_TRUE(WaitForPixel(centre, *wxRED));
    sim.MouseUp();
    sim.MouseMove(w.frame->GetScreenPosition() + wxPoint(200, 150));
    Pump(30);
}

TEST(ButtonGui, EmptyPathKeepsSizeAndMissingFileIsNotLoaded) {
    TestWindow w;
    auto* button = new CSkinButton(w.panel, wxID_ANY, wxPoint(30, 30), wxSize(33, 17));
    button->SetSkinImage("", SkinRgb(255, 0, 255), 4, 0, 0);
    EXPECT_EQ(button->GetSize(), wxSize(33, 17));
    button->SetSkinImage(TempDir() + "/missing.bmp", SkinRgb(255, 0, 255), 4, 0, 0);
    EXPECT_FALSE(button->IsImageLoaded());
    EXPECT_EQ(button->GetSize(), wxSize(33, 17));
}

TEST(LabelGui, PaintsItsColourAndFramesItsBitmapUnlessOnlyTheRightGapIsSet) {
    TestWindow w;
    // 20 x 20 bitmap: a 4-pixel blue frame around green.
    wxImage framed(20, 20);
    framed.SetRGB(wxRect(0, 0, 20, 20), 0, 0, 255);
    framed.SetRGB(wxRect(4, 4, 12, 12), 0, 255, 0);
    const std::string path = WriteImage("label.bmp", framed);

    auto* plain = new CSkinStatic(w.panel, wxID_ANY, wxPoint(10, 10), wxSize(80, 40));
    plain->SetBkColor(SkinRgb(200, 30, 30));
    auto* stretched = new CSkinStatic(w.panel, wxID_ANY, wxPoint(100, 10), wxSize(80, 40));
    stretched->SetBkBitmap(path, 4, 4, 4, 4);
    auto* corner = new CSkinStatic(w.panel, wxID_ANY, wxPoint(190, 10), wxSize(80, 40));
    corner->SetBkColor(SkinRgb(250, 250, 0));
    corner->SetBkBitmap(path, 0, 0, 4, 0);
    EXPECT_EQ(corner->GetBkBitmapWidth(), 20);
    w.Show();

    const wxPoint p = w.frame->GetScreenPosition();
    EXPECT_TRUE(WaitForPixel(p + wxPoint(50, 30), wxColour(200, 30, 30)));
    // Framed: the centre is green at any size, the right edge keeps its blue border.
    EXPECT_TRUE(WaitForPixel(p + wxPoint(140, 30), *wxGREEN));
    EXPECT_TRUE(NearColour(ScreenPixel(p + wxPoint(178, 30)), *wxBLUE));
    // Only the right gap: copied once at the corner, the rest is the colour.
    EXPECT_TRUE(NearColour(ScreenPixel(p + wxPoint(200, 20)), *wxGREEN));
    EXPECT_TRUE(NearColour(ScreenPixel(p + wxPoint(250, 40)), wxColour(250, 250, 0)));
}

TEST(LabelGui, SettersFromAWorkerThreadReachTheWindow) {
    TestWindow w;
    auto* label = new CSkinStatic(w.panel, wxID_ANY, wxPoint(10, 10), wxSize(80, 40));
    w.Show();
    std::thread worker([label] {
        label->SetBkColor(SkinRgb(10, 200, 10));
        label->UpdateValueText("17");
    });
    worker.join();
    EXPECT_TRUE(WaitUntil([&] { return label->GetValueText() == "17"; }));
    EXPECT_TRUE(WaitForPixel(w.frame->GetScreenPosition() + wxPoint(50, 45), wxColour(10, 200, 10)));
}

TEST(HeaderGui, StripContinuesRightOfTheLastColumn) {
    TestWindow w(wxSize(320, 120));
    // A 16 x 24 header image: rows shade from white to blue, 2-pixel dark border.
    wxImage image(16, 24);
    for (int y = 0; y < 24; ++y)
        image.SetRGB(wxRect(0, y, 16, 1), static_cast<unsigned char>(255 - y * 8),
                     static_cast<unsigned char>(255 - y * 6), 255);
    image.SetRGB(wxRect(0, 0, 2, 24), 20, 20, 60);
    image.SetRGB(wxRect(14, 0, 2, 24), 20, 20, 60);
    const std::string path = WriteImage("header.bmp", image);

    auto* header = new CSkinHeaderCtrl(w.panel, wxID_ANY, wxPoint(0, 40), wxSize(300, 24));
    ASSERT_TRUE(header->LoadSkinBitmap(path, 2, 0, 2, 0));
    EXPECT_EQ(header->SkinHeight(), 24);
    header->InsertColumn(0, "Name", 60);
    header->InsertColumn(1, "Size", 50);
    w.Show();
    const wxPoint origin = header->GetScreenPosition();
    ASSERT_TRUE(WaitForPixel(origin + wxPoint(0, 12), wxColour(20, 20, 60)));

    // The screen right of the last column (x 110..299) against the image's middle column stretched by
    // ImageMagick.
    const std::string shown =
        WriteImage("header-shown.png", ScreenRegion(wxRect(origin + wxPoint(110, 0), wxSize(190, 24))));
    const std::string expected = TempDir() + "/header-expected.png";
    ASSERT_EQ(
        std::system(
            ("convert '" + path + "' -crop 1x24+2+0 +repage -scale 190x24! '" + expected + "'").c_str()),
        0);
    EXPECT_EQ(CompareImages(shown, expected), 0);
    // The last column keeps its right border at its own right edge.
    EXPECT_TRUE(NearColour(ScreenPixel(origin + wxPoint(108, 12)), wxColour(20, 20, 60)));
}

} // namespace
