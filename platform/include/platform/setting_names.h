#pragma once

// The names of the suite's settings, spelled once: the values under HKEY_CURRENT_USER\Software\MORVA
// (suite::kSettingsKey) and the keys of QvCfg.ini. What a missing value means stays with each reader, as
// each reader's default is its own decision.
//
//     common::ReadRegistryDword(reg, Root::CurrentUser, suite::kSettingsKey, setting_names::kAutoRepair)
//     common::ReadConfigInt(setting_names::kSignature.section, setting_names::kSignature.key, config)

#include <string_view>

namespace qv::platform::setting_names {

// ---- registry values (double words, except the texts named so) ----
inline constexpr std::string_view kStartPageUse = "START_PAGE_USE";
inline constexpr std::string_view kStartPageUrl = "START_PAGE_URL"; // text
inline constexpr std::string_view kScanAfterAutoShutdown = "SCAN_AFTER_AUTO_SHUTDOWN";
// The shutdown and scan schedules: the switch, then "<name>_TYPE", "_YEAR", ... "_WEEK".
inline constexpr std::string_view kAutoShutdown = "AUTO_SHUTDOWN";
inline constexpr std::string_view kReservationScan = "RESERVATION_SCAN";
inline constexpr std::string_view kUpdateAfterView = "UPDATE_AFTER_VIEW";
// The quarantine's keep days, a text; the misspelling is the installed base's.
inline constexpr std::string_view kQuarantineKeepDays = "QUARANTIN_KEEP_DAY";
inline constexpr std::string_view kReportSize = "REPORT_SIZE"; // text
inline constexpr std::string_view kScanExcept = "SCAN_EXCEPT";
inline constexpr std::string_view kAutoRepair = "AUTO_REPAIR";
inline constexpr std::string_view kAllFileScan = "ALL_FILE_SCAN";
inline constexpr std::string_view kQuarantine = "QUARANTINE";
inline constexpr std::string_view kRegistryMonitor = "REGMON";
// The monitor's watch switches, in the order of its watch categories.
inline constexpr std::string_view kProtectRun = "PROTECT_RUN";
inline constexpr std::string_view kProtectBho = "PROTECT_BHO";
inline constexpr std::string_view kProtectIe = "PROTECT_IE";
inline constexpr std::string_view kProtectOther = "PROTECT_OTHER";

// ---- keys of QvCfg.ini ----
struct IniKey {
    std::string_view section;
    std::string_view key;
};
// Real-time protection as last set: 1 on, 0 off, written as a whole number.
inline constexpr IniKey kRealtime{"BASE", "REALTIME"};
inline constexpr IniKey kSignature{"BASE", "SIGNATURE"};
inline constexpr IniKey kLastScan{"BASE", "LAST_SCAN"};
inline constexpr IniKey kScanExceptIni{"CFG", "SCAN_EXCEPT"};
inline constexpr IniKey kDatabaseUse{"QVTOOL", "DB_USE"};

} // namespace qv::platform::setting_names
