// skingen: writes the suite's own skins, SKIN/<name>/SKIN.XML and its bitmaps, from one table of sizes,
// colours and texts. The output is the same, byte for byte, on every run.
//
//     skingen OUT_FOLDER              # writes OUT_FOLDER/default and OUT_FOLDER/shaped
//     skingen --resources RES_FOLDER  # the programs' own pictures: RES_FOLDER/<program>/<id>.bmp
//
// Two skins: "default" keeps the system's title bar; "shaped" draws its own frame, cut from the frame image
// along its magenta (255,0,255) corners.

#include "uikit/skin_keys.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace skingen {

namespace fs = std::filesystem;

// Channels are plain ints, so a blend can take a negative difference between two colours before
// dividing. No function clamps them: Image::Bmp keeps the low 8 bits of each, so a value outside 0
// to 255 would wrap around in the file.
struct Rgb {
    int r, g, b;
};

// One skin's look: the few colours everything is drawn from.
struct Theme {
    // Run uses this text as the skin's folder name and MakeXml writes it as the Name of the SKIN
    // element, so it must be valid in both places.
    std::string_view name;
    // Besides going into the main dialog's Title attribute, 0 makes MakeImages paint the caption
    // band and cut the corners, and makes MakeXml keep magenta as the transparent colour. These
    // three have to stay in step.
    int title;       // 0: own frame (shaped), 1: system caption
    Rgb accent;      // band, page buttons
    Rgb accent_dark; // pressed frames, borders
    Rgb page;        // page backgrounds
    Rgb panel;       // label panels, list frames
};

// The same colour is spelled out as the text "255,0,255" in the main dialog's TransparentColor in
// MakeXml. If one changes, the other must follow, or the cut corners would no longer match the
// declared key.
constexpr Rgb kMagenta{255, 0, 255};

// Order matters here: MakeResources takes its colours from element 0, while Run walks the whole
// array to write one folder for each theme.
constexpr Theme kThemes[] = {
    {"default", 1, {47, 109, 181}, {26, 64, 112}, {244, 247, 251}, {226, 234, 245}},
    {"shaped", 0, {28, 132, 118}, {14, 78, 70}, {242, 249, 247}, {222, 240, 236}},
};

// ---------------------------------------------------------------------------------------------------------
// Bitmaps: 24-bit BMP files, bottom-up rows padded to 4 bytes.

class Image {
public:
    // The width is widened to size_t before the multiplication, so the pixel count is not computed
    // in int. Both sizes are expected to be positive. All pixels start in the fill colour, so a
    // drawing function needs to paint only what differs from it.
    Image(int width, int height, Rgb fill)
        : m_w(width), m_h(height), m_px(static_cast<size_t>(width) * height, fill) {}
    int width() const { return m_w; }
    int height() const { return m_h; }
    // After construction this is the only place that writes pixels, and it drops points outside
    // the image without a word. Every shape below is built on it, so a shape may hang over an edge
    // and is simply clipped instead of writing past m_px.
    void Set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < m_w && y < m_h)
            m_px[static_cast<size_t>(y) * m_w + x] = c;
    }
    // The rectangle is half open: x up to but not including x + w. A width or height of zero or
    // less runs no iteration and paints nothing, so a size derived by subtraction cannot go wrong
    // when it gets too small.
    void Fill(int x, int y, int w, int h, Rgb c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                Set(i, j, c);
    }
    // The line is one pixel thick and lies inside the rectangle. Border(0, 0, 64, 64) paints rows
    // and columns 0 and 63. Since it covers the outer pixels of the area, callers draw it after
    // the fill or gradient, which would otherwise hide it.
    void Border(int x, int y, int w, int h, Rgb c) {
        Fill(x, y, w, 1, c);
        Fill(x, y + h - 1, w, 1, c);
        Fill(x, y, 1, h, c);
        Fill(x + w - 1, y, 1, h, c);
    }
    // A vertical blend from top to bottom colour.
    void Gradient(int x, int y, int w, int h, Rgb top, Rgb bottom) {
        for (int j = 0; j < h; ++j) {
            // Dividing by h - 1 makes the last row land exactly on the bottom colour. Blending 100
            // to 200 over 5 rows gives 100 + 100 * 2 / 4 = 150 in row 2 and 200 in row 4. A height
            // of 1 would divide by zero, so it uses 1 and paints just the top colour.
            int d = h > 1 ? h - 1 : 1;
            Rgb c{top.r + (bottom.r - top.r) * j / d, top.g + (bottom.g - top.g) * j / d,
                  top.b + (bottom.b - top.b) * j / d};
            Fill(x, y + j, w, 1, c);
        }
    }
    // Cuts the four corners to a quarter circle of radius r, painting what lies outside with c.
    void RoundCorners(int r, Rgb c) {
        // Only the top left square of r by r pixels is tested; the other three corners are its
        // mirror images. The cut overwrites whatever was drawn there, including a border, so it
        // has to come after Border.
        for (int j = 0; j < r; ++j)
            for (int i = 0; i < r; ++i) {
                // The circle's centre is at (r, r), so dx and dy run from r down to 1. With r 12,
                // column 1 has dx 11: row 7 gives 121 + 25 = 146, above 144, and is cut, while row
                // 8 gives 121 + 16 = 137 and stays. Column 0 is cut in all 12 rows.
                int dx = r - i, dy = r - j;
                if (dx * dx + dy * dy > r * r) {
                    Set(i, j, c);
                    Set(m_w - 1 - i, j, c);
                    Set(i, m_h - 1 - j, c);
                    Set(m_w - 1 - i, m_h - 1 - j, c);
                }
            }
    }

    // Builds the whole file in memory as a 14-byte file header, a 40-byte info header and then the
    // pixels. Values are appended byte by byte, so neither struct padding nor the byte order of
    // the building machine can alter the output.
    std::string Bmp() const {
        // Adding 3 and clearing the two low bits rounds the row up to a multiple of 4, as the
        // format demands. A width of 1 needs 3 bytes and takes 4; a width of 70 needs 210 and
        // takes 212.
        int row = (m_w * 3 + 3) & ~3;
        uint32_t data = static_cast<uint32_t>(row) * m_h;
        std::string out;
        // Appends the low byte first, the little-endian order of BMP fields. u32 relies on this
        // and sends its low half before its high half.
        auto u16 = [&](uint32_t v) {
            out += static_cast<char>(v & 0xFF);
            out += static_cast<char>((v >> 8) & 0xFF);
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        out += "BM";
        // Total file size, headers included. The 1 x 16 strip has 16 rows of 4 bytes, so 64 bytes
        // of pixels and 118 in all.
        u32(14 + 40 + data);
        u32(0);
        // Offset of the first pixel byte: 54, because a 24-bit image has no palette between the
        // headers and the pixels.
        u32(14 + 40);
        u32(40);
        u32(static_cast<uint32_t>(m_w));
        // A positive height tells readers that the bottom row comes first. The pixel loop below
        // therefore counts y down; changing one without the other would turn each picture upside
        // down.
        u32(static_cast<uint32_t>(m_h));
        u16(1);
        u16(24);
        // No compression, which is why the data size written next is simply row length times
        // height.
        u32(0);
        u32(data);
        u32(2835); // 72 dots an inch
        u32(2835);
        u32(0);
        u32(0);
        for (int y = m_h - 1; y >= 0; --y) {
            for (int x = 0; x < m_w; ++x) {
                Rgb c = m_px[static_cast<size_t>(y) * m_w + x];
                // BMP stores a pixel as blue, green, red, the reverse of the order in Rgb.
                out += static_cast<char>(c.b);
                out += static_cast<char>(c.g);
                out += static_cast<char>(c.r);
            }
            // Pads the row to the length computed in row, so the bytes written agree with the
            // sizes in the header. For widths divisible by 4 this appends nothing.
            out.append(static_cast<size_t>(row - m_w * 3), '\0');
        }
        return out;
    }

private:
    int m_w, m_h;
    std::vector<Rgb> m_px;
};

// Percent 0 returns a and 100 returns b; the division drops the fraction. Mixing the default
// accent's red 47 with white at 25 gives 47 + 208 * 25 / 100 = 99. Callers stay between 0 and 100,
// since a value beyond that would run past the end colours.
Rgb Mix(Rgb a, Rgb b, int percent_b) {
    return {a.r + (b.r - a.r) * percent_b / 100, a.g + (b.g - a.g) * percent_b / 100,
            a.b + (b.b - a.b) * percent_b / 100};
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrey{160, 160, 160};

// A state strip of frames side by side: normal, hover, pressed, disabled (as many as the strip holds).
Image ButtonStrip(int frames, int w, int h, Rgb base, Rgb dark) {
    Image img(w * frames, h, base);
    // The index is the state, so a shorter strip loses states from the end: the three-frame
    // btn_small.bmp has no disabled face, and the two-frame switch.bmp uses only the base colour
    // and its lighter form.
    const Rgb faces[4] = {base, Mix(base, kWhite, 25), dark, Mix(base, kGrey, 70)};
    for (int f = 0; f < frames; ++f) {
        img.Gradient(f * w, 0, w, h, Mix(faces[f], kWhite, 20), faces[f]);
        img.Border(f * w, 0, w, h, dark);
    }
    return img;
}

// A check strip: unchecked, checked.
Image CheckStrip(int w, int h, Rgb dark) {
    Image img(w * 2, h, kMagenta);
    for (int f = 0; f < 2; ++f) {
        // For h 18 the white inside is 16 pixels square. The checked mark is 10 pixels square from
        // offset 4, which leaves 3 white pixels between it and the border on each side.
        img.Fill(f * w + 1, 1, h - 2, h - 2, kWhite);
        img.Border(f * w, 0, h, h, dark);
        if (f == 1)
            img.Fill(f * w + 4, 4, h - 8, h - 8, dark);
    }
    return img;
}

// A panel for nine-slice stretching: border, inner fill.
Image Panel(int w, int h, Rgb fill, Rgb border) {
    Image img(w, h, fill);
    img.Border(0, 0, w, h, border);
    return img;
}

// ---------------------------------------------------------------------------------------------------------
// SKIN.XML

struct Attr {
    std::string_view name;
    std::string value;
};

// Collects the body of SKIN.XML as text, together with the ids used. It does not track nesting, so
// the caller has to pair each Open with a Close of the same tag. The XML declaration and the root
// element are added at the end of MakeXml.
class Xml {
public:
    // The comment goes out as it is, so it must not contain two hyphens in a row, which XML
    // forbids inside a comment.
    void Open(std::string_view tag, std::string_view comment) {
        m_out += "  <!-- " + std::string(comment) + " -->\n  <" + std::string(tag) + ">\n";
    }
    void Close(std::string_view tag) { m_out += "  </" + std::string(tag) + ">\n"; }
    void Item(std::string_view tag, std::string_view id, const std::vector<Attr>& attrs) {
        // Remembered for the final check in MakeXml, which compares these ids with the names from
        // SkinKeys.
        m_ids.insert(std::string(id));
        m_out += "    <" + std::string(tag) + " ID=\"" + std::string(id) + "\"";
        for (const Attr& a : attrs) {
            // Values are refused, not escaped: a text with one of these four characters ends the
            // program with code 1. As MakeXml runs before SKIN.XML is opened for writing, no
            // half-built XML reaches the disk.
            if (a.value.find_first_of("\"&<>") != std::string::npos) {
                std::cerr << "skingen: value of " << id << " " << a.name << " needs escaping\n";
                std::exit(1);
            }
            m_out += " " + std::string(a.name) + "=\"" + a.value + "\"";
        }
        m_out += "/>\n";
    }
    const std::string& str() const { return m_out; }
    const std::set<std::string>& ids() const { return m_ids; }

private:
    std::string m_out;
    std::set<std::string> m_ids;
};

std::string Num(int v) {
    return std::to_string(v);
}
// An empty string marks the first number, which gets no comma in front. {47, 109, 181} becomes
// "47,109,181" and an empty list gives an empty string.
std::string List(std::initializer_list<int> v) {
    std::string s;
    for (int x : v)
        s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}
std::string Color(Rgb c) {
    return List({c.r, c.g, c.b});
}

// Where a control sits: X, Y, anchor, and an extent (0 where a gap decides).
struct Place {
    int x, y;
    std::string_view align; // "", "R", "LB", "RB"
    int w = 0, h = 0;
    int right_gap = 0, bottom_gap = 0;
};

// X and Y are always written, the others only when set. {330, 36, "", 0, 24, 20} gives X 330, Y
// 36, Height 24 and RightGap 20, without Align, Width or BottomGap. The fixed order keeps the
// output the same on every run.
std::vector<Attr> PlaceAttrs(const Place& p) {
    std::vector<Attr> a{{"X", Num(p.x)}, {"Y", Num(p.y)}};
    if (!p.align.empty())
        a.push_back({"Align", std::string(p.align)});
    if (p.w)
        a.push_back({"Width", Num(p.w)});
    if (p.h)
        a.push_back({"Height", Num(p.h)});
    if (p.right_gap)
        a.push_back({"RightGap", Num(p.right_gap)});
    if (p.bottom_gap)
        a.push_back({"BottomGap", Num(p.bottom_gap)});
    return a;
}

// The image must be a name that MakeImages adds, and frames must repeat the count passed to
// ButtonStrip or CheckStrip for it. Nothing compares the two, so a change to a strip needs a
// change in each row that uses it.
struct ButtonRow {
    std::string_view key;
    std::string_view image; // strip file
    int frames;
    Place place;
    std::string_view text;
    int text_x = 0, text_y = 0;
};

// An empty value leaves out ValueText and its position, while a single space writes them with a
// blank text. Rows use the space where a label has a value part with nothing in it at first.
struct LabelRow {
    std::string_view key;
    Place place;
    std::string_view text;
    std::string_view value = {};
    std::string_view font = "BASE_FONT_1";
    std::string_view value_font = {};
    std::string_view image = {};
};

struct ControlRow {
    std::string_view key;
    Place place;
    std::string_view text;
};

// Strips and panels: name, then how to draw it for a theme.
struct Files {
    std::map<std::string, std::string> bytes; // file name -> BMP bytes, written in name order
    // The picture is encoded at once, so drawing on the Image after this call no longer changes
    // what gets written.
    void Add(std::string_view name, const Image& img) { bytes[std::string(name)] = img.Bmp(); }
};

// The names given here are the ones MakeXml refers to in its Image, HeaderImage and Class
// attributes; renaming a picture means changing both functions.
void MakeImages(const Theme& t, Files& files) {
    // The frame: nine-sliced over the whole client area. The shaped skin has a caption band and round
    // magenta corners that the window region leaves out.
    Image frame(64, 64, t.page);
    frame.Border(0, 0, 64, 64, t.accent_dark);
    // The band ends at row 28 and the corners have radius 12. Both fit inside the main dialog's
    // ImageGaps of 14,30,14,14, so stretching the middle distorts neither. The corners are cut
    // last because they must also remove the border and the band there.
    if (t.title == 0) {
        frame.Gradient(1, 1, 62, 28, Mix(t.accent, kWhite, 30), t.accent);
        frame.RoundCorners(12, kMagenta);
    }
    files.Add("frame.bmp", frame);

    // The 90 rows equal the Height of 90 that MakeXml gives IDD_BK_TOP, so the blend needs no
    // vertical stretching at that size.
    Image band(16, 90, t.accent);
    band.Gradient(0, 0, 16, 90, Mix(t.accent, kWhite, 35), t.accent_dark);
    files.Add("band.bmp", band);

    files.Add("screen.bmp", Panel(32, 32, t.page, Mix(t.accent, kWhite, 50)));
    Image page(32, 32, t.page);
    // The blend fills 24 rows, the same as the second ImageGaps value of the dialogs using
    // page.bmp. Its last row is exactly t.page, so it runs into the plain area below without a
    // visible step.
    page.Gradient(0, 0, 32, 24, Mix(t.panel, kWhite, 40), t.page);
    files.Add("page.bmp", page);
    // The privacy page repeats its image down the left edge and stretches its last column.
    Image privacy(200, 120, t.page);
    // The blend stops at column 179. The last 20 columns keep the page colour, so the column that
    // gets stretched is plain and leaves no streaks.
    privacy.Gradient(0, 0, 180, 120, t.panel, t.page);
    files.Add("privacy.bmp", privacy);
    files.Add("dialog.bmp", Panel(48, 48, t.page, t.accent_dark));
    Image about(48, 96, t.page);
    // Covers rows 1 to 60, within the 62 rows that IDD_ABOUTBOX keeps fixed at the top through its
    // ImageGaps.
    about.Gradient(1, 1, 46, 60, t.accent, Mix(t.accent, kWhite, 60));
    about.Border(0, 0, 48, 96, t.accent_dark);
    files.Add("about.bmp", about);
    files.Add("alim.bmp", Panel(24, 24, kWhite, Mix(t.accent, kWhite, 40)));

    files.Add("btn_logo.bmp", ButtonStrip(1, 150, 40, t.accent, t.accent_dark));
    files.Add("btn_frame.bmp", ButtonStrip(4, 64, 22, Mix(t.accent, kWhite, 15), t.accent_dark));
    files.Add("btn_tab.bmp", ButtonStrip(4, 110, 34, Mix(t.accent, kWhite, 10), t.accent_dark));
    files.Add("btn_big.bmp", ButtonStrip(4, 150, 44, t.accent, t.accent_dark));
    files.Add("btn_wide.bmp", ButtonStrip(4, 120, 30, Mix(t.accent, kWhite, 20), t.accent_dark));
    files.Add("btn_small.bmp", ButtonStrip(3, 80, 26, Mix(t.accent, kWhite, 30), t.accent_dark));
    files.Add("check.bmp", CheckStrip(18, 18, t.accent_dark));
    files.Add("switch.bmp", ButtonStrip(2, 120, 30, Mix(t.accent, kWhite, 20), t.accent_dark));

    files.Add("title.bmp", Panel(40, 28, t.panel, Mix(t.accent, kWhite, 40)));
    files.Add("list_frame.bmp", Panel(16, 16, kWhite, Mix(t.accent, kWhite, 30)));
    // The scan page lays out only labels with a background: its labels stand on the page's own colour.
    files.Add("scan_label.bmp", Image(16, 20, t.page));
    Image header(16, 24, t.panel);
    header.Gradient(0, 0, 16, 24, kWhite, t.panel);
    header.Border(0, 0, 16, 24, Mix(t.accent, kWhite, 30));
    files.Add("header.bmp", header);
    // Level marks of the result list: five 16 x 16 frames, one a level (the list cuts the strip in fifths).
    Image level(80, 16, kMagenta);
    // These colours do not come from the theme, so a level looks the same in both skins. Only the
    // outline follows the theme.
    const Rgb marks[5] = {{90, 160, 90}, {230, 180, 40}, {230, 110, 40}, {200, 40, 40}, {120, 20, 20}};
    for (int i = 0; i < 5; ++i) {
        // Each mark is 10 wide with 3 free columns on either side of its 16-pixel cell. Mark 1
        // covers columns 19 to 28 of the cell 16 to 31, so cutting the strip into fifths never
        // splits a mark.
        level.Fill(i * 16 + 3, 3, 10, 10, marks[i]);
        level.Border(i * 16 + 3, 3, 10, 10, t.accent_dark);
    }
    files.Add("level.bmp", level);
}

// Returns the complete text or ends the process; there is no partial result. Both skins get the
// same controls and positions. Just the colours taken from the theme, the Title value, the
// transparent colour and the skin's name differ.
std::string MakeXml(const Theme& t) {
    Xml x;
    const Rgb dark = t.accent_dark;

    x.Open("FONTS", "Fonts: the controls refer to them by name.");
    // White in both skins, since it is meant for text on accent-coloured strips. Fonts that stand
    // on light backgrounds use dark or accent colours instead. The labels and buttons below refer
    // to these ids by exact spelling.
    x.Item("FONT", "TITLE_FONT_1",
           {{"Color", "255,255,255"}, {"FontName", "굴림"}, {"Size", "14"}, {"Bold", "1"}});
    x.Item("FONT", "TITLE_FONT_2",
           {{"Color", Color(dark)}, {"FontName", "굴림"}, {"Size", "13"}, {"Bold", "1"}});
    x.Item("FONT", "TITLE_FONT_3",
           {{"Color", "200,60,40"}, {"FontName", "돋움"}, {"Size", "12"}, {"Bold", "1"}});
    x.Item("FONT", "BASE_FONT_1", {{"Color", "0,0,0"}, {"FontName", "굴림"}, {"Size", "12"}, {"Bold", "0"}});
    x.Item("FONT", "BASE_FONT_2",
           {{"Color", "90,90,90"}, {"FontName", "굴림"}, {"Size", "12"}, {"Bold", "0"}});
    x.Item("FONT", "BASE_FONT_3",
           {{"Color", Color(t.accent)}, {"FontName", "돋움"}, {"Size", "11"}, {"Bold", "1"}});
    x.Close("FONTS");

    x.Open("DIALOGS", "Dialogs: sizes, page margins (left, top, right, bottom) and backgrounds.");
    std::vector<Attr> main{{"Title", Num(t.title)},
                           {"Resize", "1"},
                           {"DefaultSize", "800,600"},
                           {"MinSize", "760,560"},
                           {"TransparentColor", "255,0,255"},
                           {"ImageGaps", "14,30,14,14"},
                           {"Image", "frame.bmp"}};
    if (t.title != 0)
        main[4].value = "255,255,255";
    x.Item("DIALOG", "IDD_TQSENTRY_DIALOG", main);
    x.Item("DIALOG", "IDD_BK_TOP", {{"ImageGaps", "2,2,2,2"}, {"Height", "90"}, {"Image", "band.bmp"}});
    x.Item("DIALOG", "IDD_ABOUTBOX",
           {{"DefaultSize", "420,320"}, {"Title", "1"}, {"ImageGaps", "4,62,4,4"}, {"Image", "about.bmp"}});
    x.Item("DIALOG", "IDD_TQ_SCREEN_DIALOG",
           {{"Position", "10,100,10,10"}, {"ImageGaps", "2,2,2,2"}, {"Image", "screen.bmp"}});
    for (std::string_view key : {"IDD_TQ_MAIN_DIALOG", "IDD_TQ_REPORT_DIALOG", "IDD_TQ_QUARANTIN_DIALOG",
                                 "IDD_TQ_VACCINE_DIALOG", "IDD_TQ_UTILITY_DIALOG", "IDD_TQ_VACCINE_SCANING"})
        x.Item("DIALOG", key, {{"Position", "1,1,1,1"}, {"ImageGaps", "1,24,1,1"}, {"Image", "page.bmp"}});
    x.Item("DIALOG", "IDD_TQ_PRIVARCY_DIALOG", {{"Position", "1,1,1,1"}, {"Image", "privacy.bmp"}});
    x.Item("DIALOG", "IDD_TQ_OPTIMIZE_DIALOG",
           {{"Position", "0,50,0,0"}, {"ImageGaps", "1,24,1,1"}, {"Image", "page.bmp"}});
    x.Item("DIALOG", "IDD_TQ_STARTUP_DIALOG",
           {{"Position", "0,50,0,0"}, {"ImageGaps", "1,24,1,1"}, {"Image", "page.bmp"}});
    x.Item("DIALOG", "IDD_TQ_ALIM_DIALOG",
           {{"X", "330"},
            {"Y", "140"},
            {"Align", "LB"},
            {"RightGap", "20"},
            {"Height", "120"},
            {"ImageGaps", "3,3,3,3"},
            {"Image", "alim.bmp"}});
    for (std::string_view key :
         {"IDD_TQ_REPORT_PROCESS_DIALOG", "IDD_TQ_PROCESS_DIALOG", "IDD_TQ_QUARANTIN_PROCESS_DIALOG"})
        x.Item("DIALOG", key, {{"ImageGaps", "4,4,4,4"}, {"Image", "dialog.bmp"}});
    x.Item("DIALOG", "IDD_OPTIMIZE_SETUP",
           {{"Size", "420,360"}, {"ImageGaps", "4,4,4,4"}, {"Image", "dialog.bmp"}});
    x.Close("DIALOGS");

    // Button rows give no extent, so the XML carries no Width or Height and positions must be
    // worked out from the strip sizes. Tabs are 110 wide and start at 14, 128, 242 and 356, a step
    // of 110 + 4. Wide buttons are 120 wide and start at 20, 150 and 280, a step of 120 + 10.
    const ButtonRow buttons[] = {
        {"IDC_BTN_LOGO", "btn_logo.bmp", 1, {14, 10, ""}, "Qv 보안 센터", 30, 12},
        {"IDC_BTN_HOME", "btn_frame.bmp", 4, {354, 8, "R"}, "홈페이지", 8, 4},
        {"IDC_BTN_CFG", "btn_frame.bmp", 4, {284, 8, "R"}, "설정", 18, 4},
        {"IDC_BTN_REPORT", "btn_frame.bmp", 4, {214, 8, "R"}, "보고", 18, 4},
        {"IDC_BTN_UPDATE", "btn_frame.bmp", 4, {144, 8, "R"}, "업데이트", 8, 4},
        {"IDC_BTN_HELP", "btn_frame.bmp", 4, {74, 8, "R"}, "도움말", 12, 4},
        {"IDC_BTN_MAIN", "btn_tab.bmp", 4, {14, 56, ""}, "홈", 45, 10},
        {"IDC_BTN_VACCINE", "btn_tab.bmp", 4, {128, 56, ""}, "검사", 40, 10},
        {"IDC_BTN_PRIVARCY", "btn_tab.bmp", 4, {242, 56, ""}, "개인정보", 28, 10},
        {"IDC_BTN_UTILITY", "btn_tab.bmp", 4, {356, 56, ""}, "도구", 40, 10},
        {"IDC_CHK_REALTIME_SETUP_STATE", "check.bmp", 2, {40, 70, ""}, "실시간 감시", 24, 2},
        {"IDC_CHK_SIGNATURE_SETUP_STATE", "check.bmp", 2, {40, 96, ""}, "정밀 검사", 24, 2},
        {"IDC_CHK_SCHEDULE_SETUP_STATE", "check.bmp", 2, {40, 122, ""}, "예약 검사", 24, 2},
        {"IDC_BTN_QUICK_SCAN", "btn_big.bmp", 4, {170, 60, "R"}, "빠른 검사", 42, 14},
        {"IDC_CHK_REALTIME", "switch.bmp", 2, {150, 20, "R"}, "실시간 감시", 22, 8},
        {"IDC_CHK_VACCINE_SIGNATURE_SCAN", "check.bmp", 2, {20, 60, "LB"}, "시그니처 검사", 24, 2},
        {"IDC_BTN_VACCINE_SCAN", "btn_big.bmp", 4, {170, 60, "RB"}, "검사 시작", 42, 14},
        {"IDC_BTN_VACCINE_SCHEDULE", "btn_wide.bmp", 4, {150, 70, "R"}, "예약 검사", 30, 8},
        {"IDC_BTN_VACCINE_QUARANTINE", "btn_wide.bmp", 4, {150, 110, "R"}, "격리소", 38, 8},
        {"IDC_BTN_VACCINE_LOGO", "btn_logo.bmp", 1, {170, 120, "RB"}, "검사 기록", 42, 12},
        {"IDC_BTN_VACCINE_USER_PROTECT", "btn_wide.bmp", 4, {150, 150, "R"}, "사용자 보호", 24, 8},
        {"IDC_BTN_UTILILTY_OPTIMIZE", "btn_wide.bmp", 4, {20, 12, ""}, "최적화", 38, 8},
        {"IDC_BTN_UTILILTY_STARTUP", "btn_wide.bmp", 4, {150, 12, ""}, "시작 프로그램", 18, 8},
        {"IDC_BTN_UTILILTY_PC_INFO", "btn_wide.bmp", 4, {280, 12, ""}, "시스템 정보", 24, 8},
        {"IDC_BTN_REPORT_SCAN", "btn_wide.bmp", 4, {20, 12, ""}, "검사 기록", 30, 8},
        {"IDC_BTN_REPORT_EVENT", "btn_wide.bmp", 4, {150, 12, ""}, "사건 기록", 30, 8},
        {"IDC_BTN_REPORT_REALTIME", "btn_wide.bmp", 4, {280, 12, ""}, "실시간 기록", 24, 8},
        {"IDC_BTN_REPORT_PROCESS_STOP", "btn_small.bmp", 3, {100, 40, "RB"}, "멈춤", 26, 6},
        {"IDC_BTN_QUARANTIN_PROCESS_STOP", "btn_small.bmp", 3, {100, 40, "RB"}, "멈춤", 26, 6},
        {"IDC_BTN_ABOUT_EMAIL", "btn_small.bmp", 3, {200, 40, "RB"}, "메일", 26, 6},
        {"IDC_BTN_ABOUT_HOME", "btn_small.bmp", 3, {290, 40, "RB"}, "홈페이지", 14, 6},
    };
    x.Open("BUTTONS", "Image buttons: state strips of BtnCount frames (normal, hover, pressed, disabled).");
    for (const ButtonRow& b : buttons) {
        std::vector<Attr> a = PlaceAttrs(b.place);
        // Inserted in front, so that BtnCount and Image come first in the element and the position
        // follows.
        a.insert(a.begin(), {{"BtnCount", Num(b.frames)}, {"Image", std::string(b.image)}});
        // Every tab of the navigation row marks its page as the current one; with the mark on the home
        // tab alone, the scan group's pages showed no current tab at all.
        if (b.key == "IDC_BTN_MAIN" || b.key == "IDC_BTN_VACCINE" || b.key == "IDC_BTN_PRIVARCY" ||
            b.key == "IDC_BTN_UTILITY")
            a.push_back({"Activation", "1"});
        if (!b.text.empty()) {
            // White on the blue strips (tabs, frame and wide buttons, the logo, the switch), black beside a
            // check box.
            bool tab = b.image == "btn_tab.bmp" || b.image == "btn_frame.bmp" || b.image == "btn_wide.bmp" ||
                       b.image == "btn_logo.bmp" || b.image == "switch.bmp" || b.image == "btn_small.bmp";
            a.push_back({"Text", std::string(b.text)});
            a.push_back({"TextX", Num(b.text_x)});
            a.push_back({"TextY", Num(b.text_y)});
            // The big strip is not part of tab, so its two fonts differ: TITLE_FONT_1 here and
            // BASE_FONT_3 for the activated state. Check boxes get BASE_FONT_1 and BASE_FONT_3,
            // and the remaining strips use TITLE_FONT_1 for both.
            a.push_back({"FONT_ID", tab || b.image == "btn_big.bmp" ? "TITLE_FONT_1" : "BASE_FONT_1"});
            a.push_back({"ACTIVATION_FONT_ID", tab ? "TITLE_FONT_1" : "BASE_FONT_3"});
        }
        x.Item("BUTTON", b.key, a);
    }
    x.Close("BUTTONS");

    // Fields go by position: key, place, text, value, font, value font, image. A {} skips a field
    // in the middle, which is needed when a row has an image but no value. A Place with width 0
    // and a right gap, such as {20, 20, "", 0, 24, 180}, leaves the width to the gap.
    const LabelRow labels[] = {
        {"IDC_ST_ALIM_CONTENT", {8, 8, "", 0, 0, 8, 8}, "새 소식이 없습니다.", {}, "BASE_FONT_1"},
        {"IDC_ST_SETUP_STATE", {20, 36, "", 300, 24}, "보호 상태", {}, "TITLE_FONT_2", {}, "title.bmp"},
        {"IDC_ST_QUICK_SCAN_TITLE",
         {330, 36, "", 0, 24, 20},
         "빠른 검사",
         {},
         "TITLE_FONT_2",
         {},
         "title.bmp"},
        {"IDC_ST_VER_TITLE", {20, 160, "", 300, 24}, "버전 정보", {}, "TITLE_FONT_2", {}, "title.bmp"},
        {"IDC_ST_DB_VER", {20, 190, "", 300, 20}, "데이터베이스", "-", "BASE_FONT_1", "BASE_FONT_3"},
        {"IDC_ST_ENGINE_VER", {20, 212, "", 300, 20}, "엔진", "-", "BASE_FONT_1", "BASE_FONT_3"},
        {"IDC_ST_UPDATE_INFO_TITLE",
         {330, 160, "", 0, 24, 20},
         "업데이트 소식",
         {},
         "TITLE_FONT_2",
         {},
         "title.bmp"},
        {"IDC_ST_ADDITION_INFO_TITLE",
         {20, 240, "", 300, 24},
         "더 알아보기",
         {},
         "TITLE_FONT_2",
         {},
         "title.bmp"},
        {"IDC_ST_VACCINE_TTILE", {20, 20, "", 0, 24, 180}, "검사할 곳", {}, "TITLE_FONT_2", {}, "title.bmp"},
        {"IDC_ST_VACCINE_FOLDER_BK",
         {20, 48, "", 0, 0, 180, 100},
         "",
         {},
         "BASE_FONT_1",
         {},
         "list_frame.bmp"},
        {"IDC_ST_VACCINE_SCANING_FOLDER",
         {20, 16, "", 0, 20, 20},
         "폴더:",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_2",
         "scan_label.bmp"},
        {"IDC_ST_VACCINE_SCANING_FILE",
         {20, 38, "", 0, 20, 20},
         "파일:",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_2",
         "scan_label.bmp"},
        {"IDC_ST_VACCINE_SCANING_INFO",
         {20, 60, "", 0, 20, 20},
         "",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_3",
         "scan_label.bmp"},
        {"IDC_ST_VACCINE_SCANING_DETECTED_OBJECT",
         {20, 82, "", 240, 20},
         "발견한 항목:",
         "0",
         "BASE_FONT_1",
         "TITLE_FONT_3",
         "scan_label.bmp"},
        {"IDC_ST_VACCINE_SCANING_COUNT",
         {270, 82, "", 240, 20},
         "검사한 파일:",
         "0",
         "BASE_FONT_1",
         "BASE_FONT_3",
         "scan_label.bmp"},
        {"IDC_ST_VACCINE_SCANING_DETECTED_CATEGORY",
         {20, 82, "", 0, 0},
         "종류:",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_2"},
        {"IDC_ST_OPTIMIZE_TITLE",
         {20, 16, "", 0, 24, 20},
         "최적화",
         " ",
         "TITLE_FONT_2",
         "BASE_FONT_2",
         "title.bmp"},
        {"IDC_ST_OPTIMIZE_DETECTED_OBJECT",
         {20, 48, "", 400, 20},
         "정리할 항목:",
         "0",
         "BASE_FONT_1",
         "TITLE_FONT_3"},
        {"IDC_ST_OPTIMIZE_INFO", {20, 70, "", 400, 20}, "정리할 흔적을 고르십시오.", {}, "BASE_FONT_2"},
        {"IDC_ST_UTILITY_TITLE",
         {450, 16, "", 0, 24, 20},
         "도구",
         " ",
         "TITLE_FONT_2",
         "BASE_FONT_2",
         "title.bmp"},
        {"IDC_ST_OPTIMIZE_SETUP_TITLE",
         {16, 16, "", 0, 24, 16},
         "최적화 설정",
         {},
         "TITLE_FONT_2",
         {},
         "title.bmp"},
        {"IDC_ST_OPTIMIZE_SETUP_SUBTITLE",
         {16, 44, "", 0, 20, 16},
         "정리할 항목을 고르십시오.",
         {},
         "BASE_FONT_2"},
        {"IDC_ST_STARTUP_TITLE",
         {20, 16, "", 0, 24, 20},
         "시작 프로그램",
         " ",
         "TITLE_FONT_2",
         "BASE_FONT_2",
         "title.bmp"},
        {"IDC_ST_REPORT_TITLE",
         {20, 50, "", 0, 24, 20},
         "기록",
         " ",
         "TITLE_FONT_2",
         "BASE_FONT_2",
         "title.bmp"},
        {"IDC_ST_REPORT_PROCESS_TITLE",
         {16, 12, "", 328, 20},
         "기록을 처리하고 있습니다.",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_2"},
        {"IDC_ST_PROCESS_TITLE",
         {16, 12, "", 328, 20},
         "데이터베이스를 읽고 있습니다.",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_2"},
        {"IDC_ST_QUARANTIN_TITLE",
         {20, 16, "", 0, 24, 20},
         "격리소",
         " ",
         "TITLE_FONT_2",
         "BASE_FONT_2",
         "title.bmp"},
        {"IDC_ST_QUARANTIN_PROCESS_TITLE",
         {16, 12, "", 328, 20},
         "격리소를 정리하고 있습니다.",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_2"},
        // The About box lays out only labels with a background picture: each has a plain one.
        {"IDC_ST_ABOUT_TITLE", {20, 20, "", 0, 28, 20}, "프로그램 정보", {}, "TITLE_FONT_2", {}, "title.bmp"},
        {"IDC_ST_ABOUT_VERSION",
         {20, 80, "", 0, 20, 20},
         "버전:",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_3",
         "scan_label.bmp"},
        {"IDC_ST_ABOUT_ENGINE_VERSION",
         {20, 102, "", 0, 20, 20},
         "엔진 버전:",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_3",
         "scan_label.bmp"},
        {"IDC_ST_ABOUT_DB_VERSION",
         {20, 124, "", 0, 20, 20},
         "데이터베이스:",
         " ",
         "BASE_FONT_1",
         "BASE_FONT_3",
         "scan_label.bmp"},
        {"IDC_ST_ABOUT_COPYRIGHT",
         {20, 146, "", 0, 20, 20},
         "Copyright (C) 2026 MORVA",
         {},
         "BASE_FONT_2",
         {},
         "scan_label.bmp"},
        {"IDC_ST_ABOUT_CONTENTS",
         {20, 172, "", 0, 60, 20},
         "악성 코드와 애드웨어를 찾아 치료합니다./r/n실시간 감시가 파일을 지킵니다.",
         {},
         "BASE_FONT_1",
         {},
         "scan_label.bmp"},
    };
    x.Open("LABELS", "Labels: text and value text, each with its font; optional nine-sliced background.");
    for (const LabelRow& l : labels) {
        std::vector<Attr> a{{"FONT_ID", std::string(l.font)}};
        if (!l.value_font.empty())
            a.push_back({"VALUE_FONT_ID", std::string(l.value_font)});
        if (!l.image.empty()) {
            a.push_back({"ImageGaps", "3,3,3,3"});
            a.push_back({"Image", std::string(l.image)});
        }
        // A label with a picture gets the panel colour and one without gets the page colour, so
        // the plain ones blend into the page behind them.
        a.push_back({"BkColor", Color(l.image.empty() ? t.page : t.panel)});
        a.push_back({"Text", std::string(l.text)});
        if (!l.value.empty()) {
            a.push_back({"ValueText", std::string(l.value)});
            // All value texts share the offset 110, 3, so values line up in a column under each
            // other. A caption wider than about 100 pixels, as it starts at 6, would reach into
            // its value.
            a.push_back({"ValueTextX", "110"});
            a.push_back({"ValueTextY", "3"});
        }
        // PlaceAttrs returns a temporary that lives until the loop ends, and nothing else refers
        // to it, so its strings can be moved out. The same pattern returns for the lists and trees
        // below.
        for (Attr& p : PlaceAttrs(l.place))
            a.push_back(std::move(p));
        a.push_back({"Transparent", "0"});
        a.push_back({"TextX", "6"});
        a.push_back({"TextY", "4"});
        x.Item("LABEL", l.key, a);
    }
    x.Close("LABELS");

    x.Open("LISTS", "Lists and trees.");
    // The first element spells out the pair type because the list's element type is deduced from
    // it; the second is converted to that type. A new row placed in front would have to name the
    // type itself.
    for (auto [key, place] :
         {std::pair<std::string_view, Place>{"IDC_LT_UPDATE_INFO", {330, 190, "", 0, 150, 20}},
          {"IDC_LT_ADDITION_INFO", {20, 270, "", 300, 0, 0, 20}}}) {
        std::vector<Attr> a{
            {"FONT_ID", "BASE_FONT_1"}, {"SelectBkColor", Color(t.panel)}, {"BkColor", "255,255,255"}};
        for (Attr& p : PlaceAttrs(place))
            a.push_back(std::move(p));
        x.Item("LIST", key, a);
    }
    // IDC_TREE_FOLDER lies 4 pixels inside the framed label IDC_ST_VACCINE_FOLDER_BK on all sides:
    // 20 + 4 and 48 + 4 for the position, 180 + 4 and 100 + 4 for the gaps. Move the two together,
    // or the tree will cover its frame.
    for (auto [key, place] :
         {std::pair<std::string_view, Place>{"IDC_TREE_FOLDER", {24, 52, "", 0, 0, 184, 104}},
          {"IDC_TREE_OPTIMIZE_SETUP", {20, 100, "", 0, 0, 20, 60}}}) {
        // Trees take a different set of names from lists: the selection colour is SelectColor here
        // but SelectBkColor for a LIST. Copying a row between the two kinds needs that change.
        std::vector<Attr> a{{"FONT_ID", "BASE_FONT_1"},
                            {"BkColor", "255,255,255"},
                            {"SelectColor", Color(t.panel)},
                            {"BgText", "255,255,255"},
                            {"DisableColor", "150,150,150"}};
        for (Attr& p : PlaceAttrs(place))
            a.push_back(std::move(p));
        x.Item("TREE", key, a);
    }
    {
        // Column titles and widths are matched by position, so both strings need the same number
        // of entries, here five. The comma is the separator and cannot be part of a title.
        std::vector<Attr> a{{"Column", "이름,종류,위험도,항목 수,상태"},
                            {"ColumnWidth", "210,90,60,60,90"},
                            {"Class", "level.bmp"},
                            {"HeaderTextColor", Color(dark)},
                            {"TitleTextColor", "0,0,0"},
                            {"ChildTextColor", "90,90,90"},
                            {"SelectBkColor", Color(t.panel)},
                            {"HeaderImage", "header.bmp"},
                            {"HeaderImageGaps", "2,2,2,2"},
                            {"Image", "list_frame.bmp"},
                            {"ImageGaps", "2,2,2,2"},
                            {"FontName", "굴림"},
                            {"FontSize", "12"}};
        for (Attr& p : PlaceAttrs(Place{20, 110, "", 0, 0, 20, 110}))
            a.push_back(std::move(p));
        x.Item("LIST", "IDC_LT_VACCINE_SCAN", a);
    }
    // Holds just what differs between the three plain lists; the loop adds the attributes they
    // share. As with the scan list, columns and widths must have equally many entries: 5, 3 and 4
    // in the rows below.
    struct ListRow {
        std::string_view key;
        std::string_view columns, widths;
        Place place;
    };
    const ListRow lists[] = {
        {"IDC_LT_STARTUP", "이름,제품,회사,명령,위치", "120,120,110,220,90", {20, 50, "", 0, 0, 20, 60}},
        {"IDC_LT_REPORT", "날짜,종류,내용", "140,100,400", {20, 80, "", 0, 0, 20, 60}},
        {"IDC_LT_QUARANTIN", "날짜,이름,항목 수,크기", "230,220,60,80", {20, 50, "", 0, 0, 20, 60}},
    };
    for (const ListRow& l : lists) {
        std::vector<Attr> a{{"Image", "list_frame.bmp"},
                            {"ImageGaps", "2,2,2,2"},
                            {"Column", std::string(l.columns)},
                            {"ColumnWidth", std::string(l.widths)},
                            {"HeaderImage", "header.bmp"},
                            {"HeaderImageGaps", "2,2,2,2"},
                            {"HeaderTextColor", Color(dark)},
                            {"TextColor", "0,0,0"},
                            {"SelectBkColor", Color(t.panel)},
                            {"BkColor", "255,255,255"},
                            {"FontName", "굴림"},
                            {"FontSize", "12"}};
        for (Attr& p : PlaceAttrs(l.place))
            a.push_back(std::move(p));
        x.Item("LIST", l.key, a);
    }
    x.Close("LISTS");

    // Unlike the image buttons, these carry their own size. Buttons in a row are 90 wide and step
    // by 96, which leaves a gap of 6: the quarantine page uses 110, 206, 302, 398 and 494 with the
    // anchor "RB".
    const ControlRow controls[] = {
        {"IDC_PROGRESS_VACCINE_SCAN", {20, 100, "LB", 0, 14, 20}, ""},
        {"IDC_BTN_VACCINE_ALL_SELECT", {20, 40, "LB", 90, 26}, "모두 선택"},
        {"IDC_BTN_VACCINE_ALL_RELASE", {116, 40, "LB", 90, 26}, "모두 해제"},
        {"IDC_BTN_VACCINE_PAUSE", {300, 40, "RB", 90, 26}, "잠시 멈춤"},
        {"IDC_BTN_VACCINE_PRE", {204, 40, "RB", 90, 26}, "이전"},
        {"IDC_BTN_VACCINE_REPAIR", {108, 40, "RB", 90, 26}, "치료"},
        {"IDC_BTN_OPTIMIZE_START", {110, 40, "RB", 90, 26}, "정리 시작"},
        {"IDC_BTN_OPTIMIZE_DEFAULT_SETUP", {206, 40, "RB", 90, 26}, "기본값"},
        {"IDC_PROGRESS_OPTIMIZE", {20, 74, "LB", 0, 14, 20}, ""},
        {"IDC_BTN_STARTUP_REFRESH", {206, 40, "RB", 90, 26}, "새로 고침"},
        {"IDC_BTN_STARTUP_DELETE", {110, 40, "RB", 90, 26}, "지우기"},
        {"IDC_BTN_REPORT_PRE", {206, 40, "RB", 90, 26}, "이전"},
        {"IDC_BTN_REPORT_CLEAN", {110, 40, "RB", 90, 26}, "기록 지우기"},
        {"IDC_PROGRESS_REPORT_PROCESS", {16, 80, "LB", 328, 14}, ""},
        {"IDC_PROGRESS_PROCESS", {16, 40, "LB", 328, 14}, ""},
        {"IDC_BTN_QUARANTIN_PRE", {494, 40, "RB", 90, 26}, "이전"},
        {"IDC_BTN_QUARANTIN_DEL", {302, 40, "RB", 90, 26}, "지우기"},
        {"IDC_BTN_QUARANTIN_ALL_DEL", {398, 40, "RB", 90, 26}, "모두 지우기"},
        {"IDC_PROGRESS_QUARANTIN_PROCESS", {16, 80, "LB", 328, 14}, ""},
        {"IDC_BTN_QUARANTIN_DETAIL", {206, 40, "RB", 90, 26}, "자세히"},
        {"IDC_BTN_QUARANTIN_RESTORE", {110, 40, "RB", 90, 26}, "되살리기"},
        {"IDC_BTN_ABOUT_OK", {100, 40, "RB", 80, 26}, "닫기"},
    };
    x.Open("CONTROLS", "Plain controls: push buttons and progress bars of the system.");
    for (const ControlRow& c : controls) {
        std::vector<Attr> a = PlaceAttrs(c.place);
        // The progress bars have an empty text and so get no Text attribute at all.
        if (!c.text.empty())
            a.push_back({"Text", std::string(c.text)});
        x.Item("CONTROL", c.key, a);
    }
    x.Close("CONTROLS");

    // Stops the run when a key listed in skin_keys.h has no element in the XML, so adding a key
    // there requires a row in one of the tables above. The test goes one way only: an id that is
    // not among the keys passes.
    for (const SkinKey& key : SkinKeys())
        if (!x.ids().count(std::string(key.name))) {
            std::cerr << "skingen: the table lacks " << key.name << "\n";
            std::exit(1);
        }
    // The declaration has to be the very first thing in the file. It promises UTF-8 and the texts
    // are copied byte for byte from the literals, so this source must be compiled with UTF-8
    // strings.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- The suite's " + std::string(t.name) +
           " skin, written by skingen. -->\n<SKIN Name=\"" + std::string(t.name) + "\">\n" + x.str() +
           "</SKIN>\n";
}

// Writes under a temporary name and renames, and leaves a file alone whose bytes are already these (so a
// rebuild does not touch the skins' times).
bool WriteFile(const fs::path& path, const std::string& bytes) {
    {
        // Opening at the end lets tellg report the size, so a file of another length is ruled out
        // without reading it. The block closes the stream before the rename; Windows does not
        // normally replace a file that is still open.
        std::ifstream old(path, std::ios::binary | std::ios::ate);
        if (old && static_cast<std::size_t>(old.tellg()) == bytes.size()) {
            std::string had(bytes.size(), '\0');
            old.seekg(0);
            if (old.read(had.data(), static_cast<std::streamsize>(had.size())) && had == bytes)
                return true;
        }
    }
    fs::path temp = path;
    // Appended to the full name, so "level.bmp" becomes "level.bmp.tmp" in the same folder. The
    // rename then stays within one directory and does not have to copy data.
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Writes are buffered, so an error such as a full disk may show up only on flushing. A
        // failed open is caught here as well, since the stream is then already in a failed state.
        if (!out.flush()) {
            std::cerr << "skingen: cannot write " << temp << "\n";
            return false;
        }
    }
    std::error_code ec;
    // Replaces an existing file of that name. The stream above has been closed by the end of its
    // block, so all bytes are in the temporary file by now.
    fs::rename(temp, path, ec);
    if (ec) {
        std::cerr << "skingen: cannot rename " << temp << " to " << path << ": " << ec.message() << "\n";
        // Reuses ec and overwrites the rename error, so the message has to be printed first.
        // Whether the removal succeeds does not change the result.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// A 32 x 32 program icon: a rounded tile of the accent colour on the key colour; `mark` draws on it in white.
template <typename Mark>
Image ProgramIcon(const Theme& t, Mark mark) {
    Image icon(32, 32, kMagenta);
    icon.Gradient(2, 2, 28, 28, Mix(t.accent, kWhite, 35), t.accent);
    icon.Border(2, 2, 28, 28, t.accent_dark);
    // Takes one pixel off each corner of the tile, after the border has painted it; with so small
    // a tile this is enough to look rounded.
    for (int c : {2, 29})
        for (int r : {2, 29})
            icon.Set(c, r, kMagenta);
    mark(icon);
    return icon;
}

// The updater's pictures: its icon (128) and its window's background (140), nine-sliced with the borders
// 380, 110, 18 and 35 over a window of about 327 x 242: a band on top above the status line, a line under
// the buttons, a frame.
void MakeUpdaterResources(const Theme& t, Files& files) {
    files.Add("Renovo/128.bmp", ProgramIcon(t, [](Image& icon) {
                  icon.Fill(13, 7, 6, 10, kWhite); // an arrow pointing down onto a tray
                  // The head narrows by one pixel on each side per row: 14 wide from column 9 in
                  // row 17, down to 4 wide from column 14 in row 22. Stem, head and tray are all
                  // centred on the same axis between columns 15 and 16.
                  for (int i = 0; i < 6; ++i)
                      icon.Fill(9 + i, 17 + i, 14 - 2 * i, 1, kWhite);
                  icon.Fill(8, 24, 16, 2, kWhite);
              }));
    // With fixed borders of 380 and 18 across and 110 and 35 down, just 2 columns and 15 rows of
    // this 400 x 160 picture stretch. The band, its arrow and the line at row 150 lie outside the
    // stretched rows 110 to 124 and keep their height.
    Image back(400, 160, kWhite);
    back.Gradient(0, 0, 400, 46, Mix(t.accent, kWhite, 30), t.accent);
    back.Fill(0, 46, 400, 2, t.accent_dark);
    for (int i = 0; i < 5; ++i) // a small down arrow at the band's left
        back.Fill(14 + i, 16 + i, 13 - 2 * i, 1, kWhite);
    back.Fill(18, 8, 5, 8, kWhite);
    back.Fill(0, 150, 400, 2, Mix(t.accent, kWhite, 40));
    back.Border(0, 0, 400, 160, t.accent_dark);
    files.Add("Renovo/140.bmp", back);
}

// The report form's pictures: the icon (128), the window's frame (129, margins 10), the heading label's
// picture (139, margins 66, 68, 5, 0), the note's box (140, margins 5, 5, 5, 8) and the section captions'
// bullet (141, margins 15, 15, 3, 5).
void MakeReportResources(const Theme& t, Files& files) {
    // Shared by the icon and the heading picture. The two flap lines start at the top corners and
    // sink by h / w per column until they meet halfway. For 18 x 14 the last step is i = 8, with 8
    // * 14 / 18 = 6, so they meet 6 rows down in the two middle columns.
    auto envelope = [&t](Image& img, int x, int y, int w, int h, Rgb paper) {
        img.Fill(x, y, w, h, paper);
        img.Border(x, y, w, h, t.accent_dark);
        for (int i = 0; i < w / 2; ++i) { // the flap
            img.Set(x + i, y + i * h / w, t.accent_dark);
            img.Set(x + w - 1 - i, y + i * h / w, t.accent_dark);
        }
    };
    files.Add("QvReport/128.bmp", ProgramIcon(t, [&](Image& icon) { envelope(icon, 7, 9, 18, 14, kWhite); }));
    Image frame(60, 60, kWhite);
    // Ten nested one-pixel rings fill the 10-pixel margin. The outermost is dark and the following
    // ones fade from 28 to 92 percent white, towards the white 40 x 40 centre that stretches.
    for (int i = 0; i < 10; ++i)
        frame.Border(i, i, 60 - 2 * i, 60 - 2 * i,
                     i == 0 ? t.accent_dark : Mix(t.accent, kWhite, 20 + i * 8));
    files.Add("QvReport/129.bmp", frame);
    Image heading(80, 80, Mix(t.panel, kWhite, 50));
    envelope(heading, 10, 18, 44, 32, kWhite);
    // The envelope and this mark end at column 59 and row 55, within the fixed first 66 columns
    // and 68 rows, so widening the heading does not distort them.
    heading.Fill(44, 40, 16, 16, t.accent); // a mark on the envelope's corner
    heading.Fill(50, 43, 4, 10, kWhite);
    heading.Fill(47, 46, 10, 4, kWhite);
    heading.Fill(0, 76, 80, 4, t.accent);
    files.Add("QvReport/139.bmp", heading);
    Image note(30, 30, t.page);
    note.Border(0, 0, 30, 30, Mix(t.accent, kWhite, 40));
    note.Fill(1, 25, 28, 3, t.panel);
    // Sets the four corner pixels back to white after the border was drawn, which makes the box
    // look slightly rounded.
    for (int c : {0, 29})
        for (int r : {0, 29})
            note.Set(c, r, kWhite);
    files.Add("QvReport/140.bmp", note);
    Image caption(40, 20, kWhite);
    caption.Fill(3, 6, 8, 8, t.accent);
    caption.Border(3, 6, 8, 8, t.accent_dark);
    caption.Fill(0, 18, 40, 2, Mix(t.accent, kWhite, 50));
    files.Add("QvReport/141.bmp", caption);
}

// The file encryption tool's pictures: its icon (128), its window's background (130, frame parts 120, 80,
// 15 and 50: a band with the padlock above the tab strip, a line above the bottom margin), the image
// buttons of type "BMP" (the two-frame tabs 144 and 145, the settings button 146, the list buttons 147, 149,
// 150 and 151; the program draws their captions), the list's file and folder marks (152: file 0, folder 1),
// the row-height strip (153, 1 x 16) and the list header's box (154).
void MakeFileSecretResources(const Theme& t, Files& files) {
    // The shackle is two nested rings, 2 pixels thick together, and their bottom edges both fall
    // on row y + 6. The body starts on that row and must be painted afterwards to hide them. The
    // whole mark is 14 wide and 16 high.
    const auto padlock = [](Image& img, int x, int y, Rgb body, Rgb shackle) {
        img.Border(x + 3, y, 8, 7, shackle);
        img.Border(x + 4, y + 1, 6, 6, shackle);
        img.Fill(x, y + 6, 14, 10, body);
        img.Fill(x + 6, y + 9, 2, 4, shackle);
    };
    files.Add("QvFileSecret/128.bmp",
              ProgramIcon(t, [&](Image& icon) { padlock(icon, 9, 7, kWhite, kWhite); }));
    // Band, tab strip and dark line take 48 + 30 + 2 = 80 rows, exactly the fixed top part. The
    // fine line at row 178 lies in the fixed bottom 50 rows, 170 to 219, so only the white area
    // between them stretches.
    Image back(300, 220, kWhite);
    back.Gradient(0, 0, 300, 48, Mix(t.accent, kWhite, 30), t.accent);
    padlock(back, 14, 14, kWhite, kWhite);
    back.Fill(0, 48, 300, 30, t.panel);
    back.Fill(0, 78, 300, 2, t.accent_dark);
    back.Fill(0, 178, 300, 1, Mix(t.accent, kWhite, 40));
    back.Border(0, 0, 300, 220, t.accent_dark);
    files.Add("QvFileSecret/130.bmp", back);
    // A tab: frame 0 lies back in the strip's colour, frame 1 stands out white on the page's line.
    const auto tab = [&](int w) {
        Image strip(2 * w, 26, kMagenta);
        for (int f = 0; f < 2; ++f) {
            const int x = f * w;
            if (f == 0)
                strip.Gradient(x, 2, w, 24, kWhite, Mix(t.panel, t.accent, 15));
            else
                strip.Fill(x, 0, w, 26, kWhite);
            strip.Border(x, f == 0 ? 2 : 0, w, f == 0 ? 24 : 26, t.accent_dark);
            if (f == 1)
                strip.Fill(x + 1, 1, w - 2, 3, t.accent);
            for (int c : {x, x + w - 1})
                strip.Set(c, f == 0 ? 2 : 0, kMagenta);
        }
        return strip;
    };
    // Stored without an extension, in a folder named after the resource type "BMP". The bytes are
    // still a complete BMP file, headers included, like those of the other pictures.
    files.Add("QvFileSecret/BMP/144", tab(86));
    files.Add("QvFileSecret/BMP/145", tab(134));
    // One-frame buttons: a face with a mark at the left; the caption goes right of the mark.
    const auto button = [&](int w, auto mark) {
        Image face(w, 22, kMagenta);
        face.Gradient(1, 1, w - 2, 20, kWhite, Mix(t.panel, t.accent, 10));
        face.Border(0, 0, w, 22, Mix(t.accent, kWhite, 20));
        face.Set(0, 0, kMagenta);
        face.Set(w - 1, 0, kMagenta);
        face.Set(0, 21, kMagenta);
        face.Set(w - 1, 21, kMagenta);
        mark(face);
        return face;
    };
    files.Add("QvFileSecret/BMP/146", button(70, [&](Image& img) {
                  img.Fill(6, 9, 12, 4, t.accent); // a slider's bar and knob
                  img.Fill(9, 6, 4, 10, t.accent_dark);
              }));
    // Folder and file marks serve both the buttons and the list strip below, so a change here
    // shows in both places. This one takes 14 x 12 pixels from the given point.
    const auto folder = [&](Image& img, int x, int y) {
        img.Fill(x, y, 6, 2, Mix(t.accent, kWhite, 30));
        img.Fill(x, y + 2, 14, 10, Mix(t.accent, kWhite, 30));
        img.Border(x, y + 2, 14, 10, t.accent_dark);
    };
    // Starts 2 columns right of the given x, which centres the 10-pixel sheet in the 14 columns
    // that a folder takes.
    const auto file = [&](Image& img, int x, int y) {
        img.Fill(x + 2, y, 10, 14, kWhite);
        img.Border(x + 2, y, 10, 14, t.accent_dark);
        img.Fill(x + 4, y + 4, 6, 1, t.accent);
        img.Fill(x + 4, y + 7, 6, 1, t.accent);
    };
    files.Add("QvFileSecret/BMP/147", button(90, [&](Image& img) { folder(img, 5, 4); }));
    files.Add("QvFileSecret/BMP/149", button(90, [&](Image& img) { file(img, 4, 4); }));
    files.Add("QvFileSecret/BMP/150",
              button(110, [&](Image& img) { img.Fill(6, 10, 10, 3, t.accent_dark); }));
    files.Add("QvFileSecret/BMP/151", button(90, [&](Image& img) {
                  for (int i = 0; i < 10; ++i) { // a cross
                      // Two diagonals of 2 x 2 blocks, mirrored about the middle: i = 0 paints
                      // columns 6 and 15, i = 9 paints them the other way round. The cross covers
                      // columns and rows 6 to 16.
                      img.Fill(6 + i, 6 + i, 2, 2, t.accent_dark);
                      img.Fill(15 - i, 6 + i, 2, 2, t.accent_dark);
                  }
              }));
    Image marks(32, 16, kMagenta);
    // Each mark must stay within its own 16 columns. The file covers columns 3 to 12 of frame 0,
    // and the folder covers 17 to 30 of frame 1.
    file(marks, 1, 1);
    folder(marks, 17, 2);
    files.Add("QvFileSecret/152.bmp", marks);
    files.Add("QvFileSecret/153.bmp", Image(1, 16, kMagenta));
    Image header(20, 20, t.accent);
    header.Gradient(1, 1, 18, 18, Mix(t.accent, kWhite, 25), t.accent);
    header.Border(0, 0, 20, 20, t.accent_dark);
    files.Add("QvFileSecret/154.bmp", header);
}

// The settings tool's pictures: the category list's marks (129, six of 20 x 20 on white; the list shows 2
// general, 3 scan, 4 real-time, 5 schedule) and the allowed list's buttons (141 add, 143 change, 142 delete:
// normal and hover frames, magenta around; the program draws their captions).
void MakeConfigResources(const Theme& t, Files& files) {
    Image marks(120, 20, kWhite);
    for (int i = 0; i < 6; ++i)
        marks.Border(i * 20 + 2, 2, 16, 16, Mix(t.accent, kWhite, 50));
    // Mark n occupies columns n * 20 to n * 20 + 19, and the coordinates below are absolute in the
    // strip: mark 2 starts at 40, so 44 is its fifth column. Marks 0 and 1 remain empty boxes but
    // are needed to keep the later indexes in place.
    marks.Fill(44, 6, 12, 8, t.accent); // 2: a sliders' box
    marks.Fill(47, 4, 2, 12, t.accent_dark);
    marks.Fill(52, 4, 2, 12, t.accent_dark);
    marks.Border(63, 4, 10, 10, t.accent_dark); // 3: a magnifier
    for (int i = 0; i < 5; ++i)
        marks.Fill(72 + i, 13 + i, 2, 2, t.accent_dark);
    // Three centred bars, 12, 8 and 4 wide, give the tapering outline around the middle of the
    // cell 80 to 99.
    marks.Fill(84, 5, 12, 7, t.accent); // 4: a shield
    marks.Fill(86, 12, 8, 2, t.accent);
    marks.Fill(88, 14, 4, 2, t.accent_dark);
    marks.Border(103, 3, 14, 14, t.accent_dark); // 5: a clock
    marks.Fill(109, 6, 2, 5, t.accent);
    marks.Fill(109, 10, 5, 2, t.accent);
    files.Add("QvCfg/129.bmp", marks);
    // All three buttons get the same picture, since no symbol or caption is drawn into it. The
    // frames are 56 wide; the second is told apart by a stronger tint and a darker border.
    for (int id : {141, 142, 143}) {
        Image strip(112, 20, kMagenta);
        for (int f = 0; f < 2; ++f) {
            strip.Gradient(f * 56 + 1, 1, 54, 18, kWhite, f == 0 ? t.panel : Mix(t.accent, kWhite, 55));
            strip.Border(f * 56, 0, 56, 20, f == 0 ? Mix(t.accent, kWhite, 20) : t.accent_dark);
        }
        files.Add("QvCfg/" + std::to_string(id) + ".bmp", strip);
    }
}

// The programs' own pictures, as resource files of the program folder (uikit/program_resource.h):
// res/<program>/<id>.bmp. Drawn from the default skin's colours.
void MakeResources(Files& files) {
    const Theme& t = kThemes[0];
    // QvMain's program icon (icon resource 128): a shield on the key colour.
    Image icon(32, 32, kMagenta);
    for (int y = 2; y < 30; ++y) {
        // The shield keeps its full half width of 13 down to row 17 and then tapers. Row 24 gives
        // 13 - 6 * 13 / 12 = 7 and the last row, 29, gives 13 - 11 = 2, so the tip never shrinks
        // to nothing.
        const int half = y < 18 ? 13 : 13 - (y - 18) * 13 / 12;
        // A gradient one row high paints just its top colour, so the shading down the shield comes
        // from the shrinking share of white, 40 - y: 38 percent in row 2 and 11 percent in row 29.
        icon.Gradient(16 - half, y, 2 * half, 1, Mix(t.accent, kWhite, 40 - y), t.accent);
        // The row spans columns 16 - half to 15 + half, and these two calls darken its ends. They
        // come after the fill, which would paint over them.
        icon.Set(16 - half, y, t.accent_dark);
        icon.Set(15 + half, y, t.accent_dark);
    }
    icon.Fill(3, 2, 26, 1, t.accent_dark);
    icon.Fill(14, 7, 4, 16, kWhite); // a cross on the shield
    icon.Fill(9, 12, 14, 4, kWhite);
    files.Add("QvMain/128.bmp", icon);
    // The quarantine detail list's marks (bitmap resource 138): a content row, a section heading.
    Image marks(32, 16, kMagenta);
    marks.Fill(5, 5, 6, 6, t.accent);
    marks.Border(4, 4, 8, 8, t.accent_dark);
    marks.Fill(17, 3, 14, 10, Mix(t.accent, kWhite, 30));
    marks.Border(17, 3, 14, 10, t.accent_dark);
    files.Add("QvMain/138.bmp", marks);
    // The privacy cleaner's background (bitmap resource 140) and icon (128): its window of 430 x 200, a band
    // on top.
    Image cleaner(430, 200, kWhite);
    cleaner.Gradient(0, 0, 430, 40, Mix(t.accent, kWhite, 30), t.accent);
    cleaner.Fill(0, 40, 430, 2, t.accent_dark);
    cleaner.Border(0, 0, 430, 200, t.accent_dark);
    files.Add("QvCleaner/140.bmp", cleaner);
    files.Add("QvCleaner/128.bmp", ProgramIcon(t, [](Image& broom) {
                  // The handle runs diagonally from column 20, row 6 to column 9, row 17. The
                  // bristles go on from row 18 and widen from 8 to 13 pixels.
                  for (int i = 0; i < 12; ++i) // its handle, then its bristles
                      broom.Fill(20 - i, 6 + i, 2, 2, kWhite);
                  for (int i = 0; i < 6; ++i)
                      broom.Fill(7 - i / 2, 18 + i, 8 + i, 1, kWhite);
              }));
    // The detection alert's picture beside the malware's name (bitmap resource 141 of qvmon): a red disc
    // with a white exclamation mark, on the alert's white.
    Image alert(20, 20, kWhite);
    constexpr Rgb kAlertRed{200, 30, 30};
    // The centre of a 20-pixel square lies at 9.5, between two pixels, so all coordinates are
    // doubled to stay in whole numbers. Column 0 gives 361 plus at least 1, above 19 * 19 = 361,
    // so the disc covers columns 1 to 18 and is fully symmetric.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if ((2 * x - 19) * (2 * x - 19) + (2 * y - 19) * (2 * y - 19) <= 19 * 19)
                alert.Set(x, y, kAlertRed);
    alert.Fill(9, 4, 2, 8, kWhite);
    alert.Fill(9, 14, 2, 2, kWhite);
    files.Add("qvmon/141.bmp", alert);
    MakeUpdaterResources(t, files);
    MakeReportResources(t, files);
    MakeFileSecretResources(t, files);
    MakeConfigResources(t, files);
}

// Returns 0 on success or when help was asked for, 1 when a folder or file could not be written
// and 2 for wrong arguments. MakeXml can also end the process itself with 1.
int Run(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: skingen OUT_FOLDER\nWrites the skins \"default\" and \"shaped\" into "
        "OUT_FOLDER/<name>/: SKIN.XML and its bitmaps.\n"
        "       skingen --resources RES_FOLDER\nWrites the programs' own pictures into "
        "RES_FOLDER/<program>/<id>.bmp.\n";
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--resources") {
        Files files;
        // All pictures are drawn before the first one is written, so the loop below deals with
        // file errors alone.
        MakeResources(files);
        for (const auto& [name, bytes] : files.bytes) {
            const fs::path path = fs::path(argv[2]) / name;
            std::error_code ec;
            // Names contain folders, such as "QvFileSecret/BMP/144", so the parent is created for
            // each file. A folder that already exists is not an error, although the call then
            // returns false; hence ec is tested and not the result.
            fs::create_directories(path.parent_path(), ec);
            if (ec || !WriteFile(path, bytes))
                return 1;
        }
        return 0;
    }
    // A single argument starting with a hyphen is rejected, so "--resources" without its folder
    // prints the usage instead of creating a folder of that name.
    if (argc != 2 || std::string_view(argv[1]).starts_with("-")) {
        std::cerr << kUsage;
        return 2;
    }
    fs::path out = argv[1];
    for (const Theme& theme : kThemes) {
        fs::path folder = out / theme.name;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            std::cerr << "skingen: cannot make " << folder << ": " << ec.message() << "\n";
            return 1;
        }
        // A fresh collection for each theme, because both themes use the same file names and the
        // second would otherwise carry over the first one's entries.
        Files files;
        MakeImages(theme, files);
        // MakeXml finishes before WriteFile starts, so a missing key or a bad value ends the run
        // before any file of this skin is touched. A later failure stops at once and leaves the
        // files already written in place; running again skips those that match.
        if (!WriteFile(folder / "SKIN.XML", MakeXml(theme)))
            return 1;
        for (const auto& [name, bytes] : files.bytes)
            if (!WriteFile(folder / name, bytes))
                return 1;
    }
    return 0;
}

} // namespace skingen

int main(int argc, char** argv) {
    return skingen::Run(argc, argv);
}
