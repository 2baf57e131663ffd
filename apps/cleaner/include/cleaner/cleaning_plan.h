#pragma once

// What the privacy cleaner runs: the sixteen switches of Opt.ini in their fixed order, the cleaners each
// one calls, the texts shown, and the run itself with the cleaner calls, the display and the stop request
// handed in (the program passes the cleaners of libqvopt.so and its window; tests pass recorders).
//
//     auto switches = cleaner::ReadSwitches(folder + "Opt.ini");
//     auto texts = cleaner::ReadCleaningTexts(langFile);
//     cleaner::RunCleaning(switches, texts, cleaner::CallLibraryCleaner, display, [] { return false; });
//
// Texts are code page 949.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace cleaner {

enum class Cleaner {
    IECache,
    Cookie,
    SiteVisitedLog,
    AutoForm,
    History,
    WinTemp,
    Temp,
    RecycleBin,
    Recent,
    MediaPlayLog,
    WordpadLog,
    PaintLog,
    RealPlayLog,
    RunList,
    SearchFileFolder,
    SearchComputerAndPeople,
    Telnet,
};

// The export of libqvopt.so behind a cleaner ("QvClearIECache", ...).
std::string_view CleanerExport(Cleaner cleaner);

struct CleaningRow {
    std::string_view section;  // of Opt.ini
    std::string_view key;      // of Opt.ini
    std::string_view lang_key; // the item's text in section LANG of the language file
    std::span<const Cleaner> cleaners;
};

inline constexpr size_t kRowCount = 16;
// The rows in run order.
std::span<const CleaningRow, kRowCount> CleaningRows();

using Switches = std::array<bool, kRowCount>;
// The switches of an Opt.ini: a key's whole number other than 0 is on; a missing file or key is off.
Switches ReadSwitches(const std::string& opt_ini);

struct CleaningTexts {
    std::string title; // ID_CLEANER_TITLE, else "Morva 클리너"
    std::string display_start; // ID_CLEANER_DISPLAY_START, else "시작버튼을 누르면 최적화를 수행합니다 "
    std::string running;  // ID_CLEANER_ING, added to every item text during a run
    std::string finished; // ID_CLEANER_OK
    std::array<std::string, kRowCount> items;
};
CleaningTexts ReadCleaningTexts(const std::string& lang_file);

// True when the whole argument text, upper-cased, is "/S": the run starts at once and the window closes
// after it.
bool IsSilentStart(std::string_view arguments);

// Where a run shows itself; called on the running thread.
class RunDisplay {
public:
    virtual ~RunDisplay() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgress(int position) = 0; // 0..100
};

inline constexpr int kProgressStep = 4;

// For each row in order: the bar advances one step (whether the row is on or not); a row that is on shows
// its text and the suffix and calls its cleaners, their results unread. Then the bar stands at 100 and the
// status is the finished text. stop() is asked before each row: when it holds, the run ends there (the
// rest is skipped, the bar and the status stay) and false is returned.
bool RunCleaning(const Switches& switches, const CleaningTexts& texts,
                 const std::function<void(Cleaner)>& call, RunDisplay& display,
                 const std::function<bool()>& stop);

// Calls the cleaner's export of libqvopt.so (on the target: $WINEPREFIX, else ~/.wine).
void CallLibraryCleaner(Cleaner cleaner);

} // namespace cleaner
