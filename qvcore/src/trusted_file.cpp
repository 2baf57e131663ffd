// Trusted system files, by the company their version information names.

#include "qvcore/trusted_file.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/target.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"

namespace fs = qv::platform::fs;

// Checks the path's form and drive before reading the file's version information; a failure at any
// step gives false.
bool IsTrustedSystemFile(CScanEngine& engine, std::string_view windowsPath) {
    CTargetMachine* machine = EngineMachine(engine);
    // The size test must precede the index: "C" alone stops here.
    if (machine == nullptr || windowsPath.size() < 2 || windowsPath[1] != ':')
        return false;
    const auto* drive = machine->Resolver().target().drive(windowsPath[0]);
    if (drive == nullptr || !drive->in_prefix)
        return false;
    auto company = fs::read_version_string(machine->Resolver(), windowsPath, "CompanyName");
    if (!company)
        return false;
    // Lowering makes the match ignore case: "Microsoft Corporation" matches at position 0, hence
    // >= 0 rather than > 0.
    const CTextString lower = CScanEngine::ToLower(*company);
    return lower.Find("microsoft") >= 0 || lower.Find("borland") >= 0;
}
