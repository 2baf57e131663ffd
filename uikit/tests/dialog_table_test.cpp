// The dialog table: which controls each dialog dresses and moves, and where the skin puts them for a client
// size. Skins are written as SKIN.XML and read by the real walker.
#include "../../support/tests/temp_folder.h"
#include "qv_paths.h"
#include "uikit/dialog_table.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

// Writes the given elements as a one-skin folder and loads it, so each test states just the
// records it needs. `dir` is declared before `skin`, so the folder exists before the load and
// outlives the manager. A constructor cannot use ASSERT, so a failed load marks the test failed
// but lets it run on.
struct Skin {
    qv_test::TempFolder dir{"qv-dialogs"};
    CSkinManager skin;
    explicit Skin(const std::string& elements) {
        dir.Write("SKIN.XML", "<SKIN>" + elements + "</SKIN>");
        EXPECT_EQ(skin.LoadSkin(dir.path().string()), 0);
    }
};

// Returns the rectangle of the first placed control with this key. An empty optional means the
// layout left the control out, which the tests keep apart from a control placed with zero size.
std::optional<PixelRect> RectOf(const std::vector<PlacedControl>& placed, std::string_view key) {
    for (const PlacedControl& p : placed)
        if (DialogControlKey(p.control) == key)
            return p.rect;
    return std::nullopt;
}

TEST(DialogTable, EveryDialogNamesKnownKeysAndLaysOutWhatItHas) {
    std::set<std::string_view> dialogs;
    for (SkinDialog d : AllSkinDialogs()) {
        const DialogSpec& spec = DialogSpecOf(d);
        SCOPED_TRACE(spec.key);
        // The spec found for a dialog must name that same dialog, which catches a table whose rows
        // are out of step with the enum.
        EXPECT_EQ(spec.dialog, d);
        EXPECT_NE(FindSkinKey(spec.key), nullptr);
        // `insert` reports false for a key already in the set, so two dialogs sharing a key fail
        // here, and the size check below then counts distinct keys.
        EXPECT_TRUE(dialogs.insert(spec.key).second);
        for (const auto* list : {&spec.init, &spec.layout})
            for (const DialogControl& c : *list)
                EXPECT_NE(DialogControlKey(c), "") << static_cast<int>(c.kind) << " " << c.index;
        // Whatever the initialiser dresses, the layout places (the notice is the home page's child).
        for (const DialogControl& c : spec.init)
            EXPECT_TRUE(std::count(spec.layout.begin(), spec.layout.end(), c) == 1) << DialogControlKey(c);
    }
    // A dialog added to or removed from the table has to change this number too.
    EXPECT_EQ(dialogs.size(), 15u);
    EXPECT_EQ(DialogSpecOf(SkinDialog::Scan).framedList()->kind, DialogControlKind::ResultList);
    EXPECT_EQ(DialogSpecOf(SkinDialog::Report).framedList()->kind, DialogControlKind::List);
    EXPECT_EQ(DialogSpecOf(SkinDialog::Utility).framedList(), nullptr);
    EXPECT_TRUE(DialogSpecOf(SkinDialog::Privacy).tiledBackground);
    EXPECT_FALSE(DialogSpecOf(SkinDialog::Screen).hasInitialiser);
}

TEST(DialogTable, AnchorsFromEachCorner) {
    // Bit 1 measures X from the right edge (400 - 10 = 390) and bit 2 measures Y from the bottom
    // (300 - 20 = 280); 3 does both. The last row expects 7, which is beyond those combinations,
    // to fall back to the top-left corner instead of being read as 3.
    const struct {
        SkinAlign align;
        PixelPoint at;
    } cases[] = {{0, {10, 20}}, {1, {390, 20}}, {2, {10, 280}}, {3, {390, 280}}, {7, {10, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        EXPECT_EQ(AnchorInClient(10, 20, c.align, 400, 300), c.at);
    }
}

TEST(DialogTable, ControlsOfTheProcessDialog) {
    // A label with Width, a progress bar with neither width nor gap (it takes the label's extent), and the
    // control anchored bottom-right at (10, 20) of 400 x 300.
    Skin s(R"(<L ID="IDC_ST_PROCESS_TITLE" X="16" Y="16" Width="200" Height="24"/>
              <C ID="IDC_PROGRESS_PROCESS" X="10" Y="20" Align="RB"/>)");
    // No facts callback is passed here, and both controls are still expected to be placed.
    auto placed = LayoutDialog(s.skin, SkinDialog::Process, 400, 300, {});
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].rect, (PixelRect{16, 16, 200, 24}));
    // The position is 400 - 10 and 300 - 20, and the size is the one left by the label before it,
    // so the result depends on the label being laid out first. The rectangle runs past the client
    // area (390 + 200 > 400): the layout does not clip.
    EXPECT_EQ(placed[1].rect, (PixelRect{390, 280, 200, 24}));
}

// Each row gives a label's attributes and what the window reports: whether it exists, whether its
// bitmap loaded, and the bitmap's width and height. The gap row gets 500 - 30 - 12 = 458 for its
// width. In the bottom-anchored row, y is 300 - 50 = 250 and the height 300 - 50 - 10 = 240, while
// the width comes from the bitmap. A Width without Height or bitmap still places the label, with
// height 0.
TEST(DialogTable, LabelsTakeWidthGapOrBitmap) {
    const struct {
        const char* attrs;
        ControlFacts facts;
        std::optional<PixelRect> rect;
    } cases[] = {
        {R"(X="30" Y="5" RightGap="12" Height="20")",
         {true, false, 0, 0},
         std::nullopt}, // no bitmap, no Width
        {R"(X="30" Y="5" RightGap="12" Height="20")", {true, true, 40, 10}, PixelRect{30, 5, 458, 20}},
        {R"(X="30" Y="5" Width="100")", {true, false, 0, 0}, PixelRect{30, 5, 100, 0}},
        {R"(X="30" Y="5")", {true, true, 40, 10}, PixelRect{30, 5, 40, 10}},
        {R"(X="30" Y="50" BottomGap="10" Align="LB")", {true, true, 40, 10}, PixelRect{30, 250, 40, 240}},
        {R"(X="30" Y="5" Width="100")", {false, false, 0, 0}, std::nullopt}, // no window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        Skin s(std::string("<L ID=\"IDC_ST_UTILITY_TITLE\" ") + c.attrs + "/>");
        // Controls of other kinds are reported as having no window, so the label is the one
        // control that can be placed.
        auto placed = LayoutDialog(s.skin, SkinDialog::Utility, 500, 300, [&](const DialogControl& d) {
            return d.kind == DialogControlKind::Label ? c.facts : ControlFacts{false};
        });
        auto rect = RectOf(placed, "IDC_ST_UTILITY_TITLE");
        if (!c.rect) {
            EXPECT_FALSE(rect);
            continue;
        }
        ASSERT_TRUE(rect);
        EXPECT_EQ(*rect, *c.rect);
    }
}

// The Utility dialog places a label that has a Width but no bitmap; the Report dialog must leave
// the same kind of label where it is. Once a bitmap is there, the record's 300 x 24 still wins
// over the bitmap's 40 x 28.
TEST(DialogTable, BitmapOnlyPagesLeaveWidthOnlyLabelsAlone) {
    Skin s(R"(<L ID="IDC_ST_REPORT_TITLE" X="20" Y="50" Width="300" Height="24"/>)");
    auto no_bitmap = [](const DialogControl&) { return ControlFacts{true, false, 0, 0}; };
    EXPECT_FALSE(
        RectOf(LayoutDialog(s.skin, SkinDialog::Report, 600, 400, no_bitmap), "IDC_ST_REPORT_TITLE"));
    auto bitmap = [](const DialogControl&) { return ControlFacts{true, true, 40, 28}; };
    EXPECT_EQ(RectOf(LayoutDialog(s.skin, SkinDialog::Report, 600, 400, bitmap), "IDC_ST_REPORT_TITLE"),
              (PixelRect{20, 50, 300, 24}));
}

TEST(DialogTable, ButtonsTakeOneFrameAndOnlyWhenTheirStripLoaded) {
    Skin s(R"(<B ID="IDC_BTN_UTILILTY_PC_INFO" X="130" Y="12" Align="R"/>)");
    // The reported 120 x 30 is the size of a single frame, and the layout uses it as it stands
    // because the record gives no extent. Right alignment puts x at 640 - 130 = 510.
    auto loaded = [](const DialogControl& d) {
        return d.kind == DialogControlKind::CaptionButton ? ControlFacts{true, true, 120, 30}
                                                          : ControlFacts{false};
    };
    EXPECT_EQ(RectOf(LayoutDialog(s.skin, SkinDialog::Utility, 640, 400, loaded), "IDC_BTN_UTILILTY_PC_INFO"),
              (PixelRect{510, 12, 120, 30}));
    // The window exists but has no bitmap, so there is no frame size to use and the button must
    // not be placed.
    auto missing = [](const DialogControl&) { return ControlFacts{true, false, 0, 0}; };
    EXPECT_FALSE(
        RectOf(LayoutDialog(s.skin, SkinDialog::Utility, 640, 400, missing), "IDC_BTN_UTILILTY_PC_INFO"));
}

TEST(DialogTable, ListsSitInsideTheirFrame) {
    // A frame of 200 x 100 at (20, 30) with gaps 4, 5, 6, 7: the list at (24, 35), 190 x 88, clear of the
    // frame's borders on every side.
    Skin s(R"(<LIST ID="IDC_LT_REPORT" X="20" Y="30" Width="200" Height="100" ImageGaps="4,5,6,7"/>
              <LIST ID="IDC_LT_VACCINE_SCAN" X="20" Y="110" RightGap="20" BottomGap="110" ImageGaps="2,2,2,2"/>)");
    auto all = [](const DialogControl&) { return ControlFacts{true, false, 0, 0}; };
    // ImageGaps reads left, top, right, bottom: x = 20 + 4, y = 30 + 5, width = 200 - 4 - 6 = 190,
    // height = 100 - 5 - 7 = 88. Four different gaps make a swapped pair show up.
    EXPECT_EQ(RectOf(LayoutDialog(s.skin, SkinDialog::Report, 800, 600, all), "IDC_LT_REPORT"),
              (PixelRect{24, 35, 190, 88}));
    // The frame itself, before the image gaps are taken off. The arguments start with x, y,
    // alignment, width and height and end with the client size.
    EXPECT_EQ(ListFrameRect(20, 30, 0, 200, 100, 0, 0, 800, 600), (PixelRect{20, 30, 200, 100}));
    // From the gaps: a frame 800 - 20 - 20 wide, 600 - 110 - 110 high.
    EXPECT_EQ(RectOf(LayoutDialog(s.skin, SkinDialog::Scan, 800, 600, all), "IDC_LT_VACCINE_SCAN"),
              (PixelRect{22, 112, 756, 376}));
    // Neither extent nor gap: an empty frame.
    EXPECT_EQ(ListFrameRect(5, 5, 0, 0, 0, 0, 0, 800, 600), (PixelRect{5, 5, 0, 0}));
}

TEST(DialogTable, InformationListsMeasureTheirGapFromTheAnchoredCorner) {
    // The second record has neither Width nor RightGap, so it depends on the first having been
    // laid out before it; swapping the two in the table would change its width. Its height comes
    // from its own gap: 500 - 270 - 20 = 210.
    Skin s(R"(<LIST ID="IDC_LT_UPDATE_INFO" X="300" Y="190" Align="R" RightGap="20" Height="150"/>
              <LIST ID="IDC_LT_ADDITION_INFO" X="20" Y="270" BottomGap="20"/>)");
    auto all = [](const DialogControl&) { return ControlFacts{true, false, 0, 0}; };
    auto placed = LayoutDialog(s.skin, SkinDialog::Home, 800, 500, all);
    // x = 800 - 300 = 500; width = 800 - 20 - 500.
    EXPECT_EQ(RectOf(placed, "IDC_LT_UPDATE_INFO"), (PixelRect{500, 190, 280, 150}));
    // No width or gap: the width last computed (the update list's).
    EXPECT_EQ(RectOf(placed, "IDC_LT_ADDITION_INFO"), (PixelRect{20, 270, 280, 210}));
    // The update list is moved without repainting and then invalidated; the add-on list repaints.
    for (const PlacedControl& p : placed)
        if (p.control.kind == DialogControlKind::InfoList) {
            // Comparing the two booleans checks both directions: the add-on list must repaint and
            // any other information list must not.
            EXPECT_EQ(p.repaint, DialogControlKey(p.control) == "IDC_LT_ADDITION_INFO");
        }
}

TEST(DialogTable, TheNoticeFollowsItsPageRecord) {
    Skin s(R"(<D ID="IDD_TQ_ALIM_DIALOG" X="20" Y="150" Align="LB" RightGap="20" Height="120"/>)");
    auto all = [](const DialogControl&) { return ControlFacts{true, false, 0, 0}; };
    // The notice is placed from a page record (`D`) instead of a control record. Anchored at the
    // bottom left, y = 500 - 150 = 350 and the width is 800 - 20 - 20 = 760; the height is the
    // record's own.
    EXPECT_EQ(RectOf(LayoutDialog(s.skin, SkinDialog::Home, 800, 500, all), "IDD_TQ_ALIM_DIALOG"),
              (PixelRect{20, 350, 760, 120}));
}

TEST(DialogTable, PagesFillTheirContainerLessThePosition) {
    Skin s(
        R"(<D ID="IDD_TQ_SCREEN_DIALOG" Position="10,100,10,10"/><D ID="IDD_TQ_STARTUP_DIALOG" Position="0,50"/>)");
    // Position holds the distances from the left, top, right and bottom edges, not a size: 800 -
    // 10 - 10 = 780 wide and 600 - 100 - 10 = 490 high.
    EXPECT_EQ(PageRect(s.skin, SkinPageKey::IDD_TQ_SCREEN_DIALOG, 800, 600), (PixelRect{10, 100, 780, 490}));
    // A missing piece of Position is 0.
    EXPECT_EQ(PageRect(s.skin, SkinPageKey::IDD_TQ_STARTUP_DIALOG, 640, 400), (PixelRect{0, 50, 640, 350}));
}

TEST(DialogTable, TheGeneratedSkinDressesEveryDialog) {
    // Unlike the `Skin` helper, this manager is given a bitmap loader, which the image check below
    // needs.
    CSkinManager skin(LoadSkinBitmap);
    ASSERT_EQ(skin.LoadSkin(std::string(QV_BIN_DIR) + "/SKIN/default"), 0);
    for (SkinDialog d : AllSkinDialogs()) {
        SCOPED_TRACE(DialogKey(d));
        EXPECT_NE(DialogImage(skin, d).bitmap, nullptr);
        // Every placed control lies inside an 800 x 600 client area and has a size.
        auto all = [](const DialogControl&) { return ControlFacts{true, true, 50, 20}; };
        for (const PlacedControl& p : LayoutDialog(skin, d, 800, 600, all)) {
            SCOPED_TRACE(DialogControlKey(p.control));
            EXPECT_GE(p.rect.x, 0);
            EXPECT_GE(p.rect.y, 0);
            EXPECT_GT(p.rect.width, 0);
            EXPECT_GT(p.rect.height, 0);
            // The far edge may equal the client size, so a control that ends exactly at the border
            // passes.
            EXPECT_LE(p.rect.x + p.rect.width, 800);
            EXPECT_LE(p.rect.y + p.rect.height, 600);
        }
    }
}

} // namespace
