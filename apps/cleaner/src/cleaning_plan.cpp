#include "cleaner/cleaning_plan.h"

#include "common/settings.h"
#include "platform/text.h"

#include <cctype>

namespace cleaner {

namespace {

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

constexpr CleaningRow kRows[kRowCount] = {
    {"INTERNET", "TEMP", "ID_OPT_INTERNET_EXPLORER_TEMP", kIECache},
    {"INTERNET", "COOKIE", "ID_OPT_INTERNET_EXPLORER_COOKIE", kCookie},
    {"INTERNET", "VISITED", "ID_OPT_INTERNET_EXPLORER_VISITED", kVisited},
    {"INTERNET", "AUTO_FORM_PASS", "ID_OPT_INTERNET_EXPLORER_AUTO_FORM_PASS", kAutoForm},
    {"INTERNET", "HISTORY", "ID_OPT_INTERNET_EXPLORER_HISTORY", kHistory},
    {"WINDOW", "TEMP", "ID_OPT_WIN_TEMP", kTemps},
    {"WINDOW", "RECYCLEBIN", "ID_OPT_WIN_RECYCLEBIN", kRecycleBin},
    {"WINDOW", "RECENT", "ID_OPT_WIN_RECENT", kRecent},
    {"OPENED", "MEDIAPLAYER", "ID_OPT_OPENED_LIST_MEDIAPLAY", kMediaPlayer},
    {"OPENED", "WORDPAD", "ID_OPT_OPENED_LIST_WORDPADE", kWordpad},
    {"OPENED", "PAINT", "ID_OPT_OPENED_LIST_PAINT", kPaint},
    {"OPENED", "REALPLAYER", "ID_OPT_OPENED_LIST_REALPLAY", kRealPlayer},
    {"SEARCH", "EXCUTE", "ID_OPT_EXCUTE_OR_SEARCH_EXCUTE", kRunList},
    {"SEARCH", "FILE", "ID_OPT_EXCUTE_OR_SEARCH_FILE", kSearchFile},
    {"SEARCH", "COMPUTER", "ID_OPT_EXCUTE_OR_SEARCH_COM", kSearchComputer},
    {"SEARCH", "TELNET", "ID_OPT_EXCUTE_OR_SEARCH_TELNET", kTelnet},
};

std::string TextOr(const std::string& lang_file, std::string_view key, std::string_view fallback_utf8) {
    std::string text = common::GetLangText("LANG", key, lang_file);
    if (text.empty())
        text = qv::platform::text::utf8_to_cp949_lossy(fallback_utf8);
    return text;
}

} // namespace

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
    texts.running = common::GetLangText("LANG", "ID_CLEANER_ING", lang_file);
    texts.finished = common::GetLangText("LANG", "ID_CLEANER_OK", lang_file);
    for (size_t i = 0; i < kRowCount; ++i)
        texts.items[i] = common::GetLangText("LANG", kRows[i].lang_key, lang_file);
    return texts;
}

bool IsSilentStart(std::string_view arguments) {
    return arguments.size() == 2 && arguments[0] == '/' &&
           std::toupper(static_cast<unsigned char>(arguments[1])) == 'S';
}

bool RunCleaning(const Switches& switches, const CleaningTexts& texts,
                 const std::function<void(Cleaner)>& call, RunDisplay& display,
                 const std::function<bool()>& stop) {
    int position = 0;
    display.SetProgress(position);
    for (size_t i = 0; i < kRowCount; ++i) {
        if (stop && stop())
            return false;
        position += kProgressStep;
        display.SetProgress(position);
        if (!switches[i])
            continue;
        display.SetStatus(texts.items[i] + texts.running);
        for (Cleaner cleaner : kRows[i].cleaners)
            call(cleaner);
    }
    display.SetProgress(100);
    display.SetStatus(texts.finished);
    return true;
}

} // namespace cleaner
