#include "run_target.h"

#include "common/settings.h"
#include "platform/target.h"
#include "scan_run/scan_run.h"

#include <algorithm>
#include <utility>

namespace scan_run {

namespace ipc = qv::platform::ipc;
namespace path = qv::platform::path;
namespace registry = qv::platform::registry;
namespace shell = qv::platform::shell;
namespace target = qv::platform::target;
using qv::ErrorCode;

namespace {

// The engine's registry of the same target when it shares it, so that the hives are read and indexed once
// in the process; else one of the run's own.
qv::Result<registry::Registry> OpenTargetRegistry(IScanEngine& engine, const target::Target& target) {
    if (auto shared = engine.TargetRegistry(target.folder()))
        return std::move(*shared);
    return registry::Registry::open(target);
}

bool SameDrives(const target::Target& a, const target::Target& b) {
    return std::ranges::equal(a.drives(), b.drives(), [](const target::Drive& x, const target::Drive& y) {
        return x.letter == y.letter && x.root == y.root && x.in_prefix == y.in_prefix;
    });
}

// The engine's path resolver of the same target when it shares one that sees the drives the target has
// now, so that the folders both look at are listed once in the process; else null. Its listings are
// dropped first: the run sees the target as it is when it starts, as with a resolver of its own, and so
// does the engine's rule scan after it.
std::shared_ptr<path::Resolver> EngineResolver(IScanEngine& engine, const target::Target& target) {
    auto shared = engine.TargetResolver(target.folder());
    if (!shared || !SameDrives(shared->target(), target))
        return nullptr;
    shared->clear();
    return shared;
}

// The engine's shell of the same target while its environment is still the registry's (no hive file read
// anew or changed since the engine read it), so that the environment is read once in the process; else one
// of the run's own. In the main window the engine opened its shell when the program started.
std::shared_ptr<shell::Shell> OpenShell(IScanEngine& engine, const target::Target& target,
                                        const registry::Registry& registry) {
    if (auto shared = engine.TargetShell(target.folder()); shared && shared->environment_current())
        return shared;
    if (auto opened = shell::Shell::open(registry))
        return std::make_shared<shell::Shell>(std::move(*opened));
    return nullptr;
}

} // namespace

std::unique_ptr<CRunTarget> CRunTarget::Open(IScanEngine& engine, const std::string& folder,
                                             RunSummary& summary) {
    auto opened = folder.empty() ? target::Target::open_default() : target::Target::open(folder);
    auto registry =
        opened ? OpenTargetRegistry(engine, *opened) : qv::Result<registry::Registry>(opened.error());
    if (!opened || !registry) {
        summary.end = RunEnd::TargetError;
        summary.error = "the target cannot be read: " + registry.error().message();
        return nullptr;
    }
    auto lock = ipc::NamedMutex::create("QvScanRun " + opened->folder());
    if (!lock && lock.error().code() == ErrorCode::Exists) {
        summary.end = RunEnd::Busy;
        summary.error = "another scan of " + opened->folder() + " is running";
        return nullptr;
    }
    std::unique_ptr<CRunTarget> run(new CRunTarget());
    if (lock)
        run->m_lock = std::move(*lock);
    run->m_registry = std::make_unique<registry::Registry>(std::move(*registry));
    run->m_userHive = opened->user_reg();
    run->m_shell = OpenShell(engine, *opened, *run->m_registry);
    run->m_resolver = EngineResolver(engine, *opened);
    run->m_engineResolver = run->m_resolver != nullptr;
    if (!run->m_resolver)
        run->m_resolver = std::make_shared<path::Resolver>(std::move(*opened));
    if (run->m_shell) {
        run->m_windowsFolder = run->m_shell->folder(shell::Folder::Windows).value_or("C:\\windows");
        run->m_systemFolder =
            run->m_shell->folder(shell::Folder::System).value_or(run->m_windowsFolder + "\\system32");
    }
    return run;
}

std::optional<std::uint32_t> CRunTarget::Setting(std::string_view name) const {
    return common::ReadRegistryDword(*m_registry, registry::Root::CurrentUser, common::kSettingsKey, name);
}

void CRunTarget::DropOwnListings() {
    if (!m_engineResolver)
        m_resolver->clear();
}

} // namespace scan_run
