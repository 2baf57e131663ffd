/*
 * Holds the settings window's rules apart from its controls: the start page, the limit on typed
 * numbers, which schedule fields are usable, and what OK, Apply and Default do. ApplyPages is the
 * common write; ConfirmPages adds the messages to the running programs, and DefaultPages resets
 * the pages before it. Registry, window messages and program starts come in as arguments, so
 * nothing here needs a window.
 */
#include "config/config_dialog.h"

#include "common/files.h"
#include "common/settings.h"

#include <algorithm>
#include <cctype>

namespace config {

namespace registry = qv::platform::registry;

int SelectStartTab(std::string_view commandLine) {
    std::string upper(commandLine);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "/SCAN")
        return 1;
    if (upper == "/RESERVATION")
        return 2;
    if (upper == "/REPORT")
        return 3;
    if (upper == "/REALTIME")
        return 4;
    return 0;
}

std::string LimitTypedNumber(std::string_view typed, std::uint32_t maximum) {
    // Only a text of exactly two digits is judged: with maximum 30, "31" becomes "30", while "5",
    // "" and "3x" come back unchanged. The lower end is left to the write.
    if (typed.size() == 2 && std::isdigit(static_cast<unsigned char>(typed[0])) &&
        std::isdigit(static_cast<unsigned char>(typed[1])) &&
        static_cast<std::uint32_t>((typed[0] - '0') * 10 + (typed[1] - '0')) > maximum)
        return std::to_string(maximum);
    return std::string(typed);
}

ScheduleEnabling EnablingOf(const Schedule& schedule) {
    if (!schedule.enabled)
        return {};
    // Once (1) and monthly (3) need the date, weekly (2) the weekday, and daily (0) only the time.
    return {true, schedule.type == 1 || schedule.type == 3, schedule.type == 2, true};
}

std::optional<std::string> ReadBrowserStartPage(const registry::Registry& reg) {
    return common::ReadRegistryText(reg, registry::Root::CurrentUser,
                                    "Software\\Microsoft\\Internet Explorer\\Main", "Start Page");
}

DialogTexts ReadDialogTexts(const std::string& langFile) {
    return {common::LangText(langFile, "ID_QVMON_TITLE"), common::LangText(langFile, "ID_TASK_TITLE"),
            common::LangText(langFile, "ID_TASK_EXE")};
}

qv::Result<void> ApplyPages(const registry::Registry& reg, const Pages& pages, const DialogPorts& ports) {
    // The first failure ends the sequence, and what was written before it stays. A failed
    // hand-over therefore leaves the general and scan pages stored and the schedule page
    // unwritten.
    QV_TRY(WriteGeneralPage(reg, pages.general));
    QV_TRY(WriteScanPage(reg, pages.scan));
    if (ports.handOverAllowedList)
        QV_TRY(ports.handOverAllowedList());
    return WriteSchedulePage(reg, pages.schedule);
}

qv::Result<void> ConfirmPages(const registry::Registry& reg, const Pages& pages, const DialogTexts& texts,
                              const std::string& programFolder, const DialogPorts& ports) {
    // The writes come first because the switches tested below are read back from the registry, not
    // taken from pages.
    QV_TRY(ApplyPages(reg, pages, ports));
    // An empty title names no window.
    const auto exists = [&](const std::string& title) { return !title.empty() && ports.windowExists(title); };
    if (exists(texts.monitorTitle))
        ports.send(texts.monitorTitle, 208);
    const auto on = [&](std::string_view name) {
        return common::ReadRegistryDword(reg, registry::Root::CurrentUser, common::kSettingsKey, name)
                   .value_or(0) == 1;
    };
    // With either switch on, a task window that exists gets 209, and otherwise the program is
    // started. With both off, an existing window gets 200 and nothing is started.
    if (on(common::setting::kAutoShutdown) || on(common::setting::kReservationScan)) {
        if (exists(texts.taskTitle)) {
            ports.send(texts.taskTitle, 209);
        } else {
            auto program = common::ProgramFolderPath(programFolder, texts.taskExe);
            if (!program)
                return qv::Error(program.error().code(),
                                 "the task program is not named: " + program.error().message());
            auto started = ports.run(*program, "/s");
            if (!started)
                return qv::Error(started.error().code(), "the task program " + *program +
                                                             " did not start: " + started.error().message());
        }
    } else if (exists(texts.taskTitle)) {
        ports.send(texts.taskTitle, 200);
    }
    return {};
}

qv::Result<void> DefaultPages(const registry::Registry& reg, Pages& pages, const DialogPorts& ports) {
    // Changes the caller's pages too, so the window can show the defaults even when the write
    // fails.
    ResetGeneralPage(pages.general);
    ResetScanPage(pages.scan);
    ResetSchedulePage(pages.schedule);
    return ApplyPages(reg, pages, ports);
}

} // namespace config
