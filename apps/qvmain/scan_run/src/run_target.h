#pragma once

// The target a scan run reads, opened for one run: its registry, the run's lock on it, its shell (special
// folders and environment) and its path resolver, each the engine's when the engine shares it, and the
// Windows and system folders that services name relative to.
//
//     RunSummary summary;
//     std::unique_ptr<CRunTarget> target = CRunTarget::Open(engine, options.targetFolder, summary);
//     if (!target) return summary;   // TargetError or Busy, with its reason
//     auto allFiles = target->Setting(common::setting::kAllFileScan);

#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "scan_run/scan_engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace scan_run {

struct RunSummary;

class CRunTarget {
public:
    // Opens the prefix in folder (empty: $WINEPREFIX, else ~/.wine) and takes the run's lock on it: one
    // scan of a target at a time, across the suite's programs. Null when it cannot, with summary's end
    // (TargetError or Busy) and error said.
    static std::unique_ptr<CRunTarget> Open(IScanEngine& engine, const std::string& folder,
                                            RunSummary& summary);

    qv::platform::registry::Registry& Registry() { return *m_registry; }
    qv::platform::path::Resolver& Resolver() { return *m_resolver; }
    const qv::platform::shell::Shell* Shell() const { return m_shell.get(); }
    const std::string& WindowsFolder() const { return m_windowsFolder; }
    const std::string& SystemFolder() const { return m_systemFolder; }
    // The user hive's file (HKCU), where the settings live.
    const std::string& UserHive() const { return m_userHive; }

    // A setting of the suite (HKCU's settings key), as a DWORD.
    std::optional<std::uint32_t> Setting(std::string_view name) const;

    // The folders the autostart places listed are not asked again: a resolver of the run's own would hold
    // their listings through the whole rule scan (1.6 MB of a 100,000-file tree's system folders). The
    // engine's keeps them: its module check of the same files listed the same folders.
    void DropOwnListings();

private:
    CRunTarget() = default;

    std::optional<qv::platform::ipc::NamedMutex> m_lock;
    std::unique_ptr<qv::platform::registry::Registry> m_registry;
    std::shared_ptr<qv::platform::shell::Shell> m_shell;
    std::shared_ptr<qv::platform::path::Resolver> m_resolver;
    bool m_engineResolver = false; // the engine's, not the run's own
    std::string m_userHive;
    std::string m_windowsFolder = "C:\\windows";
    std::string m_systemFolder = "C:\\windows\\system32";
};

} // namespace scan_run
