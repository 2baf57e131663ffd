/*
 * Replays CPUID answers recorded as text, so identification can run without the real instruction.
 * Parse reads lines of six hex numbers, leaf, subleaf and four register values, and stops with an
 * error naming the line at the first malformed one; Query looks the stored answers up.
 */
#include "cpuid_source.h"

#include <charconv>
#include <string>

namespace sysinfo {

qv::Result<RecordedCpuid> RecordedCpuid::Parse(std::string_view text) {
    RecordedCpuid recorded;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Drops a comment; without '#' the find gives npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        std::uint32_t values[6] = {};
        std::size_t count = 0;
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
                ++at;
            if (at == line.size())
                break;
            if (count == 6)
                return qv::Error(qv::ErrorCode::Format,
                                 "line " + std::to_string(number) + ": more than 6 numbers");
            // Takes bare hex digits: "0x1" stops at the 'x' and is rejected below, and a value
            // over 32 bits fails here.
            auto [ptr, ec] = std::from_chars(line.data() + at, line.data() + line.size(), values[count], 16);
            if (ec != std::errc())
                return qv::Error(qv::ErrorCode::Format,
                                 "line " + std::to_string(number) + ": not a hex number");
            at = static_cast<std::size_t>(ptr - line.data());
            if (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
                return qv::Error(qv::ErrorCode::Format,
                                 "line " + std::to_string(number) + ": not a hex number");
            ++count;
        }
        if (count == 0)
            continue;
        if (count != 6)
            return qv::Error(qv::ErrorCode::Format, "line " + std::to_string(number) + ": needs 6 numbers");
        recorded.Set(values[0], values[1], {values[2], values[3], values[4], values[5]});
    }
    return recorded;
}

CpuidRegisters RecordedCpuid::Query(std::uint32_t leaf, std::uint32_t subleaf) const {
    // A subleaf that was not recorded falls back to subleaf 0, and an unknown leaf answers zeros.
    auto it = m_leaves.find({leaf, subleaf});
    if (it == m_leaves.end())
        it = m_leaves.find({leaf, 0});
    return it == m_leaves.end() ? CpuidRegisters{} : it->second;
}

} // namespace sysinfo
