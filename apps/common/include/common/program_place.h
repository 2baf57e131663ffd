#pragma once

// What a window program opens before its window: its folder, the target's registry, the language file
// for the target's country and the settings file. One call instead of each program's own sequence.
//
//     common::ProgramPlace place = common::OpenProgramPlace();
//     options.lang_file = place.languageFile;     // Korean when the registry cannot be read
//     if (place.registry) ... *place.registry ...

#include "platform/registry.h"
#include "support/result.h"

#include <string>

namespace common {

struct ProgramPlace {
    std::string folder;                                    // GetProgramFolder(): host path ending in "/"
    qv::Result<qv::platform::registry::Registry> registry; // OpenTargetRegistry()
    std::string languageFile; // by the target's country code; the Korean file without a registry
    std::string configFile;   // folder + "QvCfg.ini"

    // The registry, or nullptr when it could not be opened.
    qv::platform::registry::Registry* Registry() { return registry ? &*registry : nullptr; }
};

// The program folder of the running program (the program ends when it has none, GetProgramFolder).
ProgramPlace OpenProgramPlace();
// The same for a given program folder (host path ending in "/").
ProgramPlace OpenProgramPlace(const std::string& folder);

} // namespace common
