#pragma once

// Whether a detection of the scan run is on the user's exception list (libViZiv.so). The engine's findings
// are asked about only while the settings' SCAN_EXCEPT switch reads 1; the folder scan's files always.
//
//     CExceptionCheck check(list);                    // list may be null: nothing is excepted
//     check.SetTarget(&registry, target.user_reg());
//     if (check.Excepted(name, false)) ...

#include "platform/registry.h"
#include "scan_run/exception_list.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scan_run {

class CExceptionCheck {
public:
    explicit CExceptionCheck(IExceptionList* list);

    // The run's target: the registry the switch is read from and its user hive's file (HKCU, where
    // SCAN_EXCEPT lives). A null registry (between runs) reads the switch as off.
    void SetTarget(const qv::platform::registry::Registry* registry, std::string userHive);
    // With `always`, whether the switch is on or not.
    bool Excepted(std::string_view text, bool always);

private:
    bool SwitchOn(); // SCAN_EXCEPT reads 1 now

    IExceptionList* m_list;
    const qv::platform::registry::Registry* m_registry = nullptr;
    // What the user hive file's stat said when SCAN_EXCEPT was last read: the setting is read again only
    // once the file changed. The file is looked at again only a millisecond after the last look began, or
    // at once after a write of this process.
    std::string m_userHive;
    std::optional<std::array<std::int64_t, 6>> m_stamp;
    bool m_on = false;
    std::optional<std::chrono::steady_clock::time_point> m_looked;
    std::uint64_t m_replacements = 0; // registry::Registry::own_hive_replacements() at that look
    std::string m_text;               // the text the list is asked about: the library reads a C string
};

} // namespace scan_run
