#pragma once

// The autostart places the scan run examines before the rule scan: the Run values of HKCU and HKLM, the
// browser helper objects, the toolbars and the services. Each file they name goes to `examine` (the run's
// module check); a key that cannot be read goes to `notExamined`, never counted as clean.
//
//     CAutostartScan places(registry, shell, windowsFolder, systemFolder, control, examine, notExamined);
//     places.Scan();

#include "platform/registry.h"
#include "platform/shell.h"
#include "scan_run/run_control.h"

#include <functional>
#include <string>
#include <string_view>

namespace scan_run {

class CAutostartScan {
public:
    using Examine = std::function<void(const std::string& file)>;
    using NotExamined = std::function<void(std::string what)>;

    // shell may be null (class servers then keep their variables); the folders are the target's Windows
    // and system folders, which services name relative to.
    CAutostartScan(const qv::platform::registry::Registry& registry, const qv::platform::shell::Shell* shell,
                   std::string_view windowsFolder, std::string_view systemFolder, CRunControl& control,
                   Examine examine, NotExamined notExamined);

    // The five places in order, until the run is stopped.
    void Scan();

private:
    void ScanRunValues(qv::platform::registry::Root root, std::string_view keyPath);
    void ScanClassServers(std::string_view keyPath, bool valueNames);
    void ScanServices();

    const qv::platform::registry::Registry& m_registry;
    const qv::platform::shell::Shell* m_shell;
    std::string m_windowsFolder;
    std::string m_systemFolder;
    CRunControl& m_control;
    Examine m_examine;
    NotExamined m_notExamined;
};

} // namespace scan_run
