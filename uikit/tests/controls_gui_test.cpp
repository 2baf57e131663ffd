// The skinned controls in real windows under Xvfb: the mouse is moved and pressed by wxUIActionSimulator and
// the screen's pixels are read back. Only solid-colour frames and text-free regions are sampled.
#include "gui_support.h"
#include "uikit/info_list.h"
#include "uikit/program_resource.h"
#include "uikit/result_list.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_header.h"
#include "uikit/skin_list.h"
#include "uikit/skin_static.h"
#include "uikit/tab_ctrl.h"
#include "uikit/tree_controls.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace {

const wxColour kPanel(120, 120, 120);
const wxColour kMagenta(255, 0, 255);

// A borderless frame at the screen's top-left holding a skinned panel of one colour.
struct TestWindow {
    wxFrame* frame;
    CSkinPanel* panel;
    explicit TestWindow(wxSize size = wxSize(320, 200)) {
        // Without a border the panel begins at the frame's own corner, so an offset from the
        // frame's screen position is also a position in the panel: a label of 80 x 40 at (10, 10)
        // covers offset (50, 30).
        frame = new wxFrame(nullptr, wxID_ANY, "uikit", wxPoint(0, 0), size, wxBORDER_NONE);
        panel = new CSkinPanel(frame, wxID_ANY, wxPoint(0, 0), size);
        panel->SetSkinColour(WxSkinColour(kPanel));
    }
    // Kept apart from the constructor so that a test can place its controls before the first
    // painting. The pump lets the window reach the screen, which has to happen before pixels are
    // read or the mouse is aimed.
    void Show() {
        frame->Show();
        frame->Raise();
        Pump(50);
    }
    ~TestWindow() {
        // Destroying the frame also deletes the panel and the controls made in it, so the tests do
        // not delete what they create with new. A top-level window is deleted later from the event
        // loop, hence the pump before the next test opens its window at the same place.
        frame->Destroy();
        Pump(20);
    }
};

TEST(ButtonGui, HoverPressAndLeaveShowFramesOneTwoZero) {
    TestWindow w;
    // Frames red, green, blue, yellow; each has a key-coloured corner and a near-key block.
    wxImage strip(4 * 40, 20);
    const wxColour faces[4] = {*wxRED, *wxGREEN, *wxBLUE, wxColour(255, 255, 0)};
    // Frame f starts at x = f * 40. Within a frame the key block covers pixels 0 to 3 of both axes
    // and the near-key block x 36 to 39 and y 16 to 19, so the centre (20, 10) shows the frame's
    // plain colour.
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
    // The test waits for the frame after a mouse action before it goes on, so the press reaches a
    // button already hovered and the colours are seen in order: green, blue, then green again
    // since the pointer is still over it.
    sim.MouseMove(centre);
    EXPECT_TRUE(WaitForPixel(centre, *wxGREEN)) << "hover frame 1";
    sim.MouseDown();
    EXPECT_TRUE(WaitForPixel(centre, *wxBLUE)) << "pressed frame 2";
    sim.MouseUp();
    EXPECT_TRUE(WaitUntil([&] { return clicks == 1; }));
    EXPECT_TRUE(WaitForPixel(centre, *wxGREEN)) << "hover again after the release";
    sim.MouseMove(w.frame->GetScreenPosition() + wxPoint(200, 150));
    EXPECT_TRUE(WaitForPixel(centre, *wxRED)) << "left: frame 0";

    // The pointer has left by now, so the blue comes from the activation alone. The count stays at
    // 1 because showing the pressed frame this way sends no button event.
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
    // There is no change to wait for when a click is to be ignored, so a fixed pause gives a
    // wrongly sent event time to arrive before the count is read.
    Pump(150);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(NearColour(ScreenPixel(centre), wxColour(255, 255, 0))) << "disabled frame under the mouse";
    // The pointer's position outlasts the window. Left here it would stand over the button of the
    // next test, which is placed at the same spot, and start it hovered.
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
    // The four gaps keep the bitmap's 4-pixel edges unscaled and stretch what lies between. Offset
    // (140, 30) is the label's middle (40, 20), in the stretched green; offset (178, 30) is its
    // pixel 78, inside the last four columns 76 to 79.
    stretched->SetBkBitmap(path, 4, 4, 4, 4);
    auto* corner = new CSkinStatic(w.panel, wxID_ANY, wxPoint(190, 10), wxSize(80, 40));
    corner->SetBkColor(SkinRgb(250, 250, 0));
    // With just the third gap set the bitmap is not stretched: it fills the label's first 20 x 20
    // pixels. Offset (200, 20) is pixel (10, 10) in its green part, and offset (250, 40) is (60,
    // 30), past the bitmap, where the colour shows.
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
    // The window's thread is blocked here and dispatches no events, so the setters must return
    // without waiting for it. Their effect may come later, which is why the checks below wait
    // instead of comparing once.
    worker.join();
    EXPECT_TRUE(WaitUntil([&] { return label->GetValueText() == "17"; }));
    EXPECT_TRUE(WaitForPixel(w.frame->GetScreenPosition() + wxPoint(50, 45), wxColour(10, 200, 10)));
}

TEST(HeaderGui, StripContinuesRightOfTheLastColumn) {
    TestWindow w(wxSize(320, 120));
    // A 16 x 24 header image: rows shade from white to blue, 2-pixel dark border.
    wxImage image(16, 24);
    // The red and green parts fall with the row: row 0 is white, row 12 is (159, 183, 255), row 23
    // is (71, 117, 255). Colours change from row to row but not across a row, so stretching
    // sideways leaves them exact.
    for (int y = 0; y < 24; ++y)
        image.SetRGB(wxRect(0, y, 16, 1), static_cast<unsigned char>(255 - y * 8),
                     static_cast<unsigned char>(255 - y * 6), 255);
    image.SetRGB(wxRect(0, 0, 2, 24), 20, 20, 60);
    image.SetRGB(wxRect(14, 0, 2, 24), 20, 20, 60);
    const std::string path = WriteImage("header.bmp", image);

    auto* header = new CSkinHeaderCtrl(w.panel, wxID_ANY, wxPoint(0, 40), wxSize(300, 24));
    // The gaps of 2 at left and right match the dark borders painted above, so these stay 2 pixels
    // wide whatever the column's width, and pixels 2 to 13 are what gets stretched.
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
    // The crop takes the one-pixel column at x = 2, the first inside the border, and the
    // exclamation mark makes the scaling ignore the proportions to reach 190 x 24. The single
    // quotes keep a path with spaces in one piece; a non-zero exit of the command ends the test
    // before the images are compared.
    ASSERT_EQ(
        std::system(
            ("convert '" + path + "' -crop 1x24+2+0 +repage -scale 190x24! '" + expected + "'").c_str()),
        0);
    EXPECT_EQ(CompareImages(shown, expected), 0);
    // The last column keeps its right border at its own right edge.
    EXPECT_TRUE(NearColour(ScreenPixel(origin + wxPoint(108, 12)), wxColour(20, 20, 60)));
}

} // namespace

namespace {

SkinResultListRecord ResultRecord(const std::string& level_strip) {
    // The braces zero the record, so the fields not set here are zero. snprintf cuts a text too
    // long for its field and still ends it. The widths add up to 360, which matters to the
    // sideways scrolling test below.
    SkinResultListRecord r{};
    const char* titles[5] = {"Name", "Kind", "Level", "Count", "State"};
    const int widths[5] = {160, 60, 40, 40, 60};
    for (int i = 0; i < 5; ++i) {
        std::snprintf(r.columns[i], sizeof r.columns[i], "%s", titles[i]);
        r.columnWidths[i] = widths[i];
    }
    std::snprintf(r.classPath, sizeof r.classPath, "%s", level_strip.c_str());
    r.selectBkColor = SkinRgb(40, 200, 40);
    r.titleTextColor = 0;
    r.childTextColor = SkinRgb(90, 90, 90);
    return r;
}

TEST(ResultListGui, PlusBoxGrowsTheRowsByTheChildCountAndChildClicksKeepTheSelection) {
    TestWindow w(wxSize(420, 260));
    const std::string strip = WriteSolidStrip(
        "level.bmp", {*wxRED, *wxGREEN, *wxBLUE, wxColour(255, 255, 0), wxColour(0, 255, 255)}, 16, 12);
    auto* list = new CResultListCtrl(w.panel, wxID_ANY, wxPoint(0, 0), wxSize(420, 260));
    list->SetupColumns(ResultRecord(strip));
    list->AddParentRow("a", "kind", "3", "2");
    // A child joins the parent added last, so the order of the calls builds the tree: c1 to c3 go
    // under a, d1 under b. The rows start collapsed, and the item count covers shown rows, hence 2
    // at first.
    for (const char* child : {"c1", "c2", "c3"})
        list->AddChildRow(child, "file");
    list->AddParentRow("b", "kind", "1", "2");
    list->AddChildRow("d1");
    w.Show();
    ASSERT_EQ(list->GetItemCount(), 2);

    // The level column of row 0 shows the third strip image (blue).
    const wxPoint body = list->Body()->GetScreenPosition();
    // The level column starts after 160 + 60 pixels. The image stands 6 pixels in and 3 down, and
    // half its 16 x 12 is added to hit its middle: (234, 9). Level "3" takes image index 2.
    EXPECT_TRUE(WaitForPixel(body + wxPoint(160 + 60 + 6 + 8, 3 + 6), *wxBLUE));

    wxUIActionSimulator sim;
    const PixelRect box = ResultPlusBox(1, 0, 0);
    sim.MouseMove(body + wxPoint(box.x + box.width / 2, box.y + box.height / 2));
    sim.MouseClick();
    ASSERT_TRUE(WaitUntil([&] { return list->GetItemCount() == 5; })) << "three children shown";
    EXPECT_FALSE(list->IsParentRow(1));
    EXPECT_TRUE(list->IsParentRow(4));

    // Select the top-level row "b" (now item 4), then click a child: the selection stays.
    const wxPoint row4 = body + wxPoint(140, 4 * 18 + 9);
    // Rows are 18 pixels high, so row 4 has its middle at y = 81, and x = 140 is still in the
    // 160-pixel first column but clear of the plus box. Row 2, clicked next, is the child c2 at y
    // = 45.
    sim.MouseMove(row4);
    sim.MouseClick();
    ASSERT_TRUE(WaitUntil([&] { return list->GetSelectedIndex() == 4; }));
    EXPECT_TRUE(WaitForPixel(row4, wxColour(40, 200, 40))) << "selection background of a top-level row";
    sim.MouseMove(body + wxPoint(140, 2 * 18 + 9));
    sim.MouseClick();
    Pump(80);
    EXPECT_EQ(list->GetSelectedIndex(), 4);
    // Empty space below the rows changes nothing either.
    sim.MouseMove(body + wxPoint(140, 200));
    sim.MouseClick();
    Pump(50);
    EXPECT_EQ(list->GetSelectedIndex(), 4);

    // The minus box collapses the three children again.
    sim.MouseMove(body + wxPoint(box.x + box.width / 2, box.y + box.height / 2));
    sim.MouseClick();
    EXPECT_TRUE(WaitUntil([&] { return list->GetItemCount() == 2; }));
}

TEST(ResultListGui, DoubleClickTogglesAndOnlyLeftRightMoveTheView) {
    TestWindow w(wxSize(420, 260));
    // The list is 250 wide and its columns take 360, so there is something to scroll to. Columns
    // end at 160, 220, 260, 300 and 360: the third already passes the right edge, which the four
    // presses of Right below are enough to reach.
    auto* list = new CResultListCtrl(w.panel, wxID_ANY, wxPoint(0, 0), wxSize(250, 200));
    list->SetupColumns(ResultRecord(""));
    list->AddParentRow("a", "kind", "3");
    list->AddChildRow("c1");
    list->AddChildRow("c2");
    list->AddParentRow("b", "kind", "1");
    w.Show();
    const wxPoint body = list->Body()->GetScreenPosition();
    wxUIActionSimulator sim;
    sim.MouseMove(body + wxPoint(100, 9));
    sim.MouseDblClick();
    ASSERT_TRUE(WaitUntil([&] { return list->GetItemCount() == 4; })) << "a double-click expands";
    const int selected = list->GetSelectedIndex();

    // Right walks the focus column: the view scrolls once a column lies beyond it; Up, Down and Space change
    // nothing.
    list->Body()->SetFocus();
    Pump(20);
    for (int key : {WXK_DOWN, WXK_UP, WXK_SPACE})
        sim.Char(key);
    Pump(50);
    EXPECT_EQ(list->GetSelectedIndex(), selected);
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(list->Body()->GetScrollPos(wxHORIZONTAL), 0);
    for (int i = 0; i < 4; ++i)
        sim.Char(WXK_RIGHT);
    EXPECT_TRUE(WaitUntil([&] { return list->Body()->GetScrollPos(wxHORIZONTAL) > 0; }))
        << "scrolled to a later column";
}

TEST(ResultListGui, RowsAddedByAWorkerArriveInOrder) {
    TestWindow w(wxSize(420, 260));
    auto* list = new CResultListCtrl(w.panel, wxID_ANY, wxPoint(0, 0), wxSize(420, 260));
    list->SetupColumns(ResultRecord(""));
    w.Show();
    std::thread worker([list] {
        // The 1200 children stay hidden and the 300 parents count. Expanding the current row,
        // which is the last parent added, shows its four children too: 304 rows, with p299 at 299
        // and c0 to c3 at 300 to 303. Carried out in another order, the calls would give another
        // tree.
        for (int i = 0; i < 300; ++i) {
            list->AddParentRow("p" + std::to_string(i), "k", "1");
            for (int c = 0; c < 4; ++c)
                list->AddChildRow("c" + std::to_string(c));
        }
        list->ExpandCurrentRow();
        list->SetCheckAll(true);
        // Column 0 is the row's own text and the further columns are its sub-items counted from 0,
        // so column 4 is read back below as sub-item 3.
        list->SetCellText(0, 4, "done");
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return list->GetItemCount() == 304; }));
    EXPECT_TRUE(list->GetCheck(0));
    EXPECT_TRUE(list->GetCheck(303));
    EXPECT_EQ(list->Tree().ShownNode(0).row.subItems.at(3), "done");
    EXPECT_EQ(list->Tree().ShownNode(0).row.text, "p0");
    EXPECT_EQ(list->Tree().ShownNode(299).row.text, "p299");
    EXPECT_EQ(list->Tree().ShownNode(303).row.text, "c3");
}

} // namespace

namespace {

TEST(InfoListGui, ScrollBarScrollsAndKeysSelect) {
    TestWindow w(wxSize(320, 240));
    auto* list = new CInfoListWnd(w.panel, wxID_ANY, wxPoint(10, 10), wxSize(250, 150));
    for (int i = 0; i < 30; ++i)
        list->AddItem("line " + std::to_string(i), 0, CInfoListWnd::kWrapped, 0);
    list->AddItem("C:\\Program Files\\A very long folder name\\another long folder\\file.exe", 0,
                  CInfoListWnd::kPath, 0);
    std::vector<int> codes;
    // One number carries both parts of an event, the code in the hundreds and the item in the
    // rest, which holds while ids stay below 100; here the last is 30. The 129 expected below is
    // code 1 for item 29.
    list->Bind(EVT_INFO_LIST, [&](InfoListEvent& e) { codes.push_back(e.Code() * 100 + e.ItemId()); });
    w.Show();
    ASSERT_GT(list->TotalHeight(), list->GetClientSize().y);
    EXPECT_EQ(list->ScrollPosition(), 0);

    // A click low in the scroll bar (right of the client area) moves the list down.
    const wxPoint at = list->GetScreenPosition() + wxPoint(list->GetClientSize().x + 4, 140);
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    sim.MouseClick();
    EXPECT_TRUE(WaitUntil([&] { return list->ScrollPosition() > 0; })) << "the scroll bar scrolls";
    Pump(30);
    EXPECT_LT(list->ItemRect(0).y, 0) << "the first item drawn above the window";

    // Down with nothing selected selects the last item and scrolls to it; Up then the one before.
    list->SetFocus();
    Pump(30);
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(WaitUntil([&] { return list->GetSelectedIndex() == 30; }));
    EXPECT_EQ(list->ScrollPosition(), list->TotalHeight() - list->GetClientSize().y);
    sim.Char(WXK_UP);
    EXPECT_TRUE(WaitUntil([&] { return list->GetSelectedIndex() == 29; }));
    EXPECT_EQ(codes.back(), 100 + 29);
    EXPECT_EQ(list->GetItemLink(31), "");
}

TEST(InfoListGui, ResizingMeasuresItemsFourPixelsLower) {
    TestWindow w(wxSize(320, 240));
    auto* list = new CInfoListWnd(w.panel, wxID_ANY, wxPoint(10, 10), wxSize(250, 150));
    const int id = list->AddItem("<b>bold</b> words", 0, CInfoListWnd::kMarkup, 0);
    // A last argument of 0 lets the list measure the item; 40 fixes its height, and a resize has
    // to leave that alone. The measured text is short, so 10 pixels less width does not wrap it
    // and the change is the 4 pixels alone.
    const int fixed = list->AddItem("fixed", 0, CInfoListWnd::kWrapped, 40);
    const int added = list->ItemHeight(id);
    list->SetSize(wxSize(240, 150));
    Pump(30);
    EXPECT_EQ(list->ItemHeight(id), added - 4);
    EXPECT_EQ(list->ItemHeight(fixed), 40);
}

TEST(OptionTreeGui, ClickTogglesACheckItemAndSpaceLeavesAGroup) {
    TestWindow w(wxSize(320, 240));
    auto* tree = new CTreeOptionsCtrl(w.panel, wxID_ANY, wxPoint(10, 10), wxSize(250, 200));
    const wxTreeItemId group = tree->AddGroupItem("Group", 2, wxTreeItemId());
    const wxTreeItemId other = tree->AddGroupItem("Other", 2, wxTreeItemId());
    const wxTreeItemId item = tree->AddCheckItem("Cache", group, false);
    const wxTreeItemId disabled = tree->AddCheckItem("Locked", group, false);
    // Image 5 is what makes this item disabled: a click leaves it at 5, while SetCheckState at the
    // end moves it to 1, the ticked and enabled image.
    tree->SetItemImage(disabled, 5);
    // GetBoundingRect fails for an item that is not visible, so the group is opened before the
    // labels are looked up and clicked.
    tree->ExpandAll();
    w.Show();

    wxRect label;
    ASSERT_TRUE(tree->GetBoundingRect(item, label, true));
    wxUIActionSimulator sim;
    sim.MouseMove(tree->ClientToScreen(label.GetPosition() + wxPoint(3, label.height / 2)));
    sim.MouseClick();
    EXPECT_TRUE(WaitUntil([&] { return tree->GetCheckState(item); })) << "a click on the text ticks it";

    ASSERT_TRUE(tree->GetBoundingRect(disabled, label, true));
    sim.MouseMove(tree->ClientToScreen(label.GetPosition() + wxPoint(3, label.height / 2)));
    sim.MouseClick();
    Pump(50);
    EXPECT_EQ(tree->GetItemImage(disabled), 5) << "a disabled item does not toggle";

    // Space on a group: it stays a group with its image, and so does its sibling.
    tree->SetFocusedItem(group);
    tree->SelectItem(group);
    tree->SetFocus();
    Pump(30);
    sim.Char(' ');
    Pump(50);
    EXPECT_EQ(tree->GetItemImage(group), 2);
    EXPECT_EQ(tree->GetItemImage(other), 2);
    EXPECT_FALSE(tree->IsRadioItem(group));
    // Space on the ticked item clears it.
    tree->SelectItem(item);
    tree->SetFocusedItem(item);
    Pump(30);
    sim.Char(' ');
    EXPECT_TRUE(WaitUntil([&] { return !tree->GetCheckState(item); }));
    tree->SetCheckState(disabled, true);
    EXPECT_EQ(tree->GetItemImage(disabled), 1) << "setting a state enables the item";
}

TEST(OptionTreeGui, InPlaceEditorsWriteTheirValueIntoTheItemAndCloseOnScrolling) {
    TestWindow w(wxSize(320, 240));
    auto* tree = new CTreeOptionsCtrl(w.panel, wxID_ANY, wxPoint(10, 10), wxSize(280, 200));
    const wxTreeItemId group = tree->AddGroupItem("Group", 2, wxTreeItemId());
    const wxTreeItemId day = tree->AddComboItem("Day", group, {"Monday", "Tuesday", "Friday"});
    const wxTreeItemId name = tree->AddEditItem("Name", group);
    // These rows make the tree taller than its 200 pixels, so the scroll event at the end has
    // somewhere to go.
    for (int i = 0; i < 30; ++i)
        tree->AddCheckItem("filler " + std::to_string(i), group, false);
    tree->ExpandAll();
    EXPECT_FALSE(tree->OpenEditor(group)) << "a group has no editor";
    w.Show();
    wxUIActionSimulator sim;
    const auto click_label = [&](wxTreeItemId item) {
        wxRect label;
        ASSERT_TRUE(tree->GetBoundingRect(item, label, true));
        sim.MouseMove(tree->ClientToScreen(label.GetPosition() + wxPoint(3, label.height / 2)));
        sim.MouseClick();
    };

    // A click on the combo item opens its list over the row; choosing a value closes it into the text.
    click_label(day);
    ASSERT_TRUE(WaitUntil([&] { return tree->Editor() != nullptr; }));
    auto* combo = dynamic_cast<wxComboBox*>(tree->Editor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 3u);
    wxRect row;
    ASSERT_TRUE(tree->GetBoundingRect(day, row, true));
    const wxRect at = combo->GetRect();
    EXPECT_GT(at.x, row.x);
    EXPECT_NEAR(at.y + at.height / 2, row.y + row.height / 2, 1) << "centred on the item's row";
    // SetSelection changes the box without sending an event, so the event a person's choice would
    // cause is built and handed over by hand. Its object is the combo box, as it would be for a
    // real choice.
    combo->SetSelection(2);
    wxCommandEvent chosen(wxEVT_COMBOBOX, combo->GetId());
    chosen.SetEventObject(combo);
    combo->ProcessWindowEvent(chosen);
    ASSERT_TRUE(WaitUntil([&] { return tree->Editor() == nullptr; }));
    EXPECT_EQ(tree->GetItemText(day), "Day: Friday");
    // Opened again it shows the value; a second choice replaces the first.
    ASSERT_TRUE(tree->OpenEditor(day));
    // The pointer was taken at the first opening, so the tree has to keep this combo box after
    // closing it and show it again, not make a new one.
    EXPECT_EQ(combo->GetStringSelection(), "Friday");
    combo->SetSelection(0);
    tree->CloseEditor(true);
    EXPECT_EQ(tree->GetItemText(day), "Day: Monday");

    // The edit box: typed text and Enter; Escape drops what was typed.
    click_label(name);
    ASSERT_TRUE(WaitUntil([&] { return dynamic_cast<wxTextCtrl*>(tree->Editor()) != nullptr; }));
    Pump(50);
    sim.Text("abc");
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return tree->GetItemText(name) == "Name: abc"; }));
    EXPECT_EQ(tree->Editor(), nullptr);
    ASSERT_TRUE(tree->OpenEditor(name));
    Pump(50);
    sim.Text("zz");
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(WaitUntil([&] { return tree->Editor() == nullptr; }));
    EXPECT_EQ(tree->GetItemText(name), "Name: abc");

    // Scrolling closes the open editor with its value, and the tree still scrolls.
    ASSERT_TRUE(tree->OpenEditor(name));
    // ChangeValue sends no text event, so the value below can come just from the tree reading the
    // box as it closes it.
    static_cast<wxTextCtrl*>(tree->Editor())->ChangeValue("xy");
    wxScrollWinEvent scroll(wxEVT_SCROLLWIN_LINEDOWN, 0, wxVERTICAL);
    scroll.SetEventObject(tree);
    // ProcessEvent runs the handlers before it returns, so the editor must already be closed on
    // the next line. The scrolling itself may show later and is waited for.
    tree->GetEventHandler()->ProcessEvent(scroll);
    EXPECT_EQ(tree->Editor(), nullptr);
    EXPECT_EQ(tree->GetItemText(name), "Name: xy");
    EXPECT_TRUE(WaitUntil([&] { return tree->GetScrollPos(wxVERTICAL) > 0; }));
}

TEST(TabCtrlGui, SelectingATabShowsItsPageOnly) {
    TestWindow w(wxSize(320, 240));
    auto* tabs = new CThemeTabCtrl(w.panel, wxID_ANY, wxPoint(0, 0), wxSize(300, 200));
    std::vector<wxWindow*> pages;
    std::vector<CThemeTabCtrl::PageSpec> specs;
    for (const char* title : {"One", "Two", "Three"})
        specs.push_back({title, [&pages](wxWindow* parent) {
                             pages.push_back(new wxPanel(parent));
                             return pages.back();
                         }});
    specs.push_back({"None", nullptr});
    EXPECT_EQ(tabs->CreatePages(specs), 3);
    w.Show();
    tabs->SetSelection(1);
    Pump(30);
    EXPECT_FALSE(pages[0]->IsShown());
    EXPECT_TRUE(pages[1]->IsShown());
    EXPECT_FALSE(pages[2]->IsShown());
}

TEST(ListGui, SkinnedListSwapsItsHeaderOnlyWhenTheImageLoads) {
    TestWindow w(wxSize(320, 240));
    auto* plain = new CSkinListCtrl(w.panel, wxID_ANY, wxPoint(0, 0), wxSize(300, 100));
    plain->SetHeaderSkin(TempDir() + "/missing-header.bmp", 2, 2, 2, 2);
    EXPECT_FALSE(plain->HasSkinnedHeader());
    EXPECT_FALSE(plain->List()->HasFlag(wxLC_NO_HEADER));

    const std::string header = WriteSolidStrip("list-header.bmp", {wxColour(10, 90, 160)}, 16, 22);
    auto* skinned = new CSkinListCtrl(w.panel, wxID_ANY, wxPoint(0, 110), wxSize(300, 100));
    // The check boxes are turned on first so that the check below can show them gone: loading the
    // header image puts new styles in place of the old.
    skinned->List()->EnableCheckBoxes(true);
    skinned->SetHeaderSkin(header, 2, 2, 2, 2);
    skinned->SetRowHeight();
    skinned->InsertColumn(0, "File", 120);
    skinned->InsertColumn(1, "Size", 60);
    EXPECT_TRUE(skinned->HasSkinnedHeader());
    EXPECT_FALSE(skinned->List()->HasCheckBoxes()) << "the styles are replaced, not extended";
    int inserted = 0;
    // A list's events travel up to its parent windows, so the panel stands here for a page and
    // counts any insertion that gets past the skinned list.
    w.panel->Bind(wxEVT_LIST_INSERT_ITEM, [&](wxListEvent&) { ++inserted; });
    skinned->List()->InsertItem(0, "a.exe");
    w.Show();
    EXPECT_EQ(inserted, 0) << "the page sees no insertion notifications";
    // Right of the last column the header shows its image, not white.
    EXPECT_TRUE(WaitForPixel(skinned->GetScreenPosition() + wxPoint(250, 11), wxColour(10, 90, 160)));

    // Rows scrolled sideways take the header along.
    skinned->InsertColumn(2, "Path", 400);
    Pump(50); // the list lays its columns out first
    // The new column takes the total to 580 in a list 300 wide, so it can scroll. Scroll counts in
    // scroll units and -1 leaves the vertical place alone; the header's offset is in pixels, so it
    // is compared with the unscrolled position of the left edge.
    skinned->List()->Scroll(5, -1);
    EXPECT_TRUE(WaitUntil([&] { return skinned->Header()->ScrollOffset() > 0; }));
    EXPECT_EQ(skinned->Header()->ScrollOffset(), skinned->List()->CalcUnscrolledPosition(wxPoint(0, 0)).x);
}

// The skinned header hides the list's own, so it sizes the columns: a drag of a column's edge widens the
// header's and the list's column alike, and a double click on the edge makes the column as wide as its
// widest text, which the list then draws whole (no "..." at its end).
TEST(ListGui, SkinnedHeaderEdgesSizeTheListsColumns) {
    TestWindow w(wxSize(420, 160));
    const std::string header = WriteSolidStrip("sizing-header.bmp", {wxColour(10, 90, 160)}, 16, 22);
    auto* list = new CSkinListCtrl(w.panel, wxID_ANY, wxPoint(0, 0), wxSize(400, 150));
    list->SetHeaderSkin(header, 2, 2, 2, 2);
    list->SetRowHeight();
    list->InsertColumn(0, "File", 80);
    list->InsertColumn(1, "Size", 60);
    const wxString longest = "C:\\Program Files\\Vendor\\a-long-file-name.exe";
    list->List()->InsertItem(0, "a.exe");
    // The long text is in the second row, so a fit that measured the first row alone would come
    // out too narrow.
    list->List()->InsertItem(1, longest);
    w.Show();
    wxUIActionSimulator sim;
    CSkinHeaderCtrl* h = list->Header();
    // The column ends at x = 80 and the pointer takes hold at 79, within reach of that edge. The
    // drag is made in two moves with pauses so that the header sees movement while the button is
    // down; 60 pixels on, the width is 80 + 60 = 140.
    const wxPoint edge = h->ClientToScreen(wxPoint(80 - 1, 11));
    sim.MouseMove(edge);
    Pump(50);
    sim.MouseDown();
    Pump(50);
    sim.MouseMove(edge + wxPoint(30, 0));
    Pump(50);
    sim.MouseMove(edge + wxPoint(60, 0));
    Pump(50);
    sim.MouseUp();
    Pump(50);
    EXPECT_EQ(h->ColumnWidth(0), 140);
    EXPECT_EQ(list->List()->GetColumnWidth(0), 140);

    const wxPoint moved = h->ClientToScreen(wxPoint(140 - 1, 11));
    sim.MouseMove(moved);
    Pump(50);
    sim.MouseDblClick();
    ASSERT_TRUE(WaitUntil([&] { return h->ColumnWidth(0) != 140; }, 5000));
    EXPECT_EQ(list->List()->GetColumnWidth(0), h->ColumnWidth(0));
    // The list keeps 8 pixels beside a cell's text and ends it in "..." past that.
    EXPECT_GE(list->List()->GetColumnWidth(0), list->List()->GetTextExtent(longest).x + 8);
    EXPECT_LT(list->List()->GetColumnWidth(0), list->List()->GetTextExtent(longest).x + 60)
        << "fitted, not grown";
}

TEST(ListGui, DetailListColumnsFollowTheImageListAndStackInFront) {
    TestWindow w(wxSize(420, 240));
    auto* list = new CDetailListCtrl(w.panel, wxID_ANY, wxPoint(0, 0), wxSize(400, 200));
    list->InitColumns(nullptr, 1, "a", "b");
    EXPECT_EQ(list->GetColumnCount(), 0) << "no image list: untouched";
    wxImageList images(16, 16, true, 2);
    list->InitColumns(&images, 1, "Item", "Value");
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetColumnWidth(0), list->GetColumnWidth(1));
    list->AddSectionItem("[Section]", 1);
    list->AddItem("line", 0);
    list->AddItem(nullptr, 0);
    EXPECT_EQ(list->GetItemCount(), 2);
    // A second call clears the rows but keeps the two columns and puts the new one in front, which
    // makes 3. With 0 the new column is sized for the whole client width less room for the scroll
    // bar, not for half of it.
    list->InitColumns(&images, 0, "Only", "");
    EXPECT_EQ(list->GetColumnCount(), 3);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetColumnWidth(0),
              DetailColumnWidth(list->GetClientSize().x, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list),
                                false));
}

TEST(ThreadsGui, ListAndTreeSettersFromAWorkerReachTheWindowInOrder) {
    wxImageList images(16, 16, true, 2); // outlives the window that draws from it
    images.Add(wxBitmap(16, 16));
    TestWindow w(wxSize(420, 360));
    auto* info = new CInfoListWnd(w.panel, wxID_ANY, wxPoint(0, 0), wxSize(200, 110));
    auto* coloured = new CInfoListWnd(w.panel, wxID_ANY, wxPoint(0, 115), wxSize(200, 70));
    auto* detail = new CDetailListCtrl(w.panel, wxID_ANY, wxPoint(210, 0), wxSize(200, 180));
    auto* options = new CTreeOptionsCtrl(w.panel, wxID_ANY, wxPoint(0, 190), wxSize(200, 160));
    auto* skinned = new CSkinListCtrl(w.panel, wxID_ANY, wxPoint(210, 190), wxSize(200, 160));
    const wxTreeItemId group = options->AddGroupItem("Group", 2, wxTreeItemId());
    const wxTreeItemId check = options->AddCheckItem("Cache", wxTreeItemId(), false);
    const wxTreeItemId radio = options->AddRadioItem("Fast", group, false);
    const std::string header = WriteSolidStrip("worker-header.bmp", {wxColour(10, 90, 160)}, 16, 22);
    w.Show();

    std::vector<int> ids;
    bool loaded = false, missing = true;
    std::thread worker([&] {
        coloured->SetListStyle(SkinRgb(30, 160, 60), SkinRgb(200, 200, 200), "", 0, 12, 0);
        // The worker gets the id from the call itself, though the main thread is waiting in join
        // and cannot add the item yet. So ids must be given out on the calling side, in step with
        // the order in which the items arrive.
        for (int i = 0; i < 50; ++i)
            ids.push_back(info->AddItem("item " + std::to_string(i), 0, CInfoListWnd::kWrapped, 20));
        // This is asked for before the window may hold item 49, so it must be carried out after
        // the items queued ahead of it. Fifty items of 20 pixels make 1000, and the expected
        // position is 1000 less the window's height.
        info->EnsureVisible(49);
        detail->InitColumns(&images, 0, "Item", "");
        for (int i = 0; i < 40; ++i)
            detail->AddItem(("line " + std::to_string(i)).c_str(), 0);
        options->SetCheckState(check, true);
        options->SelectRadioItem(radio);
        skinned->SetHeaderSkin(header, 2, 2, 2, 2);
        skinned->InsertColumn(0, "File", 120);
        // These two calls answer the worker directly, so the image has to be loaded without the
        // main thread, which is held in join. The results are plain variables; join makes the
        // worker's writes visible to the checks.
        loaded = skinned->SetSkinBitmap(header, 0, 0, 0, 0);
        missing = skinned->SetSkinBitmap(TempDir() + "/no-such.bmp", 0, 0, 0, 0);
    });
    worker.join();
    ASSERT_EQ(ids.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ids[static_cast<std::size_t>(i)], i) << "ids are handed out in order";
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(missing) << "a worker learns that an image does not load";

    ASSERT_TRUE(WaitUntil([&] { return info->ItemCount() == 50 && detail->GetItemCount() == 40; }));
    EXPECT_EQ(info->GetItemLink(49), "item 49");
    EXPECT_EQ(info->ScrollPosition(), 50 * 20 - info->GetClientSize().y) << "scrolled after the items came";
    EXPECT_EQ(detail->GetItemText(39), "line 39");
    EXPECT_EQ(detail->GetColumnCount(), 1);
    EXPECT_TRUE(options->GetCheckState(check));
    EXPECT_TRUE(options->GetRadioState(radio));
    EXPECT_EQ(options->GetItemImage(group), 2) << "the group keeps its image";
    EXPECT_TRUE(skinned->HasSkinnedHeader());
    EXPECT_EQ(skinned->List()->GetColumnCount(), 1);
    // The colour a worker set shows where a list has no items.
    EXPECT_TRUE(WaitForPixel(coloured->GetScreenPosition() + wxPoint(20, 15), wxColour(30, 160, 60)));
}

TEST(ResourceGui, LabelBitmapAndListRowsComeFromTheProgramsResourceFiles) {
    const std::string folder = TempDir() + "/res-test/";
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // The folder is shared by the whole process, so it is set before anything is loaded by number,
    // and set again at the end so that later tests do not read from here.
    SetProgramResourceFolder(folder);
    const std::string picture = WriteSolidStrip("res-picture.bmp", {wxColour(200, 40, 40)}, 40, 30);
    ASSERT_TRUE(wxCopyFile(picture, ResourcePath(folder, 141)));
    // The image is used for its height, so one pixel of width will do. Resource 998 has no file,
    // and the list given that number shows what the rows measure without an image.
    wxImage tall(1, 40);
    tall.SetRGB(wxRect(0, 0, 1, 40), 255, 0, 255);
    ASSERT_TRUE(tall.SaveFile(ResourcePath(folder, 153), wxBITMAP_TYPE_BMP));

    TestWindow w(wxSize(420, 240));
    auto* label = new CSkinStatic(w.panel, wxID_ANY, wxPoint(10, 10), wxSize(40, 30));
    EXPECT_TRUE(label->SetBitmap(141, 0, 0, 0, 0));
    EXPECT_EQ(label->GetBkBitmapWidth(), 40);
    auto* missing = new CSkinStatic(w.panel, wxID_ANY, wxPoint(60, 10), wxSize(40, 30));
    missing->SetBitmap(999, 0, 0, 0, 0);
    EXPECT_FALSE(missing->HasBkBitmap());
    CSkinPicture from_resource;
    EXPECT_TRUE(from_resource.LoadFromResource(141, "BITMAP"));
    EXPECT_EQ(from_resource.Width(), 40);
    EXPECT_FALSE(from_resource.LoadFromResource(141, "GIF"));

    auto* tall_rows = new CSkinListCtrl(w.panel, wxID_ANY, wxPoint(0, 50), wxSize(200, 150));
    auto* plain_rows = new CSkinListCtrl(w.panel, wxID_ANY, wxPoint(210, 50), wxSize(200, 150));
    for (CSkinListCtrl* list : {tall_rows, plain_rows}) {
        list->InsertColumn(0, "File", 120);
        list->List()->InsertItem(0, "a.exe");
        list->List()->InsertItem(1, "b.exe");
    }
    tall_rows->SetRowHeight(153);
    plain_rows->SetRowHeight(998);
    w.Show();
    wxRect tall_row, plain_row;
    ASSERT_TRUE(tall_rows->List()->GetItemRect(0, tall_row));
    ASSERT_TRUE(plain_rows->List()->GetItemRect(0, plain_row));
    EXPECT_GE(tall_row.height, 40) << "rows take the resource's height";
    EXPECT_LT(plain_row.height, 40) << "without the file the rows keep the list's own height";
    EXPECT_TRUE(WaitForPixel(label->GetScreenPosition() + wxPoint(20, 15), wxColour(200, 40, 40)));
    SetProgramResourceFolder("");
}

} // namespace
