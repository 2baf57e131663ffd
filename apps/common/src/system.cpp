#include "common/system.h"

#include "common/settings.h"
#include "platform/shell.h"
#include "platform/windows_version.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace common {

namespace registry = qv::platform::registry;

namespace {

// LOCALE_ICOUNTRY of the locales whose language files the suite has, their neighbours of the same
// languages, and the common Western ones.
constexpr std::array<std::pair<unsigned, int>, 16> kCountryOfLocale{{
    {0x0412, 82},  // Korean, Korea
    {0x0411, 81},  // Japanese, Japan
    {0x0804, 86},  // Chinese, PRC
    {0x0404, 886}, // Chinese, Taiwan
    {0x0c04, 852}, // Chinese, Hong Kong
    {0x1004, 65},  // Chinese, Singapore
    {0x1404, 853}, // Chinese, Macao
    {0x0409, 1},   // English, United States
    {0x0809, 44},  // English, United Kingdom
    {0x0407, 49},  // German, Germany
    {0x040c, 33},  // French, France
    {0x0410, 39},  // Italian, Italy
    {0x0c0a, 34},  // Spanish, Spain
    {0x0419, 7},   // Russian, Russia
    {0x0416, 55},  // Portuguese, Brazil
    {0x0413, 31},  // Dutch, Netherlands
}};

// "00000412" as Nls\Locale and Control Panel\International write a locale identifier.
std::optional<unsigned> ParseLcid(std::string_view text) {
    unsigned lcid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), lcid, 16);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return lcid;
}

} // namespace

std::optional<int> CountryCodeOfLocale(unsigned lcid) {
    for (const auto& [locale, country] : kCountryOfLocale)
        if (locale == lcid)
            return country;
    return std::nullopt;
}

int SystemCountryCode(const registry::Registry& reg) {
    auto system = ReadRegistryText(reg, registry::Root::LocalMachine,
                                   "System\\CurrentControlSet\\Control\\Nls\\Locale", "");
    auto lcid = system ? ParseLcid(*system) : std::nullopt;
    if (lcid)
        if (auto country = CountryCodeOfLocale(*lcid))
            return *country;
    // The user's country text describes the system locale only when the user's locale is that one.
    const char* international = "Control Panel\\International";
    auto userLocale = ReadRegistryText(reg, registry::Root::CurrentUser, international, "Locale");
    auto userLcid = userLocale ? ParseLcid(*userLocale) : std::nullopt;
    if (!userLcid || (lcid && *userLcid != *lcid))
        return 0;
    auto country = ReadRegistryText(reg, registry::Root::CurrentUser, international, "iCountry");
    return country ? std::atoi(country->c_str()) : 0;
}

std::string GetWindowsDrive(const registry::Registry& reg) {
    auto shell = qv::platform::shell::Shell::open(reg);
    if (shell) {
        auto windows = shell->folder(qv::platform::shell::Folder::Windows);
        if (windows && windows->size() >= 2 && (*windows)[1] == ':')
            return windows->substr(0, 2);
    }
    return "C:";
}

bool IsNT5OrLater(const registry::Registry& reg) {
    auto version = qv::platform::windows_version::read(reg);
    return version && version->nt_family && version->major >= 5;
}

} // namespace common
