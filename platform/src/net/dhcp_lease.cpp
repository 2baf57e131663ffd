/*
 * Reads the lease files that DHCP clients leave on disk and reports, for one network interface,
 * which address was leased, when it was obtained and when it expires. Three parsers turn file
 * contents into leases: one for dhclient's block syntax, one for KEY=value lines and one for the
 * raw DHCP message dhcpcd stores. interface_leases decides from file names which parser suits a
 * file and gathers the results, and current_lease picks the best match for an address. Times are
 * seconds since the Unix epoch. The last two formats are given the file's modification time as the
 * moment of the lease, while dhclient's blocks carry their own times.
 */
#include "platform/dhcp_lease.h"

#include "platform/regular_file.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>

namespace qv::platform::dhcp_lease {

namespace {

namespace stdfs = std::filesystem;

// 1 MiB, handed to the reader as the limit for every lease file.
constexpr std::uint64_t kLargestLeaseFile = 1 << 20;

std::optional<std::int64_t> Number(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "12x" fails on the end check, while an empty text or a
    // value beyond 64 bits fails on the error code. A leading minus is accepted, so callers check
    // the sign where it matters.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// written + seconds, or nothing when the sum would not fit.
std::optional<std::int64_t> Later(std::int64_t written, std::int64_t seconds) {
    // The sign is tested first because max() - seconds would itself overflow for a negative number
    // of seconds.
    if (seconds < 0 || written > std::numeric_limits<std::int64_t>::max() - seconds)
        return std::nullopt;
    return written + seconds;
}

bool DottedIpv4(std::string_view text) {
    int parts = 0;
    std::size_t at = 0;
    while (at <= text.size() && parts < 5) {
        const auto dot = std::min(text.find('.', at), text.size());
        const auto part = Number(text.substr(at, dot - at));
        if (!part || *part < 0 || *part > 255 || dot == at || dot - at > 3)
            return false;
        ++parts;
        at = dot + 1;
    }
    return parts == 4;
}

// Words, quoted strings (without their quotes) and the marks "{", "}" and ";"; comments run from "#" to
// the end of the line.
std::vector<std::string> Tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#') {
            // Stops on the newline itself, which the blank branch then skips.
            i = std::min(text.find('\n', i), text.size());
        } else if (c == '{' || c == '}' || c == ';') {
            tokens.emplace_back(1, c);
            ++i;
        } else if (c == '"') {
            std::string word;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // A backslash is dropped and the character after it kept as it is, so an escaped
                // quote does not end the string.
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                word += text[i];
            }
            // Steps over the closing quote. An unclosed string has already run to the end of the
            // text, and this step then simply ends the outer loop.
            ++i;
            tokens.push_back(std::move(word));
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else {
            // The current character is none of these delimiters, so the word has at least one
            // character and the loop moves on.
            const auto end = std::min(text.find_first_of(" \t\r\n{};\"#", i), text.size());
            tokens.emplace_back(text.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

// "2026/12/17" "19:45:22" in UTC, as dhclient writes its default time format.
std::optional<std::int64_t> UtcTime(const std::string& date, const std::string& time) {
    std::tm t{};
    char slash1 = 0, slash2 = 0, colon1 = 0, colon2 = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(date.c_str(), "%4d%c%2d%c%2d", &year, &slash1, &month, &slash2, &day) != 5 ||
        std::sscanf(time.c_str(), "%2d%c%2d%c%2d", &hour, &colon1, &minute, &colon2, &second) != 5)
        return std::nullopt;
    // The separators were read as arbitrary characters and are checked here. Second 60 is let
    // through for a leap second.
    if (slash1 != '/' || slash2 != '/' || colon1 != ':' || colon2 != ':' || year < 1970 || month < 1 ||
        month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || hour < 0 ||
        minute < 0 || second < 0)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2026/12 becomes 126 and 11.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC whatever the local time zone is, which mktime would not. It
    // also normalises, so second 60 becomes the start of the next minute.
    return static_cast<std::int64_t>(timegm(&t));
}

std::optional<std::int64_t> WrittenTime(const stdfs::path& file) {
    std::error_code ec;
    const auto written = stdfs::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    // The file clock's epoch is up to the library, so the time is converted to the system clock
    // before seconds are counted.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(written).time_since_epoch())
        .count();
}

} // namespace

// Words pile up in a statement until a mark arrives: ";" evaluates it, "{" takes it as the block's
// heading, and "}" discards it. Leases come back in file order, repeats included. A block whose
// closing brace is missing, as in a file cut short, yields nothing.
std::vector<Lease> parse_dhclient_leases(std::string_view text) {
    std::vector<Lease> leases;
    const auto tokens = Tokens(text);
    std::size_t depth = 0;
    bool in_lease = false;
    Lease lease;
    std::int64_t lifetime = -1; // none stated
    bool has_address = false;
    std::vector<std::string> statement;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "{") {
            // "lease {" at the top opens an IPv4 lease; any other block ("lease6 { ia-na ... }") is passed.
            in_lease = depth == 0 && statement.size() == 1 && statement[0] == "lease";
            if (in_lease) {
                // Starts from a blank lease so that no field of the previous block carries over.
                lease = {};
                lifetime = -1;
                has_address = false;
            }
            ++depth;
            statement.clear();
        } else if (token == "}") {
            if (depth == 0)
                continue;
            --depth;
            if (depth == 0 && in_lease) {
                // Worked out at the closing brace because the lifetime and the expiry may stand in
                // either order. An expiry of 2026/12/17 19:45:22 with a lifetime of 86400 gives
                // 2026/12/16 19:45:22. The comparison keeps the result from falling before the
                // epoch.
                if (lifetime >= 0 && lease.expires && *lease.expires >= lifetime)
                    lease.obtained = *lease.expires - lifetime;
                if (has_address)
                    leases.push_back(lease);
                in_lease = false;
            }
            statement.clear();
        } else if (token == ";") {
            const auto& s = statement;
            if (in_lease && depth == 1 && !s.empty()) {
                if (s[0] == "interface" && s.size() == 2) {
                    lease.interface = s[1];
                } else if (s[0] == "fixed-address" && s.size() == 2 && DottedIpv4(s[1])) {
                    lease.address = s[1];
                    has_address = true;
                } else if (s[0] == "option" && s.size() == 3 && s[1] == "dhcp-lease-time") {
                    // An unreadable lifetime counts as none stated.
                    lifetime = Number(s[2]).value_or(-1);
                } else if (s[0] == "expire") {
                    // Two spellings carry a time: "expire epoch <seconds>" with three words, and
                    // "expire <weekday> <date> <time>" with four, where the weekday is not used.
                    if (s.size() == 3 && s[1] == "epoch")
                        lease.expires = Number(s[2]);
                    else if (s.size() == 4)
                        lease.expires = UtcTime(s[2], s[3]);
                    else
                        lease.expires.reset(); // "never"
                }
            }
            statement.clear();
        } else {
            statement.push_back(token);
        }
    }
    return leases;
}

// The text is not searched for a time of its own, so the caller's written time becomes the start
// of the lease. Without a valid ADDRESS there is no lease; a missing LIFETIME merely leaves the
// expiry empty.
std::optional<Lease> parse_key_value_lease(std::string_view text, std::int64_t written) {
    Lease lease;
    std::optional<std::int64_t> lifetime;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        // Without a final newline this lands one past the size, which ends the loop.
        at = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const auto equals = line.find('=');
        if (line.starts_with('#') || equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "ADDRESS" && DottedIpv4(value))
            lease.address = std::string(value);
        else if (key == "LIFETIME")
            lifetime = Number(value);
    }
    if (lease.address.empty())
        return std::nullopt;
    lease.obtained = written;
    // 0xffffffff is DHCP's infinite lifetime, so such a lease gets no expiry.
    if (lifetime && *lifetime != 0xffffffff)
        lease.expires = Later(written, *lifetime);
    return lease;
}

std::optional<Lease> parse_dhcpcd_lease(std::span<const std::uint8_t> m, std::int64_t written) {
    // BOOTP: yiaddr at 16, the options behind the cookie 99.130.83.99 at 236 (RFC 2131, 2132).
    constexpr std::size_t kOptions = 240;
    // The size test comes first and covers every fixed offset read below, up to 239.
    if (m.size() < kOptions || m[236] != 99 || m[237] != 130 || m[238] != 83 || m[239] != 99)
        return std::nullopt;
    if (m[16] == 0 && m[17] == 0 && m[18] == 0 && m[19] == 0)
        return std::nullopt;
    Lease lease;
    lease.address = std::to_string(m[16]) + "." + std::to_string(m[17]) + "." + std::to_string(m[18]) + "." +
                    std::to_string(m[19]);
    lease.obtained = written;
    std::size_t at = kOptions;
    while (at < m.size()) {
        const std::uint8_t code = m[at];
        if (code == 255)
            break;
        // Padding is a single byte with no length behind it, unlike the other options.
        if (code == 0) {
            ++at;
            continue;
        }
        // The length byte must exist before it is read, and the value must fit in the message. A
        // cut-off option ends the walk, but the address and whatever was found before it are kept.
        if (at + 1 >= m.size() || at + 2 + m[at + 1] > m.size())
            break;
        const std::size_t length = m[at + 1];
        if (code == 51 && length == 4) {
            // Network byte order, highest byte first: 0, 1, 81, 128 gives 65536 + 20736 + 128 =
            // 86400 seconds, one day. Widening before the shift keeps a high top byte out of the
            // sign bit of an int.
            const std::uint32_t seconds = (std::uint32_t{m[at + 2]} << 24) |
                                          (std::uint32_t{m[at + 3]} << 16) | (std::uint32_t{m[at + 4]} << 8) |
                                          m[at + 5];
            if (seconds != 0xffffffffu)
                lease.expires = Later(written, seconds);
        }
        at += 2 + length;
    }
    return lease;
}

std::vector<Lease> interface_leases(const std::string& interface, int ifindex, const LeaseFolders& folders) {
    std::vector<Lease> leases;
    // The name becomes part of file names below, so a slash would make them point into another
    // folder.
    if (interface.empty() || interface.find('/') != std::string::npos)
        return leases;
    auto read = [](const stdfs::path& file) -> std::optional<std::pair<std::string, std::int64_t>> {
        auto bytes = read_regular_file(file.string(), kLargestLeaseFile);
        auto written = WrittenTime(file);
        if (!bytes || !written)
            return std::nullopt;
        return std::pair{std::move(*bytes), *written};
    };
    // dhclient's blocks: those naming the interface; in a file of this interface alone also those naming
    // none.
    auto add_dhclient = [&](const stdfs::path& file, bool own_file) {
        // A block that names a different interface is passed over even in the interface's own
        // file.
        if (auto content = read(file))
            for (auto& lease : parse_dhclient_leases(content->first))
                if (lease.interface == interface || (own_file && lease.interface.empty())) {
                    lease.interface = interface;
                    leases.push_back(std::move(lease));
                }
    };
    auto add_key_value = [&](const stdfs::path& file) {
        if (auto content = read(file))
            if (auto lease = parse_key_value_lease(content->first, content->second)) {
                lease->interface = interface;
                leases.push_back(std::move(*lease));
            }
    };
    auto files_of = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // A folder that is missing or cannot be read gives an empty list, and an error midway
        // keeps the names found so far. The order of the names is unspecified.
        for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    };

    add_dhclient(stdfs::path(folders.dhclient) / "dhclient.leases", false);
    add_dhclient(stdfs::path(folders.dhclient) / ("dhclient." + interface + ".leases"), true);
    for (const auto& name : files_of(folders.network_manager)) {
        // The leading dash keeps "eth0" from matching a file that ends in "veth0.lease".
        const std::string suffix = "-" + interface + ".lease";
        if (!name.ends_with(suffix))
            continue;
        if (name.starts_with("dhclient-"))
            add_dhclient(stdfs::path(folders.network_manager) / name, true);
        else if (name.starts_with("internal-"))
            add_key_value(stdfs::path(folders.network_manager) / name);
    }
    // These files are named by interface index rather than by name, so without a positive index
    // there is nothing to look up.
    if (ifindex > 0)
        add_key_value(stdfs::path(folders.networkd) / std::to_string(ifindex));
    for (const auto& name : files_of(folders.dhcpcd)) {
        // Accepts "eth0.lease" as well as "eth0-<anything>.lease"; the dash keeps "eth0" from
        // matching "eth01.lease".
        if (name != interface + ".lease" && !(name.starts_with(interface + "-") && name.ends_with(".lease")))
            continue;
        const stdfs::path file = stdfs::path(folders.dhcpcd) / name;
        if (auto content = read(file)) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(content->first.data());
            if (auto lease = parse_dhcpcd_lease({bytes, content->first.size()}, content->second)) {
                lease->interface = interface;
                leases.push_back(std::move(*lease));
            }
        }
    }
    return leases;
}

// Addresses are compared as text, and the expiry plays no part in the choice.
std::optional<Lease> current_lease(const std::string& interface, int ifindex, const std::string& address,
                                   const LeaseFolders& folders) {
    std::optional<Lease> best;
    if (address.empty())
        return best;
    for (auto& lease : interface_leases(interface, ifindex, folders)) {
        // A file may still hold leases of addresses the interface had earlier.
        if (lease.address != address)
            continue;
        // Of the leases of one address the later obtained wins; one without a time only over none.
        if (!best || (lease.obtained && (!best->obtained || *lease.obtained >= *best->obtained)))
            best = std::move(lease);
    }
    return best;
}

} // namespace qv::platform::dhcp_lease
