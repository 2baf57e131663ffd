#pragma once

// The skinned dialogs of the main program as data: which controls each dialog's initialiser dresses (and
// in which order), which it lays out, and where. The rectangles are a pure function of the skin records and
// the client size, so they are tested without a display; the window side (skinned_page.h) creates,
// dresses and moves the controls by these tables.
//
//     const DialogSpec& spec = DialogSpecOf(SkinDialog::Utility);
//     std::vector<PlacedControl> places = LayoutDialog(skin, SkinDialog::Utility, 640, 400, facts);
//     for (const PlacedControl& p : places) move(p.control, p.rect);

#include "uikit/control_geometry.h"
#include "uikit/skin_keys.h"
#include "uikit/skin_records.h"

#include <functional>
#include <span>
#include <string_view>
#include <vector>

class CSkinManager;

// The dialogs that the skin dresses, besides the main window.
enum class SkinDialog {
    Home,              // IDD_TQ_MAIN_DIALOG
    Notice,            // IDD_TQ_ALIM_DIALOG
    Screen,            // IDD_TQ_SCREEN_DIALOG
    ScanOptions,       // IDD_TQ_VACCINE_DIALOG
    Privacy,           // IDD_TQ_PRIVARCY_DIALOG
    Optimize,          // IDD_TQ_OPTIMIZE_DIALOG
    Scan,              // IDD_TQ_VACCINE_SCANING
    Utility,           // IDD_TQ_UTILITY_DIALOG
    Startup,           // IDD_TQ_STARTUP_DIALOG
    Report,            // IDD_TQ_REPORT_DIALOG
    ReportProcess,     // IDD_TQ_REPORT_PROCESS_DIALOG
    Quarantine,        // IDD_TQ_QUARANTIN_DIALOG
    QuarantineProcess, // IDD_TQ_QUARANTIN_PROCESS_DIALOG
    About,             // IDD_ABOUTBOX
    Process,           // IDD_TQ_PROCESS_DIALOG
};

// What a control of a dialog is to the skin.
enum class DialogControlKind {
    Label,         // CSkinStatic
    CheckButton,   // CSkinButton in check mode, 2 frames (the home page's status boxes, the scan-options
                   // page's)
    ImageButton,   // CSkinButton, BtnCount frames, no caption (home and scan-options pages)
    CaptionButton, // CSkinButton with its caption, hand cursor
    InfoList,      // CInfoListWnd
    Tree,          // option and folder trees
    ResultList,    // the scan page's result list, inside its frame
    List,          // report lists, inside their frame
    Control,       // plain push buttons and progress bars
    Notice,        // the notice dialog, a child of the home page
};

struct DialogControl {
    DialogControlKind kind = DialogControlKind::Label;
    int index = 0; // into the key enum of its kind (SkinLabelKey, SkinButtonKey, ...); 0 for the notice
    bool valueText = false; // labels: the initialiser also sets the value text
    bool operator==(const DialogControl&) const = default;
};

struct DialogSpec {
    SkinDialog dialog;
    std::string_view key; // the skin key of the dialog's background
    bool hasInitialiser = true;
    bool hasLayout = true;
    bool labelsBitmapOnly = false;     // the layout moves only labels that have a background bitmap
    bool tiledBackground = false;      // the privacy page's painter
    std::vector<DialogControl> init;   // what the initialiser dresses, in order
    std::vector<DialogControl> layout; // what the layout moves, in order
    // The list whose frame the background painter draws (scan, start-up, report and quarantine pages).
    const DialogControl* framedList() const;
};

const DialogSpec& DialogSpecOf(SkinDialog dialog);
std::span<const SkinDialog> AllSkinDialogs();
// The skin key of a dialog's background record.
std::string_view DialogKey(SkinDialog dialog);
// The background record of a dialog (the About box's is the skin's About record's frame).
const SkinImageRecord& DialogImage(const CSkinManager& skin, SkinDialog dialog);
// The skin key of a control ("IDC_ST_SETUP_STATE"), "IDD_TQ_ALIM_DIALOG" for the notice dialog.
std::string_view DialogControlKey(const DialogControl& control);

// What the window side knows of a control at layout time.
struct ControlFacts {
    bool exists = true;      // its window exists
    bool imageLoaded = true; // buttons: the strip loaded; labels: a background bitmap
    int32_t imageWidth = 0;  // labels: the bitmap's size; buttons: one frame's width
    int32_t imageHeight = 0; // labels: the bitmap's height; buttons: the strip's height
};
using ControlFactsSource = std::function<ControlFacts(const DialogControl&)>;

struct PlacedControl {
    DialogControl control;
    PixelRect rect;
    bool repaint = true; // false: moved without repainting, then invalidated whole (the update list)
    bool operator==(const PlacedControl&) const = default;
};

// A control's corner in a client area of W x H: x = W - X for anchors 1 and 3, y = H - Y for 2 and 3.
PixelPoint AnchorInClient(int32_t x, int32_t y, SkinAlign align, int32_t client_width, int32_t client_height);

// The frame rectangle of a list record (the report lists and the result list): anchored corner; width =
// Width when >= 1, else W - RightGap - X when RightGap > 0, else 0; the height alike.
PixelRect ListFrameRect(int32_t x, int32_t y, SkinAlign align, int32_t width, int32_t height,
                        int32_t rightGap, int32_t bottomGap, int32_t client_width, int32_t client_height);

// The layout of a dialog for a client area of W x H: the controls the skin moves, in the layout's order,
// each where the skin puts it. Controls the layout passes over (no window, no image, a label without bitmap
// or width) are left out. A control whose record gives neither an extent nor a gap takes the extent last
// computed in the same call (0 for the first).
std::vector<PlacedControl> LayoutDialog(const CSkinManager& skin, SkinDialog dialog, int32_t client_width,
                                        int32_t client_height, const ControlFactsSource& facts);

// The rectangle of a page inside its container: the container's client area less the four numbers of the
// page record's Position (left, top, right, bottom gaps).
PixelRect PageRect(const CSkinManager& skin, SkinPageKey page, int32_t client_width, int32_t client_height);
