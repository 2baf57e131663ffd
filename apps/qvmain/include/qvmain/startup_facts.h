#pragma once

// Gathers what the start-up decision needs from the program folder and the target.
//
//     CSkinManager skin(LoadSkinBitmap);
//     auto registry = common::OpenTargetRegistry();
//     StartupFacts facts = qvmain::GatherStartupFacts(folder, registry ? &*registry : nullptr, held, skin);

#include "qvmain/startup.h"

#include <string>

class CSkinManager;
namespace qv::platform::registry {
class Registry;
}

namespace qvmain {

// program_folder is a host folder ending in "/". The registry is the target's (nullptr: none could be
// opened, so no Windows version is known). The skin named by QvCfg.ini [BASE] SKIN is loaded into skin
// (only when the Windows version is supported, as the start-up order has it).
StartupFacts GatherStartupFacts(const std::string& program_folder,
                                const qv::platform::registry::Registry* registry, bool mutex_held,
                                CSkinManager& skin);

// The skin folder: program folder + "SKIN/" + [BASE] SKIN of QvCfg.ini.
std::string SkinFolder(const std::string& program_folder);

} // namespace qvmain
