/*
 * Describes the skin's dialogs as a table and computes where their controls go. Each table entry
 * names a dialog's skin key and lists its controls twice, in an init order and in a layout order.
 * LayoutDialog walks the layout list, takes positions and sizes from the skin's records and asks
 * the caller which controls exist and how large their images are. The layout order carries
 * meaning, because several kinds of control without a size of their own take the size of the
 * control placed before them. The table is built on first use and is indexed by the dialog's
 * enumerator.
 */
#include "uikit/dialog_table.h"

#include "uikit/skin_manager.h"

#include <array>

namespace {

using K = DialogControlKind;

// These helpers store an enumerator as a plain int beside its kind. The kind says which enum the
// number belongs to, and LayoutDialog casts it back by that, so a key must be wrapped by the
// helper for its own control type.
DialogControl L(SkinLabelKey key, bool value = false) {
    return {K::Label, static_cast<int>(key), value};
}
DialogControl Check(SkinButtonKey key) {
    return {K::CheckButton, static_cast<int>(key), false};
}
DialogControl Image(SkinButtonKey key) {
    return {K::ImageButton, static_cast<int>(key), false};
}
DialogControl Caption(SkinButtonKey key) {
    return {K::CaptionButton, static_cast<int>(key), false};
}
DialogControl Info(SkinInfoListKey key) {
    return {K::InfoList, static_cast<int>(key), false};
}
DialogControl Tree(SkinTreeKey key) {
    return {K::Tree, static_cast<int>(key), false};
}
DialogControl Result(SkinResultListKey key) {
    return {K::ResultList, static_cast<int>(key), false};
}
DialogControl List(SkinListKey key) {
    return {K::List, static_cast<int>(key), false};
}
DialogControl Plain(SkinControlKey key) {
    return {K::Control, static_cast<int>(key), false};
}

using LK = SkinLabelKey;
using BK = SkinButtonKey;
using CK = SkinControlKey;

// Entries must stand in the order of the SkinDialog enumerators, since DialogSpecOf uses the
// enumerator as the index. An entry added or moved out of turn would give other dialogs the wrong
// specification.
std::vector<DialogSpec> MakeSpecs() {
    std::vector<DialogSpec> s;
    // The notice has no key enum of its own, so its index is a filler: both the layout and the key
    // lookup go by the kind alone.
    const DialogControl notice{K::Notice, 0, false};
    // The notice is placed but is not in the init list. In the layout the update list directly
    // follows its title and the addition list follows the update list, so an extent that the skin
    // leaves open is inherited along that chain.
    s.push_back({SkinDialog::Home,
                 "IDD_TQ_MAIN_DIALOG",
                 true,
                 true,
                 false,
                 false,
                 {L(LK::IDC_ST_SETUP_STATE), Check(BK::IDC_CHK_REALTIME_SETUP_STATE),
                  Check(BK::IDC_CHK_SIGNATURE_SETUP_STATE), Check(BK::IDC_CHK_SCHEDULE_SETUP_STATE),
                  L(LK::IDC_ST_QUICK_SCAN_TITLE), Image(BK::IDC_BTN_QUICK_SCAN), L(LK::IDC_ST_VER_TITLE),
                  L(LK::IDC_ST_DB_VER), L(LK::IDC_ST_ENGINE_VER), L(LK::IDC_ST_UPDATE_INFO_TITLE),
                  Info(SkinInfoListKey::IDC_LT_UPDATE_INFO), L(LK::IDC_ST_ADDITION_INFO_TITLE),
                  Info(SkinInfoListKey::IDC_LT_ADDITION_INFO)},
                 {notice, L(LK::IDC_ST_UPDATE_INFO_TITLE), Info(SkinInfoListKey::IDC_LT_UPDATE_INFO),
                  Info(SkinInfoListKey::IDC_LT_ADDITION_INFO), L(LK::IDC_ST_VER_TITLE), L(LK::IDC_ST_DB_VER),
                  L(LK::IDC_ST_ENGINE_VER), L(LK::IDC_ST_ADDITION_INFO_TITLE), L(LK::IDC_ST_SETUP_STATE),
                  Check(BK::IDC_CHK_REALTIME_SETUP_STATE), Check(BK::IDC_CHK_SIGNATURE_SETUP_STATE),
                  Check(BK::IDC_CHK_SCHEDULE_SETUP_STATE), L(LK::IDC_ST_QUICK_SCAN_TITLE),
                  Image(BK::IDC_BTN_QUICK_SCAN)}});
    s.push_back({SkinDialog::Notice,
                 "IDD_TQ_ALIM_DIALOG",
                 true,
                 true,
                 false,
                 false,
                 {L(LK::IDC_ST_ALIM_CONTENT)},
                 {L(LK::IDC_ST_ALIM_CONTENT)}});
    s.push_back({SkinDialog::Screen, "IDD_TQ_SCREEN_DIALOG", false, false, false, false, {}, {}});
    // Shared by both lists of the scan options: the init list ends with these buttons and the
    // layout list begins with them.
    const std::vector<DialogControl> scan_option_buttons = {
        Image(BK::IDC_BTN_VACCINE_SCAN), Image(BK::IDC_BTN_VACCINE_LOGO),
        Image(BK::IDC_BTN_VACCINE_QUARANTINE), Image(BK::IDC_BTN_VACCINE_SCHEDULE),
        Image(BK::IDC_BTN_VACCINE_USER_PROTECT)};
    {
        DialogSpec d{SkinDialog::ScanOptions, "IDD_TQ_VACCINE_DIALOG", true, true, true, false, {}, {}};
        d.init = {L(LK::IDC_ST_VACCINE_TTILE), Check(BK::IDC_CHK_REALTIME), L(LK::IDC_ST_VACCINE_FOLDER_BK),
                  Tree(SkinTreeKey::IDC_TREE_FOLDER), Check(BK::IDC_CHK_VACCINE_SIGNATURE_SCAN)};
        d.init.insert(d.init.end(), scan_option_buttons.begin(), scan_option_buttons.end());
        d.layout = scan_option_buttons;
        // The folder tree comes right after the folder background label, so a tree without a size
        // or gap in the skin takes that label's extent, provided the label was placed.
        for (DialogControl c :
             {L(LK::IDC_ST_VACCINE_TTILE), Check(BK::IDC_CHK_REALTIME), L(LK::IDC_ST_VACCINE_FOLDER_BK),
              Tree(SkinTreeKey::IDC_TREE_FOLDER), Check(BK::IDC_CHK_VACCINE_SIGNATURE_SCAN)})
            d.layout.push_back(c);
        s.push_back(d);
    }
    s.push_back({SkinDialog::Privacy, "IDD_TQ_PRIVARCY_DIALOG", false, false, false, true, {}, {}});
    // The default setup button and the tree appear only in the layout list; they are placed if the
    // caller's facts say that they exist.
    s.push_back({SkinDialog::Optimize,
                 "IDD_TQ_OPTIMIZE_DIALOG",
                 true,
                 true,
                 false,
                 false,
                 // The count of ticked items and the sentence under the title are the skin's too: a page
                 // that left them out showed an empty band above the tree. Laid out as labels of a width
                 // of their own, since they have no bitmap.
                 {L(LK::IDC_ST_OPTIMIZE_TITLE, true), L(LK::IDC_ST_OPTIMIZE_DETECTED_OBJECT, true),
                  L(LK::IDC_ST_OPTIMIZE_INFO), Plain(CK::IDC_BTN_OPTIMIZE_START)},
                 {L(LK::IDC_ST_OPTIMIZE_TITLE, true), L(LK::IDC_ST_OPTIMIZE_DETECTED_OBJECT, true),
                  L(LK::IDC_ST_OPTIMIZE_INFO), Plain(CK::IDC_BTN_OPTIMIZE_DEFAULT_SETUP),
                  Plain(CK::IDC_BTN_OPTIMIZE_START), Tree(SkinTreeKey::IDC_TREE_OPTIMIZE_SETUP)}});
    {
        // Named once and used in both lists, so a label or button added here reaches init and
        // layout together.
        const std::vector<DialogControl> labels = {L(LK::IDC_ST_VACCINE_SCANING_FOLDER, true),
                                                   L(LK::IDC_ST_VACCINE_SCANING_FILE, true),
                                                   L(LK::IDC_ST_VACCINE_SCANING_INFO, true),
                                                   L(LK::IDC_ST_VACCINE_SCANING_COUNT, true),
                                                   L(LK::IDC_ST_VACCINE_SCANING_DETECTED_OBJECT, true),
                                                   L(LK::IDC_ST_VACCINE_SCANING_DETECTED_CATEGORY, true)};
        const std::vector<DialogControl> buttons = {
            Plain(CK::IDC_BTN_VACCINE_ALL_RELASE), Plain(CK::IDC_BTN_VACCINE_ALL_SELECT),
            Plain(CK::IDC_BTN_VACCINE_PAUSE), Plain(CK::IDC_BTN_VACCINE_PRE),
            Plain(CK::IDC_BTN_VACCINE_REPAIR)};
        DialogSpec d{SkinDialog::Scan, "IDD_TQ_VACCINE_SCANING", true, true, true, false, {}, {}};
        d.init.push_back(Result(SkinResultListKey::IDC_LT_VACCINE_SCAN));
        d.init.insert(d.init.end(), labels.begin(), labels.end());
        d.init.insert(d.init.end(), buttons.begin(), buttons.end());
        // The progress bar stands right after the result list and so falls back to the size of the
        // list's inner area. Putting another control between them would change that fallback.
        d.layout = {Result(SkinResultListKey::IDC_LT_VACCINE_SCAN), Plain(CK::IDC_PROGRESS_VACCINE_SCAN)};
        d.layout.insert(d.layout.end(), buttons.begin(), buttons.end());
        d.layout.insert(d.layout.end(), labels.begin(), labels.end());
        s.push_back(d);
    }
    s.push_back({SkinDialog::Utility,
                 "IDD_TQ_UTILITY_DIALOG",
                 true,
                 true,
                 false,
                 false,
                 {L(LK::IDC_ST_UTILITY_TITLE, true), Caption(BK::IDC_BTN_UTILILTY_OPTIMIZE),
                  Caption(BK::IDC_BTN_UTILILTY_STARTUP), Caption(BK::IDC_BTN_UTILILTY_PC_INFO)},
                 {L(LK::IDC_ST_UTILITY_TITLE, true), Caption(BK::IDC_BTN_UTILILTY_OPTIMIZE),
                  Caption(BK::IDC_BTN_UTILILTY_STARTUP), Caption(BK::IDC_BTN_UTILILTY_PC_INFO)}});
    s.push_back({SkinDialog::Startup,
                 "IDD_TQ_STARTUP_DIALOG",
                 true,
                 true,
                 true,
                 false,
                 {List(SkinListKey::IDC_LT_STARTUP), L(LK::IDC_ST_STARTUP_TITLE, true),
                  Plain(CK::IDC_BTN_STARTUP_REFRESH), Plain(CK::IDC_BTN_STARTUP_DELETE)},
                 {L(LK::IDC_ST_STARTUP_TITLE, true), List(SkinListKey::IDC_LT_STARTUP),
                  Plain(CK::IDC_BTN_STARTUP_REFRESH), Plain(CK::IDC_BTN_STARTUP_DELETE)}});
    s.push_back(
        {SkinDialog::Report,
         "IDD_TQ_REPORT_DIALOG",
         true,
         true,
         true,
         false,
         {Caption(BK::IDC_BTN_REPORT_SCAN), Caption(BK::IDC_BTN_REPORT_EVENT),
          Caption(BK::IDC_BTN_REPORT_REALTIME), List(SkinListKey::IDC_LT_REPORT),
          L(LK::IDC_ST_REPORT_TITLE, true), Plain(CK::IDC_BTN_REPORT_PRE), Plain(CK::IDC_BTN_REPORT_CLEAN)},
         {Caption(BK::IDC_BTN_REPORT_SCAN), Caption(BK::IDC_BTN_REPORT_EVENT),
          Caption(BK::IDC_BTN_REPORT_REALTIME), L(LK::IDC_ST_REPORT_TITLE, true),
          List(SkinListKey::IDC_LT_REPORT), Plain(CK::IDC_BTN_REPORT_PRE), Plain(CK::IDC_BTN_REPORT_CLEAN)}});
    // The progress bar is in the layout list only. It follows the stop button, whose image size it
    // inherits when the skin gives it neither size nor gap.
    s.push_back({SkinDialog::ReportProcess,
                 "IDD_TQ_REPORT_PROCESS_DIALOG",
                 true,
                 true,
                 false,
                 false,
                 {L(LK::IDC_ST_REPORT_PROCESS_TITLE, true), Caption(BK::IDC_BTN_REPORT_PROCESS_STOP)},
                 {L(LK::IDC_ST_REPORT_PROCESS_TITLE, true), Caption(BK::IDC_BTN_REPORT_PROCESS_STOP),
                  Plain(CK::IDC_PROGRESS_REPORT_PROCESS)}});
    // The two lists hold the same controls in different orders: the layout starts with the title
    // and places restore before delete all. Keep the orders apart when editing, since the layout
    // order decides inherited sizes.
    s.push_back({SkinDialog::Quarantine,
                 "IDD_TQ_QUARANTIN_DIALOG",
                 true,
                 true,
                 true,
                 false,
                 {List(SkinListKey::IDC_LT_QUARANTIN), L(LK::IDC_ST_QUARANTIN_TITLE, true),
                  Plain(CK::IDC_BTN_QUARANTIN_PRE), Plain(CK::IDC_BTN_QUARANTIN_ALL_DEL),
                  Plain(CK::IDC_BTN_QUARANTIN_RESTORE), Plain(CK::IDC_BTN_QUARANTIN_DEL),
                  Plain(CK::IDC_BTN_QUARANTIN_DETAIL)},
                 {L(LK::IDC_ST_QUARANTIN_TITLE, true), List(SkinListKey::IDC_LT_QUARANTIN),
                  Plain(CK::IDC_BTN_QUARANTIN_PRE), Plain(CK::IDC_BTN_QUARANTIN_RESTORE),
                  Plain(CK::IDC_BTN_QUARANTIN_ALL_DEL), Plain(CK::IDC_BTN_QUARANTIN_DEL),
                  Plain(CK::IDC_BTN_QUARANTIN_DETAIL)}});
    s.push_back({SkinDialog::QuarantineProcess,
                 "IDD_TQ_QUARANTIN_PROCESS_DIALOG",
                 true,
                 true,
                 false,
                 false,
                 {L(LK::IDC_ST_QUARANTIN_PROCESS_TITLE, true), Caption(BK::IDC_BTN_QUARANTIN_PROCESS_STOP)},
                 {L(LK::IDC_ST_QUARANTIN_PROCESS_TITLE, true), Caption(BK::IDC_BTN_QUARANTIN_PROCESS_STOP),
                  Plain(CK::IDC_PROGRESS_QUARANTIN_PROCESS)}});
    // The only dialog whose picture does not come from a skin page; DialogImage treats it
    // separately.
    s.push_back(
        {SkinDialog::About,
         "IDD_ABOUTBOX",
         true,
         true,
         true,
         false,
         {L(LK::IDC_ST_ABOUT_TITLE, true), L(LK::IDC_ST_ABOUT_VERSION, true),
          L(LK::IDC_ST_ABOUT_ENGINE_VERSION, true), L(LK::IDC_ST_ABOUT_DB_VERSION, true),
          L(LK::IDC_ST_ABOUT_COPYRIGHT, true), L(LK::IDC_ST_ABOUT_CONTENTS, true),
          Plain(CK::IDC_BTN_ABOUT_OK), Caption(BK::IDC_BTN_ABOUT_HOME), Caption(BK::IDC_BTN_ABOUT_EMAIL)},
         {L(LK::IDC_ST_ABOUT_TITLE, true), L(LK::IDC_ST_ABOUT_CONTENTS, true),
          L(LK::IDC_ST_ABOUT_COPYRIGHT, true), L(LK::IDC_ST_ABOUT_VERSION, true),
          L(LK::IDC_ST_ABOUT_ENGINE_VERSION, true), L(LK::IDC_ST_ABOUT_DB_VERSION, true),
          Plain(CK::IDC_BTN_ABOUT_OK), Caption(BK::IDC_BTN_ABOUT_EMAIL), Caption(BK::IDC_BTN_ABOUT_HOME)}});
    // Here the progress bar follows the title label and falls back to that label's extent.
    s.push_back({SkinDialog::Process,
                 "IDD_TQ_PROCESS_DIALOG",
                 true,
                 true,
                 false,
                 false,
                 {L(LK::IDC_ST_PROCESS_TITLE, true)},
                 {L(LK::IDC_ST_PROCESS_TITLE, true), Plain(CK::IDC_PROGRESS_PROCESS)}});
    return s;
}

// Built once, at the first call, and unchanged afterwards, so references and pointers into the
// entries stay valid for the rest of the program. The language makes this first initialization
// safe for concurrent callers.
const std::vector<DialogSpec>& Specs() {
    static const std::vector<DialogSpec> specs = MakeSpecs();
    return specs;
}

// The dialogs that AllSkinDialogs enumerates. This array is separate from the table, so a new
// dialog needs an entry in both.
constexpr std::array kDialogs = {SkinDialog::Home,
                                 SkinDialog::Notice,
                                 SkinDialog::Screen,
                                 SkinDialog::ScanOptions,
                                 SkinDialog::Privacy,
                                 SkinDialog::Optimize,
                                 SkinDialog::Scan,
                                 SkinDialog::Utility,
                                 SkinDialog::Startup,
                                 SkinDialog::Report,
                                 SkinDialog::ReportProcess,
                                 SkinDialog::Quarantine,
                                 SkinDialog::QuarantineProcess,
                                 SkinDialog::About,
                                 SkinDialog::Process};

// An extent: the record's own when positive, else the client less the gap and the position when the gap
// is positive, else the fallback.
int32_t Extent(int32_t own, int32_t gap, int32_t client, int32_t position, int32_t fallback) {
    // Zero and negative values count as not given. With no own width, a client of 800, a gap of 10
    // and a position of 20 the result is 800 - 10 - 20 = 770. The difference is not clamped, so a
    // client smaller than gap plus position gives a negative extent.
    if (own > 0)
        return own;
    if (gap > 0)
        return client - gap - position;
    return fallback;
}

} // namespace

// Searches the init list and returns the first list or result list, or null when the dialog has
// none: Scan gives its result list, Home gives null because information lists do not count. The
// pointer refers into this specification and lives as long as it does.
const DialogControl* DialogSpec::framedList() const {
    for (const DialogControl& c : init)
        if (c.kind == DialogControlKind::List || c.kind == DialogControlKind::ResultList)
            return &c;
    return nullptr;
}

// No range check: the argument must be a real enumerator with an entry in the table.
const DialogSpec& DialogSpecOf(SkinDialog dialog) {
    return Specs()[static_cast<std::size_t>(dialog)];
}

std::span<const SkinDialog> AllSkinDialogs() {
    return kDialogs;
}

std::string_view DialogKey(SkinDialog dialog) {
    return DialogSpecOf(dialog).key;
}

const SkinImageRecord& DialogImage(const CSkinManager& skin, SkinDialog dialog) {
    if (dialog == SkinDialog::About)
        return skin.AboutBox().frame;
    // The result is used without a null test, so each dialog key in the table, apart from the
    // about box's, must be a name the skin's key list knows, and its index there must be a page
    // index.
    const SkinKey* key = FindSkinKey(DialogKey(dialog));
    return skin.Page(static_cast<SkinPageKey>(key->index)).image;
}

std::string_view DialogControlKey(const DialogControl& control) {
    // Kind and index are compared together because each kind numbers its keys for itself: index 3
    // can be a label and also a button. A pair that is not listed gives an empty name.
    auto find = [&](SkinKeyKind kind) -> std::string_view {
        for (const SkinKey& key : SkinKeys())
            if (key.kind == kind && key.index == control.index)
                return key.name;
        return {};
    };
    switch (control.kind) {
    case DialogControlKind::Label:
        return find(SkinKeyKind::Label);
    // The three button kinds differ in how they are described here but take their keys from the
    // same enum, so they share one lookup.
    case DialogControlKind::CheckButton:
    case DialogControlKind::ImageButton:
    case DialogControlKind::CaptionButton:
        return find(SkinKeyKind::Button);
    case DialogControlKind::InfoList:
        return find(SkinKeyKind::InfoList);
    case DialogControlKind::Tree:
        return find(SkinKeyKind::Tree);
    case DialogControlKind::ResultList:
        return find(SkinKeyKind::ResultList);
    case DialogControlKind::List:
        return find(SkinKeyKind::List);
    case DialogControlKind::Control:
        return find(SkinKeyKind::Control);
    case DialogControlKind::Notice:
        return "IDD_TQ_ALIM_DIALOG";
    }
    return {};
}

PixelPoint AnchorInClient(int32_t x, int32_t y, SkinAlign align, int32_t client_width,
                          int32_t client_height) {
    return AnchoredPosition(x, y, align, client_width, client_height);
}

PixelRect ListFrameRect(int32_t x, int32_t y, SkinAlign align, int32_t width, int32_t height,
                        int32_t rightGap, int32_t bottomGap, int32_t client_width, int32_t client_height) {
    // An extent below 1 counts as not given and is then worked out from the gap, using the
    // record's own x or y and not the anchored one. With width 0, right gap 10, client width 600
    // and x 20 the frame is 570 wide. With no gap either the extent is 0, as a list does not
    // inherit a size.
    PixelPoint at = AnchorInClient(x, y, align, client_width, client_height);
    return {at.x, at.y, Extent(width >= 1 ? width : 0, rightGap, client_width, x, 0),
            Extent(height >= 1 ? height : 0, bottomGap, client_height, y, 0)};
}

// Returns the rectangles in layout order for a client area of W by H. Controls that do not exist,
// or that lack the image or record they need, are left out, so the result can be shorter than the
// layout list and must be matched by control, not by position.
std::vector<PlacedControl> LayoutDialog(const CSkinManager& skin, SkinDialog dialog, int32_t W, int32_t H,
                                        const ControlFactsSource& facts_of) {
    const DialogSpec& spec = DialogSpecOf(dialog);
    std::vector<PlacedControl> placed;
    if (!spec.hasLayout)
        return placed;
    int32_t last_w = 0, last_h = 0; // the extent last computed in this call
    // Remembers the extent of each control that was placed. A skipped control does not pass
    // through here, so the next one inherits from the last control placed before it. Both extents
    // start at 0, which is what a first control with nothing to inherit gets.
    auto place = [&](const DialogControl& c, PixelRect r, bool repaint = true) {
        last_w = r.width;
        last_h = r.height;
        placed.push_back({c, r, repaint});
    };
    for (const DialogControl& c : spec.layout) {
        // The source may be empty; default facts then stand for every control.
        const ControlFacts facts = facts_of ? facts_of(c) : ControlFacts{};
        switch (c.kind) {
        case DialogControlKind::Label: {
            const SkinLabelRecord& r = skin.Label(static_cast<SkinLabelKey>(c.index));
            const bool has_bitmap = facts.imageLoaded && facts.imageWidth > 0;
            // A label needs either a loaded bitmap with a width, or a width in its record when the
            // dialog does not limit its labels to bitmaps. A text label 200 wide is thus placed in
            // one dialog and skipped in another that sets labelsBitmapOnly.
            if (!facts.exists || !(has_bitmap || (!spec.labelsBitmapOnly && r.width > 0)))
                break;
            PixelPoint at = AnchorInClient(r.x, r.y, r.align, W, H);
            // The bitmap's size is only the last resort: a bitmap 120 wide gives a label 300 wide
            // when the record says 300, and 120 when it gives neither width nor gap.
            place(c, {at.x, at.y, Extent(r.width, r.rightGap, W, r.x, facts.imageWidth),
                      Extent(r.height, r.bottomGap, H, r.y, facts.imageHeight)});
            break;
        }
        case DialogControlKind::CheckButton:
        case DialogControlKind::ImageButton:
        case DialogControlKind::CaptionButton: {
            // Buttons take their size from the loaded image alone, so one without an image is left
            // out. That image size also becomes what a following control may inherit.
            const SkinButtonRecord& r = skin.Button(static_cast<SkinButtonKey>(c.index));
            if (!facts.exists || !facts.imageLoaded)
                break;
            PixelPoint at = AnchorInClient(r.x, r.y, r.align, W, H);
            place(c, {at.x, at.y, facts.imageWidth, facts.imageHeight});
            break;
        }
        case DialogControlKind::Notice: {
            // Position and size come from the page's image record but the alignment from the page
            // itself. A page without a bitmap falls back to 0, not to the previous control's size.
            const SkinPageRecord& page = skin.Page(SkinPageKey::IDD_TQ_ALIM_DIALOG);
            const SkinImageRecord& r = page.image;
            if (!facts.exists)
                break;
            const int32_t bw = r.bitmap ? r.bitmap->width : 0;
            const int32_t bh = r.bitmap ? r.bitmap->height : 0;
            PixelPoint at = AnchorInClient(r.x, r.y, page.align, W, H);
            place(c, {at.x, at.y, Extent(r.width, r.rightGap, W, r.x, bw),
                      Extent(r.height, r.bottomGap, H, r.y, bh)});
            break;
        }
        case DialogControlKind::InfoList: {
            // The record must be loaded as well as the control existing; otherwise its numbers are
            // not used.
            const SkinInfoListRecord& r = skin.InfoList(static_cast<SkinInfoListKey>(c.index));
            if (!facts.exists || !r.loaded)
                break;
            // Anchored at x 500 in a client 800 wide with a right gap of 20, the list becomes 280
            // wide. The bottom gap is still measured from the record's own y. The last argument
            // turns the repaint flag off for the update list alone.
            PixelPoint at = AnchorInClient(r.x, r.y, r.align, W, H);
            // The information list measures its right gap from its anchored x.
            place(c,
                  {at.x, at.y, Extent(r.width, r.rightGap, W, at.x, last_w),
                   Extent(r.height, r.bottomGap, H, r.y, last_h)},
                  c.index != static_cast<int>(SkinInfoListKey::IDC_LT_UPDATE_INFO));
            break;
        }
        case DialogControlKind::Tree: {
            // With neither size nor gap the tree copies the extent of the control placed before
            // it, each dimension for itself: a record with only a height keeps that height and
            // inherits just the width.
            const SkinTreeRecord& r = skin.Tree(static_cast<SkinTreeKey>(c.index));
            if (!facts.exists)
                break;
            PixelPoint at = AnchorInClient(r.x, r.y, r.align, W, H);
            place(c, {at.x, at.y, Extent(r.width, r.rightGap, W, r.x, last_w),
                      Extent(r.height, r.bottomGap, H, r.y, last_h)});
            break;
        }
        case DialogControlKind::Control: {
            // Lets a row of buttons share one size: after a button of 90 by 24, the next ones
            // without size or gaps become 90 by 24 too, until a record gives its own.
            const SkinControlRecord& r = skin.Control(static_cast<SkinControlKey>(c.index));
            if (!facts.exists)
                break;
            PixelPoint at = AnchorInClient(r.x, r.y, r.align, W, H);
            place(c, {at.x, at.y, Extent(r.width, r.rightGap, W, r.x, last_w),
                      Extent(r.height, r.bottomGap, H, r.y, last_h)});
            break;
        }
        case DialogControlKind::ResultList:
        case DialogControlKind::List: {
            if (!facts.exists)
                break;
            // The gaps are left, top, right and bottom in that order. A frame at 10, 40 of 300 by
            // 200 with gaps 2, 3, 4, 5 places the list at 12, 43 with 294 by 192. This inner size,
            // not the frame's, is what the next control may inherit.
            PixelRect frame;
            const int32_t* gaps = nullptr;
            if (c.kind == DialogControlKind::ResultList) {
                const SkinResultListRecord& r = skin.ResultList(static_cast<SkinResultListKey>(c.index));
                frame = ListFrameRect(r.x, r.y, r.align, r.width, r.height, r.rightGap, r.bottomGap, W, H);
                gaps = r.imageGaps;
            } else {
                const SkinListRecord& r = skin.List(static_cast<SkinListKey>(c.index));
                frame = ListFrameRect(r.x, r.y, r.align, r.width, r.height, r.rightGap, r.bottomGap, W, H);
                gaps = r.imageGaps;
            }
            // Inside the frame, within all four gaps: a list only the right gap narrowed covered as much
            // of the frame's right border as the left gap moved it, and the border line was gone.
            place(c, {frame.x + gaps[0], frame.y + gaps[1], frame.width - gaps[0] - gaps[2],
                      frame.height - gaps[1] - gaps[3]});
            break;
        }
        }
    }
    return placed;
}

// The four position values are margins from the left, top, right and bottom edges, so the page
// grows with the window. In a client of 800 by 600, margins 10, 20, 30, 40 give a page at 10, 20
// of 760 by 540.
PixelRect PageRect(const CSkinManager& skin, SkinPageKey page, int32_t W, int32_t H) {
    const int32_t* p = skin.Page(page).position;
    return {p[0], p[1], W - p[0] - p[2], H - p[1] - p[3]};
}
