/*
 * Reads and writes the settings qvmon keeps in two places: the current user's registry and the
 * configuration file. Where the registry is not available, reads fall back to defaults and writes
 * do nothing, so callers need not ask first. Failed writes of the main switches are logged and not
 * returned, and the caller goes on.
 */
#include "monitor_settings.h"

#include "common/settings.h"
#include "platform/windows_keys.h"

#include <string_view>

namespace qvmon {

using qv::platform::registry::Root;

// A value that is absent leaves its element untouched, so the caller's array must already hold the
// defaults. The order of the names fixes which index belongs to which switch.
void CMonitorSettings::ReadWatchSwitches(std::array<std::uint32_t, 4>& switches) const {
    const MonitorEnvironment& env = m_context.Env();
    if (!env.registry)
        return;
    static constexpr std::string_view names[] = {common::setting::kProtectRun, common::setting::kProtectBho,
                                                 common::setting::kProtectIe, common::setting::kProtectOther};
    for (size_t i = 0; i < std::size(names); ++i)
        if (auto value =
                common::ReadRegistryDword(*env.registry, Root::CurrentUser, common::kSettingsKey, names[i]))
            switches[i] = *value;
}

// The answer is 1 unless a value is stored. A missing one is also written as 1, so the setting is
// there from then on; if that write fails, the answer is the same.
std::uint32_t CMonitorSettings::ReadRegmon() const {
    const MonitorEnvironment& env = m_context.Env();
    if (!env.registry)
        return 1;
    if (auto value = common::ReadRegistryDword(*env.registry, Root::CurrentUser, common::kSettingsKey,
                                               common::setting::kRegistryMonitor))
        return *value;
    (void)common::WriteRegistryDword(*env.registry, Root::CurrentUser, common::kSettingsKey,
                                     common::setting::kRegistryMonitor, 1);
    return 1;
}

void CMonitorSettings::WriteScanExcept() const {
    const MonitorEnvironment& env = m_context.Env();
    if (!env.registry)
        return;
    if (auto written = common::WriteRegistryDword(*env.registry, Root::CurrentUser, common::kSettingsKey,
                                                  common::setting::kScanExcept, 1);
        !written)
        m_context.Log("SCAN_EXCEPT not written: " + written.error().message());
}

void CMonitorSettings::WriteRealtime(bool on) const {
    if (auto written =
            common::WriteConfigInt(common::setting::kRealtime, on ? 1 : 0, m_context.Env().configFile);
        !written)
        m_context.Log("REALTIME not written: " + written.error().message());
}

void CMonitorSettings::WriteRunValue() const {
    const MonitorEnvironment& env = m_context.Env();
    if (!env.registry)
        return;
    auto written =
        common::WriteRegistryString(*env.registry, Root::CurrentUser, qv::platform::windows_keys::kRun,
                                    kRunValueName, "\"" + env.executable + "\" /R");
    if (!written)
        m_context.Log("the Run value is not written: " + written.error().message());
}

void CMonitorSettings::DeleteRunValue() const {
    const MonitorEnvironment& env = m_context.Env();
    if (!env.registry)
        return;
    auto deleted = common::DeleteRegistryValue(*env.registry, Root::CurrentUser,
                                               qv::platform::windows_keys::kRun, kRunValueName);
    // A value that was not there is as good as removed, so NotFound is not logged.
    if (!deleted && deleted.error().code() != qv::ErrorCode::NotFound)
        m_context.Log("the Run value is not removed: " + deleted.error().message());
}

std::pair<int, int> CMonitorSettings::PopupPosition(int which, int screenWidth, int screenHeight, int width,
                                                    int height) {
    const std::string& config = m_context.Env().configFile;
    const char* keyX = which == 0 ? "ALERT_INIT_POS_X" : "ALERT_INIT_POS_X2";
    const char* keyY = which == 0 ? "ALERT_INIT_POS_Y" : "ALERT_INIT_POS_Y2";
    int x = common::ReadConfigInt("QVMON", keyX, config);
    int y = common::ReadConfigInt("QVMON", keyY, config);
    // 0,0 counts as no stored position and is replaced by the bottom right corner, which is
    // stored. A popup of 300 by 200 on a screen of 1920 by 1080 goes to 1620,880. If only one of
    // the two is 0, the pair is used as it stands.
    if (x == 0 && y == 0) {
        // The desktop's panels keep their own space; the corner is the screen's.
        x = screenWidth - width;
        y = screenHeight - height;
        (void)common::WriteConfigInt("QVMON", keyX, x, config);
        (void)common::WriteConfigInt("QVMON", keyY, y, config);
    }
    // Only the alert's left edge is remembered, for SaveAlertPosition to compare with; the other
    // popup has keys of its own.
    if (which == 0)
        m_savedAlertLeft = x;
    return {x, y};
}

void CMonitorSettings::SaveAlertPosition(int left, int top) {
    if (m_savedAlertLeft == left)
        return;
    // Kept in step with the file, so a repeated report of the same place writes nothing.
    m_savedAlertLeft = left;
    const std::string& config = m_context.Env().configFile;
    (void)common::WriteConfigInt("QVMON", "ALERT_INIT_POS_X", left, config);
    (void)common::WriteConfigInt("QVMON", "ALERT_INIT_POS_Y", top, config);
}

} // namespace qvmon
