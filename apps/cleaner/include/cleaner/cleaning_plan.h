#pragma once

// What the privacy cleaner runs: the sixteen switches of Opt.ini in their fixed order, the cleaners each
// one calls, the texts shown, and the run itself with the cleaner calls, the display and the stop request
// handed in (the program passes the cleaners of libqvopt.so and its window; tests pass recorders).
//
//     auto switches = cleaner::ReadSwitches(folder + "Opt.ini");
//     auto texts = cleaner::ReadCleaningTexts(langFile);
//     if (cleaner::NothingChosen(switches))
//         display.SetStatus(texts.nothing_chosen);     // no run: nothing would be cleaned
//     else
//         cleaner::RunCleaning(switches, texts, cleaner::CallLibraryCleaner, display, [] { return false; });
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
// True when no switch is on: a run would clean nothing, so none is started.
bool NothingChosen(const Switches& switches);

// What one cleaner call did: how many things it removed, and whether it was refused or failed somewhere.
struct CleanerResult {
    size_t removed = 0;
    bool failed = false;
};
using CleanerCall = std::function<CleanerResult(Cleaner)>;

// What a row's cleaners did together.
struct RowResult {
    size_t removed = 0;
    bool failed = false;
};

struct CleaningTexts {
    std::string title; // ID_CLEANER_TITLE, else "Morva 클리너"
    std::string display_start; // ID_CLEANER_DISPLAY_START, else "시작버튼을 누르면 최적화를 수행합니다 "
    std::string running;  // ID_CLEANER_ING, added to every item text during a run
    std::string finished; // ID_CLEANER_OK: shown only when every chosen cleaner did its work
    std::array<std::string, kRowCount> items;
    // The program's own texts (no language key holds them); code page 949.
    std::string nothing_chosen; // no switch is on, and where to switch them on
    std::string nothing_found;  // the chosen cleaners ran and found nothing to remove
    std::string partly_failed;  // some chosen cleaner was refused or failed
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
    // A row that was on has run its cleaners.
    virtual void RowDone(size_t row, const RowResult& result) = 0;
};

// The result column of a row (code page 949): "3개 지움", "지울 것 없음", with "일부 실패" when it failed.
std::string RowResultText(const RowResult& result);

inline constexpr int kProgressStep = 4;

// For each row in order: the bar advances one step (whether the row is on or not); a row that is on shows
// its text and the suffix, calls its cleaners and reports what they removed (RowDone). Then the bar stands
// at 100 and the status says what happened: the finished text only when something was removed and nothing
// failed, else the nothing-found or the partly-failed text. stop() is asked before each row: when it
// holds, the run ends there (the rest is skipped, the bar and the status stay) and false is returned.
bool RunCleaning(const Switches& switches, const CleaningTexts& texts, const CleanerCall& call,
                 RunDisplay& display, const std::function<bool()>& stop);

// Calls the cleaner's export of libqvopt.so (on the target: $WINEPREFIX, else ~/.wine) and reads how many
// things it removed (QvGetRemovedCount) and whether its result says it was refused or failed.
CleanerResult CallLibraryCleaner(Cleaner cleaner);
// Whether a cleaner's result code means it was refused or failed (not found and a folder not there are
// no failure: there was nothing to remove).
bool IsFailure(Cleaner cleaner, int result);

} // namespace cleaner
