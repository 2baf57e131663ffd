/*
 * Reads a skin folder's SKIN.XML into fixed-size records for fonts, windows, pages and controls.
 * LoadSkin checks and reads the file, brings its text to code page 949, parses it and walks the
 * elements; each known ID selects one record to fill. Paths are built from the skin folder, so
 * that is set before the walk, and fonts are copied into controls as these are read, so a font
 * must be read before its users. Window and page pictures are loaded at once and owned here,
 * whereas controls receive only image paths. Problems go to an optional report.
 */
#include "uikit/skin_manager.h"

#include "platform/process.h"
#include "platform/text.h"
#include "support/cp949.h"
#include "support/leading_number.h"
#include "uikit/xml.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace stdfs = std::filesystem;

namespace {

// The whole path of SKIN.XML holds at most this many characters.
constexpr std::size_t kMaxSkinFilePath = 256;
// A description larger than this is not a skin: refused before it is read into memory.
constexpr std::uintmax_t kMaxSkinFileSize = 16u << 20;

constexpr SkinColor kWhite = SkinRgb(255, 255, 255);
constexpr SkinColor kBlack = SkinRgb(0, 0, 0);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The length test also keeps b[i] within range in the loop.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

int32_t Number(const CXML& e, std::string_view name) {
    return qv::LeadingNumber(e.GetAttribute(name));
}

// Up to count pieces into fields; a missing piece leaves its field as it was, or sets 0 with zero_missing.
void NumberList(const CXML& e, std::string_view name, int32_t* fields, std::size_t count, bool zero_missing) {
    auto pieces = SplitSkinList(e.GetAttribute(name));
    // With four fields and "5,6", the first two become 5 and 6; the other two become 0 with
    // zero_missing and otherwise keep their values. Surplus pieces are ignored.
    for (std::size_t i = 0; i < count; ++i) {
        if (i < pieces.size())
            fields[i] = qv::LeadingNumber(pieces[i]);
        else if (zero_missing)
            fields[i] = 0;
    }
}

// Red, green, blue, each modulo 256; a missing piece takes the piece of the default colour.
SkinColor Color(const CXML& e, std::string_view name, SkinColor fallback) {
    auto pieces = SplitSkinList(e.GetAttribute(name));
    // Starting from the fallback fills the gaps: "10,20" over white gives 10, 20, 255. The mask
    // below wraps large values, so 300 becomes 44.
    int channel[3] = {SkinRed(fallback), SkinGreen(fallback), SkinBlue(fallback)};
    for (std::size_t i = 0; i < 3 && i < pieces.size(); ++i)
        channel[i] = qv::LeadingNumber(pieces[i]) & 0xFF;
    return SkinRgb(channel[0], channel[1], channel[2]);
}

// Align "R" or align "RT": right-top; Align "LB": left-bottom; Align "RB": right-bottom; else left-top.
SkinAlign Anchor(const CXML& e) {
    // Attribute names are case-sensitive here, so Align and align are separate attributes. The
    // tests run in order: align "RT" wins even if Align says "LB".
    const std::string& upper = e.GetAttribute("Align");
    const std::string& lower = e.GetAttribute("align");
    if (EqualsIgnoringAsciiCase(upper, "R") || EqualsIgnoringAsciiCase(lower, "RT"))
        return kSkinAlignRightTop;
    if (EqualsIgnoringAsciiCase(upper, "LB"))
        return kSkinAlignLeftBottom;
    if (EqualsIgnoringAsciiCase(upper, "RB"))
        return kSkinAlignRightBottom;
    return kSkinAlignLeftTop;
}

// X, Y, Width, Height, RightGap, BottomGap of a control record.
template <typename Record>
void ReadExtent(Record& record, const CXML& e) {
    record.x = Number(e, "X");
    record.y = Number(e, "Y");
    record.width = Number(e, "Width");
    record.height = Number(e, "Height");
    record.rightGap = Number(e, "RightGap");
    record.bottomGap = Number(e, "BottomGap");
}

} // namespace

// Empty pieces are dropped and hold no position: "10,,20" yields "10" and "20", so 20 becomes the
// second value. The pieces are views into text and must not outlive it.
std::vector<std::string_view> SplitSkinList(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string_view::npos)
            comma = text.size();
        if (comma > from)
            pieces.push_back(text.substr(from, comma - from));
        // After the last piece this is text.size() + 1, which ends the loop; an empty text makes
        // one pass and yields nothing.
        from = comma + 1;
    }
    return pieces;
}

// The result is code page 949 text in both cases, which is the encoding the records and paths
// keep.
std::string SkinTextFromFileBytes(std::string bytes) {
    // UTF-8 is the skin's own encoding; a file whose bytes are not UTF-8 was written in code page 949.
    if (!qv::platform::text::is_valid_utf8(bytes))
        return bytes;
    std::string_view body = bytes;
    // The byte order mark is itself valid UTF-8, so it passes the check above and has to be
    // removed before conversion.
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    return qv::platform::text::utf8_to_cp949_lossy(body);
}

// Turns a stored code page 949 path into a UTF-8 path with forward slashes. If conversion fails,
// the bytes are kept as given and only the backslashes change.
std::string SkinPathToHost(std::string_view path) {
    std::string host = qv::platform::text::cp949_to_utf8(path).value_or(std::string(path));
    for (char& c : host)
        if (c == '\\')
            c = '/';
    return host;
}

CSkinManager::CSkinManager() : CSkinManager(SkinImageLoader{}) {}

CSkinManager::CSkinManager(SkinImageLoader loader) : m_loader(std::move(loader)) {
    ResetSkinPaths();
}

// The image records hold raw owning pointers, so each one is freed explicitly.
CSkinManager::~CSkinManager() {
    ForEachImage([this](SkinImageRecord& record) { FreeImage(record); });
}

// The destructor relies on this list to release bitmaps. An image record added to the manager must
// be added here too, or its bitmap leaks.
void CSkinManager::ForEachImage(const std::function<void(SkinImageRecord&)>& f) {
    f(m_mainWindow.frame);
    f(m_mainWindow.band);
    f(m_about.frame);
    f(m_about.band);
    for (SkinPageRecord& page : m_pages)
        f(page.image);
    f(m_setup.image);
}

// Releases the frame, the band and the six pages listed; the about box, the set-up dialog and the
// remaining pages keep their pictures.
void CSkinManager::FreeMainWindowImages() {
    FreeImage(m_mainWindow.frame);
    FreeImage(m_mainWindow.band);
    for (SkinPageKey key : {SkinPageKey::IDD_TQ_SCREEN_DIALOG, SkinPageKey::IDD_TQ_MAIN_DIALOG,
                            SkinPageKey::IDD_TQ_VACCINE_DIALOG, SkinPageKey::IDD_TQ_PRIVARCY_DIALOG,
                            SkinPageKey::IDD_TQ_OPTIMIZE_DIALOG, SkinPageKey::IDD_TQ_VACCINE_SCANING})
        FreeImage(m_pages[static_cast<int>(key)].image);
}

// info.bits points into the bitmap's pixels, so info is cleared along with the bitmap. Deleting
// null does nothing, so a record without a picture may be passed, and repeated calls are harmless.
void CSkinManager::FreeImage(SkinImageRecord& record) {
    delete record.bitmap;
    record.bitmap = nullptr;
    record.info = SkinBitmapInfo{};
}

// Forgets only the folder and the root name; records that are already filled keep their contents.
void CSkinManager::ResetSkinPaths() {
    m_skinDir.clear();
    m_rootName.clear();
}

void CSkinManager::SetSkinDir(std::string_view skin_dir_cp949) {
    m_skinDir = std::string(skin_dir_cp949);
    // FormPath joins the folder and a file name without adding a separator, so the folder has to
    // end in one. Either slash is accepted.
    if (m_skinDir.empty() || (m_skinDir.back() != '/' && m_skinDir.back() != '\\'))
        m_skinDir += '/';
}

bool CSkinManager::IsDirectory(std::string_view host_path) {
    std::error_code ec;
    // The error_code form returns false for a path that cannot be examined instead of throwing.
    return !host_path.empty() && stdfs::is_directory(stdfs::path(host_path), ec);
}

std::string CSkinManager::GetProgramFolder() {
    return qv::platform::process::required_program_folder();
}

// Returns 0 on success and 1 on failure. Each failure return comes before ParseSkin, so the
// records filled by an earlier load stay untouched, although the skin folder may already have
// changed.
int CSkinManager::LoadSkin(std::string_view skin_folder) {
    if (!IsDirectory(skin_folder))
        return 1;
    std::string folder(skin_folder);
    // Trailing slashes are trimmed, but a lone "/" is kept so that the root folder does not become
    // an empty string.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string file = folder + "/SKIN.XML";
    // The limit counts bytes of the UTF-8 path. "/SKIN.XML" takes 9 of them, which leaves 247 for
    // the folder.
    if (file.size() > kMaxSkinFilePath) {
        Note(CXML{}, "", "the path of SKIN.XML is longer than 256 characters");
        return 1;
    }
    // This must come before ParseSkin, because FormPath puts the folder in front of image and
    // class names while the elements are read.
    SetSkinDir(qv::platform::text::utf8_to_cp949_lossy(folder));

    std::error_code ec;
    // The size is checked before the buffer is allocated; the limit of 16u << 20 is 16,777,216
    // bytes. A missing file sets ec and ends here.
    std::uintmax_t size = stdfs::file_size(file, ec);
    if (ec || size > kMaxSkinFileSize)
        return 1;
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A file that has become shorter since its size was taken fails this read and is refused
    // rather than parsed in part.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return 1;
    in.close();

    std::istringstream stream(SkinTextFromFileBytes(std::move(bytes)));
    CXML root;
    if (!root.Parse(stream, m_rootName))
        return 1;
    // A description with no elements below its root counts as a failed load.
    if (root.GetChildCount() == 0)
        return 1;
    ParseSkin(root);
    return 0;
}

void CSkinManager::ParseSkin(const CXML& root) {
    // Post-order over root's descendants with an explicit stack: the nesting depth of a file is unbounded.
    std::vector<std::pair<const CXML*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        // Node and position are copied out, and the position is advanced before emplace_back,
        // because growing the vector can move its entries and invalidate references to them.
        const CXML* node = stack.back().first;
        std::size_t next = stack.back().second;
        if (next < node->GetChildCount()) {
            ++stack.back().second;
            stack.emplace_back(&node->GetChild(next), 0);
            continue;
        }
        stack.pop_back();
        // The stack becomes empty only when root itself is popped, so root is never read as an
        // element. For root(A(B), C) the order is B, A, C.
        if (!stack.empty())
            ReadElement(*node);
    }
}

void CSkinManager::ReadElement(const CXML& element) {
    // An element with an unknown or missing ID is skipped alone; ParseSkin still visits its
    // children.
    const SkinKey* key = FindSkinKey(element.GetAttribute("ID"));
    if (!key)
        return;
    if (m_report)
        m_report->keys_read.insert(std::string(key->name));
    // The index is the slot within the array for that kind. If an ID occurs twice, both elements
    // fill the same record, and values set by the later one replace the earlier ones.
    switch (key->kind) {
    case SkinKeyKind::Font:
        ReadFont(m_fonts[key->index], element);
        break;
    case SkinKeyKind::MainWindow:
        m_mainWindow.title = Number(element, "Title");
        m_mainWindow.resize = Number(element, "Resize");
        NumberList(element, "DefaultSize", &m_mainWindow.defaultWidth, 2, false);
        NumberList(element, "MinSize", &m_mainWindow.minWidth, 2, false);
        m_mainWindow.transparentColor = Color(element, "TransparentColor", kWhite);
        ReadImageRecord(m_mainWindow.frame, element);
        break;
    case SkinKeyKind::TopBand:
        // The band belongs to the main window's record but comes from its own element, so either
        // may appear first.
        ReadImageRecord(m_mainWindow.band, element);
        break;
    case SkinKeyKind::About:
        NumberList(element, "DefaultSize", &m_about.defaultWidth, 2, false);
        m_about.title = Number(element, "Title");
        ReadImageRecord(m_about.frame, element);
        break;
    case SkinKeyKind::Page:
        ReadPage(static_cast<SkinPageKey>(key->index), element);
        break;
    case SkinKeyKind::SetupDialog:
        NumberList(element, "Size", &m_setup.width, 2, false);
        ReadImageRecord(m_setup.image, element);
        break;
    case SkinKeyKind::Button:
        ReadButtonRecord(m_buttons[key->index], element);
        break;
    case SkinKeyKind::Label:
        ReadLabelRecord(m_labels[key->index], element);
        break;
    case SkinKeyKind::InfoList:
        ReadInfoListRecord(m_infoLists[key->index], element);
        break;
    case SkinKeyKind::Tree:
        ReadTreeRecord(m_trees[key->index], element);
        break;
    case SkinKeyKind::ResultList:
        ReadResultListRecord(m_resultLists[key->index], element);
        break;
    case SkinKeyKind::List:
        ReadListRecord(m_lists[key->index], element);
        break;
    case SkinKeyKind::Control:
        ReadControlRecord(m_controls[key->index], element);
        break;
    }
}

void CSkinManager::ReadFont(SkinFont& font, const CXML& element) {
    font.color = Color(element, "Color", kWhite);
    CopyText(font.face, sizeof font.face, element.GetAttribute("FontName"), element, "FontName");
    font.size = Number(element, "Size");
    font.bold = Number(element, "Bold");
}

void CSkinManager::ReadPage(SkinPageKey key, const CXML& element) {
    SkinPageRecord& page = m_pages[static_cast<int>(key)];
    bool progress_dialog = key == SkinPageKey::IDD_TQ_REPORT_PROCESS_DIALOG ||
                           key == SkinPageKey::IDD_TQ_PROCESS_DIALOG ||
                           key == SkinPageKey::IDD_TQ_QUARANTIN_PROCESS_DIALOG;
    // The three progress dialogs leave position untouched. For other pages missing numbers become
    // 0, unlike the sizes and gaps, which keep their earlier values.
    if (!progress_dialog)
        NumberList(element, "Position", page.position, 4, true);
    if (key == SkinPageKey::IDD_TQ_ALIM_DIALOG)
        page.align = Anchor(element);
    ReadImageRecord(page.image, element);
}

// Fills the colours and extents first, then replaces the picture. These values are therefore set
// even when the element names no image or the image fails to load.
void CSkinManager::ReadImageRecord(SkinImageRecord& record, const CXML& element) {
    NumberList(element, "ImageGaps", record.imageGaps, 4, false);
    record.bkColor = Color(element, "BkColor", kWhite);
    ReadExtent(record, element);

    // The old picture goes before the early returns below, so an element without a usable image
    // ends with a null bitmap rather than the one from a previous load.
    FreeImage(record);
    const std::string& name = element.GetAttribute("Image");
    if (name.empty())
        return;
    char path[260] = {};
    FormPath(path, sizeof path, name, element, "Image");
    // FormPath leaves the path empty when it does not fit and has already noted that.
    if (!*path)
        return;
    std::unique_ptr<SkinBitmap> bitmap = m_loader ? m_loader(path) : nullptr;
    // The pixel buffer must match the size exactly at four bytes a pixel: a 2 by 2 image needs 16
    // bytes. Later readers can then rely on width and height. Without a loader this branch is
    // taken too.
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 ||
        bitmap->pixels.size() != static_cast<std::size_t>(bitmap->width) * bitmap->height * 4) {
        Note(element, "Image", "the image \"" + name + "\" does not load");
        return;
    }
    // Ownership passes from the unique_ptr to the record's raw pointer, and FreeImage deletes it.
    record.bitmap = bitmap.release();
    record.info.type = 0;
    record.info.width = record.bitmap->width;
    record.info.height = record.bitmap->height;
    // At 32 bits a pixel the rows need no padding, so a width of 10 gives 40 bytes.
    record.info.widthBytes = record.bitmap->width * 4;
    record.info.planes = 1;
    record.info.bitsPixel = 32;
    // This borrows the bitmap's own buffer and is valid only until FreeImage runs on the record.
    record.info.bits = record.bitmap->pixels.data();
}

// FONT_ID: face, size, colour and bold of the font it names; nothing when it names none.
template <typename Record>
void CSkinManager::ReadFontReference(Record& record, const CXML& element) {
    // The font's values are copied, not linked. A font element read later in the walk does not
    // update a control that has already been filled.
    if (const SkinFont* font = FontReference(element, "FONT_ID")) {
        CopyText(record.face, sizeof record.face, font->face, element, "FONT_ID");
        record.fontSize = font->size;
        record.fontColor = font->color;
        record.fontBold = font->bold;
    }
}

void CSkinManager::ReadButtonRecord(SkinButtonRecord& record, const CXML& element) {
    record.align = Anchor(element);
    const std::string& count = element.GetAttribute("BtnCount");
    // A button without BtnCount gets 3, whereas a count that is present is taken as written, even
    // if it is 0.
    record.btnCount = count.empty() ? 3 : qv::LeadingNumber(count);
    const std::string& image = element.GetAttribute("Image");
    // Without an Image the path from an earlier read is kept.
    if (!image.empty())
        FormImagePath(record.imagePath, sizeof record.imagePath, image, element, "Image");
    record.x = Number(element, "X");
    record.y = Number(element, "Y");
    record.disable = Number(element, "Disable");
    record.activation = Number(element, "Activation");
    CopyText(record.text, sizeof record.text, element.GetAttribute("Text"), element, "Text");
    // A button without text stops here, so its text position and font fields keep their earlier
    // values.
    if (!*record.text)
        return;
    record.textX = Number(element, "TextX");
    record.textY = Number(element, "TextY");
    ReadFontReference(record, element);
    if (const SkinFont* font = FontReference(element, "ACTIVATION_FONT_ID")) {
        CopyText(record.face, sizeof record.face, font->face, element, "ACTIVATION_FONT_ID");
        record.activationFontSize = font->size;
        record.activationFontColor = font->color;
        record.activationFontBold = font->bold;
    }
}

void CSkinManager::ReadLabelRecord(SkinLabelRecord& record, const CXML& element) {
    // This has to run before the value font is chosen, since the fallback below copies the label's
    // own font out of the record.
    ReadFontReference(record, element);
    if (const SkinFont* value_font = FontReference(element, "VALUE_FONT_ID")) {
        CopyText(record.valueFace, sizeof record.valueFace, value_font->face, element, "VALUE_FONT_ID");
        record.valueFontSize = value_font->size;
        record.valueFontColor = value_font->color;
        record.valueFontBold = value_font->bold;
    } else {
        // Any cut is reported under FONT_ID, because that attribute supplied the face.
        CopyText(record.valueFace, sizeof record.valueFace, record.face, element, "FONT_ID");
        record.valueFontSize = record.fontSize;
        record.valueFontColor = record.fontColor;
        record.valueFontBold = record.fontBold;
    }
    NumberList(element, "ImageGaps", record.imageGaps, 4, false);
    record.bkColor = Color(element, "BkColor", kWhite);
    CopyText(record.text, sizeof record.text, element.GetAttribute("Text"), element, "Text");
    CopyText(record.valueText, sizeof record.valueText, element.GetAttribute("ValueText"), element,
             "ValueText");
    record.align = Anchor(element);
    const std::string& image = element.GetAttribute("Image");
    if (!image.empty())
        FormImagePath(record.imagePath, sizeof record.imagePath, image, element, "Image");
    ReadExtent(record, element);
    record.transparent = Number(element, "Transparent");
    record.textX = Number(element, "TextX");
    record.textY = Number(element, "TextY");
    record.valueTextX = Number(element, "ValueTextX");
    record.valueTextY = Number(element, "ValueTextY");
}

void CSkinManager::ReadInfoListRecord(SkinInfoListRecord& record, const CXML& element) {
    ReadFontReference(record, element);
    record.selectBkColor = Color(element, "SelectBkColor", kWhite);
    record.bkColor = Color(element, "BkColor", kWhite);
    record.align = Anchor(element);
    ReadExtent(record, element);
    // Set once the fields are filled, so a record whose element has been read can be told from one
    // whose element has not.
    record.loaded = 1;
}

void CSkinManager::ReadTreeRecord(SkinTreeRecord& record, const CXML& element) {
    ReadFontReference(record, element);
    record.bkColor = Color(element, "BkColor", kWhite);
    record.selectColor = Color(element, "SelectColor", kWhite);
    record.bgText = Color(element, "BgText", kWhite);
    record.disableColor = Color(element, "DisableColor", kWhite);
    record.align = Anchor(element);
    ReadExtent(record, element);
    record.loaded = 1;
}

namespace {

// Up to five titles; a missing title leaves its field as it was, as a missing number of a list does.
template <typename Copy>
void Columns(const CXML& element, char (&titles)[5][30], Copy copy) {
    // Empty titles are dropped by the split, so "Name,,Size" fills the first two fields. Titles
    // beyond the fifth are ignored.
    auto pieces = SplitSkinList(element.GetAttribute("Column"));
    for (std::size_t i = 0; i < 5 && i < pieces.size(); ++i)
        copy(titles[i], pieces[i]);
}

} // namespace

void CSkinManager::ReadResultListRecord(SkinResultListRecord& record, const CXML& element) {
    // The 30 passed to CopyText must equal the second dimension that Columns requires of the
    // titles array.
    Columns(element, record.columns,
            [&](char* field, std::string_view title) { CopyText(field, 30, title, element, "Column"); });
    NumberList(element, "ColumnWidth", record.columnWidths, 5, false);
    FormPath(record.classPath, sizeof record.classPath, element.GetAttribute("Class"), element, "Class");
    record.headerTextColor = Color(element, "HeaderTextColor", kBlack);
    record.titleTextColor = Color(element, "TitleTextColor", kBlack);
    record.childTextColor = Color(element, "ChildTextColor", kBlack);
    record.selectBkColor = Color(element, "SelectBkColor", SkinRgb(200, 200, 200));
    // The paths here are formed without testing for a name, unlike those of buttons and labels. An
    // empty name leaves the skin folder alone in the field.
    FormImagePath(record.headerImagePath, sizeof record.headerImagePath, element.GetAttribute("HeaderImage"),
                  element, "HeaderImage");
    NumberList(element, "HeaderImageGaps", record.headerImageGaps, 4, false);
    FormImagePath(record.imagePath, sizeof record.imagePath, element.GetAttribute("Image"), element, "Image");
    NumberList(element, "ImageGaps", record.imageGaps, 4, false);
    CopyText(record.fontName, sizeof record.fontName, element.GetAttribute("FontName"), element, "FontName");
    record.fontSize = Number(element, "FontSize");
    record.align = Anchor(element);
    ReadExtent(record, element);
}

void CSkinManager::ReadListRecord(SkinListRecord& record, const CXML& element) {
    FormImagePath(record.imagePath, sizeof record.imagePath, element.GetAttribute("Image"), element, "Image");
    NumberList(element, "ImageGaps", record.imageGaps, 4, false);
    Columns(element, record.columns,
            [&](char* field, std::string_view title) { CopyText(field, 30, title, element, "Column"); });
    NumberList(element, "ColumnWidth", record.columnWidths, 5, false);
    FormImagePath(record.headerImagePath, sizeof record.headerImagePath, element.GetAttribute("HeaderImage"),
                  element, "HeaderImage");
    NumberList(element, "HeaderImageGaps", record.headerImageGaps, 4, false);
    record.headerTextColor = Color(element, "HeaderTextColor", kBlack);
    record.textColor = Color(element, "TextColor", kBlack);
    record.selectBkColor = Color(element, "SelectBkColor", kWhite);
    record.bkColor = Color(element, "BkColor", kWhite);
    CopyText(record.fontName, sizeof record.fontName, element.GetAttribute("FontName"), element, "FontName");
    record.fontSize = Number(element, "FontSize");
    record.align = Anchor(element);
    ReadExtent(record, element);
}

// Only the position, size, anchor and text are read; the gaps that ReadExtent handles are not part
// of this kind.
void CSkinManager::ReadControlRecord(SkinControlRecord& record, const CXML& element) {
    record.align = Anchor(element);
    record.x = Number(element, "X");
    record.y = Number(element, "Y");
    record.width = Number(element, "Width");
    record.height = Number(element, "Height");
    CopyText(record.text, sizeof record.text, element.GetAttribute("Text"), element, "Text");
}

// Returns a pointer into m_fonts, or null when the attribute is empty or names no known font. A
// known font whose element has not been read yet is still returned, with whatever its record holds
// at that time.
const SkinFont* CSkinManager::FontReference(const CXML& element, std::string_view attribute) const {
    static constexpr SkinFontKey kOrder[] = {SkinFontKey::TITLE_FONT_1, SkinFontKey::BASE_FONT_1,
                                             SkinFontKey::TITLE_FONT_2, SkinFontKey::TITLE_FONT_3,
                                             SkinFontKey::BASE_FONT_2,  SkinFontKey::BASE_FONT_3};
    const std::string& name = element.GetAttribute(attribute);
    if (name.empty())
        return nullptr;
    // One number selects both the key's name and its record, which holds only while the font rows
    // come first in the key table.
    for (SkinFontKey key : kOrder)
        if (EqualsIgnoringAsciiCase(name, SkinKeys()[static_cast<int>(key)].name))
            return &m_fonts[static_cast<int>(key)];
    return nullptr;
}

// Copies text into a fixed field, always ending it with a zero byte; size counts that byte and
// must be at least 1. Text that is too long is cut and noted.
void CSkinManager::CopyText(char* field, std::size_t size, std::string_view text, const CXML& element,
                            std::string_view attribute) {
    // Without a zero byte find returns npos, and substr then keeps the whole text.
    text = text.substr(0, text.find('\0'));
    std::size_t length = text.size();
    if (length > size - 1) {
        // Cut before the character that would not fit whole.
        length = 0;
        // Stepping by whole characters avoids splitting a two-byte one. In a field of 30, fifteen
        // Hangul syllables take 30 bytes but only 29 fit, so the cut falls at 28.
        while (length < text.size()) {
            std::size_t next = length + cp949::CharLength(text, length);
            if (next > size - 1)
                break;
            length = next;
        }
        Note(element, attribute,
             "\"" + std::string(text) + "\" is cut to " + std::to_string(size - 1) + " bytes");
    }
    std::memmove(field, text.data(), length);
    // Clearing the whole rest ends the string and removes what a longer earlier text left behind.
    std::memset(field + length, 0, size - length);
}

// Joins the skin folder and the name. Unlike CopyText it never shortens, since a cut path would
// name a different file; a path that does not fit leaves the field empty.
void CSkinManager::FormPath(char* field, std::size_t size, std::string_view name, const CXML& element,
                            std::string_view attribute) {
    name = name.substr(0, name.find('\0'));
    // Clearing first provides both the closing zero byte and the empty string that callers test
    // for after a failure.
    std::memset(field, 0, size);
    // A field of 260 holds 259 bytes of path: a folder of 200 bytes with a name of 59 fits, while
    // a name of 60 does not.
    if (m_skinDir.size() + name.size() > size - 1) {
        Note(element, attribute,
             "the path of \"" + std::string(name) + "\" is longer than " + std::to_string(size - 1) +
                 " bytes and is left empty");
        return;
    }
    std::memcpy(field, m_skinDir.data(), m_skinDir.size());
    std::memcpy(field + m_skinDir.size(), name.data(), name.size());
}

void CSkinManager::FormImagePath(char* field, std::size_t size, std::string_view name, const CXML& element,
                                 std::string_view attribute) {
    FormPath(field, size, name, element, attribute);
    // The controls load these images when they are drawn; a report (lint) hears of one that would not load.
    name = name.substr(0, name.find('\0'));
    // Without a report nothing is loaded, so ordinary loading does not pay for this check. An
    // empty field means that FormPath has already noted the problem.
    if (m_report == nullptr || name.empty() || !*field)
        return;
    // The bitmap is loaded only to see whether it can be, and is freed on return; the record keeps
    // just the path.
    std::unique_ptr<SkinBitmap> bitmap = m_loader ? m_loader(field) : nullptr;
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0)
        Note(element, attribute, "the image \"" + std::string(name) + "\" does not load");
}

void CSkinManager::Note(const CXML& element, std::string_view attribute, std::string message) {
    // Callers need not check for a report themselves: without one the message is dropped. The
    // element's ID is stored with each note to show where it arose.
    if (m_report)
        m_report->notes.push_back({element.GetAttribute("ID"), std::string(attribute), std::move(message)});
}
