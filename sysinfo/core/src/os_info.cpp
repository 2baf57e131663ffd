/*
 * Builds an operating-system record from a Windows registry, with a few facts taken from the Linux
 * host. ReadHostFacts collects the user, boot time and fallback computer name, and FillOsRecord
 * combines them with the registry's values. The product's own version key must open first, because
 * most fields come from it. Later keys are optional: their absence leads to a default text, a host
 * fact or a field left as it was.
 */
#include "os_info.h"

#include "file_text.h"
#include "platform/host_cpu.h"
#include "platform/process.h"
#include "platform/tcp_socket.h"
#include "platform/windows_keys.h"
#include "platform/windows_version.h"
#include "record_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace sysinfo {

namespace {

using qv::platform::registry::Key;
using qv::platform::registry::Root;
using qv::platform::registry::ValueType;

constexpr const char* k9xVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";

// A value that can't be read as a string becomes empty text, so callers can't tell a missing value
// from an empty one.
std::string String(const Key& key, std::string_view name) {
    return key.query_string(name).value_or("");
}

// "5.1" or "4.10.2222" -> major and minor.
std::string Date(std::time_t when, const char* format) {
    std::tm parts{};
    if (localtime_r(&when, &parts) == nullptr)
        return {};
    char text[32];
    // strftime returns 0 when the text doesn't fit, and the buffer's contents are then
    // unspecified, so they must not be used.
    return std::strftime(text, sizeof text, format, &parts) ? text : "";
}

} // namespace

// Treats 15 bytes as one little-endian number and divides it by 24 again and again; each remainder
// picks a letter, last letter first. The number 25 gives remainder 1, quotient 1, then remainder 1
// again, so that key ends in "BBBCC".
std::string DecodeProductKey(std::span<const std::uint8_t> id) {
    std::uint8_t buffer[164] = {};
    // Longer data is cut at 164 bytes and shorter data leaves zeros behind it, so the read at
    // offset 52 stays inside the buffer.
    std::memcpy(buffer, id.data(), std::min(id.size(), sizeof buffer));
    static constexpr char kAlphabet[] = "BCDFGHJKMPQRTVWXY2346789";
    std::uint8_t number[15];
    std::memcpy(number, buffer + 52, 15);
    char key[29];
    int at = 29;
    for (int i = 24; i >= 0; --i) {
        unsigned remainder = 0;
        for (int j = 14; j >= 0; --j) {
            // The remainder is at most 23, so value is at most 23 * 256 + 255 = 6143 and the
            // quotient at most 255, which fits the byte.
            const unsigned value = remainder * 256 + number[j];
            number[j] = static_cast<std::uint8_t>(value / 24);
            remainder = value % 24;
        }
        key[--at] = kAlphabet[remainder];
        // Dashes follow the letters for i = 20, 15, 10 and 5. With 25 letters that makes 29
        // characters, so at ends exactly at 0.
        if (i % 5 == 0 && i != 0)
            key[--at] = '-';
    }
    return std::string(key, 29);
}

std::optional<std::string> LanguageName(std::uint32_t id) {
    // Ids are matched whole, not by primary language: 0x2009 shares the low ten bits of 0x409 but
    // gives nullopt.
    switch (id) {
    case 0x412:
        return "Korean";
    case 0x411:
        return "Japanese";
    case 0x409:
    case 0x809:
    case 0xC09:
    case 0x1009:
    case 0x1409:
    case 0x1C09:
    case 0x4009:
    case 0x4409:
    case 0x4809:
    case 0xF009:
        return "English";
    default:
        return std::nullopt;
    }
}

bool CountsAs32Bit(bool nt, std::uint32_t major, std::uint32_t minor) {
    if (!nt)
        return minor == 0 || minor == 10 || minor == 90;
    return major <= 4 || (major == 5 && (minor == 0 || minor == 1));
}

std::string LastBootText(const std::string& proc_root) {
    const auto stat = ReadSmallFile(proc_root + "/stat");
    if (!stat)
        return {};
    const auto seconds = qv::platform::process::parse_boot_time(*stat);
    if (!seconds)
        return {};
    return Date(static_cast<std::time_t>(*seconds), "%Y%m%d%H%M%S");
}

std::string WineComputerName(std::string_view host_name) {
    // Without a dot, find gives npos and the limit of 15 decides: "workstation-number-7.lan"
    // becomes "WORKSTATION-NUM".
    std::string name(host_name.substr(0, std::min<size_t>(host_name.find('.'), 15)));
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

HostFacts ReadHostFacts(const std::string& proc_root) {
    return {qv::platform::host_cpu::user_name(), LastBootText(proc_root),
            WineComputerName(qv::platform::net::local_host_name())};
}

qv::Result<void> FillOsRecord(const qv::platform::registry::Registry& registry, const HostFacts& host,
                              OsInfoRecord& r) {
    const auto os = QV_TRY(qv::platform::windows_version::read(registry));
    const bool nt = os.nt_family;
    auto version_key =
        registry.open_key(Root::LocalMachine, nt ? qv::platform::windows_keys::kWindowsNt : k9xVersionKey);
    if (!version_key)
        return qv::Error(version_key.error().code(),
                         "the target's Windows version key: " + version_key.error().message());
    const Key& key = *version_key;
    // Only these four bytes are cleared. A field that is skipped further down, such as the install
    // date, keeps what the caller had in it.
    std::memset(&r, 0, 4);

    std::string name = String(key, "ProductName");
    WriteField(r.name, name.substr(0, name.find('|')));

    // The 9x line's text is shown as it stands ("4.10.2222"); the NT line's is made of its numbers, which
    // from Windows 10 on are not the "6.3" CurrentVersion still says.
    std::string version;
    if (nt) {
        version = std::to_string(os.major) + "." + std::to_string(os.minor);
        const std::string build = String(key, "CurrentBuildNumber");
        // The check avoids a trailing dot: 5 and 1 with build "2600" give "5.1.2600", without a
        // build "5.1".
        if (!build.empty())
            version += "." + build;
    } else {
        version = String(key, "VersionNumber");
    }
    WriteField(r.version, version);

    // Service pack: the CSDVersion word (major in the high byte), else the number in the CSDVersion text.
    std::uint32_t sp_major = 0, sp_minor = 0;
    auto windows = registry.open_key(Root::LocalMachine, "System\\CurrentControlSet\\Control\\Windows");
    // A key that didn't open is turned into a NotFound result, so a missing key and a missing
    // value both reach the text fallback.
    if (auto csd = windows ? windows->query_dword("CSDVersion")
                           : qv::Result<std::uint32_t>(qv::Error(qv::ErrorCode::NotFound, ""))) {
        sp_major = (*csd >> 8) & 0xFF;
        sp_minor = *csd & 0xFF;
    } else {
        const std::string text = String(key, "CSDVersion");
        const auto digit = text.find_first_of("0123456789");
        if (digit != std::string::npos) {
            const char* end = text.data() + text.size();
            auto [p, ec] = std::from_chars(text.data() + digit, end, sp_major);
            // A minor number is taken only right after a dot: "Service Pack 6.1" gives 6 and 1. If
            // parsing fails, the zeros set above remain.
            if (ec == std::errc() && p != end && *p == '.')
                (void)std::from_chars(p + 1, end, sp_minor);
        }
    }
    // With no service pack recorded anywhere the field reads "Service Pack 0", not empty.
    std::string service_pack = "Service Pack " + std::to_string(sp_major);
    if (sp_minor > 0)
        service_pack += "." + std::to_string(sp_minor);
    WriteField(r.service_pack, service_pack);

    const bool wine = registry.key_exists(Root::LocalMachine, "Software\\Wine");
    WriteField(r.manufacturer, wine ? "The Wine Project" : "Microsoft Corporation");

    if (auto installed = key.query_dword("InstallDate"))
        WriteField(r.install_date, Date(static_cast<std::time_t>(*installed), "%Y%m%d"));
    std::string folder = String(key, "SystemRoot");
    WriteField(r.windows_folder, folder.empty() ? "C:\\WINDOWS" : folder);
    WriteField(r.last_boot, host.last_boot.substr(0, 14));
    WriteField(r.registered_user, String(key, "RegisteredOwner"));
    std::string build_type = String(key, "CurrentType");
    if (CountsAs32Bit(nt, os.major, os.minor))
        build_type += "(32bit)";
    WriteField(r.build_type, build_type);

    // The product key is read, never opened for writing; without a readable id the field stays empty.
    auto id = key.query("DigitalProductId");
    // 67 is 52 + 15, the end of the bytes the decoder uses. Shorter data would be zero-filled
    // there and yield a key that isn't real.
    const bool readable = id && id->type == ValueType::Binary && id->data.size() >= 67;
    WriteField(r.product_key, readable ? DecodeProductKey(id->data) : "");

    auto language =
        registry.open_key(Root::LocalMachine, "System\\CurrentControlSet\\Control\\Nls\\Language");
    const std::string language_id = language ? String(*language, "Default") : "";
    std::uint32_t id_number = 0;
    // The value is hexadecimal text, so "0409" becomes 0x409. Empty text fails to parse, and the
    // language field then stays untouched, as it does for an unlisted language.
    if (std::from_chars(language_id.data(), language_id.data() + language_id.size(), id_number, 16).ec ==
        std::errc())
        if (auto text = LanguageName(id_number))
            WriteField(r.language, *text);

    auto computer = registry.open_key(Root::LocalMachine,
                                      "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName");
    // Wine keeps the computer name in a volatile key that never reaches system.reg, so a prefix's registry
    // often names none: the target then goes by the name Wine gives it, not by a failure of the whole page.
    const bool named = computer && computer->has_value("ComputerName");
    WriteField(r.computer_name, named ? String(*computer, "ComputerName") : host.computer_name);
    const auto slash = host.user_name.find('\\');
    WriteField(r.user_name, slash == std::string::npos ? host.user_name : host.user_name.substr(slash + 1));
    return {};
}

} // namespace sysinfo
