/*
 * Turns the kernel's meminfo text into a record of megabyte figures. ReadMemory loads the text and
 * ParseMeminfo works out byte counts, which FillMemoryRecord then rounds down and subtracts. Bytes
 * are kept until that last step, so sums are made before rounding.
 */
#include "memory_info.h"

#include "file_text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace sysinfo {

namespace {

// The value in bytes of "Name:   1234 kB" in a /proc text.
std::optional<std::uint64_t> KilobyteField(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The colon must follow the name directly, so a longer field name with the same beginning
        // is passed over.
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':')
            continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
        // The limit is tested before multiplying, so the byte count cannot overflow; such a field
        // counts as missing.
        if (ec != std::errc() || value > std::numeric_limits<std::uint64_t>::max() / 1024)
            return std::nullopt;
        return value * 1024;
    }
    return std::nullopt;
}

// Caps the result at the largest 32-bit signed value. 16318412 kB is 16710053888 bytes and gives
// 15935.
std::int32_t Megabytes(std::uint64_t bytes) {
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(bytes >> 20, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

qv::Result<MemoryBytes> ParseMeminfo(std::string_view text) {
    MemoryBytes m;
    auto total = KilobyteField(text, "MemTotal");
    if (!total)
        return qv::Error(qv::ErrorCode::Format, "meminfo has no MemTotal");
    m.physical_total = *total;
    if (auto available = KilobyteField(text, "MemAvailable"))
        m.physical_available = *available;
    else
        m.physical_available = KilobyteField(text, "MemFree").value_or(0) +
                               KilobyteField(text, "Buffers").value_or(0) +
                               KilobyteField(text, "Cached").value_or(0);
    // Available is held to the total here and for swap below, so the used figures cannot turn
    // negative.
    m.physical_available = std::min(m.physical_available, m.physical_total);
    m.swap_total = KilobyteField(text, "SwapTotal").value_or(0);
    m.swap_available = std::min(KilobyteField(text, "SwapFree").value_or(0), m.swap_total);
    m.virtual_total = m.physical_total + m.swap_total;
    m.virtual_available = m.physical_available + m.swap_available;
    return m;
}

MemoryBytes ReadMemory(const std::string& proc_root) {
    MemoryBytes m;
    if (auto text = ReadSmallFile(proc_root + "/meminfo"))
        if (auto parsed = ParseMeminfo(*text))
            m = *parsed;
    // An unreadable file or a missing MemTotal leaves all six figures at 0.
    return m;
}

void FillMemoryRecord(const MemoryBytes& m, MemoryInfoRecord& r) {
    r.physical_total = Megabytes(m.physical_total);
    r.physical_available = Megabytes(m.physical_available);
    // Subtracting the rounded figures makes used and available add up to the total shown; rounding
    // used separately could miss by one.
    r.physical_used = r.physical_total - r.physical_available;
    r.page_file_total = Megabytes(m.swap_total);
    r.page_file_available = Megabytes(m.swap_available);
    r.page_file_used = r.page_file_total - r.page_file_available;
    // Rounded from the byte sum, this can exceed the two totals above by one: 1.5 MB and 1.5 MB
    // show as 1, 1 and 3.
    r.virtual_total = Megabytes(m.virtual_total);
    r.virtual_available = Megabytes(m.virtual_available);
    r.virtual_used = r.virtual_total - r.virtual_available;
}

} // namespace sysinfo
