// Trusted system files, by the company their version information names.

#include "qvcore/trusted_file.h"

#include "platform/path.h"
#include "platform/removal_rule.h"
#include "platform/target.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"

bool IsTrustedFile(CScanEngine& engine, std::string_view windowsPath) {
    CTargetMachine* machine = EngineMachineOrLog(engine);
    if (machine == nullptr || windowsPath.size() < 2 || windowsPath[1] != ':')
        return false;
    const auto* drive = machine->Resolver().target().drive(windowsPath[0]);
    if (drive == nullptr || !drive->in_prefix)
        return false;
    auto host = machine->Resolver().to_host(windowsPath);
    return host && IsTrustedHostFile(*host);
}

bool IsTrustedHostFile(const std::string& hostPath) {
    return qv::platform::removal_rule::made_by_system_maker(hostPath);
}

bool IsInsideFolder(std::string_view windowsPath, std::string_view folder) {
    return qv::platform::removal_rule::inside_folder(windowsPath, folder);
}

bool IsTrustedSystemFile(CScanEngine& engine, std::string_view windowsPath) {
    // The Windows folder holds the system folder; both are asked, as a target may keep them apart.
    const bool inSystem = IsInsideFolder(windowsPath, engine.Target().specialFolders[kFolderWindows]) ||
                          IsInsideFolder(windowsPath, engine.Target().specialFolders[kFolderSystem]);
    return inSystem && IsTrustedFile(engine, windowsPath);
}
