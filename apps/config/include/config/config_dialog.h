#pragma once

// The settings dialog's transactions without a window: which page opens for a switch, and what OK, Apply
// and Default write and whom they tell. The window hands in the pages as the user left them and the ways to
// reach other programs; tests hand in stand-ins.
//
//     config::DialogPorts ports{...};
//     auto told = config::ConfirmPages(registry, pages, texts, programFolder, ports);   // OK
//
// Texts are code page 949.

#include "config/settings_table.h"
#include "support/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace config {

// The page of a command line: "" the general page (0); upper-cased and compared whole, "/SCAN" 1,
// "/RESERVATION" 2, "/REPORT" 3 and "/REALTIME" 4 (both the real-time page); anything else 0.
int SelectStartTab(std::string_view commandLine);

// What a two-character number field shows after typing: exactly two digits above `maximum` become the
// maximum; shorter texts and numbers below the minimum stay as typed (the write clamps them).
std::string LimitTypedNumber(std::string_view typed, std::uint32_t maximum);

// Which controls of a schedule group (the shutdown group of the general page, the schedule page) are
// enabled: all off while the feature's check box is off; else the kind buttons and the time always, the
// date for once (1) and monthly (3), the weekday for weekly (2).
struct ScheduleEnabling {
    bool kinds = false;
    bool date = false;
    bool week = false;
    bool time = false;
    bool operator==(const ScheduleEnabling&) const = default;
};
ScheduleEnabling EnablingOf(const Schedule& schedule);

// The browser's own start page (HKCU "Software\Microsoft\Internet Explorer\Main", "Start Page") for the
// general page's "current page" button; nothing when it cannot be read.
std::optional<std::string> ReadBrowserStartPage(const qv::platform::registry::Registry& registry);

struct Pages {
    GeneralPage general;
    ScanPage scan;
    SchedulePage schedule;
};

// The language texts the transactions need: ID_QVMON_TITLE, ID_TASK_TITLE, ID_TASK_EXE.
struct DialogTexts {
    std::string monitorTitle;
    std::string taskTitle;
    std::string taskExe;
};
DialogTexts ReadDialogTexts(const std::string& langFile);

struct DialogPorts {
    std::function<bool(const std::string& title)> windowExists;
    std::function<void(const std::string& title, std::uint32_t code)> send;
    std::function<qv::Result<void>(const std::string& file, std::string_view parameters)> run;
    // The scan page's allowed-malware list to the exception-list library; unset: no list to hand over.
    std::function<qv::Result<void>()> handOverAllowedList;
};

// Apply: the general, scan and schedule pages write their values and the allowed list is handed over;
// nobody is told. The first failure is returned.
qv::Result<void> ApplyPages(const qv::platform::registry::Registry& registry, const Pages& pages,
                            const DialogPorts& ports);

// OK: ApplyPages, then 208 to the monitor when its window exists, then the task program: with a schedule
// or an automatic shutdown on (as read back from the registry) it gets 209 when its window exists, else it
// is started from the program folder with "/s"; with both off it gets 200 when its window exists. A task
// program that cannot be started is returned as the failure (the write happened).
qv::Result<void> ConfirmPages(const qv::platform::registry::Registry& registry, const Pages& pages,
                              const DialogTexts& texts, const std::string& programFolder,
                              const DialogPorts& ports);

// Default: the three pages take their defaults and write them (the allowed list is handed over too); the
// real-time values stay; nobody is told.
qv::Result<void> DefaultPages(const qv::platform::registry::Registry& registry, Pages& pages,
                              const DialogPorts& ports);

} // namespace config
