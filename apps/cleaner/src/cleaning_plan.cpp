/*
 * Holds the table of cleaning rows and carries out a run over it. The switches, the item texts and
 * the results reported by RowDone share the table's index, so row i means the same item in each of
 * them. RunCleaning reaches the cleaners and the window only through call and display, on its
 * caller's thread.
 */
#include "cleaner/cleaning_plan.h"

#include "common/opt_ini.h"
#include "common/settings.h"
#include "platform/text.h"

#include <cctype>

namespace cleaner {

namespace {

// A row keeps only a span over its list, so these arrays need static storage; a local array would
// leave the row dangling.
constexpr Cleaner kIECache[] = {Cleaner::IECache};
constexpr Cleaner kCookie[] = {Cleaner::Cookie};
constexpr Cleaner kVisited[] = {Cleaner::SiteVisitedLog};
constexpr Cleaner kAutoForm[] = {Cleaner::AutoForm};
constexpr Cleaner kHistory[] = {Cleaner::History};
// The Windows folder's temp first, then the user's.
constexpr Cleaner kTemps[] = {Cleaner::WinTemp, Cleaner::Temp};
constexpr Cleaner kRecycleBin[] = {Cleaner::RecycleBin};
constexpr Cleaner kRecent[] = {Cleaner::Recent};
constexpr Cleaner kMediaPlayer[] = {Cleaner::MediaPlayLog};
constexpr Cleaner kWordpad[] = {Cleaner::WordpadLog};
constexpr Cleaner kPaint[] = {Cleaner::PaintLog};
constexpr Cleaner kRealPlayer[] = {Cleaner::RealPlayLog};
constexpr Cleaner kRunList[] = {Cleaner::RunList};
constexpr Cleaner kSearchFile[] = {Cleaner::SearchFileFolder};
constexpr Cleaner kSearchComputer[] = {Cleaner::SearchComputerAndPeople};
constexpr Cleaner kTelnet[] = {Cleaner::Telnet};

// The cleaner's rows are the Opt.ini items from INTERNET TEMP on (the REG items clean nothing), in the
// table's order, which is also the run order.
constexpr CleaningRow Row(std::size_t item, std::span<const Cleaner> cleaners) {
    return {common::kOptItems[item].section, common::kOptItems[item].key, common::kOptItems[item].lang_key,
            cleaners};
}

// Row i is item i + 5 of kOptItems: both temp cleaners share row 5, which is item 10. Moving an
// entry also moves its switch, text and result.
constexpr CleaningRow kRows[kRowCount] = {
    Row(5, kIECache),      Row(6, kCookie),      Row(7, kVisited),         Row(8, kAutoForm),
    Row(9, kHistory),      Row(10, kTemps),      Row(11, kRecycleBin),     Row(12, kRecent),
    Row(13, kMediaPlayer), Row(14, kWordpad),    Row(15, kPaint),          Row(16, kRealPlayer),
    Row(17, kRunList),     Row(18, kSearchFile), Row(19, kSearchComputer), Row(20, kTelnet),
};
// An item added to kOptItems stops the build here until the table has a row for it; the order is
// not checked.
static_assert(common::kOptItemCount - 5 == kRowCount);

std::string TextOr(const std::string& lang_file, std::string_view key, std::string_view fallback_utf8) {
    return common::LangText(lang_file, key, qv::platform::text::cp949(fallback_utf8));
}

} // namespace

// Without a default the compiler can warn about an enumerator that has no export name; a value
// outside the enumeration gives an empty view.
std::string_view CleanerExport(Cleaner cleaner) {
    switch (cleaner) {
    case Cleaner::IECache:
        return "QvClearIECache";
    case Cleaner::Cookie:
        return "QvClearCookie";
    case Cleaner::SiteVisitedLog:
        return "QvClearSiteVisitedLog";
    case Cleaner::AutoForm:
        return "QvClearAutoForm";
    case Cleaner::History:
        return "QvClearHistory";
    case Cleaner::WinTemp:
        return "QvClearWinTemp";
    case Cleaner::Temp:
        return "QvClearTemp";
    case Cleaner::RecycleBin:
        return "QvClearRecycleBin";
    case Cleaner::Recent:
        return "QvClearRecent";
    case Cleaner::MediaPlayLog:
        return "QvClearMediaPlayLog";
    case Cleaner::WordpadLog:
        return "QvClearWordpadLog";
    case Cleaner::PaintLog:
        return "QvClearPaintLog";
    case Cleaner::RealPlayLog:
        return "QvClearRealPlayLog";
    case Cleaner::RunList:
        return "QvClearRunList";
    case Cleaner::SearchFileFolder:
        return "QvClearSearchFileFolder";
    case Cleaner::SearchComputerAndPeople:
        return "QvClearSearchComputerAndPeople";
    case Cleaner::Telnet:
        return "QvClearTelnet";
    }
    return {};
}

std::span<const CleaningRow, kRowCount> CleaningRows() {
    return std::span<const CleaningRow, kRowCount>(kRows);
}

Switches ReadSwitches(const std::string& opt_ini) {
    Switches switches{};
    for (size_t i = 0; i < kRowCount; ++i)
        switches[i] = common::ReadConfigInt(kRows[i].section, kRows[i].key, opt_ini) != 0;
    return switches;
}

CleaningTexts ReadCleaningTexts(const std::string& lang_file) {
    CleaningTexts texts;
    texts.title = TextOr(lang_file, "ID_CLEANER_TITLE", "Morva 클리너");
    texts.display_start =
        TextOr(lang_file, "ID_CLEANER_DISPLAY_START", "시작버튼을 누르면 최적화를 수행합니다 ");
    texts.running = common::LangText(lang_file, "ID_CLEANER_ING");
    texts.finished = common::LangText(lang_file, "ID_CLEANER_OK");
    // The title from the language file is already code page 949, so the UTF-8 pieces around it are
    // converted one by one, not the joined text.
    const std::string app = common::LangText(lang_file, "ID_APP_TITLE", "Morva");
    texts.nothing_chosen = qv::platform::text::cp949("지울 흔적이 선택되지 않았습니다.\r\n") + app +
                           qv::platform::text::cp949("의 최적화 화면에서 고르십시오.");
    texts.nothing_found = qv::platform::text::cp949("고른 항목에 지울 흔적이 없었습니다.");
    texts.partly_failed =
        qv::platform::text::cp949("일부 흔적을 지우지 못했습니다.\r\n항목별 결과를 보십시오.");
    // An item without a text stays empty: the status then shows the suffix alone, and the window's
    // list shows the language key instead.
    for (size_t i = 0; i < kRowCount; ++i)
        texts.items[i] = common::LangText(lang_file, kRows[i].lang_key);
    return texts;
}

bool NothingChosen(const Switches& switches) {
    for (bool on : switches)
        if (on)
            return false;
    return true;
}

// Built in UTF-8 and converted once at the end. Three removed with a failure gives "3개 지움 (일부
// 실패)"; none removed with a failure gives "지울 것 없음 (실패)".
std::string RowResultText(const RowResult& result) {
    std::string text = result.removed == 0 ? "지울 것 없음" : std::to_string(result.removed) + "개 지움";
    if (result.failed)
        text += result.removed == 0 ? " (실패)" : " (일부 실패)";
    return qv::platform::text::cp949(text);
}

// The length test comes first, so the indexing stays in bounds and "/S " with a trailing space
// does not match. The cast is needed because toupper is undefined for negative char values.
bool IsSilentStart(std::string_view arguments) {
    return arguments.size() == 2 && arguments[0] == '/' &&
           std::toupper(static_cast<unsigned char>(arguments[1])) == 'S';
}

bool RunCleaning(const Switches& switches, const CleaningTexts& texts, const CleanerCall& call,
                 RunDisplay& display, const std::function<bool()>& stop) {
    size_t total = 0;
    bool failed = false;
    int position = 0;
    display.SetProgress(position);
    for (size_t i = 0; i < kRowCount; ++i) {
        // Asked between rows only, so a row with two cleaners runs both. A stop before the third
        // row leaves the bar at 8.
        if (stop && stop())
            return false;
        position += kProgressStep;
        display.SetProgress(position);
        if (!switches[i])
            continue;
        display.SetStatus(texts.items[i] + texts.running);
        RowResult row;
        // A failure does not end the row: if the first temp cleaner removes 1 and fails and the
        // second removes 2, the row reports 3 removed and failed.
        for (Cleaner cleaner : kRows[i].cleaners) {
            const CleanerResult result = call(cleaner);
            row.removed += result.removed;
            row.failed = row.failed || result.failed;
        }
        display.RowDone(i, row);
        total += row.removed;
        failed = failed || row.failed;
    }
    // Sixteen steps of 4 bring the bar to 64, so the end is set outright. A failure outranks the
    // total: 5 removed with one failure still shows partly_failed.
    display.SetProgress(100);
    // "All traces removed" only when that is what happened.
    display.SetStatus(failed ? texts.partly_failed : total == 0 ? texts.nothing_found : texts.finished);
    return true;
}

} // namespace cleaner
