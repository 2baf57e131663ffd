/*
 * Extracts socket name and external clock from raw SMBIOS processor records in sysfs.
 */
#include "smbios.h"

#include "file_text.h"

namespace sysinfo {

std::optional<SmbiosProcessor> ParseSmbiosProcessor(std::string_view raw) {
    if (raw.size() < 0x14 || static_cast<unsigned char>(raw[0]) != 4)
        return std::nullopt;
    const std::size_t length = static_cast<unsigned char>(raw[1]);
    // The record states its own length; it must cover the clock word at 0x12 and 0x13, and the
    // strings start right after it.
    if (length < 0x14 || length > raw.size())
        return std::nullopt;
    SmbiosProcessor p;
    p.external_clock = static_cast<unsigned char>(raw[0x12]) | (static_cast<unsigned char>(raw[0x13]) << 8);
    const unsigned socket_number = static_cast<unsigned char>(raw[4]);
    std::string_view strings = raw.substr(length);
    // Strings are numbered from 1, and 0 means none. An empty string marks the end of the list, so
    // a number beyond it leaves the socket empty.
    for (unsigned n = 1; socket_number != 0 && !strings.empty(); ++n) {
        const auto end = strings.find('\0');
        if (end == 0 || end == std::string_view::npos)
            break;
        if (n == socket_number) {
            p.socket = std::string(strings.substr(0, end));
            break;
        }
        strings.remove_prefix(end + 1);
    }
    return p;
}

std::optional<SmbiosProcessor> ReadSmbiosProcessor(const std::string& sys_root) {
    std::optional<SmbiosProcessor> last;
    for (int n = 0; n < 256; ++n) {
        auto raw = ReadSmallFile(sys_root + "/firmware/dmi/entries/4-" + std::to_string(n) + "/raw");
        // The scan stops at the first entry that can't be read, so entries after a gap aren't
        // seen.
        if (!raw)
            break;
        if (auto p = ParseSmbiosProcessor(*raw))
            last = std::move(p);
    }
    return last;
}

} // namespace sysinfo
