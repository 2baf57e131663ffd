#pragma once

// The settings the settings tool owns: the values under HKEY_CURRENT_USER\Software\MORVA of the target's
// registry, their types, ranges and defaults, what its pages show when they open, what they write, and the
// one key it writes into QvCfg.ini.
//
//     auto reg = QV_TRY(common::OpenTargetRegistry());
//     QV_TRY(config::WriteDefaultSettings(reg));             // the "/DEFAULT" switch
//     config::GeneralPage general = config::ReadGeneralPage(reg, config::LocalNow());
//     config::ResetGeneralPage(general);                     // the Default button
//     QV_TRY(config::WriteGeneralPage(reg, general));
//
// Every write goes through the common registry functions, which create the key when it is missing.

#include "common/settings.h"
#include "platform/registry.h"
#include "support/result.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace config {

enum class SettingType { Dword, Text };

// One value of the first table: written by "/DEFAULT", in this order.
struct DefaultSetting {
    std::string_view name;
    SettingType type;
    std::uint32_t minimum; // the range of a number, or of the decimal number a text holds
    std::uint32_t maximum;
    std::string_view value; // what "/DEFAULT" writes: decimal for a DWORD
    bool resetByDefaultButton;
};

inline constexpr std::array<DefaultSetting, 16> kDefaultSettings{{
    {common::setting::kStartPageUse, SettingType::Dword, 0, 1, "1", true},
    {common::setting::kStartPageUrl, SettingType::Text, 0, 0, "about:blank", true},
    {common::setting::kScanAfterAutoShutdown, SettingType::Dword, 0, 1, "0", true},
    {common::setting::kAutoShutdown, SettingType::Dword, 0, 1, "0", true},
    {common::setting::kUpdateAfterView, SettingType::Dword, 0, 1, "0", true},
    {common::setting::kQuarantineKeepDays, SettingType::Text, 7, 90, "7", true},
    {common::setting::kReportSize, SettingType::Text, 3, 30, "3", true},
    {common::setting::kScanExcept, SettingType::Dword, 0, 1, "0", true},
    {common::setting::kAutoRepair, SettingType::Dword, 0, 1, "0", true},
    {common::setting::kQuarantine, SettingType::Dword, 0, 1, "1", true},
    {common::setting::kReservationScan, SettingType::Dword, 0, 1, "0", true},
    {common::setting::kRegistryMonitor, SettingType::Dword, 0, 1, "1", false},
    {common::setting::kProtectRun, SettingType::Dword, 0, 1, "1", false},
    {common::setting::kProtectBho, SettingType::Dword, 0, 1, "1", false},
    {common::setting::kProtectIe, SettingType::Dword, 0, 1, "1", false},
    {common::setting::kProtectOther, SettingType::Dword, 0, 1, "1", false},
}};

// The longest start page the address field takes.
inline constexpr size_t kMaxStartPageChars = 256;

// Writes the sixteen values of kDefaultSettings in their order, creating Software\MORVA when missing.
// Stops at the first write that fails and returns its error.
qv::Result<void> WriteDefaultSettings(const qv::platform::registry::Registry& registry);

// ---- Pages ----

// When a schedule or a shutdown runs: type 0 daily, 1 once, 2 weekly, 3 monthly; hour 1-12 with amPm 0
// morning, 1 afternoon; week 0 Sunday to 6 Saturday.
struct Schedule {
    bool enabled = false;
    std::uint32_t type = 0;
    std::uint32_t year = 0, month = 0, day = 0;
    std::uint32_t hour = 12, minute = 0;
    std::uint32_t amPm = 0;
    std::uint32_t week = 0;
};

struct GeneralPage {
    bool startPageUse = true;
    std::string startPageUrl = "about:blank";
    bool scanAfterAutoShutdown = false;
    bool updateAfterView = false;
    std::string quarantineKeepDay = "7";
    std::string reportSize = "3";
    Schedule shutdown; // AUTO_SHUTDOWN and AUTO_SHUTDOWN_*
};

struct ScanPage {
    bool scanExcept = false;
    bool autoRepair = false;
    bool quarantine = true;
    bool allFileScan = true;
};

struct SchedulePage {
    Schedule scan; // RESERVATION_SCAN and RESERVATION_SCAN_*
};

struct RealtimePage {
    bool regmon = true;
    bool protectRun = true, protectBho = true, protectIe = true, protectOther = true;
};

// The local time now, which missing dates and times of the schedules take.
std::tm LocalNow();

// The values a page shows when it opens: each stored value, else the page's initial one. A missing date
// (or one that is no date) takes now's, a missing hour (1-12) or minute (0-59) now's; a type above 3 counts
// as 0; a week above 6 or an AM/PM index above 1 selects the first entry.
GeneralPage ReadGeneralPage(const qv::platform::registry::Registry& registry, const std::tm& now);
ScanPage ReadScanPage(const qv::platform::registry::Registry& registry);
SchedulePage ReadSchedulePage(const qv::platform::registry::Registry& registry, const std::tm& now);
RealtimePage ReadRealtimePage(const qv::platform::registry::Registry& registry);

// What OK and Apply write. Text numbers outside their range are written at the nearer end of it ("1" days
// becomes "7", "99" becomes "90"), and one that is no number as the default; a start page is cut to 256
// characters.
qv::Result<void> WriteGeneralPage(const qv::platform::registry::Registry& registry, const GeneralPage& page);
qv::Result<void> WriteScanPage(const qv::platform::registry::Registry& registry, const ScanPage& page);
qv::Result<void> WriteSchedulePage(const qv::platform::registry::Registry& registry,
                                   const SchedulePage& page);
// A real-time check box writes its value at once: "REGMON", "PROTECT_RUN", "PROTECT_BHO", "PROTECT_IE" or
// "PROTECT_OTHER" (Invalid for another name).
qv::Result<void> WriteRealtimeValue(const qv::platform::registry::Registry& registry, std::string_view name,
                                    bool on);

// The Default button: the general, scan and schedule pages take their defaults (the schedule and shutdown
// times and kinds stay as shown); the real-time values are not reset.
void ResetGeneralPage(GeneralPage& page);
void ResetScanPage(ScanPage& page);
void ResetSchedulePage(SchedulePage& page);

// The clamping of WriteGeneralPage: a decimal text within [minimum, maximum].
std::string ClampDecimalText(std::string_view text, std::uint32_t minimum, std::uint32_t maximum,
                             std::string_view fallback);

// The date picker's text "yyyy-MM-dd" as year, month and day (atoi of the first three "-" parts; a missing
// part is 0).
std::array<std::uint32_t, 3> SplitPickerDate(std::string_view text);

// QvCfg.ini [CFG] SCAN_EXCEPT, "0" or "1", written each time the scan page's check box is clicked.
qv::Result<void> WriteScanExceptToConfig(const std::string& configFile, bool on);

} // namespace config
