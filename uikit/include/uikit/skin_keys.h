/*
 * Expands one set of macro lists into a scoped enum per record kind, so a key's place in its list
 * becomes its number. A key is identified by the pair of kind and index held in SkinKey, since the
 * numbering starts again at 0 in every enum. Lookup goes from an ID text through FindSkinKey to
 * such a pair, and the index is then read as the enum that the kind selects. Adding, removing or
 * moving a list line renumbers the enumerators after it, so code holding plain numbers must change
 * with the list.
 */
#pragma once

// The keys of SKIN.XML: the value of an element's ID attribute selects the record it fills. The lists keep
// the skin format's own spellings, misspelt ones included (IDC_ST_VACCINE_TTILE, IDD_TQ_PRIVARCY_DIALOG).

#include <span>
#include <string_view>

// clang-format off
#define QV_SKIN_FONT_KEYS(X)  \
    X(TITLE_FONT_1)           \
    X(TITLE_FONT_2)           \
    X(TITLE_FONT_3)           \
    X(BASE_FONT_1)            \
    X(BASE_FONT_2)            \
    X(BASE_FONT_3)

// Pages: Position then the image; IDD_TQ_ALIM_DIALOG also its anchor; the three progress dialogs the image
// only.
#define QV_SKIN_PAGE_KEYS(X)            \
    X(IDD_TQ_SCREEN_DIALOG)             \
    X(IDD_TQ_MAIN_DIALOG)               \
    X(IDD_TQ_REPORT_DIALOG)             \
    X(IDD_TQ_QUARANTIN_DIALOG)          \
    X(IDD_TQ_VACCINE_DIALOG)            \
    X(IDD_TQ_PRIVARCY_DIALOG)           \
    X(IDD_TQ_UTILITY_DIALOG)            \
    X(IDD_TQ_OPTIMIZE_DIALOG)           \
    X(IDD_TQ_STARTUP_DIALOG)            \
    X(IDD_TQ_VACCINE_SCANING)           \
    X(IDD_TQ_ALIM_DIALOG)               \
    X(IDD_TQ_REPORT_PROCESS_DIALOG)     \
    X(IDD_TQ_PROCESS_DIALOG)            \
    X(IDD_TQ_QUARANTIN_PROCESS_DIALOG)

// The prefix does not decide the kind: IDC_CHK_ names stand here among the IDC_BTN_ ones, and
// further IDC_BTN_ names are in the control list. Membership in a list is what makes a key a
// Button, so moving a line to another list changes both its kind and its index.
#define QV_SKIN_BUTTON_KEYS(X)         \
    X(IDC_BTN_LOGO)                    \
    X(IDC_BTN_CFG)                     \
    X(IDC_BTN_REPORT)                  \
    X(IDC_BTN_UPDATE)                  \
    X(IDC_BTN_HOME)                    \
    X(IDC_BTN_HELP)                    \
    X(IDC_BTN_MAIN)                    \
    X(IDC_BTN_VACCINE)                 \
    X(IDC_BTN_PRIVARCY)                \
    X(IDC_BTN_UTILITY)                 \
    X(IDC_CHK_REALTIME_SETUP_STATE)    \
    X(IDC_CHK_SIGNATURE_SETUP_STATE)   \
    X(IDC_CHK_SCHEDULE_SETUP_STATE)    \
    X(IDC_BTN_QUICK_SCAN)              \
    X(IDC_CHK_REALTIME)                \
    X(IDC_CHK_VACCINE_SIGNATURE_SCAN)  \
    X(IDC_BTN_VACCINE_SCAN)            \
    X(IDC_BTN_VACCINE_SCHEDULE)        \
    X(IDC_BTN_VACCINE_QUARANTINE)      \
    X(IDC_BTN_VACCINE_LOGO)            \
    X(IDC_BTN_VACCINE_USER_PROTECT)    \
    X(IDC_BTN_UTILILTY_OPTIMIZE)       \
    X(IDC_BTN_UTILILTY_PC_INFO)        \
    X(IDC_BTN_UTILILTY_STARTUP)        \
    X(IDC_BTN_REPORT_SCAN)             \
    X(IDC_BTN_REPORT_EVENT)            \
    X(IDC_BTN_REPORT_REALTIME)         \
    X(IDC_BTN_REPORT_PROCESS_STOP)     \
    X(IDC_BTN_QUARANTIN_PROCESS_STOP)  \
    X(IDC_BTN_ABOUT_EMAIL)             \
    X(IDC_BTN_ABOUT_HOME)

// Each line but the last ends in a backslash that continues the macro. A key appended at the end
// therefore needs one added to the line before it, or the new line falls outside the list.
#define QV_SKIN_LABEL_KEYS(X)                    \
    X(IDC_ST_ALIM_CONTENT)                       \
    X(IDC_ST_SETUP_STATE)                        \
    X(IDC_ST_QUICK_SCAN_TITLE)                   \
    X(IDC_ST_VER_TITLE)                          \
    X(IDC_ST_DB_VER)                             \
    X(IDC_ST_ENGINE_VER)                         \
    X(IDC_ST_UPDATE_INFO_TITLE)                  \
    X(IDC_ST_ADDITION_INFO_TITLE)                \
    X(IDC_ST_VACCINE_TTILE)                      \
    X(IDC_ST_VACCINE_FOLDER_BK)                  \
    X(IDC_ST_VACCINE_SCANING_FOLDER)             \
    X(IDC_ST_VACCINE_SCANING_FILE)               \
    X(IDC_ST_VACCINE_SCANING_INFO)               \
    X(IDC_ST_VACCINE_SCANING_DETECTED_OBJECT)    \
    X(IDC_ST_VACCINE_SCANING_COUNT)              \
    X(IDC_ST_VACCINE_SCANING_DETECTED_CATEGORY)  \
    X(IDC_ST_OPTIMIZE_TITLE)                     \
    X(IDC_ST_OPTIMIZE_DETECTED_OBJECT)           \
    X(IDC_ST_OPTIMIZE_INFO)                      \
    X(IDC_ST_UTILITY_TITLE)                      \
    X(IDC_ST_OPTIMIZE_SETUP_TITLE)               \
    X(IDC_ST_OPTIMIZE_SETUP_SUBTITLE)            \
    X(IDC_ST_STARTUP_TITLE)                      \
    X(IDC_ST_REPORT_TITLE)                       \
    X(IDC_ST_REPORT_PROCESS_TITLE)               \
    X(IDC_ST_PROCESS_TITLE)                      \
    X(IDC_ST_QUARANTIN_TITLE)                    \
    X(IDC_ST_QUARANTIN_PROCESS_TITLE)            \
    X(IDC_ST_ABOUT_COPYRIGHT)                    \
    X(IDC_ST_ABOUT_VERSION)                      \
    X(IDC_ST_ABOUT_ENGINE_VERSION)               \
    X(IDC_ST_ABOUT_DB_VERSION)                   \
    X(IDC_ST_ABOUT_TITLE)                        \
    X(IDC_ST_ABOUT_CONTENTS)

#define QV_SKIN_INFO_LIST_KEYS(X)  \
    X(IDC_LT_UPDATE_INFO)          \
    X(IDC_LT_ADDITION_INFO)

#define QV_SKIN_TREE_KEYS(X)    \
    X(IDC_TREE_FOLDER)          \
    X(IDC_TREE_OPTIMIZE_SETUP)

// A list of one: its key has index 0 and the enum's Count is 1. IDC_LT_ names are spread over
// three lists, so the prefix alone does not tell this kind from InfoList or List.
#define QV_SKIN_RESULT_LIST_KEYS(X)  \
    X(IDC_LT_VACCINE_SCAN)

#define QV_SKIN_LIST_KEYS(X)  \
    X(IDC_LT_STARTUP)         \
    X(IDC_LT_REPORT)          \
    X(IDC_LT_QUARANTIN)

// Progress bars and buttons share this one numbering: IDC_PROGRESS_VACCINE_SCAN is 0,
// IDC_BTN_VACCINE_ALL_SELECT is 1 and IDC_PROGRESS_OPTIMIZE is 8.
#define QV_SKIN_CONTROL_KEYS(X)        \
    X(IDC_PROGRESS_VACCINE_SCAN)       \
    X(IDC_BTN_VACCINE_ALL_SELECT)      \
    X(IDC_BTN_VACCINE_ALL_RELASE)      \
    X(IDC_BTN_VACCINE_PAUSE)           \
    X(IDC_BTN_VACCINE_PRE)             \
    X(IDC_BTN_VACCINE_REPAIR)          \
    X(IDC_BTN_OPTIMIZE_START)          \
    X(IDC_BTN_OPTIMIZE_DEFAULT_SETUP)  \
    X(IDC_PROGRESS_OPTIMIZE)           \
    X(IDC_BTN_STARTUP_REFRESH)         \
    X(IDC_BTN_STARTUP_DELETE)          \
    X(IDC_BTN_REPORT_PRE)              \
    X(IDC_BTN_REPORT_CLEAN)            \
    X(IDC_PROGRESS_REPORT_PROCESS)     \
    X(IDC_PROGRESS_PROCESS)            \
    X(IDC_BTN_QUARANTIN_PRE)           \
    X(IDC_BTN_QUARANTIN_DEL)           \
    X(IDC_BTN_QUARANTIN_ALL_DEL)       \
    X(IDC_PROGRESS_QUARANTIN_PROCESS)  \
    X(IDC_BTN_QUARANTIN_DETAIL)        \
    X(IDC_BTN_QUARANTIN_RESTORE)       \
    X(IDC_BTN_ABOUT_OK)
// clang-format on

#define QV_SKIN_ENUMERATOR(name) name,

// The list macro is handed QV_SKIN_ENUMERATOR as X, which turns each entry into its name and a
// comma. Count follows the last entry and so equals the number of keys: TITLE_FONT_1 is 0,
// BASE_FONT_1 is 3 and Count is 6. Count is a size for tables, not a key, and must stay last.
enum class SkinFontKey { QV_SKIN_FONT_KEYS(QV_SKIN_ENUMERATOR) Count };
enum class SkinPageKey { QV_SKIN_PAGE_KEYS(QV_SKIN_ENUMERATOR) Count };
// The enums are scoped, which lets every one of them have its own Count. It also means an index
// needs an explicit cast in either direction.
enum class SkinButtonKey { QV_SKIN_BUTTON_KEYS(QV_SKIN_ENUMERATOR) Count };
enum class SkinLabelKey { QV_SKIN_LABEL_KEYS(QV_SKIN_ENUMERATOR) Count };
enum class SkinInfoListKey { QV_SKIN_INFO_LIST_KEYS(QV_SKIN_ENUMERATOR) Count };
enum class SkinTreeKey { QV_SKIN_TREE_KEYS(QV_SKIN_ENUMERATOR) Count };
enum class SkinResultListKey { QV_SKIN_RESULT_LIST_KEYS(QV_SKIN_ENUMERATOR) Count };
enum class SkinListKey { QV_SKIN_LIST_KEYS(QV_SKIN_ENUMERATOR) Count };
enum class SkinControlKey { QV_SKIN_CONTROL_KEYS(QV_SKIN_ENUMERATOR) Count };

// Says which enum a SkinKey's index belongs to. The four dialogs marked with an ID instead of an
// enum have no list above, because each kind stands for a single key.
enum class SkinKeyKind {
    Font,
    MainWindow,  // IDD_TQSENTRY_DIALOG
    TopBand,     // IDD_BK_TOP
    About,       // IDD_ABOUTBOX
    Page,        // SkinPageKey
    SetupDialog, // IDD_OPTIMIZE_SETUP
    // From here on each kind pairs with the enum of the same name, such as Button with
    // SkinButtonKey and Control with SkinControlKey.
    Button,
    Label,
    InfoList,
    Tree,
    ResultList,
    List,
    Control,
};

// Example: IDC_BTN_HOME is kind Button with index 4, while index 4 under Page is
// IDD_TQ_VACCINE_DIALOG. Check the kind before using the index.
struct SkinKey {
    // A view that owns no characters, so the text it points to must outlive the entry.
    std::string_view name;
    SkinKeyKind kind;
    int index; // into the enum of its kind (0 for the single dialogs)
};

// Every key, fonts first, then the dialogs, then the controls by kind, each in the order of its list above.
std::span<const SkinKey> SkinKeys();
// The key that id names, compared without regard to case; nullptr for none.
const SkinKey* FindSkinKey(std::string_view id);
// The kind's name as the dump prints it ("button", "label", ...).
std::string_view SkinKeyKindName(SkinKeyKind kind);
