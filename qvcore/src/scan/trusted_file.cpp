// Trusted system files, by the company their version information names.

#include "qvcore/trusted_file.h"

#include "platform/path.h"
#include "platform/pe_version.h"
#include "platform/target.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"

namespace pe_version = qv::platform::pe_version;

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
    auto info = pe_version::read_file(hostPath);
    auto company = info ? pe_version::query(*info, "CompanyName") : std::nullopt;
    if (!company)
        return false;
    const CTextString lower = CScanEngine::ToLower(*company);
    return lower.Find("microsoft") >= 0 || lower.Find("borland") >= 0;
}

bool IsInsideFolder(std::string_view windowsPath, std::string_view folder) {
    while (!folder.empty() && folder.back() == '\\')
        folder.remove_suffix(1);
    if (folder.empty() || windowsPath.size() <= folder.size() + 1 || windowsPath[folder.size()] != '\\')
        return false;
    return CScanEngine::EqualsNoCase(windowsPath.substr(0, folder.size()), folder);
}

bool IsTrustedSystemFile(CScanEngine& engine, std::string_view windowsPath) {
    // The Windows folder holds the system folder; both are asked, as a target may keep them apart.
    const bool inSystem = IsInsideFolder(windowsPath, engine.Target().specialFolders[kFolderWindows]) ||
                          IsInsideFolder(windowsPath, engine.Target().specialFolders[kFolderSystem]);
    return inSystem && IsTrustedFile(engine, windowsPath);
}
