/*
 * Turns the text lines of signature databases into parsed records and prints those records again
 * as lines for a matcher library. for_each_signature_line cuts a text and hands each non-empty
 * line to a callback; the two parse functions split one line into fields, and the to_matcher
 * functions write a record under a name the caller supplies. Malformed text comes back as a Format
 * error and a too short signature as OutOfRange, while an ndb line for another engine level or an
 * unknown target is a success holding nullopt. No state is kept between calls.
 */
#include "kiven/signature_lines.h"

#include "support/ascii.h"

#include <algorithm>
#include <limits>

namespace kiven {
namespace {

using qv::Error;
using qv::ErrorCode;

Error malformed(std::string message) {
    return Error(ErrorCode::Format, std::move(message));
}

// A plain range test takes any char value, including the negative ones for which std::isdigit is
// undefined, so bytes above 127 are simply not digits.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Every signature character passes through here: a table keeps a database of 100,000 lines quick.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    // -1 marks a character that is no hex digit; callers test for a value below 0, so the element
    // type has to stay signed.
    values.fill(-1);
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = static_cast<std::int8_t>(10 + i);
        values['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return values;
}();

// The cast matters where char is signed: byte 0xE9 would otherwise index the table at -23 instead
// of 233.
int hex_value(char c) {
    return kHexValues[static_cast<unsigned char>(c)];
}

// The value of the leading decimal digits of `text` (0 when there are none), saturated at 2^64-1.
std::uint64_t leading_number(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c))
            break;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before the multiplication, because an unsigned overflow would wrap unnoticed.
        // With value 1844674407370955161 a next digit of 5 still fits and gives exactly 2^64-1,
        // while a 6 lowers the bound by one and saturates.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::numeric_limits<std::uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

// A whole decimal number, or nullopt when `text` is empty, holds anything else or passes 2^32-1.
std::optional<std::uint32_t> whole_number(std::string_view text) {
    // The whole text is checked first because leading_number stops quietly at the first other
    // character and would read "12x" as 12.
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit))
        return std::nullopt;
    // Saturation keeps a digit run of any length above the 32-bit limit, so the comparison below
    // also rejects numbers that do not fit 64 bits.
    std::uint64_t value = leading_number(text);
    if (value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Field `index` of `line` as the matcher library's field reader takes it: a run of separators
// counts as one, and a field that is missing or empty is nullopt.
std::optional<std::string_view> take_field(std::string_view line, std::size_t index, char separator) {
    std::size_t i = 0;
    // For "a::b:c" and index 1 the first ':' raises the counter, the inner loop moves over the
    // second, and the outer ++i lands on 'b'.
    for (std::size_t counter = 0; i < line.size() && counter != index; ++i) {
        if (line[i] == separator) {
            ++counter;
            while (i + 1 < line.size() && line[i + 1] == separator)
                ++i;
        }
    }
    if (i >= line.size())
        return std::nullopt;
    std::size_t end = line.find(separator, i);
    if (end == std::string_view::npos)
        end = line.size();
    // Reached when the line begins with a separator and field 0 is asked for.
    if (end == i)
        return std::nullopt;
    return line.substr(i, end - i);
}

// One part of a wildcard signature: byte pairs, "??", "a?", "?a" and groups "(aa|bb|cc)" of single
// bytes. Appends it in lower case to `out`; a part shorter than 2 bytes is OutOfRange.
qv::Result<void> append_trie_part(std::string_view part, std::string& out) {
    std::size_t bytes = 0;
    // The header has no step, since a group and a byte pair advance `i` by different amounts. On
    // an error `out` may already hold part of the text, so the caller has to drop it.
    for (std::size_t i = 0; i < part.size();) {
        if (part[i] == '(') {
            std::size_t close = part.find(')', i);
            if (close == std::string_view::npos)
                return malformed("unclosed alternative group");
            std::string_view group = part.substr(i + 1, close - i - 1);
            // For "aa|bb" `at` goes 0, 2, 3, 5 and stops at the end. An empty group and one that
            // ends in '|' both fail the length test, as a full byte must follow each bar.
            for (std::size_t at = 0;;) {
                if (at + 2 > group.size() || hex_value(group[at]) < 0 || hex_value(group[at + 1]) < 0)
                    return malformed("an alternative is not one hex byte");
                at += 2;
                if (at == group.size())
                    break;
                if (group[at] != '|')
                    return malformed("alternatives are separated by '|'");
                ++at;
            }
            out.push_back('(');
            for (char c : group)
                out.push_back(ascii::ToLower(c));
            out.push_back(')');
            i = close + 1;
        } else {
            if (i + 1 >= part.size())
                return malformed("odd number of hex digits");
            char high = part[i], low = part[i + 1];
            // Each half of a pair may be '?' on its own. Inside a group it may not, because
            // hex_value gives -1 for '?'.
            if ((high != '?' && hex_value(high) < 0) || (low != '?' && hex_value(low) < 0))
                return malformed("not a hex digit or '?'");
            out.push_back(ascii::ToLower(high));
            out.push_back(ascii::ToLower(low));
            i += 2;
        }
        // A group counts as one byte however many alternatives it lists, so "(aa|bb)" alone is too
        // short and "(aa|bb)cc" is long enough.
        ++bytes;
    }
    if (bytes < 2)
        return Error(ErrorCode::OutOfRange, "a wildcard part must be at least 2 bytes");
    return {};
}

// A gap "{n}", "{n-m}", "{-m}" or "{n-}" (the text between the braces). Both bounds 0 mean any
// distance, which the matcher library writes as "*".
qv::Result<std::string> gap_text(std::string_view inside) {
    // A bound left out counts as 0, which makes "{}" and "{-}" the same as "{0}".
    auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
        if (digits.empty())
            return 0u;
        return whole_number(digits);
    };
    std::size_t dash = inside.find('-');
    if (dash == std::string_view::npos) {
        auto n = number(inside);
        if (!n)
            return malformed("gap is not a number");
        return *n == 0 ? std::string("*") : "{" + std::to_string(*n) + "}";
    }
    auto low = number(inside.substr(0, dash));
    auto high = number(inside.substr(dash + 1));
    if (!low || !high)
        return malformed("gap bound is not a number");
    if (*low == 0 && *high == 0)
        return std::string("*");
    // An upper bound of 0 means no upper bound. This has to come before the order check, which
    // would refuse "{5-}" because 5 is above 0.
    if (*high == 0)
        return "{" + std::to_string(*low) + "-}";
    if (*low > *high)
        return malformed("gap minimum above its maximum");
    if (*low == 0)
        return "{-" + std::to_string(*high) + "}";
    return "{" + std::to_string(*low) + "-" + std::to_string(*high) + "}";
}

// The hexadecimal signature (fourth field) in the matcher library's grammar.
qv::Result<std::string> normalise_signature(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // These marks decide how the whole text is read (a gap before a star before a wildcard); each is
    // looked for with the library's fast character search, as most signatures have none of them.
    auto has = [&](char mark) { return text.find(mark) != std::string_view::npos; };
    const bool gap = has('{'), star = has('*'), wildcard = has('?') || has('(');
    if (gap) {
        // "aabb{2-4}ccdd*eeff" is taken as part, gap, part, star, part. Each part goes through
        // append_trie_part, so an empty one, such as before a leading gap or between a gap and a
        // star, ends in OutOfRange.
        for (std::size_t pos = 0;;) {
            std::size_t end = text.find_first_of("{*", pos);
            QV_TRY(append_trie_part(text.substr(pos, end == std::string_view::npos ? end : end - pos), out));
            if (end == std::string_view::npos)
                break;
            if (text[end] == '*') {
                out.push_back('*');
                pos = end + 1;
                continue;
            }
            std::size_t close = text.find('}', end);
            if (close == std::string_view::npos)
                return malformed("gap without '}'");
            out += QV_TRY(gap_text(text.substr(end + 1, close - end - 1)));
            pos = close + 1;
        }
        return out;
    }
    if (star) {
        for (std::size_t pos = 0;;) {
            std::size_t end = text.find('*', pos);
            std::string_view part = text.substr(pos, end == std::string_view::npos ? end : end - pos);
            // Checked here so that an empty part is a Format error; append_trie_part would report
            // it as OutOfRange.
            if (part.empty())
                return malformed("empty part around '*'");
            QV_TRY(append_trie_part(part, out));
            if (end == std::string_view::npos)
                break;
            out.push_back('*');
            pos = end + 1;
        }
        return out;
    }
    if (wildcard) {
        QV_TRY(append_trie_part(text, out));
        return out;
    }
    // The form is judged before the length: "abc" is a Format error, while "abcd" is well formed
    // and fails below as OutOfRange.
    if (text.size() % 2 != 0)
        return malformed("odd number of hex digits");
    if (!std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0; }))
        return malformed("not a hex digit");
    if (text.size() < 6)
        return Error(ErrorCode::OutOfRange, "a plain signature must be at least 3 bytes");
    out.assign(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii::ToLower);
    return out;
}

// The offset expression in a form both this engine and the matcher library read the same way:
//     *   123   EP+64   EP-2   S2+0   SL+16   EOF-512   (each may add ",max")
// nullopt: the expression can never hold (another form, or an executable's entry point or sections
// asked of a target that has none).
std::optional<std::string> checked_offset(std::string_view text, unsigned target) {
    if (text == "*")
        return std::string(text);
    std::string_view base = text, shift;
    if (std::size_t comma = text.find(','); comma != std::string_view::npos) {
        base = text.substr(0, comma);
        shift = text.substr(comma + 1);
        // The shift is only checked; the expression is returned with its original text. A comma
        // with nothing after it fails too, since whole_number refuses an empty text.
        if (!whole_number(shift))
            return std::nullopt;
    }
    // Targets 1 and 6 are the only ones for which the EP, SL and S forms can hold; "EP+0" with
    // target 0 gives nullopt.
    bool executable = target == 1 || target == 6;
    auto starts = [&](std::string_view prefix) { return base.substr(0, prefix.size()) == prefix; };
    bool valid = false;
    if (whole_number(base)) {
        valid = true;
    } else if (starts("EP+") || starts("EP-")) {
        valid = executable && whole_number(base.substr(3));
    } else if (starts("SL+")) {
        // This form has to be tried before the plain "S" one, which would take "SL+16", look for a
        // section number in "L" and refuse it.
        valid = executable && whole_number(base.substr(3));
    } else if (starts("EOF-")) {
        valid = whole_number(base.substr(4)).has_value();
    } else if (starts("S")) {
        std::size_t plus = base.find('+');
        // For "S2+0" the '+' is at 2, so the section is the text from 1 up to it and the distance
        // is what follows. "S+5" fails because its section number is empty.
        valid = executable && plus != std::string_view::npos && whole_number(base.substr(1, plus - 1)) &&
                whole_number(base.substr(plus + 1));
    }
    if (!valid)
        return std::nullopt;
    return std::string(text);
}

} // namespace

std::string strip_kiv_marker(std::string_view name) {
    std::size_t marker = name.find("[KIV]");
    if (marker == std::string_view::npos)
        return std::string(name);
    // The character before the marker goes with it: in "Test.Eicar [KIV]" the marker is at 11 and
    // 10 characters are kept. A marker at 0 needs its own case, as 0 - 1 would wrap to npos and
    // return the whole name.
    return std::string(name.substr(0, marker == 0 ? 0 : marker - 1));
}

// Name:Target:Offset:HexSignature[:MinLevel[:MaxLevel]]
//     Adware.Demo:1:EP+0:60e8000000005d81ed:20:30
qv::Result<std::optional<ndb_signature_line>> parse_ndb_signature_line(std::string_view line) {
    std::array<std::string_view, 6> fields;
    // Unlike take_field, this keeps empty fields in place, so "A:0:*:aabbcc::30" has no lowest
    // level but a highest one. Missing fields stay empty views, and text after the sixth field is
    // ignored.
    for (std::size_t pos = 0, count = 0; count < fields.size(); ++count) {
        std::size_t end = line.find(':', pos);
        fields[count] = line.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    // The levels come first, so a line meant for another level is skipped without its target,
    // offset or signature being judged. Only the first character must be a digit; leading_number
    // reads as far as the digits go.
    if (!fields[4].empty()) {
        if (!is_digit(fields[4][0]))
            return malformed("lowest level is not a number");
        if (leading_number(fields[4]) > kEngineLevel)
            return std::optional<ndb_signature_line>();
    }
    if (!fields[5].empty()) {
        if (!is_digit(fields[5][0]))
            return malformed("highest level is not a number");
        if (leading_number(fields[5]) < kEngineLevel)
            return std::optional<ndb_signature_line>();
    }
    if (fields[1].empty() || !is_digit(fields[1][0]))
        return malformed("target type is not a number");
    std::uint64_t target = leading_number(fields[1]);
    if (target >= kTargetCount)
        return std::optional<ndb_signature_line>();
    if (fields[2].empty())
        return malformed("offset missing");
    if (fields[3].empty())
        return malformed("signature missing");

    ndb_signature_line parsed;
    parsed.target = static_cast<unsigned>(target);
    parsed.signature = QV_TRY(normalise_signature(fields[3]));
    parsed.name = strip_kiv_marker(fields[0]);
    if (parsed.name.empty())
        return malformed("signature name is empty");
    if (auto offset = checked_offset(fields[2], parsed.target)) {
        parsed.offset = std::move(*offset);
    } else {
        // The record is kept with an offset that is valid to print. That offset alone would match
        // anywhere, so whoever uses the record has to heed never_matches.
        parsed.offset = "*";
        parsed.never_matches = true;
    }
    return std::optional<ndb_signature_line>(std::move(parsed));
}

// Name:MD5:SectionSize
//     Worm.Demo:D41D8CD98F00B204E9800998ECF8427E:4096
qv::Result<md5_section_signature_line> parse_md5_section_signature_line(std::string_view line) {
    md5_section_signature_line parsed;
    auto digest = take_field(line, 1, ':');
    if (!digest)
        return malformed("digest missing");
    if (digest->size() % 2 != 0)
        return malformed("odd number of digest digits");
    for (char c : *digest) {
        if (hex_value(c) < 0)
            return malformed("digest holds a character that is not a hex digit");
    }
    // A digest of another length cannot name a section: its pattern would be read past its end.
    if (digest->size() != 32)
        return malformed("digest is not 32 hex digits");
    // Each byte takes two digits: "D4" gives 13 * 16 + 4 = 212. The length check above keeps the
    // last index, 31, in range.
    for (std::size_t i = 0; i < 16; ++i)
        parsed.digest[i] =
            static_cast<std::uint8_t>(hex_value((*digest)[2 * i]) * 16 + hex_value((*digest)[2 * i + 1]));
    auto size = take_field(line, 2, ':');
    if (!size)
        return malformed("section size missing");
    // Sizes beyond 32 bits are held at 4294967295 instead of wrapping, and a field without leading
    // digits gives 0.
    parsed.size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(leading_number(*size), std::numeric_limits<std::uint32_t>::max()));
    auto name = take_field(line, 0, ':');
    if (!name)
        return malformed("signature name missing");
    // The name is kept as it stands; only the ndb parser strips the marker.
    parsed.name = std::string(*name);
    return parsed;
}

// Neither the record's own name nor never_matches is printed, so the caller must be able to get
// from matcher_name back to the record.
std::string to_matcher_ndb_line(const ndb_signature_line& line, std::string_view matcher_name) {
    std::string out;
    out.reserve(matcher_name.size() + line.offset.size() + line.signature.size() + 8);
    out += matcher_name;
    out += ':';
    // This yields one digit for targets 0 to 9 only, so kTargetCount must not grow beyond 10
    // without a change here.
    out += static_cast<char>('0' + line.target);
    out += ':';
    out += line.offset;
    out += ':';
    out += line.signature;
    out += '\n';
    return out;
}

// The size comes first here, whereas the parsed line has it last: a record of 4096 bytes starts
// with "4096:".
std::string to_matcher_md5_line(const md5_section_signature_line& line, std::string_view matcher_name) {
    static const char digits[] = "0123456789abcdef";
    std::string out = std::to_string(line.size);
    out += ':';
    for (std::uint8_t byte : line.digest) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    out += ':';
    out += matcher_name;
    out += '\n';
    return out;
}

// The first error from `visit` ends the walk, and lines already visited are not undone. The views
// passed on point into `text`.
qv::Result<void> for_each_signature_line(std::string_view text,
                                         const std::function<qv::Result<void>(std::string_view)>& visit) {
    bool any = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // For a last line without a line feed `end` is text.size(), so this steps past the end and
        // the loop stops.
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // Set only for lines with content, so a text of nothing but line ends is refused like an
        // empty one.
        any = true;
        if (line.size() > kMaxLineLength)
            return malformed("line longer than " + std::to_string(kMaxLineLength) + " characters");
        QV_TRY(visit(line));
    }
    if (!any)
        return malformed("database text holds no line");
    return {};
}

} // namespace kiven
