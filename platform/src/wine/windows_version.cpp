// The target's Windows version from its registry.

#include "platform/windows_version.h"

#include "platform/windows_keys.h"
#include "support/ascii.h"

#include <charconv>

namespace qv::platform::windows_version {

namespace {

constexpr std::string_view k9xVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view kProductOptionsKey = "System\\CurrentControlSet\\Control\\ProductOptions";
constexpr std::string_view kEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// True only when the whole text is a decimal number that fits 32 bits; signs and spaces fail. For
// "22A" it returns false, yet out already holds 22, so callers must go by the result.
bool parse_number(std::string_view text, std::uint32_t& out) {
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// A missing key, a missing value and a failed read all give an empty string, which the parsers
// below turn into Unknown.
std::string string_or_empty(const registry::Registry& registry, std::string_view key_path,
                            std::string_view name) {
    auto key = registry.open_key(registry::Root::LocalMachine, key_path);
    if (!key)
        return {};
    return key->query_string(name, 512).value_or(std::string());
}

} // namespace

// The numeric values win over the text, because Windows 10 and later keep CurrentVersion at "6.3"
// while the major number says 10. A minor number without a major one is ignored.
std::optional<WindowsVersion> parse_nt_current_version(std::string_view current_version,
                                                       std::optional<std::uint32_t> major_number,
                                                       std::optional<std::uint32_t> minor_number) {
    WindowsVersion version;
    version.nt_family = true;
    if (major_number) {
        version.major = *major_number;
        version.minor = minor_number.value_or(0);
        return version;
    }
    // Splits at the first dot: "6.1" gives 6 and 1, while "6" and "6.1.2" give nothing.
    auto dot = current_version.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    if (!parse_number(current_version.substr(0, dot), version.major) ||
        !parse_number(current_version.substr(dot + 1), version.minor))
        return std::nullopt;
    return version;
}

ProductType parse_product_type(std::string_view text) {
    if (ascii::EqualsNoCase(text, "WinNT"))
        return ProductType::Workstation;
    if (ascii::EqualsNoCase(text, "ServerNT"))
        return ProductType::Server;
    if (ascii::EqualsNoCase(text, "LanmanNT"))
        return ProductType::DomainController;
    return ProductType::Unknown;
}

Architecture parse_architecture(std::string_view text) {
    // No text is Unknown; a name not listed here, such as "ARM64", is Other.
    if (text.empty())
        return Architecture::Unknown;
    if (ascii::EqualsNoCase(text, "x86"))
        return Architecture::X86;
    if (ascii::EqualsNoCase(text, "AMD64") || ascii::EqualsNoCase(text, "x64"))
        return Architecture::X64;
    return Architecture::Other;
}

// Tries the NT key first, then the 9x one. Only a missing version is an error: the build, product
// type and architecture may be absent.
qv::Result<WindowsVersion> read(const registry::Registry& registry) {
    std::optional<WindowsVersion> version;
    if (auto nt = registry.open_key(registry::Root::LocalMachine, qv::platform::windows_keys::kWindowsNt)) {
        auto text = nt->query_string("CurrentVersion", 64);
        auto major = nt->query_dword("CurrentMajorVersionNumber");
        auto minor = nt->query_dword("CurrentMinorVersionNumber");
        version = parse_nt_current_version(text ? std::string_view(*text) : std::string_view(),
                                           major ? std::optional(*major) : std::nullopt,
                                           minor ? std::optional(*minor) : std::nullopt);
        if (version) {
            // Parsed into a local, so that a text like "22A" does not leave its 22 in the version.
            std::uint32_t build = 0;
            if (parse_number(nt->query_string("CurrentBuildNumber", 64).value_or(std::string()), build))
                version->build = build;
        }
    }
    // Also reached when the NT key exists but holds no usable version.
    if (!version) {
        // "VersionNumber"="4.10.2222"
        const std::string text = string_or_empty(registry, k9xVersionKey, "VersionNumber");
        const auto first = text.find('.');
        // Without a first dot the search starts at the end and finds nothing; npos + 1 would wrap
        // round to 0.
        const auto second = text.find('.', first == std::string::npos ? text.size() : first + 1);
        WindowsVersion nine;
        // For "4.10.2222" the dots are at 1 and 4, so the minor number is the two characters from
        // 2, "10". With "4.10" second is npos, and substr cuts the huge length at the end of the
        // text.
        if (first != std::string::npos && parse_number(std::string_view(text).substr(0, first), nine.major) &&
            parse_number(std::string_view(text).substr(first + 1, second - first - 1), nine.minor)) {
            // The build is optional: if it does not parse, major and minor still stand.
            if (second != std::string::npos)
                (void)parse_number(std::string_view(text).substr(second + 1), nine.build);
            version = nine;
        }
    }
    if (!version)
        return qv::Error(qv::ErrorCode::NotFound, "the target's registry names no Windows version");
    version->product_type = parse_product_type(string_or_empty(registry, kProductOptionsKey, "ProductType"));
    version->architecture =
        parse_architecture(string_or_empty(registry, kEnvironmentKey, "PROCESSOR_ARCHITECTURE"));
    return *version;
}

} // namespace qv::platform::windows_version
