#pragma once

// Facts of the suite's installation that its engine, its monitor and its programs share; each is defined
// here once.
//
//     auto key = reg.open_key(registry::Root::CurrentUser, suite::kSettingsKey);   // HKCU\Software\MORVA
//
// The program folder is process::program_folder (process.h); the language file and QvCfg.ini are the
// window programs' (apps/common files.h).

#include <string_view>

namespace qv::platform::suite {

// The suite's settings key under HKEY_CURRENT_USER of the target's registry.
inline constexpr std::string_view kSettingsKey = "Software\\MORVA";
// The exception list's key beneath it: one value a path or name the scan and the monitor pass over.
inline constexpr std::string_view kExceptKey = "Software\\MORVA\\EXCEPT";

} // namespace qv::platform::suite
