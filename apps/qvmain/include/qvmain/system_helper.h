#pragma once

// The start-up's copy of the product's helper vara.exe from the program folder into the target's system
// folder. It is only copied, never started; one already in the system folder is never replaced.
//
//     path::Resolver resolver(QV_TRY(target::Target::open_default()));
//     qvmain::CopySystemHelper(resolver, registry, common::GetProgramFolder());   // result looked at by
//     tests

#include "support/result.h"

#include <string>

namespace qv::platform::path {
class Resolver;
}
namespace qv::platform::registry {
class Registry;
}

namespace qvmain {

inline constexpr const char* kSystemHelper = "vara.exe";

// True when the helper was copied; false when the program folder has none or the system folder has one
// already. Errors: the system folder or the copy.
qv::Result<bool> CopySystemHelper(qv::platform::path::Resolver& resolver,
                                  const qv::platform::registry::Registry& registry,
                                  const std::string& program_folder);

} // namespace qvmain
