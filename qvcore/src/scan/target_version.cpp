// The target's Windows version, read when a step asks (the boot-time hand-over), never before.

#include "scan/target_version.h"

#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "steps.h"

namespace wv = qv::platform::windows_version;

bool IsNt5OrLater(const std::optional<wv::WindowsVersion>& version) {
    // A missing version passes this test but fails SupportsBootRepairDriver, so the two answers
    // differ for an unknown system.
    if (!version)
        return true;
    return version->nt_family && version->major >= 5;
}

bool SupportsBootRepairDriver(const std::optional<wv::WindowsVersion>& version) {
    // Both numbers count: 6.1 fails on its major, although its minor alone would pass.
    if (!version || !version->nt_family || version->major != 5 || version->minor > 2)
        return false;
    if (version->architecture == wv::Architecture::X64 || version->architecture == wv::Architecture::Other)
        return false;
    // Only 5.1 is held to the product type: a 5.2 server passes, a 5.1 server does not.
    if (version->minor == 1 && version->product_type != wv::ProductType::Unknown &&
        version->product_type != wv::ProductType::Workstation)
        return false;
    return true;
}

qv::Result<wv::WindowsVersion> TargetWindowsVersion(CScanEngine& engine) {
    // An error here goes straight back to the caller, before a version is asked for.
    CTargetMachine* machine = QV_TRY(EngineMachine(engine));
    return machine->Version();
}
