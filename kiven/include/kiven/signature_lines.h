#pragma once

// The two signature texts the engine reads, one line at a time, and their rewriting into the lines
// the matcher library loads.
//
//     auto line = parse_ndb_signature_line("Trojan.Demo:1:EP+0,16:e8????0000(5a|5b)c3:10:30");
//     if (line && *line)                       // nullopt: the line is skipped (level, target)
//         ndb_text += to_matcher_ndb_line(**line, "K17");
//
//     auto digest = parse_md5_section_signature_line("Worm.Demo:d41d8cd98f00b204e9800998ecf8427e:4096");
//
// Errors: Format for a malformed line (the loader reports -116), OutOfRange for a part shorter than
// the matcher takes (-117, which the loader also reports as -116).

#include "support/result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiven {

// The functionality level of this engine: lines whose level range leaves it out are skipped.
inline constexpr unsigned kEngineLevel = 23;
// Target types 0 (any file) to 6 (ELF); 7 and up are skipped.
inline constexpr unsigned kTargetCount = 7;
// Longest line the loader accepts, without its line end.
inline constexpr std::size_t kMaxLineLength = 8191;

// One byte-signature line after the checks, rewritten for the matcher library.
struct ndb_signature_line {
    std::string name;           // reported on a match, cut before the "[KIV]" marker
    unsigned target = 0;        // 0 to 6
    std::string offset;         // "*" or a checked offset expression
    std::string signature;      // lower-case hex in the matcher library's grammar
    bool never_matches = false; // the offset can never hold for this target
};

struct md5_section_signature_line {
    std::string name;
    std::array<std::uint8_t, 16> digest{};
    std::uint32_t size = 0; // raw size of the section in bytes
};

// One byte-signature line (no line end). nullopt: the line is skipped without error.
qv::Result<std::optional<ndb_signature_line>> parse_ndb_signature_line(std::string_view line);

// One section-digest line (no line end).
qv::Result<md5_section_signature_line> parse_md5_section_signature_line(std::string_view line);

// The line the matcher library loads for `line`, under the library's name `matcher_name`:
//     K17:1:EP+0,16:e8????0000(5a|5b)c3
std::string to_matcher_ndb_line(const ndb_signature_line& line, std::string_view matcher_name);
// Section-digest lines put the size first in the matcher library's syntax:
//     4096:d41d8cd98f00b204e9800998ecf8427e:K18
std::string to_matcher_md5_line(const md5_section_signature_line& line, std::string_view matcher_name);

// Walks the lines of a database text: lines end at line feeds, trailing carriage returns are
// stripped and lines left empty are skipped. Stops at the first line `visit` fails and returns its
// Error; a text without any line is a Format error.
qv::Result<void> for_each_signature_line(std::string_view text,
                                         const std::function<qv::Result<void>(std::string_view)>& visit);

// The stored name: the text before the character that precedes "[KIV]" ("Adware.X [KIV]" -> "Adware.X").
std::string strip_kiv_marker(std::string_view name);

} // namespace kiven
