/*
 * Moves the settings between the registry and plain page structs, which a caller reads, edits or
 * resets, and writes back. Reading is forgiving: a missing or unusable value is replaced by a
 * default or by the current time, so a page can always be filled. Writing goes value by value and
 * reports the first failure, leaving the earlier values in place. The reset functions change only
 * the struct, so nothing is stored until the matching write function is called.
 */
#include "config/settings_table.h"

#include "common/settings.h"

#include <charconv>
#include <cstdlib>

namespace config {

namespace registry = qv::platform::registry;
using common::kSettingsKey;
using qv::Error;
using qv::ErrorCode;
using registry::Root;

namespace {

std::optional<std::uint32_t> ReadDword(const registry::Registry& reg, std::string_view name) {
    return common::ReadRegistryDword(reg, Root::CurrentUser, kSettingsKey, name);
}

// Only a stored 1 counts as on. A stored 0 or 2 reads as off, and the initial state applies just
// when there is no value to read.
bool ReadFlag(const registry::Registry& reg, std::string_view name, bool initial) {
    auto value = ReadDword(reg, name);
    return value ? *value == 1 : initial;
}

std::string ReadText(const registry::Registry& reg, std::string_view name, std::string_view initial) {
    // A value that is missing or unreadable under an existing key reads as empty, and the field keeps its
    // initial text as it does when the key is missing.
    auto text = common::ReadRegistryText(reg, Root::CurrentUser, kSettingsKey, name);
    return text && !text->empty() ? *text : std::string(initial);
}

qv::Result<void> WriteDword(const registry::Registry& reg, std::string_view name, std::uint32_t value) {
    return common::WriteRegistryDword(reg, Root::CurrentUser, kSettingsKey, name, value);
}

qv::Result<void> WriteText(const registry::Registry& reg, std::string_view name, std::string_view text) {
    return common::WriteRegistryString(reg, Root::CurrentUser, kSettingsKey, name, text);
}

// The month is checked before it indexes the table, since month 0 would index far outside it.
// February has 29 days there, and the leap rule then decides: 29 February passes for 2000 and 2008
// but not for 1900 or 2007.
bool IsDate(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr std::uint32_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

// AUTO_SHUTDOWN or RESERVATION_SCAN and the values behind it ("<prefix>_TYPE" ...).
Schedule ReadSchedule(const registry::Registry& reg, std::string_view prefix, const std::tm& now) {
    const std::string p(prefix);
    Schedule s;
    s.enabled = ReadFlag(reg, p, false);
    const std::uint32_t type = ReadDword(reg, p + "_TYPE").value_or(0);
    // An unknown type falls back to 0 instead of the nearest valid one; AM/PM and the weekday
    // below are treated the same way.
    s.type = type > 3 ? 0 : type;
    auto year = ReadDword(reg, p + "_YEAR"), month = ReadDword(reg, p + "_MONTH"),
         day = ReadDword(reg, p + "_DAY");
    // The date is taken whole or not at all. A stored 2007-02-30 is replaced by today's date in
    // all three parts, never mixed with it.
    if (year && month && day && IsDate(*year, *month, *day)) {
        s.year = *year;
        s.month = *month;
        s.day = *day;
    } else {
        // The tm structure counts years from 1900 and months from 0, so 107 and 2 become 2007 and
        // 3.
        s.year = static_cast<std::uint32_t>(now.tm_year + 1900);
        s.month = static_cast<std::uint32_t>(now.tm_mon + 1);
        s.day = static_cast<std::uint32_t>(now.tm_mday);
    }
    // The hour picker shows the 12-hour clock; morning or afternoon is the AM/PM list's alone.
    auto hour = ReadDword(reg, p + "_HOUR");
    // Midnight and noon both show as 12, and 13 shows as 1. The result stays within 1 to 12, the
    // same range a stored hour must meet below.
    const int nowHour12 = now.tm_hour % 12 == 0 ? 12 : now.tm_hour % 12;
    s.hour = hour && *hour >= 1 && *hour <= 12 ? *hour : static_cast<std::uint32_t>(nowHour12);
    auto minute = ReadDword(reg, p + "_MINUTE");
    s.minute = minute && *minute <= 59 ? *minute : static_cast<std::uint32_t>(now.tm_min);
    const std::uint32_t amPm = ReadDword(reg, p + "_AM_PM").value_or(0);
    s.amPm = amPm > 1 ? 0 : amPm;
    const std::uint32_t week = ReadDword(reg, p + "_WEEK").value_or(0);
    s.week = week > 6 ? 0 : week;
    return s;
}

// The fields are stored without range checks; ReadSchedule does the checking when they are read
// back.
qv::Result<void> WriteSchedule(const registry::Registry& reg, std::string_view prefix, const Schedule& s) {
    const std::string p(prefix);
    QV_TRY(WriteDword(reg, p, s.enabled ? 1 : 0));
    QV_TRY(WriteDword(reg, p + "_TYPE", s.type));
    QV_TRY(WriteDword(reg, p + "_YEAR", s.year));
    QV_TRY(WriteDword(reg, p + "_MONTH", s.month));
    QV_TRY(WriteDword(reg, p + "_DAY", s.day));
    QV_TRY(WriteDword(reg, p + "_HOUR", s.hour));
    QV_TRY(WriteDword(reg, p + "_MINUTE", s.minute));
    QV_TRY(WriteDword(reg, p + "_AM_PM", s.amPm));
    return WriteDword(reg, p + "_WEEK", s.week);
}

} // namespace

qv::Result<void> WriteDefaultSettings(const registry::Registry& reg) {
    // A Dword entry in the table is a flag: "1" is stored as 1 and any other text as 0. A number
    // such as "7" therefore has to be a text entry to keep its value.
    for (const auto& setting : kDefaultSettings) {
        if (setting.type == SettingType::Dword)
            QV_TRY(WriteDword(reg, setting.name, setting.value == "1" ? 1 : 0));
        else
            QV_TRY(WriteText(reg, setting.name, setting.value));
    }
    return {};
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure, so the result does not depend on a buffer
    // shared with other calls.
    localtime_r(&now, &local);
    return local;
}

// The initial values given here match those in ResetGeneralPage; change both together, or a fresh
// registry and a reset page will differ.
GeneralPage ReadGeneralPage(const registry::Registry& reg, const std::tm& now) {
    GeneralPage page;
    page.startPageUse = ReadFlag(reg, common::setting::kStartPageUse, true);
    page.startPageUrl = ReadText(reg, common::setting::kStartPageUrl, "about:blank");
    page.scanAfterAutoShutdown = ReadFlag(reg, common::setting::kScanAfterAutoShutdown, false);
    page.updateAfterView = ReadFlag(reg, common::setting::kUpdateAfterView, false);
    // The two numbers travel as text and are not limited on reading. WriteGeneralPage brings them
    // into range.
    page.quarantineKeepDay = ReadText(reg, common::setting::kQuarantineKeepDays, "7");
    page.reportSize = ReadText(reg, common::setting::kReportSize, "3");
    page.shutdown = ReadSchedule(reg, common::setting::kAutoShutdown, now);
    return page;
}

ScanPage ReadScanPage(const registry::Registry& reg) {
    ScanPage page;
    page.scanExcept = ReadFlag(reg, common::setting::kScanExcept, false);
    page.autoRepair = ReadFlag(reg, common::setting::kAutoRepair, false);
    page.quarantine = ReadFlag(reg, common::setting::kQuarantine, true);
    page.allFileScan = ReadFlag(reg, common::setting::kAllFileScan, true);
    return page;
}

SchedulePage ReadSchedulePage(const registry::Registry& reg, const std::tm& now) {
    return SchedulePage{ReadSchedule(reg, common::setting::kReservationScan, now)};
}

RealtimePage ReadRealtimePage(const registry::Registry& reg) {
    RealtimePage page;
    page.regmon = ReadFlag(reg, common::setting::kRegistryMonitor, true);
    page.protectRun = ReadFlag(reg, common::setting::kProtectRun, true);
    page.protectBho = ReadFlag(reg, common::setting::kProtectBho, true);
    page.protectIe = ReadFlag(reg, common::setting::kProtectIe, true);
    page.protectOther = ReadFlag(reg, common::setting::kProtectOther, true);
    return page;
}

// The whole text must be an unsigned decimal number, or the fallback is returned. With limits 7
// and 90 and fallback "7", "5" gives "7", "120" gives "90", "030" gives "30", and "12a", "-3" and
// an empty text give the fallback.
std::string ClampDecimalText(std::string_view text, std::uint32_t minimum, std::uint32_t maximum,
                             std::string_view fallback) {
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size())
        return std::string(fallback);
    // A number too large for 64 bits still has all its digits consumed, so it passes the check
    // above and ends at the maximum here.
    if (ec == std::errc::result_out_of_range || number > maximum)
        return std::to_string(maximum);
    return std::to_string(number < minimum ? minimum : number);
}

qv::Result<void> WriteGeneralPage(const registry::Registry& reg, const GeneralPage& page) {
    // Longer addresses are cut to the limit. An empty one is stored as it is, and ReadText turns
    // it back into "about:blank" on the next read.
    QV_TRY(WriteText(reg, common::setting::kStartPageUrl,
                     std::string_view(page.startPageUrl).substr(0, kMaxStartPageChars)));
    QV_TRY(WriteDword(reg, common::setting::kStartPageUse, page.startPageUse ? 1 : 0));
    QV_TRY(WriteDword(reg, common::setting::kScanAfterAutoShutdown, page.scanAfterAutoShutdown ? 1 : 0));
    QV_TRY(WriteDword(reg, common::setting::kUpdateAfterView, page.updateAfterView ? 1 : 0));
    QV_TRY(WriteText(reg, common::setting::kQuarantineKeepDays,
                     ClampDecimalText(page.quarantineKeepDay, 7, 90, "7")));
    QV_TRY(WriteText(reg, common::setting::kReportSize, ClampDecimalText(page.reportSize, 3, 30, "3")));
    return WriteSchedule(reg, common::setting::kAutoShutdown, page.shutdown);
}

qv::Result<void> WriteScanPage(const registry::Registry& reg, const ScanPage& page) {
    QV_TRY(WriteDword(reg, common::setting::kScanExcept, page.scanExcept ? 1 : 0));
    QV_TRY(WriteDword(reg, common::setting::kAutoRepair, page.autoRepair ? 1 : 0));
    QV_TRY(WriteDword(reg, common::setting::kQuarantine, page.quarantine ? 1 : 0));
    return WriteDword(reg, common::setting::kAllFileScan, page.allFileScan ? 1 : 0);
}

qv::Result<void> WriteSchedulePage(const registry::Registry& reg, const SchedulePage& page) {
    return WriteSchedule(reg, common::setting::kReservationScan, page.scan);
}

// Writes a single switch, not a page. The name must be one of the five that ReadRealtimePage
// reads; any other gives an Invalid error and writes nothing.
qv::Result<void> WriteRealtimeValue(const registry::Registry& reg, std::string_view name, bool on) {
    for (std::string_view known :
         {common::setting::kRegistryMonitor, common::setting::kProtectRun, common::setting::kProtectBho,
          common::setting::kProtectIe, common::setting::kProtectOther})
        if (name == known)
            return WriteDword(reg, name, on ? 1 : 0);
    return Error(ErrorCode::Invalid, "not a real-time setting: " + std::string(name));
}

void ResetGeneralPage(GeneralPage& page) {
    page.startPageUrl = "about:blank";
    // Only the switch is reset; the type, date and time of the shutdown stay as they were.
    page.shutdown.enabled = false;
    page.scanAfterAutoShutdown = false;
    page.startPageUse = true;
    page.updateAfterView = false;
    page.reportSize = "3";
    page.quarantineKeepDay = "7";
}

void ResetScanPage(ScanPage& page) {
    page.scanExcept = false;
    page.autoRepair = false;
    page.quarantine = true;
    page.allFileScan = true;
}

void ResetSchedulePage(SchedulePage& page) {
    // As with the shutdown, the chosen time survives a reset and is there when the scan is enabled
    // again.
    page.scan.enabled = false;
}

// Splits at the dashes: "2007-3-05" gives 2007, 3 and 5. Parts that are absent stay 0, so
// "2007-03" gives 2007, 3 and 0. The result is not checked as a date.
std::array<std::uint32_t, 3> SplitPickerDate(std::string_view text) {
    std::array<std::uint32_t, 3> parts{};
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t dash = text.find('-');
        // atoi needs a terminated string, which a view does not promise, so the part is copied.
        // Without a dash, the copy takes all the remaining text.
        const std::string part(text.substr(0, dash));
        parts[i] = static_cast<std::uint32_t>(std::atoi(part.c_str()));
        if (dash == std::string_view::npos)
            break;
        text.remove_prefix(dash + 1);
    }
    return parts;
}

// This writes the configuration file only. The registry value comes from WriteScanPage, so a
// change meant for both places needs both calls.
qv::Result<void> WriteScanExceptToConfig(const std::string& configFile, bool on) {
    return common::WriteConfigInt(common::setting::kScanExceptIni, on ? 1 : 0, configFile);
}

} // namespace config
