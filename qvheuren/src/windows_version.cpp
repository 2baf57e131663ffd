#include "qvheuren/windows_version.h"

#include "platform/registry.h"
#include "platform/target.h"

#include <charconv>

namespace qvheuren {

namespace {

std::optional<WindowsVersion> g_target_version;

bool ParseNumber(std::string_view text, std::uint32_t& out) {
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

int IsSupportedWindows(const WindowsVersion& version) {
    if (!version.nt_family)
        return 0;
    return version.major == 5 && (version.minor == 0 || version.minor == 1) ? 1 : 0;
}

// "CurrentVersion"="5.1"
std::optional<WindowsVersion> ParseNtCurrentVersion(std::string_view current_version,
                                                    std::optional<std::uint32_t> major_number,
                                                    std::optional<std::uint32_t> minor_number) {
    if (major_number)
        return WindowsVersion{true, *major_number, minor_number.value_or(0)};
    auto dot = current_version.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    WindowsVersion version{true, 0, 0};
    if (!ParseNumber(current_version.substr(0, dot), version.major) ||
        !ParseNumber(current_version.substr(dot + 1), version.minor))
        return std::nullopt;
    return version;
}

std::optional<WindowsVersion> ReadTargetWindowsVersion(std::string_view prefix) {
    namespace platform = qv::platform;
    auto target = platform::target::Target::open(prefix);
    if (!target)
        return std::nullopt;
    auto registry =
        platform::registry::Registry::open({target->system_reg(), target->user_reg(), target->userdef_reg()});
    if (!registry)
        return std::nullopt;
    auto key = registry->open_key(platform::registry::Root::LocalMachine,
                                  "Software\\Microsoft\\Windows NT\\CurrentVersion");
    if (!key)
        return std::nullopt;
    auto text = key->query_string("CurrentVersion", 64);
    auto major = key->query_dword("CurrentMajorVersionNumber");
    auto minor = key->query_dword("CurrentMinorVersionNumber");
    return ParseNtCurrentVersion(text ? std::string_view(*text) : std::string_view(),
                                 major ? std::optional(*major) : std::nullopt,
                                 minor ? std::optional(*minor) : std::nullopt);
}

WindowsVersion TargetWindowsVersion() {
    if (g_target_version)
        return *g_target_version;
    auto target = qv::platform::target::Target::open_default();
    if (!target)
        return WindowsVersion{};
    return ReadTargetWindowsVersion(target->folder()).value_or(WindowsVersion{});
}

void SetTargetWindowsVersion(std::optional<WindowsVersion> version) {
    g_target_version = version;
}

} // namespace qvheuren
