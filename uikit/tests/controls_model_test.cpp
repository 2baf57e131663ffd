// Display-free pieces of the controls: nine-slice copies, button frames, mark-up tokens and layout,
// shortening.
#include "uikit/button_frames.h"
#include "uikit/markup.h"
#include "uikit/nine_slice.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_manager.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

// An empty type and "BITMAP" both give a .bmp file directly in the folder. Another type becomes a
// subfolder and the file name is the bare number, so 130 with "PNG" ends in PNG/130. A missing
// slash after the folder is added, except when the folder is empty, where the result stays
// relative: 7.bmp.
TEST(ProgramResource, EachProgramHasItsFolderAndTypesTheirSubfolders) {
    const struct {
        const char* folder;
        int id;
        const char* type;
        const char* path;
    } cases[] = {
        {"/opt/suite/res/qvmon/", 141, "", "/opt/suite/res/qvmon/141.bmp"},
        {"/opt/suite/res/qvmon", 152, "BITMAP", "/opt/suite/res/qvmon/152.bmp"},
        {"/opt/suite/res/qvmon/", 130, "PNG", "/opt/suite/res/qvmon/PNG/130"},
        {"/opt/suite/res/QvFileSecret/", 161, "SFX", "/opt/suite/res/QvFileSecret/SFX/161"},
        {"", 7, "", "7.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourcePath(c.folder, c.id, c.type), c.path) << c.folder << " " << c.id << " " << c.type;

    // The running program's folder: the program folder, res/ and the executable's name.
    EXPECT_EQ(ProgramResourcePath(141), CSkinManager::GetProgramFolder() + "res/uikit_test/141.bmp");
    // The override lasts beyond the call that sets it, so the default path has to be checked
    // before this line. The folder is given without a closing slash to show that one is supplied
    // here too.
    SetProgramResourceFolder("/tmp/elsewhere");
    EXPECT_EQ(ProgramResourcePath(141, "GIF"), "/tmp/elsewhere/GIF/141");
    // An empty folder cancels the override and brings back the default derived from the
    // executable's name. Without this step, later tests in the same process would still look in
    // /tmp/elsewhere.
    SetProgramResourceFolder("");
    EXPECT_EQ(ProgramResourceFolder(), CSkinManager::GetProgramFolder() + "res/uikit_test/");
}

// Left and middle slices come row by row, then the right column from top to bottom. Middle slices
// read one source column and are stretched to the box's right edge, 100 - 5 = 95 wide, so they
// also cover the place of the right column. The right column, at 100 - 7 = 93, must therefore come
// last or it would be painted over.
TEST(NineSlice, ListsTheNineCopiesInPaintingOrder) {
    // Image 30x20, gaps l5 t6 r7 b4, box 100x50.
    const std::vector<NineSliceOp> expected = {
        {0, 0, 5, 6, 0, 0, 5, 6},    {5, 0, 1, 6, 5, 0, 95, 6},    {0, 6, 5, 10, 0, 6, 5, 40},
        {5, 6, 1, 10, 5, 6, 95, 40}, {0, 16, 5, 4, 0, 46, 5, 4},   {5, 16, 1, 4, 5, 46, 95, 4},
        {23, 0, 7, 6, 93, 0, 7, 6},  {23, 6, 7, 10, 93, 6, 7, 40}, {23, 16, 7, 4, 93, 46, 7, 4},
    };
    EXPECT_EQ(NineSliceOps({30, 20}, {5, 6, 7, 4}, {100, 50}), expected);
}

// The source side stays the same while the target follows the client size. For 400x200 the right
// column moves to 400 - 10 = 390, the bottom row to 200 - 10 = 190, and the middle row is 200 - 30
// - 10 = 160 high. For 100x45 that middle row shrinks to 45 - 40 = 5.
TEST(NineSlice, SkinnedDialogFaceForPopupSizes) {
    // A pop-up's background 260x150 with borders l10 t30 r10 b10, shown at its own size, larger and smaller.
    const struct {
        NineSliceSize client;
        std::vector<NineSliceOp> ops;
    } cases[] = {
        {{260, 150},
         {{0, 0, 10, 30, 0, 0, 10, 30},
          {10, 0, 1, 30, 10, 0, 250, 30},
          {0, 30, 10, 110, 0, 30, 10, 110},
          {10, 30, 1, 110, 10, 30, 250, 110},
          {0, 140, 10, 10, 0, 140, 10, 10},
          {10, 140, 1, 10, 10, 140, 250, 10},
          {250, 0, 10, 30, 250, 0, 10, 30},
          {250, 30, 10, 110, 250, 30, 10, 110},
          {250, 140, 10, 10, 250, 140, 10, 10}}},
        {{400, 200},
         {{0, 0, 10, 30, 0, 0, 10, 30},
          {10, 0, 1, 30, 10, 0, 390, 30},
          {0, 30, 10, 110, 0, 30, 10, 160},
          {10, 30, 1, 110, 10, 30, 390, 160},
          {0, 140, 10, 10, 0, 190, 10, 10},
          {10, 140, 1, 10, 10, 190, 390, 10},
          {250, 0, 10, 30, 390, 0, 10, 30},
          {250, 30, 10, 110, 390, 30, 10, 160},
          {250, 140, 10, 10, 390, 190, 10, 10}}},
        {{100, 45},
         {{0, 0, 10, 30, 0, 0, 10, 30},
          {10, 0, 1, 30, 10, 0, 90, 30},
          {0, 30, 10, 110, 0, 30, 10, 5},
          {10, 30, 1, 110, 10, 30, 90, 5},
          {0, 140, 10, 10, 0, 35, 10, 10},
          {10, 140, 1, 10, 10, 35, 90, 10},
          {250, 0, 10, 30, 90, 0, 10, 30},
          {250, 30, 10, 110, 90, 30, 10, 5},
          {250, 140, 10, 10, 90, 35, 10, 10}}},
        // Shorter than both borders: the middle row has no height and is left out; the bottom corners
        // overdraw the top ones where they meet.
        {{100, 35},
         {{0, 0, 10, 30, 0, 0, 10, 30},
          {10, 0, 1, 30, 10, 0, 90, 30},
          {0, 140, 10, 10, 0, 25, 10, 10},
          {10, 140, 1, 10, 10, 25, 90, 10},
          {250, 0, 10, 30, 90, 0, 10, 30},
          {250, 140, 10, 10, 90, 25, 10, 10}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NineSliceOps({260, 150}, {10, 30, 10, 10}, c.client), c.ops)
            << c.client.width << "x" << c.client.height;
}

// With no gaps the corners and edges have no area and are left out, so one copy remains. It reads
// source column 0 at its full height of 20 and spreads it over the 100x50 box, so the other 29
// columns of the image are not used.
TEST(NineSlice, ZeroGapsStretchOneColumnOverTheBox) {
    const std::vector<NineSliceOp> expected = {{0, 0, 1, 20, 0, 0, 100, 50}};
    EXPECT_EQ(NineSliceOps({30, 20}, {0, 0, 0, 0}, {100, 50}), expected);
}

// The cases are a left gap wider than the image, top and bottom gaps that add up to 30 in an image
// 20 high, a box smaller than its gaps, an empty image and a negative gap. The exact copies are
// left open; the loop checks limits that must hold whatever list comes back.
TEST(NineSlice, GapsLargerThanImageOrBoxGiveNoNegativeOrOutsideCopies) {
    const struct {
        NineSliceSize image;
        NineSliceGaps gaps;
        NineSliceSize box;
    } cases[] = {
        {{30, 20}, {40, 6, 7, 4}, {100, 50}}, {{30, 20}, {5, 15, 7, 15}, {100, 50}},
        {{30, 20}, {5, 6, 7, 4}, {3, 2}},     {{0, 0}, {5, 6, 7, 4}, {100, 50}},
        {{30, 20}, {-5, 6, 7, 4}, {100, 50}},
    };
    for (const auto& c : cases) {
        // An empty list passes. For the 0x0 image it is the sole possible pass, since a copy with
        // positive source width starting at 0 or later would end beyond width 0.
        for (const NineSliceOp& op : NineSliceOps(c.image, c.gaps, c.box)) {
            EXPECT_GT(op.srcWidth, 0);
            EXPECT_GT(op.srcHeight, 0);
            EXPECT_GT(op.dstWidth, 0);
            EXPECT_GT(op.dstHeight, 0);
            EXPECT_GE(op.srcX, 0);
            EXPECT_GE(op.srcY, 0);
            EXPECT_LE(op.srcX + op.srcWidth, c.image.width);
            EXPECT_LE(op.srcY + op.srcHeight, c.image.height);
        }
    }
}

// Builds an image whose pixels can be told apart by the first of their four bytes, which holds the
// pixel's index plus one. Counting from 1 keeps 0 free to mean a target pixel that was not
// painted. The number is stored in one byte, so it is unique only up to 255 pixels; the tests use
// 9 and 16.
SkinBitmap Numbered(int32_t width, int32_t height) {
    SkinBitmap image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int32_t i = 0; i < width * height; ++i)
        image.pixels[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i + 1);
    return image;
}

TEST(NineSlice, PaintingStretchesEdgesAndKeepsCorners) {
    // A 3x3 image with one-pixel gaps into 5x4: columns 0,1,1,1,2 and rows 0,1,1,2 of the source.
    const SkinBitmap source = Numbered(3, 3);
    SkinBitmap target{5, 4, std::vector<uint8_t>(5 * 4 * 4)};
    // The middle copies cover target columns 1 to 4, and the right column then replaces column 4.
    // The expected values thus depend on the painting order as well as on the stretching.
    PaintNineSlice(NineSliceOps({3, 3}, {1, 1, 1, 1}, {5, 4}), source, target);
    const int cols[] = {0, 1, 1, 1, 2};
    const int rows[] = {0, 1, 1, 2};
    // The expected number is rebuilt from the source position. Target pixel x 4, y 2 comes from
    // source column 2, row 1, which gives 1 * 3 + 2 + 1 = 6.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(target.pixels[(static_cast<size_t>(y) * 5 + x) * 4], rows[y] * 3 + cols[x] + 1)
                << x << "," << y;
}

// The copies are computed for a 50x50 box but painted into 2x2 pixels. Apart from the top left
// corner, each of the nine reaches beyond the target, so the painter itself has to limit what it
// writes.
TEST(NineSlice, PaintingClipsToTheTarget) {
    const SkinBitmap source = Numbered(4, 4);
    SkinBitmap target{2, 2, std::vector<uint8_t>(2 * 2 * 4)};
    PaintNineSlice(NineSliceOps({4, 4}, {1, 1, 1, 1}, {50, 50}), source, target); // must not write past 2x2
    EXPECT_EQ(target.pixels[0], 1);
}

// With two frames the second serves hover unless a flag claims it: disable gives it to the
// disabled state, activation to the pressed state, and both flags share it. With three frames the
// last is the pressed one, but disable without activation hands it to the disabled state. One or
// four frames leave no choice, so the flags change nothing.
TEST(ButtonFrames, AssignsStateFramesByCountAndFlags) {
    const struct {
        int32_t count;
        bool disable, activation;
        ButtonStateFrames want;
    } cases[] = {
        {1, false, false, {0, 0, 0, 0}}, {1, true, true, {0, 0, 0, 0}},  {2, false, false, {0, 1, 0, 0}},
        {2, true, false, {0, 0, 0, 1}},  {2, false, true, {0, 0, 1, 0}}, {2, true, true, {0, 0, 1, 1}},
        {3, false, false, {0, 1, 2, 0}}, {3, false, true, {0, 1, 2, 0}}, {3, true, false, {0, 1, 0, 2}},
        {4, false, false, {0, 1, 2, 3}}, {4, true, true, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        // The 9s are not valid results in the table, so a state that AssignStateFrames forgets to
        // set shows up as a mismatch.
        ButtonStateFrames f{9, 9, 9, 9};
        AssignStateFrames(f, c.count, c.disable, c.activation);
        EXPECT_EQ(f.normal, c.want.normal) << c.count << c.disable << c.activation;
        EXPECT_EQ(f.hover, c.want.hover) << c.count << c.disable << c.activation;
        EXPECT_EQ(f.pressed, c.want.pressed) << c.count << c.disable << c.activation;
        EXPECT_EQ(f.disabled, c.want.disabled) << c.count << c.disable << c.activation;
    }
    // A count outside 1 to 4 must leave the earlier assignment alone. The four different start
    // values would also reveal fields being swapped.
    for (int32_t count : {0, 5, -1}) {
        ButtonStateFrames f{9, 8, 7, 6};
        AssignStateFrames(f, count, true, true);
        EXPECT_EQ(f.normal, 9);
        EXPECT_EQ(f.disabled, 6);
    }
}

// Disabled wins over activated and hover. In check mode the frame depends on the check alone, 1
// when checked and 0 when not, even under the mouse or while activated. Outside check mode,
// selected or activated wins over hover.
TEST(ButtonFrames, ChoosesFrameFirstMatchWins) {
    ButtonStateFrames four;
    AssignStateFrames(four, 4, false, false);
    ButtonStateFrames two;
    // Two frames without flags leave the pressed state on frame 0, which is why a selected
    // two-frame button shows 0 below while the four-frame one shows 2.
    AssignStateFrames(two, 2, false, false);
    const struct {
        const ButtonStateFrames* frames;
        ButtonFaceState state;
        int32_t want;
    } cases[] = {
        {&four, {}, 0},
        {&four, {.hover = true}, 1},
        {&four, {.selected = true, .hover = true}, 2},
        {&four, {.activated = true}, 2},
        {&four, {.disabled = true, .activated = true, .hover = true}, 3},
        {&four, {.checkMode = true, .checked = true}, 1},
        {&four, {.checkMode = true, .checked = false, .hover = true}, 0},
        {&four, {.checkMode = true, .checked = false, .activated = true}, 0},
        {&two, {.hover = true}, 1},
        {&two, {.selected = true}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseButtonFrame(*c.frames, c.state), c.want);
}

// Frames lie side by side, so the width is divided by the count: 200 / 4 = 50, and frame 2 starts
// at 2 * 50 = 100.
TEST(ButtonFrames, FrameRectNeverDividesByZeroOrLeavesTheStrip) {
    EXPECT_EQ(FrameRect(200, 30, 4, 2), (ButtonFrameRect{100, 0, 50, 30}));
    EXPECT_EQ(FrameRect(200, 30, 4, 3), (ButtonFrameRect{150, 0, 50, 30}));
    // BtnCount 0 keeps the default frames 0..3: the strip is one frame and every state shows it.
    for (int32_t frame : {0, 1, 2, 3})
        EXPECT_EQ(FrameRect(200, 30, 0, frame), (ButtonFrameRect{0, 0, 200, 30}));
    // Frame 3 does not exist in a strip of two, so the rectangle falls back to the first frame,
    // 200 / 2 = 100 wide, instead of starting at 300.
    EXPECT_EQ(FrameRect(200, 30, 2, 3), (ButtonFrameRect{0, 0, 100, 30}));
}

// A token is reported as an offset and a length in bytes, with skipped leading white space outside
// it: " word<b>" starts at 1 and is 4 long. The space flag goes in and out. Leading white space
// sets it, a closing tag such as </u> passes it on unchanged, and a line break clears it.
TEST(MarkupToken, ReadsTagsWordsAndSpaceFlags) {
    const struct {
        std::string_view text;
        int32_t code;
        std::size_t start, length;
        bool space_in, space_out;
    } cases[] = {
        {"<b>x", kMarkupBold, 0, 3, false, false},
        {"<BR>x", kMarkupLineBreak, 0, 4, false, false},
        {"<br/>x", kMarkupLineBreak, 0, 5, false, false},
        {"  <br>  x", kMarkupLineBreak, 2, 6, false, false}, // clears the flag and the space after
        {"<bold>x", kMarkupBold, 0, 6, false, false},        // a word beginning with a name reads as it
        {"<b x>", kMarkupWord, 0, 2, false, false},          // no '>' right after the name: a word
        {"<strong>", kMarkupBold, 0, 8, false, false},
        {"<sub>", kMarkupSubscript, 0, 5, false, false},
        {"<sup>", kMarkupSuperscript, 0, 5, false, false},
        {"<em>", kMarkupItalic, 0, 4, false, false},
        {"</u>", kMarkupUnderline + kMarkupClosing, 0, 4, true, true},
        {"<font color=#FF0000>r", kMarkupFont, 0, 20, false, false},
        {"</font>", kMarkupFont + kMarkupClosing, 0, 7, false, false},
        {"<font color=1", kMarkupFont, 0, 13, false, false}, // runs to the end without '>'
        {"<x>hi there", kMarkupWord, 0, 5, false, false},    // unknown opening tag: text
        {"</zz>hi", kMarkupDropped, 0, 5, false, false},     // unknown closing tag: dropped
        {" word<b>", kMarkupWord, 1, 4, false, true},
        {"\xC7\xD1\xB1\xDB x", kMarkupWord, 0, 4, false, false},
        {" \t\n", kMarkupEnd, 3, 0, false, true},
        {"", kMarkupEnd, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        // The reader changes the flag it is given, so each case works on its own copy and compares
        // that afterwards.
        bool space = c.space_in;
        const MarkupToken token = ReadMarkupToken(c.text, 0, space);
        EXPECT_EQ(token.code, c.code) << c.text;
        EXPECT_EQ(token.start, c.start) << c.text;
        EXPECT_EQ(token.length, c.length) << c.text;
        EXPECT_EQ(space, c.space_out) << c.text;
    }
}

// The result has red in the lowest byte and blue in the third, the reverse of the written order,
// so "#FF0000" becomes 0x0000FF. Upper and lower case digits are both accepted. In "#F" the one
// digit is the high half of red, giving 0xF0.
TEST(MarkupColor, ParsesHexAfterOptionalQuoteAndHash) {
    EXPECT_EQ(ParseMarkupColor("#FF0000"), 0x0000FFu);
    EXPECT_EQ(ParseMarkupColor("'#00ff00'"), 0x00FF00u);
    EXPECT_EQ(ParseMarkupColor("\"#0000FF\""), 0xFF0000u);
    EXPECT_EQ(ParseMarkupColor("12zz56"), 0x560012u); // a non-digit counts as 0
    EXPECT_EQ(ParseMarkupColor("#F"), 0x0000F0u);     // short text: missing digits are 0
    EXPECT_EQ(HexDigitValue('g'), 0);
    EXPECT_EQ(HexDigitValue('a'), 10);
}

// Push saves the current colour before replacing it, and there is room for eight saved colours.
// Pushes 1 to 8 save 100 and 1 to 7. The ninth makes 9 current without saving 8, so the next Pop
// returns to 7.
TEST(MarkupColor, NinthPushIsNotSavedAndEmptyPopRestoresTheBottom) {
    MarkupColorStack stack(100);
    for (uint32_t c = 1; c <= 9; ++c)
        stack.Push(c);
    EXPECT_EQ(stack.Current(), 9u);
    EXPECT_TRUE(stack.Pop());
    EXPECT_EQ(stack.Current(), 7u);
    MarkupColorStack empty(100);
    empty.Push(5);
    empty.Pop();
    empty.Push(6);
    // This Pop takes back the 100 saved by the push of 6. The next finds nothing saved, reports
    // false and leaves the starting colour in place.
    EXPECT_TRUE(empty.Pop());
    EXPECT_FALSE(empty.Pop());
    EXPECT_EQ(empty.Current(), 100u);
}

// Every byte is 10 wide in the entry font and 12 in bold; lines are 16 high.
class FakeMeasurer : public MarkupMeasurer {
public:
    // Fixed widths let the expected positions be worked out by hand and free the tests from
    // installed fonts. Bold differs from normal so that measuring a word in the wrong style shifts
    // the words after it.
    MarkupExtent Measure(std::string_view text, int32_t style) const override {
        return {static_cast<int32_t>(text.size()) * ((style & kStyleBold) ? 12 : 10), 16};
    }
};

// The part of a run that the placement table compares. The defaulted comparison lets whole vectors
// be checked at once; right edge, draw flags and underlined spaces are left out and tested
// separately.
struct RunView {
    std::string text;
    int32_t style, left, top;
    uint32_t color;
    bool operator==(const RunView&) const = default;
};

std::vector<RunView> Runs(const MarkupLayout& layout) {
    std::vector<RunView> out;
    for (const MarkupRun& r : layout.runs)
        out.push_back({r.text, r.style, r.left, r.top, r.color});
    return out;
}

// The colour in force before any mark-up. It differs from the colours set in the texts, so a run
// that carries it shows that no font colour applied or that the earlier one was restored.
constexpr uint32_t kEntry = 0x123456;

// In the first case Scan takes 4 * 12 = 48 and the space after </b> is 10 wide in the normal font,
// so done starts at 58. A <br> moves down one line, 16, and a <p> in mid-text one and a half, 24,
// while a <p> at the very start moves nothing. With kMarkupSingleLine neither has an effect.
TEST(MarkupLayout, PlacesWordsWithStylesColoursAndBreaks) {
    const FakeMeasurer m;
    const struct {
        std::string_view text;
        uint32_t flags;
        int32_t width;
        std::vector<RunView> runs;
        int32_t last_offset;
    } cases[] = {
        {"<b>Scan</b> done", 0, 200, {{"Scan", 1, 0, 0, kEntry}, {"done", 0, 58, 0, kEntry}}, 0},
        {"a <b> </b> b", 0, 200, {{"a", 0, 0, 0, kEntry}, {"b", 0, 20, 0, kEntry}}, 0}, // spaces count once
        {"<font color=#FF0000>red</font> x",
         0,
         200,
         {{"red", 0, 0, 0, 0x0000FF}, {"x", 0, 40, 0, kEntry}},
         0},
        {"<font color='#00FF00'>g</font>", 0, 200, {{"g", 0, 0, 0, 0x00FF00}}, 0},
        {"<font color=#FF0000>a <font size=3>b</font> c</font> d",
         0,
         200,
         {{"a", 0, 0, 0, 0x0000FF},
          {"b", 0, 20, 0, 0x0000FF},
          {"c", 0, 40, 0, kEntry},
          {"d", 0, 60, 0, kEntry}},
         0},
        {"<p>a<p>b", 0, 200, {{"a", 0, 0, 0, kEntry}, {"b", 0, 0, 24, kEntry}}, 24},
        {"a<br>  b", 0, 200, {{"a", 0, 0, 0, kEntry}, {"b", 0, 0, 16, kEntry}}, 16},
        {"a<br>b<p>c",
         kMarkupSingleLine,
         200,
         {{"a", 0, 0, 0, kEntry}, {"b", 0, 10, 0, kEntry}, {"c", 0, 20, 0, kEntry}},
         0},
        {"aaa bbb", kMarkupWordBreak, 50, {{"aaa", 0, 0, 0, kEntry}, {"bbb", 0, 0, 16, kEntry}}, 16},
        {"aaa bbb", 0, 50, {{"aaa", 0, 0, 0, kEntry}, {"bbb", 0, 40, 0, kEntry}}, 0},
        {"abcdefgh", kMarkupWordBreak, 30, {{"abcdefgh", 0, 0, 0, kEntry}}, 0},
        {"<x>hi</x>", 0, 200, {{"<x>hi", 0, 0, 0, kEntry}}, 0},
    };
    // In the nested font case the inner tag has no colour and saves nothing, yet its </font> still
    // takes back the saved one. That is why c is already in the entry colour, and the second
    // </font> finds an empty stack and changes nothing.
    for (const auto& c : cases) {
        const MarkupLayout layout = LayoutMarkup(c.text, {0, 0, c.width}, c.flags, m, kEntry);
        EXPECT_EQ(Runs(layout), c.runs) << c.text;
        EXPECT_EQ(layout.lastLineOffset, c.last_offset) << c.text;
    }
}

// A word wider than the box is not split; the box is widened to hold it. With kMarkupCalcRect no
// runs are produced and only the extent is returned.
TEST(MarkupLayout, WideWordWidensTheBoxAndMeasuringDrawsNothing) {
    const FakeMeasurer m;
    const MarkupLayout wide = LayoutMarkup("abcdefgh x", {5, 7, 30}, kMarkupWordBreak, m, kEntry);
    ASSERT_EQ(wide.runs.size(), 2u);
    EXPECT_EQ(wide.runs[0].right, 5 + 80);
    EXPECT_EQ(wide.runs[1].top, 7 + 16); // the box grew to 80, and x at 90 no longer fits
    // The first line is the wider one: aa, a space and bbbb take 20 + 10 + 40 = 70. Two lines of
    // 16 give the height, and both results include the box's own left and top.
    const MarkupLayout calc =
        LayoutMarkup("aa bbbb<br>c", {5, 7, 100}, kMarkupCalcRect | kMarkupWordBreak, m, kEntry);
    EXPECT_TRUE(calc.runs.empty());
    EXPECT_EQ(calc.calcRight, 5 + 70);
    EXPECT_EQ(calc.calcBottom, 7 + 16 + 16);
    // With a top below zero the line heights are subtracted instead of added, so two lines from
    // -10 end at -42.
    const MarkupLayout negative = LayoutMarkup("a<br>b", {0, -10, 100}, kMarkupCalcRect, m, kEntry);
    EXPECT_EQ(negative.calcBottom, -10 - 16 - 16);
}

// Runs do not inherit the centre, right and tab stop flags, because each word is placed by its own
// left edge. Word break is kept and kMarkupNoPrefix added; a subscript also gets the bottom and
// single line flags.
TEST(MarkupLayout, DerivesDrawFlagsAndUnderlinesSpaces) {
    const FakeMeasurer m;
    const MarkupLayout layout =
        LayoutMarkup("<u>a b</u> <sub>c</sub>", {0, 0, 200},
                     kMarkupCenter | kMarkupRight | kMarkupTabStop | kMarkupWordBreak, m, kEntry);
    ASSERT_EQ(layout.runs.size(), 3u);
    EXPECT_EQ(layout.runs[0].flags, kMarkupWordBreak | kMarkupNoPrefix);
    EXPECT_FALSE(layout.runs[0].underlinedSpace);
    // The space is recorded on the word that follows it. The one between a and b lies inside <u>
    // and starts after the 10 wide a. The space before c comes after </u>, so that run has none.
    EXPECT_TRUE(layout.runs[1].underlinedSpace);
    EXPECT_EQ(layout.runs[1].spaceLeft, 10);
    EXPECT_EQ(layout.runs[1].spaceWidth, 10);
    EXPECT_FALSE(layout.runs[2].underlinedSpace);
    EXPECT_EQ(layout.runs[2].flags, kMarkupWordBreak | kMarkupNoPrefix | kMarkupBottom | kMarkupSingleLine);
}

// A text fits when its width plus the margin is less than the limit, and the ellipsis counts
// towards the width. For "abcdef" at 60, "abc..." needs 60 + 4 = 64 and is refused, while "ab..."
// needs 54 and is taken.
TEST(ShortenText, CutsWholeCharactersBeforeTheEllipsis) {
    // Width is counted by bytes, so a two-byte character takes 20. At limit 65 three bytes and the
    // dots would measure 60 and fit, which makes that case tell cutting by character from cutting
    // by byte.
    const auto width = [](std::string_view t) { return static_cast<int32_t>(t.size()) * 10; };
    const struct {
        std::string_view text;
        int32_t width, margin;
        std::string_view want;
    } cases[] = {
        {"", 5, 4, ""},
        {"abcdef", 100, 4, "abcdef"},
        {"abcdef", 70, 4, "abcdef"},
        {"abcdef", 60, 4, "ab..."},
        {"abcdef", 50, 4, "a..."},  // one character is left even when it does not fit
        {"abcdef", 64, 4, "ab..."}, // equal to the width is too wide
        // Byte-wise cutting would keep "\xC7\xD1\xB1" (half of the second character).
        {"\xC7\xD1\xB1\xDB"
         "abc",
         65, 0, "\xC7\xD1..."},
        {"\xC7\xD1\xB1\xDB"
         "abcd",
         75, 0, "\xC7\xD1\xB1\xDB..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenText(c.text, c.width, c.margin, width), c.want) << c.text << " " << c.width;
}

} // namespace

// How the colour label breaks a sentence, measured one pixel a character: at the last space that fits, at
// a line break, and inside a word only when the word alone is wider than the label.
TEST(ColorStaticWrap, BreaksAtSpacesThenInsideWords) {
    const auto measure = [](const wxString& s) { return static_cast<int>(s.length()); };
    // A line exactly as wide as the label still fits, so 13 characters stay whole at width 13. At
    // width 4 the long word is cut into abcd, efgh and ij; "ij kl" would need 5, so kl moves to
    // its own line. Empty text gives no lines, and width 0 turns wrapping off instead of looping
    // without progress.
    const struct {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"short", 10, {"short"}},
        {"one two three", 9, {"one two", "three"}},
        {"one two three", 13, {"one two three"}},
        {"one\ntwo", 20, {"one", "two"}},
        {"abcdefghij kl", 4, {"abcd", "efgh", "ij", "kl"}},
        {"", 5, {}},
        {"no room", 0, {"no room"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> lines;
        // The lines are turned into UTF-8 standard strings so that they compare directly with the
        // table and print readably when a case fails.
        for (const wxString& line : WrapToWidth(wxString::FromUTF8(c.text), c.width, measure))
            lines.push_back(line.utf8_string());
        EXPECT_EQ(lines, c.lines);
    }
}
