#pragma once

// What the window programs ask of "the computer": always the target's registry, never the host's
// kernel or locale.
//
//     if (!common::IsNT5OrLater(registry)) ...           // the target's Windows version
//     std::string ie = common::GetWindowsDrive(registry) + "\\Program Files\\Internet
//     Explorer\\IEXPLORE.EXE";

#include "platform/registry.h"

#include <optional>
#include <string>
#include <string_view>

namespace common {

// The telephone country code of a locale identifier (0x412 gives 82, 0x411 81, 0x804 86); nothing for a
// locale the table lacks.
std::optional<int> CountryCodeOfLocale(unsigned lcid);

// The country code of the target's system locale: the locale that the default value of
// HKLM\System\CurrentControlSet\Control\Nls\Locale names ("00000412"), as Windows and Wine keep
// LOCALE_SYSTEM_DEFAULT. When that names no locale of the table, the user's "iCountry" of HKCU\Control
// Panel\International, read as atoi reads it, provided the user's "Locale" there is the system's one (or the
// system names none); else 0.
int SystemCountryCode(const qv::platform::registry::Registry& registry);

// The drive of the target's Windows folder ("C:"); "C:" when the target does not name it.
std::string GetWindowsDrive(const qv::platform::registry::Registry& registry);

// True when the target's registry records a Windows of the NT family, version 5 or later.
bool IsNT5OrLater(const qv::platform::registry::Registry& registry);

} // namespace common
