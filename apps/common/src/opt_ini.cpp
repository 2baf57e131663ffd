/*
 * Keeps the on/off options as integers in an ini file, tying each flag to its section and key only
 * by its index in kOptItems.
 */
#include "common/opt_ini.h"

#include "common/settings.h"
#include "support/ascii.h"

namespace common {

std::optional<std::size_t> OptItemIndex(std::string_view section, std::string_view key) {
    for (std::size_t i = 0; i < kOptItemCount; ++i)
        if (ascii::EqualsNoCase(kOptItems[i].section, section) && ascii::EqualsNoCase(kOptItems[i].key, key))
            return i;
    return std::nullopt;
}

OptFlags ReadOptFlags(const std::string& optIni) {
    OptFlags flags{};
    // An absent key reads as 0 and so as off, unlike DefaultOptFlags.
    for (std::size_t i = 0; i < kOptItemCount; ++i)
        flags[i] = ReadConfigInt(kOptItems[i].section, kOptItems[i].key, optIni) != 0;
    return flags;
}

qv::Result<void> WriteOptFlags(const OptFlags& flags, const std::string& optIni) {
    // A failed write ends the loop; the items before it stay written.
    for (std::size_t i = 0; i < kOptItemCount; ++i)
        QV_TRY(WriteConfigInt(kOptItems[i].section, kOptItems[i].key, flags[i] ? 1 : 0, optIni));
    return {};
}

OptFlags DefaultOptFlags() {
    OptFlags flags;
    flags.fill(true);
    return flags;
}

} // namespace common
