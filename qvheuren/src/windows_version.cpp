/*
 * Works out which Windows a detector is built for and whether it is supported.
 * TargetWindowsVersion takes the version that was set, or else opens the default target and lets
 * ReadTargetWindowsVersion read its registry. A failed step there ends in a default
 * WindowsVersion, not an error. The set version is a plain global without a lock.
 */
#include "qvheuren/windows_version.h"

#include "platform/registry.h"
#include "platform/target.h"
#include "platform/windows_version.h"

namespace qvheuren {

namespace {

std::optional<WindowsVersion> g_target_version;

std::optional<WindowsVersion> FromPlatform(const std::optional<WindowsVersion>& v) {
    if (!v)
        return std::nullopt;
    return WindowsVersion{v->nt_family, v->major, v->minor};
}

} // namespace

int IsSupportedWindows(const WindowsVersion& version) {
    if (!version.nt_family)
        return 0;
    // Minor is checked as well as major: 5.1 gives 1, while 5.2 and 6.0 give 0.
    return version.major == 5 && (version.minor == 0 || version.minor == 1) ? 1 : 0;
}

std::optional<WindowsVersion> ParseNtCurrentVersion(std::string_view current_version,
                                                    std::optional<std::uint32_t> major_number,
                                                    std::optional<std::uint32_t> minor_number) {
    return FromPlatform(
        qv::platform::windows_version::parse_nt_current_version(current_version, major_number, minor_number));
}

std::optional<WindowsVersion> ReadTargetWindowsVersion(std::string_view prefix) {
    namespace platform = qv::platform;
    auto target = platform::target::Target::open(prefix);
    if (!target)
        return std::nullopt;
    auto registry = platform::registry::Registry::open(*target);
    if (!registry)
        return std::nullopt;
    auto version = platform::windows_version::read(*registry);
    // A target outside the NT line gives nothing, just like an unreadable one, so
    // TargetWindowsVersion turns both into the same default value.
    if (!version || !version->nt_family)
        return std::nullopt;
    return FromPlatform(*version);
}

WindowsVersion TargetWindowsVersion() {
    // A set version wins before the target is opened. The registry result is not stored, so
    // without a set version each call reads the target again.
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
