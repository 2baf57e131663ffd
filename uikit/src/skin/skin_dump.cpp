/*
 * Writes a skin's values as text, one line per key, and lists what a skin report found wrong or
 * absent. DumpKey picks the record by the key's kind and index and appends its fields through the
 * chained calls of Line. DumpSkin can compare those finished lines with the ones from a fresh
 * manager to show only what differs. LintSkin works from the report alone and does not look at the
 * skin's values.
 */
#include "uikit/skin_dump.h"

#include "platform/text.h"

#include <cstring>
#include <sstream>

namespace {

// Collects one line in a stream. Each appending method writes its own leading space and returns
// the object, so calls can be chained, and the order of the calls is the order of the fields in
// the output.
class Line {
public:
    // The directory is copied into a string, so the line does not depend on how long the caller's
    // text lives.
    Line(std::string_view key, std::string_view kind, std::string_view skin_dir) : m_skinDir(skin_dir) {
        m_out << key << ' ' << kind;
    }

    Line& Num(std::string_view name, int32_t value) {
        m_out << ' ' << name << '=' << value;
        return *this;
    }
    // Writes the values with commas and no spaces, as in "gaps=1,2,3,4". The array must hold at
    // least count values.
    Line& Nums(std::string_view name, const int32_t* values, int count) {
        m_out << ' ' << name << '=';
        for (int i = 0; i < count; ++i)
            m_out << (i ? "," : "") << values[i];
        return *this;
    }
    Line& Pair(std::string_view name, int32_t a, int32_t b) {
        // A local array is enough because Nums writes the values out before it returns.
        int32_t v[2] = {a, b};
        return Nums(name, v, 2);
    }
    // Writes the three parts as decimal numbers in the order red, green, blue.
    Line& Color(std::string_view name, SkinColor c) {
        m_out << ' ' << name << '=' << SkinRed(c) << ',' << SkinGreen(c) << ',' << SkinBlue(c);
        return *this;
    }
    Line& Text(std::string_view name, const char* field, std::size_t size) {
        // The length is bounded by the field's size, so a field filled to its last byte needs no
        // terminator.
        std::string_view text(field, strnlen(field, size));
        // Text that does not convert from CP949 is written with its bytes unchanged rather than
        // left out.
        m_out << ' ' << name << "=\"" << qv::platform::text::cp949_to_utf8(text).value_or(std::string(text))
              << '"';
        return *this;
    }
    // Shortens paths inside the skin directory, so dumps of the same skin from two places read
    // alike. With the directory "/skins/blue/", the path "/skins/blue/top.bmp" is shown as
    // "$SKIN/top.bmp"; other paths stay whole.
    Line& Path(std::string_view name, const char* field, std::size_t size) {
        std::string_view path(field, strnlen(field, size));
        std::string shown(path);
        // Compared on the raw bytes, before conversion, because the directory is kept unconverted
        // too.
        if (!m_skinDir.empty() && path.substr(0, m_skinDir.size()) == m_skinDir)
            shown = "$SKIN/" + std::string(path.substr(m_skinDir.size()));
        m_out << ' ' << name << "=\"" << qv::platform::text::cp949_to_utf8(shown).value_or(shown) << '"';
        return *this;
    }
    // Nests a whole image record in braces, reusing the other methods for the inner fields. The
    // result looks like "frame={bitmap=24x24x8 gaps=1,2,3,4 ...}", or starts with "bitmap=none"
    // when there is no bitmap, in which case its dimensions are not read.
    Line& Image(std::string_view name, const SkinImageRecord& r) {
        m_out << ' ' << name << "={bitmap=";
        if (r.bitmap)
            m_out << r.info.width << 'x' << r.info.height << 'x' << r.info.bitsPixel;
        else
            m_out << "none";
        Nums("gaps", r.imageGaps, 4)
            .Color("bk", r.bkColor)
            .Pair("pos", r.x, r.y)
            .Pair("size", r.width, r.height);
        Pair("gap", r.rightGap, r.bottomGap);
        m_out << '}';
        return *this;
    }
    std::string str() const { return m_out.str(); }

private:
    std::ostringstream m_out;
    std::string m_skinDir;
};

// These take the size from the field itself, so the field must be a character array; a pointer
// would give the size of the pointer. They expand to member calls and are written after "line." or
// a dot in a chain.
#define QV_TEXT(name, field) Text(name, field, sizeof field)
#define QV_PATH(name, field) Path(name, field, sizeof field)

// The index is meaningful only together with the kind, which decides the enumeration it is cast
// to. A new field in a record has to be added here as well, or a change in it goes unnoticed in
// DumpSkin's comparison.
std::string DumpKey(const CSkinManager& skin, const SkinKey& key) {
    Line line(key.name, SkinKeyKindName(key.kind), skin.GetSkinDir());
    switch (key.kind) {
    case SkinKeyKind::Font: {
        const SkinFont& f = skin.Font(static_cast<SkinFontKey>(key.index));
        line.QV_TEXT("face", f.face).Num("size", f.size).Num("bold", f.bold).Color("color", f.color);
        break;
    }
    case SkinKeyKind::MainWindow:
    case SkinKeyKind::About: {
        // Both windows use the same record type, so they share one layout of fields and differ
        // only in where the record comes from.
        const SkinMainWindowRecord& w = key.kind == SkinKeyKind::About ? skin.AboutBox() : skin.MainWindow();
        line.Pair("default", w.defaultWidth, w.defaultHeight).Pair("min", w.minWidth, w.minHeight);
        line.Num("title", w.title).Num("resize", w.resize).Color("transparent", w.transparentColor);
        line.Image("frame", w.frame);
        break;
    }
    case SkinKeyKind::TopBand:
        // The band has its own key but is stored inside the main window's record.
        line.Image("image", skin.MainWindow().band);
        break;
    case SkinKeyKind::Page: {
        const SkinPageRecord& p = skin.Page(static_cast<SkinPageKey>(key.index));
        line.Nums("position", p.position, 4).Num("align", p.align).Image("image", p.image);
        break;
    }
    case SkinKeyKind::SetupDialog:
        // There is a single setup dialog, so the key's index is not used.
        line.Pair("size", skin.SetupDialog().width, skin.SetupDialog().height)
            .Image("image", skin.SetupDialog().image);
        break;
    case SkinKeyKind::Button: {
        const SkinButtonRecord& b = skin.Button(static_cast<SkinButtonKey>(key.index));
        // The normal and activation values are written side by side under separate names, so a
        // change to either look can be told apart.
        line.Pair("pos", b.x, b.y).Num("align", b.align).Num("frames", b.btnCount).Num("disable", b.disable);
        line.QV_PATH("image", b.imagePath).Num("activation", b.activation).QV_TEXT("face", b.face);
        line.Num("size", b.fontSize).Num("activation_size", b.activationFontSize).QV_TEXT("text", b.text);
        line.Pair("text_pos", b.textX, b.textY).Color("color", b.fontColor);
        line.Color("activation_color", b.activationFontColor).Num("bold", b.fontBold);
        line.Num("activation_bold", b.activationFontBold);
        break;
    }
    case SkinKeyKind::Label: {
        const SkinLabelRecord& l = skin.Label(static_cast<SkinLabelKey>(key.index));
        line.Pair("pos", l.x, l.y).Pair("text_pos", l.textX, l.textY).Num("align", l.align);
        // "gaps" holds the four image borders, while "gap" is the pair of right and bottom
        // distances; the same two names recur in the list records.
        line.Nums("gaps", l.imageGaps, 4).Pair("gap", l.rightGap, l.bottomGap).Num("size", l.fontSize);
        line.Pair("extent", l.width, l.height).Color("color", l.fontColor).Color("bk", l.bkColor);
        line.QV_PATH("image", l.imagePath).QV_TEXT("text", l.text).Num("transparent", l.transparent);
        // The "value" fields describe a second text with its own position, font and colour, next
        // to the label's own text.
        line.Num("bold", l.fontBold).QV_TEXT("face", l.face).QV_TEXT("value", l.valueText);
        line.Pair("value_pos", l.valueTextX, l.valueTextY).Num("value_size", l.valueFontSize);
        line.Color("value_color", l.valueFontColor).QV_TEXT("value_face", l.valueFace);
        line.Num("value_bold", l.valueFontBold);
        break;
    }
    case SkinKeyKind::InfoList: {
        const SkinInfoListRecord& l = skin.InfoList(static_cast<SkinInfoListKey>(key.index));
        line.Pair("pos", l.x, l.y).Num("align", l.align).Pair("gap", l.rightGap, l.bottomGap);
        // "loaded" is part of the line, so two records with otherwise equal values still differ if
        // only one has it set.
        line.Pair("extent", l.width, l.height).Num("loaded", l.loaded).Color("select_bk", l.selectBkColor);
        line.Color("bk", l.bkColor)
            .Color("color", l.fontColor)
            .QV_TEXT("face", l.face)
            .Num("size", l.fontSize);
        line.Num("bold", l.fontBold);
        break;
    }
    case SkinKeyKind::Tree: {
        const SkinTreeRecord& t = skin.Tree(static_cast<SkinTreeKey>(key.index));
        line.Pair("pos", t.x, t.y).Num("align", t.align).Pair("gap", t.rightGap, t.bottomGap);
        line.Pair("extent", t.width, t.height).Num("loaded", t.loaded).Color("bk", t.bkColor);
        line.Color("select", t.selectColor).Color("color", t.fontColor).Color("bg_text", t.bgText);
        line.Color("disable", t.disableColor).QV_TEXT("face", t.face).Num("size", t.fontSize);
        line.Num("bold", t.fontBold);
        break;
    }
    case SkinKeyKind::ResultList: {
        const SkinResultListRecord& r = skin.ResultList(static_cast<SkinResultListKey>(key.index));
        line.Pair("pos", r.x, r.y).Num("align", r.align).Pair("gap", r.rightGap, r.bottomGap);
        line.Pair("extent", r.width, r.height).Color("title_color", r.titleTextColor);
        line.Color("child_color", r.childTextColor).Color("select_bk", r.selectBkColor);
        line.Color("header_color", r.headerTextColor).QV_TEXT("font", r.fontName).Num("size", r.fontSize);
        // Calls Text directly because the field name is built at run time: "column0" to "column4".
        // The sizeof is that of one column's array, not of the whole table.
        for (int i = 0; i < 5; ++i)
            line.Text("column" + std::to_string(i), r.columns[i], sizeof r.columns[i]);
        line.Nums("widths", r.columnWidths, 5).QV_PATH("class", r.classPath);
        line.QV_PATH("header_image", r.headerImagePath).QV_PATH("image", r.imagePath);
        line.Nums("header_gaps", r.headerImageGaps, 4).Nums("gaps", r.imageGaps, 4);
        break;
    }
    case SkinKeyKind::List: {
        const SkinListRecord& r = skin.List(static_cast<SkinListKey>(key.index));
        line.Pair("pos", r.x, r.y).Num("align", r.align).Nums("gaps", r.imageGaps, 4);
        line.Pair("gap", r.rightGap, r.bottomGap).Pair("extent", r.width, r.height);
        line.Color("header_color", r.headerTextColor).Color("select_bk", r.selectBkColor);
        line.Color("bk", r.bkColor).Color("color", r.textColor).QV_TEXT("font", r.fontName);
        line.Num("size", r.fontSize);
        for (int i = 0; i < 5; ++i)
            line.Text("column" + std::to_string(i), r.columns[i], sizeof r.columns[i]);
        // Five widths, to match the five column titles written just before.
        line.Nums("widths", r.columnWidths, 5).QV_PATH("header_image", r.headerImagePath);
        line.QV_PATH("image", r.imagePath).Nums("header_gaps", r.headerImageGaps, 4);
        break;
    }
    case SkinKeyKind::Control: {
        const SkinControlRecord& c = skin.Control(static_cast<SkinControlKey>(key.index));
        line.Pair("pos", c.x, c.y).Num("align", c.align).Pair("extent", c.width, c.height);
        line.Pair("gap", c.rightGap, c.bottomGap).QV_TEXT("text", c.text);
        break;
    }
    }
    // The finished string has no line feed; DumpSkin adds it after comparing.
    return line.str();
}

} // namespace

// The output follows the order of SkinKeys, with a line feed after each key. In Changed mode a key
// with a single different value is written with all its values, and a key set to exactly the fresh
// value does not appear.
std::string DumpSkin(const CSkinManager& skin, DumpMode mode) {
    CSkinManager fresh;
    // The fresh manager gets the same directory but loads nothing here, so its lines show starting
    // values, with paths shortened by the same rule.
    fresh.SetSkinDir(skin.GetSkinDir());
    std::string out;
    for (const SkinKey& key : SkinKeys()) {
        std::string line = DumpKey(skin, key);
        if (mode == DumpMode::Changed && line == DumpKey(fresh, key))
            continue;
        out += line;
        out += '\n';
    }
    return out;
}

// Lists the missing keys first, in the order of SkinKeys, then the notes in the report's own
// order. A report with no keys read therefore names every key, and an empty result means there was
// nothing to tell.
std::vector<std::string> LintSkin(const SkinReport& report) {
    std::vector<std::string> lines;
    for (const SkinKey& key : SkinKeys())
        if (!report.keys_read.count(std::string(key.name)))
            lines.push_back("missing: " + std::string(key.name));
    for (const SkinNote& note : report.notes) {
        // The attribute is optional: key "Title" with attribute "size" gives "Title size: " and
        // the message, and without one just "Title: " and the message.
        std::string text =
            note.key + (note.attribute.empty() ? "" : " " + note.attribute) + ": " + note.message;
        // The line is joined first and converted as a whole, so if any part fails to convert, the
        // entire line keeps its original bytes.
        lines.push_back(qv::platform::text::cp949_to_utf8(text).value_or(text));
    }
    return lines;
}
