// The skinned dialog's face, the labels on it, the path box's focus behaviour, the coloured label, the link
// label's own colours and the button's resource strip, in real windows under Xvfb. Pixels are sampled in
// solid, text-free places only.
#include "gui_support.h"
#include "uikit/link_static.h"
#include "uikit/program_resource.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/small_controls.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

namespace {

// Four colours far enough apart that one sampled pixel tells which slice of the face was drawn
// there. The two marked corners differ from each other, so swapped or mirrored corners would show.
const wxColour kCornerTL(200, 30, 30), kCornerBR(30, 30, 200), kEdge(30, 160, 30), kMiddle(250, 220, 120);

// 40x40: the middle colour with 10-pixel borders; top-left and bottom-right corners in colours of their own.
SkinBitmap FaceImage() {
    // The order of the fills matters, as each later one paints over the earlier. The edge colour
    // goes everywhere first, so the top-right and bottom-left corners, which get no fill of their
    // own, keep it.
    wxImage image(40, 40);
    image.SetRGB(wxRect(0, 0, 40, 40), kEdge.Red(), kEdge.Green(), kEdge.Blue());
    image.SetRGB(wxRect(10, 10, 20, 20), kMiddle.Red(), kMiddle.Green(), kMiddle.Blue());
    image.SetRGB(wxRect(0, 0, 10, 10), kCornerTL.Red(), kCornerTL.Green(), kCornerTL.Blue());
    image.SetRGB(wxRect(30, 30, 10, 10), kCornerBR.Red(), kCornerBR.Green(), kCornerBR.Blue());
    return ImageToSkin(image);
}

struct DialogWindow {
    CSkinDialog* dialog;
    explicit DialogWindow(wxSize size = wxSize(240, 160)) {
        dialog = new CSkinDialog(nullptr, wxID_ANY, "", wxPoint(0, 0), size);
        const SkinBitmap face = FaceImage();
        // The four tens match the 10-pixel borders FaceImage paints; other values would mix border
        // and middle colours within one slice.
        dialog->SetSkinImage(&face, {10, 10, 10, 10});
    }
    // Kept apart from the constructor so that a test can add its child controls first. Raising
    // matters because the pixels are read at screen positions, where a window on top would be
    // sampled instead.
    void Show() {
        dialog->Show();
        dialog->Raise();
        Pump(50);
    }
    wxPoint At(int x, int y) const { return dialog->GetScreenPosition() + wxPoint(x, y); }
    // Destroy on a top-level window puts the deletion off to the event loop, so events are pumped
    // before the next test opens its own window in the same place.
    ~DialogWindow() {
        dialog->Destroy();
        Pump(20);
    }
};

TEST(SkinDialogGui, FaceIsTheBitmapNineSlicedAndLabelsShowIt) {
    DialogWindow w;
    // A GTK label, the coloured label and two link labels; each is wider than its text, so its right part
    // is free of ink.
    auto* plain = new wxStaticText(w.dialog, wxID_ANY, "I", wxPoint(20, 20), wxSize(120, 20));
    auto* colour = new CColorStatic(w.dialog, wxID_ANY, "I", wxPoint(20, 50), wxSize(120, 20));
    colour->SetFont("\xB1\xBC\xB8\xB2", 12, true, SkinRgb(0, 0, 0), SkinRgb(0, 128, 0));
    auto* link = new CLinkStatic(w.dialog, wxID_ANY, "I", wxPoint(20, 80), wxSize(120, 20));
    auto* boxed = new CLinkStatic(w.dialog, wxID_ANY, "I", wxPoint(20, 110), wxSize(120, 20));
    // Only this one of the two links gets a background of its own, so the pair covers both cases:
    // the face showing through, and a set colour winning over it.
    boxed->SetBackgroundColour(wxColour(0, 0, 0));
    w.Show();

    // Corners copied, edges and the middle stretched from one column.
    EXPECT_TRUE(WaitForPixel(w.At(4, 4), kCornerTL));
    // In the 240x160 dialog the right border spans x 230 to 239 and the bottom one y 150 to 159,
    // so (235, 155) lies in the bottom-right corner slice.
    EXPECT_TRUE(WaitForPixel(w.At(235, 155), kCornerBR));
    EXPECT_TRUE(WaitForPixel(w.At(120, 4), kEdge));
    EXPECT_TRUE(WaitForPixel(w.At(4, 80), kEdge));
    // The labels end at x 139 and the lowest at y 129, so (200, 140) is clear of them and still
    // inside the middle, which runs to (229, 149).
    EXPECT_TRUE(WaitForPixel(w.At(200, 140), kMiddle)) << "the middle, away from every label";
    EXPECT_TRUE(WaitForPixel(w.At(235, 4), kEdge)) << "top-right corner from the image's own corner";

    // The statics show the dialog's face under themselves, or their own colour when they have one.
    EXPECT_TRUE(WaitForPixel(plain->GetScreenPosition() + wxPoint(110, 10), kMiddle));
    // Offset 110 in a label that starts at x 20 is dialog x 130, near the right end of its 120
    // pixels. The expected green is the last colour given to SetFont.
    EXPECT_TRUE(WaitForPixel(colour->GetScreenPosition() + wxPoint(110, 10), wxColour(0, 128, 0)));
    EXPECT_TRUE(WaitForPixel(link->GetScreenPosition() + wxPoint(110, 10), kMiddle));
    EXPECT_TRUE(WaitForPixel(boxed->GetScreenPosition() + wxPoint(110, 10), wxColour(0, 0, 0)));
}

TEST(SkinDialogGui, PopupShapeCutsTheKeyColourAway) {
    wxImage image(40, 40);
    image.SetRGB(wxRect(0, 0, 40, 40), kMiddle.Red(), kMiddle.Green(), kMiddle.Blue());
    // A rounded corner drawn in the key colour, and a near-key pixel within the tolerance.
    image.SetRGB(wxRect(0, 0, 3, 3), 255, 0, 255);
    // Green is 12 here instead of 0, so this pixel is cut away only if the match with the key
    // colour allows a small difference.
    image.SetRGB(wxRect(39, 39, 1, 1), 255, 12, 255);
    // Corners keep their size, so the image's last pixel (39, 39) lands on (99, 59) of the 100x60
    // result, and its plain neighbour (38, 38) on (98, 58).
    const SkinBitmap composed = ComposePopupBackground(ImageToSkin(image), {10, 10, 10, 10}, wxSize(100, 60));
    ASSERT_EQ(composed.width, 100);
    const wxRegion region = PopupRegion(composed);
    EXPECT_EQ(region.Contains(1, 1), wxOutRegion);
    EXPECT_EQ(region.Contains(99, 59), wxOutRegion);
    EXPECT_EQ(region.Contains(3, 3), wxInRegion);
    EXPECT_EQ(region.Contains(50, 30), wxInRegion);
    EXPECT_EQ(region.Contains(98, 58), wxInRegion);

    // No bitmap: nothing covers the key colour, so nothing is left.
    EXPECT_TRUE(PopupRegion(ComposePopupBackground(SkinBitmap(), {}, wxSize(20, 20))).IsEmpty());
}

// A path box with a second text control beside it, so that focus has somewhere else to go. The
// second one takes the focus at the start, which leaves the path box in its unfocused state.
struct PathWindow {
    wxFrame* frame;
    CPathEdit* path;
    wxTextCtrl* other;
    int text_events = 0;
    PathWindow() {
        frame = new wxFrame(nullptr, wxID_ANY, "path", wxPoint(0, 0), wxSize(360, 100), wxBORDER_NONE);
        path = new CPathEdit(frame, wxID_ANY, wxPoint(10, 10), wxSize(340, 30));
        other = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(10, 50), wxSize(340, 30));
        // Bound before a test sets any text, so text_events counts every wxEVT_TEXT the box sends,
        // including those caused by swapping the short and full forms.
        path->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ++text_events; });
        frame->Show();
        frame->Raise();
        other->SetFocus();
        Pump(50);
    }
    // The handler captures this, so the frame's remaining events are pumped here, while
    // text_events still exists.
    ~PathWindow() {
        frame->Destroy();
        Pump(20);
    }
};

TEST(PathEditGui, ShowsTheFullPathOnlyWhileFocused) {
    PathWindow w;
    const std::string full = "C:\\Work\\Files\\quarantined_sample_012.exe";
    const wxString shown = "C:..\\quarantined_sample_012.exe";
    w.path->SetText(full);
    EXPECT_EQ(w.path->GetValue(), shown);
    EXPECT_EQ(w.path->GetText(), full);

    w.path->SetFocus();
    // Focus changes arrive as events, so the new text is waited for rather than read at once.
    EXPECT_TRUE(WaitUntil([&] { return w.path->GetValue() == wxString(full); }));
    w.other->SetFocus();
    EXPECT_TRUE(WaitUntil([&] { return w.path->GetValue() == shown; }));
    EXPECT_EQ(w.path->GetText(), full) << "the full text stays whatever is shown";

    // A shorter limit applies from the next SetText on.
    w.path->SetMaxLength(10);
    // This path is exactly 10 characters, the limit, and stays whole. The next one has 12 and is
    // shortened to 11, so the limit decides whether to shorten, not how long the result is.
    w.path->SetText("C:\\a\\b.exe");
    EXPECT_EQ(w.path->GetValue(), "C:\\a\\b.exe");
    w.path->SetText("C:\\abc\\b.exe");
    EXPECT_EQ(w.path->GetValue(), "C:\\..\\b.exe");
    EXPECT_EQ(w.text_events, 0) << "showing a text is not an edit";
}

TEST(PathEditGui, TextFromAWorkerReachesTheBox) {
    PathWindow w;
    std::thread worker([&] { w.path->SetText("C:\\Work\\Files\\quarantined_sample_012.exe"); });
    // The main thread blocks here without running events, so SetText must return in the worker
    // without waiting for the main thread, or the join would never end. The box may change only
    // afterwards, hence the wait below.
    worker.join();
    EXPECT_TRUE(WaitUntil([&] { return w.path->GetValue() == "C:..\\quarantined_sample_012.exe"; }));
}

TEST(PathEditGui, RightPressSelectsTheWholeText) {
    PathWindow w;
    w.path->SetText("C:\\Work\\Files\\quarantined_sample_012.exe");
    Pump(50);
    wxUIActionSimulator sim;
    sim.MouseMove(w.path->GetScreenPosition() + wxPoint(20, 15));
    Pump(50);
    sim.MouseDown(wxMOUSE_BTN_RIGHT);
    Pump(50);
    sim.MouseUp(wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(WaitUntil([&] {
        long from = 0, to = 0;
        w.path->GetSelection(&from, &to);
        // The last condition rules out an empty box, where a selection from 0 to 0 would also pass
        // as the whole text.
        return from == 0 && to == w.path->GetLastPosition() && to > 0;
    }));
    EXPECT_EQ(w.text_events, 0);
}

TEST(PathEditGui, FirstLeftClickSelectsTheWholeTextLaterOnesPlaceTheCaret) {
    PathWindow w;
    w.path->SetText("C:\\Work\\Files\\quarantined_sample_012.exe");
    Pump(50);
    auto whole = [&] {
        long from = 0, to = 0;
        w.path->GetSelection(&from, &to);
        return from == 0 && to == w.path->GetLastPosition() && to > 0;
    };
    wxUIActionSimulator sim;
    sim.MouseMove(w.path->GetScreenPosition() + wxPoint(40, 15));
    Pump(50);
    sim.MouseClick();
    EXPECT_TRUE(WaitUntil(whole)) << "the first click selects the whole (now full) text";
    EXPECT_EQ(w.path->GetValue(), "C:\\Work\\Files\\quarantined_sample_012.exe");
    Pump(600); // past the double-click time
    sim.MouseClick();
    // The next check expects something not to hold, and it could pass before the click is handled,
    // so a fixed time is given instead of a wait on a condition.
    Pump(200);
    EXPECT_FALSE(whole()) << "later clicks place the caret as usual";
}

TEST(LinkStaticGui, OwnColoursAndTheSharedOpener) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "link", wxPoint(0, 0), wxSize(200, 60), wxBORDER_NONE);
    auto* link = new CLinkStatic(frame, wxID_ANY, "I", wxPoint(10, 10), wxSize(100, 20));
    link->SetNormalColour(wxColour(1, 2, 3));
    link->SetHoverColour(wxColour(4, 5, 6));
    link->SetVisitedColour(wxColour(7, 8, 9));
    EXPECT_EQ(link->TextColour(), wxColour(1, 2, 3));
    link->SetLinkFont(12, true, true);
    EXPECT_TRUE(link->LinkFont().GetUnderlined());
    EXPECT_EQ(link->LinkFont().GetWeight(), wxFONTWEIGHT_BOLD);

    // The default opener refuses an empty target (a click with none set) and anything not a web or mail
    // address, before any program is asked.
    EXPECT_FALSE(CLinkStatic::OpenTarget(""));
    // No starter has been replaced yet at this point, so these refusals come from the default
    // rules.
    EXPECT_FALSE(CLinkStatic::OpenTarget("C:\\Windows\\notepad.exe"));
    EXPECT_FALSE(CLinkStatic::OpenTarget("file:///etc/passwd"));

    std::vector<std::string> opened;
    // The starter is shared by all links, not held per label. This one records targets instead of
    // launching a program; it refers to the local vector, so the previous starter must be put back
    // before the test returns.
    const CLinkStatic::Starter previous = CLinkStatic::SetStarter([&](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    EXPECT_TRUE(CLinkStatic::OpenTarget("http://www.example.com/board"));
    link->SetTarget("mailto:help@example.com");
    EXPECT_TRUE(link->OpenTarget());
    CLinkStatic::SetStarter(previous);
    // The static call and the label's own call both end in the same starter, in the order they
    // were made.
    EXPECT_EQ(opened, (std::vector<std::string>{"http://www.example.com/board", "mailto:help@example.com"}));
    frame->Destroy();
    Pump(20);
}

TEST(ButtonGui, ResourceStripSizesTheButtonAndAMissingOneKeepsIt) {
    const std::string folder = TempDir() + "/res-button/";
    wxFileName::Mkdir(folder + "BMP", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // The folder is a program-wide setting, so the end of the test clears it again for whatever
    // runs next.
    SetProgramResourceFolder(folder);
    const std::string strip = WriteSolidStrip(
        "res-strip.bmp",
        {wxColour(200, 0, 0), wxColour(0, 200, 0), wxColour(0, 0, 200), wxColour(90, 90, 90)}, 30, 18);
    // The button finds its strip by number and type, so the file is copied to the path that
    // ResourcePath gives for 170; nothing is placed for 999.
    ASSERT_TRUE(wxCopyFile(strip, ResourcePath(folder, 170, "BMP")));

    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "button", wxPoint(0, 0), wxSize(200, 80), wxBORDER_NONE);
    auto* button = new CSkinButton(frame, wxID_ANY, wxPoint(20, 20), wxSize(50, 50));
    EXPECT_FALSE(button->SetImage(999, "BMP", SkinRgb(255, 0, 255), 4, 0, 0));
    EXPECT_EQ(button->GetSize(), wxSize(50, 50)) << "a missing strip leaves the button as it was";
    EXPECT_FALSE(button->IsImageLoaded());

    ASSERT_TRUE(button->SetImage(170, "BMP", SkinRgb(255, 0, 255), 4, 0, 0));
    // The button takes the size of one frame, not of the whole strip: four frames of 30 pixels
    // side by side give a width of 30. Its position stays.
    EXPECT_EQ(button->GetSize(), wxSize(30, 18));
    EXPECT_EQ(button->GetPosition(), wxPoint(20, 20));
    // The count differs on purpose: if the failed call had stored 2, the 120-pixel strip would
    // give a width of 60.
    EXPECT_FALSE(button->SetImage(999, "BMP", SkinRgb(255, 0, 255), 2, 0, 0));
    EXPECT_EQ(button->GetButtonWidth(), 30) << "a failed load keeps the old strip's frame count";

    // Frames chosen per state by the caller; forced pressed is the activation.
    button->SetStateFrames({3, 2, 1, 0});
    // The point lies outside the 200x80 frame, and the move comes before Show, so a pointer left
    // over from an earlier test cannot put the button in its hover state.
    wxUIActionSimulator().MouseMove(600, 500); // no hover
    frame->Show();
    Pump(50);
    EXPECT_EQ(button->CurrentFrame(), 3);
    EXPECT_TRUE(WaitForPixel(button->GetScreenPosition() + wxPoint(15, 9), wxColour(90, 90, 90)));
    button->SetActivation(true);
    EXPECT_EQ(button->CurrentFrame(), 1);
    EXPECT_TRUE(WaitForPixel(button->GetScreenPosition() + wxPoint(15, 9), wxColour(0, 200, 0)));
    frame->Destroy();
    Pump(20);
    SetProgramResourceFolder("");
}

} // namespace
