/*
 * Turns registry keys and values into the text form regedit uses, and such text back into a
 * registry. Export writes a key line and lets FormatRegValue choose quoted text, dword or hex for
 * each value. The way back has two steps: ParseRegistryJournal reads the whole text into records
 * without touching a registry, and ImportRegistryJournal writes them, so a malformed journal is
 * refused before anything changes. Quoted text is in code page 949 while the registry holds
 * UTF-16, so strings that do not survive the conversion travel as hex.
 */
#include "qvcore/registry_journal.h"

#include "platform/text.h"
#include "support/ascii.h"

#include <array>
#include <cstdio>
#include <optional>

namespace registry = qv::platform::registry;
namespace text = qv::platform::text;
using qv::Error;
using qv::ErrorCode;
using registry::Root;
using registry::ValueType;

namespace {

// Wine keeps HKEY_CURRENT_CONFIG as this key of HKEY_LOCAL_MACHINE.
constexpr std::string_view kCurrentConfigPath = "System\\CurrentControlSet\\Hardware Profiles\\Current";

// regedit wraps hex data so that no line passes 80 characters.
constexpr std::size_t kHexLineWidth = 76;

std::string Hex2(std::uint8_t byte) {
    char out[3];
    std::snprintf(out, sizeof out, "%02x", byte);
    return out;
}

// The text of a REG_SZ whose UTF-16 bytes hold exactly one terminating NUL and nothing code page 949
// lacks, and no line break; otherwise nothing, and the value is written as hex(1).
std::optional<std::string> PlainStringText(const std::vector<std::uint8_t>& raw) {
    // The bytes are UTF-16 with the low byte first, so "A" is 41 00 00 00. An odd length or a
    // missing terminator cannot be shown as text without changing the value.
    if (raw.size() < 2 || raw.size() % 2 != 0 || raw[raw.size() - 1] != 0 || raw[raw.size() - 2] != 0)
        return std::nullopt;
    std::u16string units;
    // The bound leaves out the terminator, so a value of just two zero bytes gives an empty text.
    // A NUL found earlier sends the value to hex, since text would lose what follows it.
    for (std::size_t i = 0; i + 2 < raw.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(raw[i] | (raw[i + 1] << 8));
        if (unit == 0)
            return std::nullopt;
        units.push_back(unit);
    }
    auto cp949 = text::utf16_to_cp949(units);
    if (!cp949 || cp949->find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    // Only text that converts back to the same units is written as text.
    auto back = text::cp949_to_utf16(*cp949);
    if (!back || *back != units)
        return std::nullopt;
    return std::move(*cp949);
}

// The head counts toward the first line's width. A line breaks only after a comma, which is what
// ParseHexBytes demands before a continuation. A continuation line starts at column 2 and grows by
// 3 per byte, so it breaks after 25 bytes at column 77, 78 with the backslash.
std::string FormatHex(std::string_view head, const std::vector<std::uint8_t>& bytes) {
    std::string out(head);
    std::size_t column = out.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += Hex2(bytes[i]);
        column += 2;
        // The last byte gets no comma, because the parser expects another byte after one.
        if (i + 1 < bytes.size()) {
            out += ',';
            ++column;
            if (column >= kHexLineWidth) {
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
    return out;
}

std::string KeyLine(const registry::Key& key) {
    return "[" + std::string(RegistryRootName(key.root())) + "\\" + key.path() + "]\r\n";
}

// Writes the key, its values and a blank line, then each subkey the same way, so a parent precedes
// its children in the journal. A value that cannot be read is left out and the walk goes on.
void AppendKeyExportAt(const registry::Key& key, std::string& out, int depth) {
    out += KeyLine(key);
    for (const std::string& name : key.value_names().value_or(std::vector<std::string>{}))
        if (auto raw = key.query_raw(name))
            out += FormatRegValue(name, *raw);
    out += "\r\n";
    // Wine's hives cannot nest deeper than the registry's limit of 512 levels; the bound guards a cycle.
    if (depth > 512)
        return;
    auto subkeys = key.subkey_names();
    if (!subkeys)
        return;
    for (const std::string& name : *subkeys) {
        auto sub = key.open(name);
        if (sub)
            AppendKeyExportAt(*sub, out, depth + 1);
    }
}

// ---- Parsing

struct Cursor {
    // Views into the journal text, which must outlive the parse. The index is shared so that a hex
    // value can move past its own continuation lines.
    std::vector<std::string_view> lines;
    std::size_t index = 0;
};

// Takes a line index counted from 0 and reports it counted from 1.
Error Refused(std::size_t line, std::string_view why) {
    return Error(ErrorCode::Format, "line " + std::to_string(line + 1) + ": " + std::string(why));
}

std::optional<std::pair<Root, std::string>> ParseRoot(std::string_view name, std::string_view rest) {
    if (auto root = registry::parse_root_name(name, registry::RootNames::Long))
        return std::pair{*root, std::string(rest)};
    // HKEY_CURRENT_CONFIG\Software thus becomes System\CurrentControlSet\Hardware
    // Profiles\Current\Software under HKEY_LOCAL_MACHINE.
    if (name == "HKEY_CURRENT_CONFIG")
        return std::pair{Root::LocalMachine, std::string(kCurrentConfigPath) + "\\" + std::string(rest)};
    return std::nullopt;
}

// A quoted text from s[pos] == '"': "\\" and "\"" are the only escapes. pos ends after the closing quote.
std::optional<std::string> ParseQuoted(std::string_view s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"')
        return std::nullopt;
    std::string out;
    // Going byte by byte works for code page 949 because the second byte of a two-byte character
    // is never a backslash or a quote.
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\') {
            // A backslash before any other character, or at the end, refuses the whole text
            // instead of being kept as it stands.
            if (pos + 1 >= s.size() || (s[pos + 1] != '\\' && s[pos + 1] != '"'))
                return std::nullopt;
            out += s[++pos];
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// "xx,xx,...,\" over continuation lines; the cursor ends on the last line of the value.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view first, Cursor& cursor) {
    // Reads "01,02,\" followed by "  03" as the bytes 1, 2 and 3. An empty text gives no bytes,
    // which is a valid empty value.
    std::vector<std::uint8_t> bytes;
    std::string_view rest = first;
    bool needByte = false; // after a comma another byte must follow, on this line or the next
    for (;;) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        bool more = false;
        if (!rest.empty() && rest.back() == '\\') {
            more = true;
            rest.remove_suffix(1);
        }
        while (!rest.empty()) {
            if (rest.size() < 2 || ascii::HexDigit(rest[0]) < 0 || ascii::HexDigit(rest[1]) < 0)
                return std::nullopt;
            bytes.push_back(
                static_cast<std::uint8_t>(ascii::HexDigit(rest[0]) * 16 + ascii::HexDigit(rest[1])));
            rest.remove_prefix(2);
            needByte = false;
            if (rest.empty())
                break;
            if (rest.front() != ',')
                return std::nullopt;
            rest.remove_prefix(1);
            needByte = true;
        }
        // A value ending in a comma, such as "01,", is cut short and refused.
        if (!more)
            return needByte ? std::nullopt : std::optional(bytes);
        // A continuation is accepted only after a comma and only when another line exists, so
        // "01\" is refused.
        if (!needByte || ++cursor.index >= cursor.lines.size())
            return std::nullopt;
        rest = cursor.lines[cursor.index];
    }
}

// Leaves the cursor on the value's last line, so the caller's loop can step on from there. "@"
// stands for the key's default value, kept as an empty name.
std::optional<JournalValue> ParseValueLine(Cursor& cursor) {
    const std::string_view line = cursor.lines[cursor.index];
    JournalValue value;
    std::size_t pos = 0;
    if (line.starts_with("@")) {
        pos = 1;
    } else {
        auto name = ParseQuoted(line, pos);
        if (!name)
            return std::nullopt;
        value.name = std::move(*name);
    }
    if (pos >= line.size() || line[pos] != '=')
        return std::nullopt;
    const std::string_view data = line.substr(pos + 1);
    if (data.starts_with("\"")) {
        std::size_t at = 0;
        auto textData = ParseQuoted(data, at);
        // Anything after the closing quote refuses the line.
        if (!textData || at != data.size())
            return std::nullopt;
        auto units = text::cp949_to_utf16(*textData);
        if (!units)
            return std::nullopt;
        value.raw.type = ValueType::String;
        // Rebuilds the registry's bytes, low byte first, and puts back the terminator that
        // PlainStringText left out: "A" becomes 41 00 00 00 again.
        for (char16_t unit : *units) {
            value.raw.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            value.raw.data.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        value.raw.data.push_back(0);
        value.raw.data.push_back(0);
        return value;
    }
    if (data.starts_with("dword:")) {
        const std::string_view digits = data.substr(6);
        // Exactly eight digits are required, so the number cannot overflow 32 bits.
        if (digits.size() != 8)
            return std::nullopt;
        std::uint32_t number = 0;
        for (char c : digits) {
            if (ascii::HexDigit(c) < 0)
                return std::nullopt;
            number = number * 16 + static_cast<std::uint32_t>(ascii::HexDigit(c));
        }
        value.raw.type = ValueType::Dword;
        // Stored low byte first: dword:00000102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            value.raw.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
        return value;
    }
    std::string_view bytesText;
    if (data.starts_with("hex:")) {
        value.raw.type = ValueType::Binary;
        bytesText = data.substr(4);
    } else if (data.starts_with("hex(")) {
        // The type's digits start at offset 4, so a close of 4 means there are none and one above
        // 12 means more than the eight that fit 32 bits. "hex(7):" closes at 5 and gives type 7.
        const std::size_t close = data.find("):");
        if (close == std::string_view::npos || close == 4 || close > 12)
            return std::nullopt;
        std::uint32_t type = 0;
        for (char c : data.substr(4, close - 4)) {
            if (ascii::HexDigit(c) < 0)
                return std::nullopt;
            type = type * 16 + static_cast<std::uint32_t>(ascii::HexDigit(c));
        }
        value.raw.type = static_cast<ValueType>(type);
        bytesText = data.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(bytesText, cursor);
    if (!bytes)
        return std::nullopt;
    value.raw.data = std::move(*bytes);
    return value;
}

} // namespace

std::string_view RegistryRootName(Root root) {
    return registry::root_long_name(root);
}

// The inverse of ParseQuoted, used for names and string data alike; the two must change together.
std::string EscapeRegText(std::string_view textIn) {
    std::string out;
    out.reserve(textIn.size());
    for (char c : textIn) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// Uses the readable form only when it gives back the same bytes. A string that is not plain, or a
// dword not four bytes long, falls through to hex with its type number, so damaged values are kept
// exactly.
std::string FormatRegValue(std::string_view name, const registry::Value& raw) {
    std::string head = name.empty() ? std::string("@=") : "\"" + EscapeRegText(name) + "\"=";
    if (raw.type == ValueType::String) {
        if (auto plain = PlainStringText(raw.data))
            return head + "\"" + EscapeRegText(*plain) + "\"\r\n";
    }
    if (raw.type == ValueType::Dword && raw.data.size() == 4) {
        // Bytes 02 01 00 00 give 00000102. The top byte is widened to unsigned before the shift,
        // since 0x80 and above would not fit a signed int.
        const std::uint32_t number = static_cast<std::uint32_t>(raw.data[0]) | (raw.data[1] << 8) |
                                     (raw.data[2] << 16) | (static_cast<std::uint32_t>(raw.data[3]) << 24);
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", number);
        return head + digits + "\r\n";
    }
    if (raw.type == ValueType::Binary)
        return FormatHex(head + "hex:", raw.data) + "\r\n";
    char type[24];
    // The type is written in hexadecimal, as ParseValueLine reads it.
    std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(raw.type));
    return FormatHex(head + type, raw.data) + "\r\n";
}

void AppendKeyExport(const registry::Key& key, std::string& out) {
    AppendKeyExportAt(key, out, 0);
}

// The key line is written before the value is read, so on false the journal still names the key,
// without a value.
bool AppendValueExport(const registry::Key& key, std::string_view valueName, std::string& out) {
    out += KeyLine(key);
    auto raw = key.query_raw(valueName);
    if (!raw)
        return false;
    out += FormatRegValue(valueName, *raw);
    return true;
}

// Gives all keys or an error naming the line; one bad line refuses the whole journal, so no
// partial result reaches the import.
qv::Result<std::vector<JournalKey>> ParseRegistryJournal(std::string_view textIn) {
    Cursor cursor;
    // The bound includes the end of the text, so an empty text still gives one empty line, which
    // then fails the header test.
    for (std::size_t start = 0; start <= textIn.size();) {
        std::size_t end = textIn.find('\n', start);
        if (end == std::string_view::npos)
            end = textIn.size();
        std::string_view line = textIn.substr(start, end - start);
        // Lines may end in "\n" alone or in "\r\n".
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        cursor.lines.push_back(line);
        start = end + 1;
    }
    if (cursor.lines.empty() ||
        (cursor.lines[0] != kRegistryHeaderV5 && cursor.lines[0] != kRegistryHeaderV4))
        return Refused(0, "no registry file header");
    std::vector<JournalKey> keys;
    for (cursor.index = 1; cursor.index < cursor.lines.size(); ++cursor.index) {
        // Kept because a hex value moves cursor.index, and an error should name the line where the
        // value starts.
        const std::size_t number = cursor.index;
        const std::string_view line = cursor.lines[number];
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // The length test ensures that inner holds at least one character for the front()
            // below.
            if (line.back() != ']' || line.size() < 3)
                return Refused(number, "unreadable key line");
            const std::string_view inner = line.substr(1, line.size() - 2);
            // A journal only puts things back, so the format's deletion lines, for keys here and
            // for values below, are refused.
            if (inner.front() == '-')
                return Refused(number, "a deletion line");
            const std::size_t slash = inner.find('\\');
            if (slash == std::string_view::npos || slash + 1 == inner.size())
                return Refused(number, "a whole root");
            auto root = ParseRoot(inner.substr(0, slash), inner.substr(slash + 1));
            if (!root)
                return Refused(number, "not one of the five roots");
            // A repeated key line starts a new record, so one key may occur several times; values
            // belong to the last key line read.
            keys.push_back(JournalKey{root->first, std::move(root->second), {}});
            continue;
        }
        if (line.front() != '"' && line.front() != '@')
            return Refused(number, "unreadable line");
        if (keys.empty())
            return Refused(number, "a value before any key line");
        auto value = ParseValueLine(cursor);
        // ParseValueLine knows no "-" data, so a deletion fails there like any malformed value;
        // the line's ending only selects the clearer message.
        if (!value)
            return Refused(number, line.ends_with("=-") ? "a deletion line" : "unreadable value");
        keys.back().values.push_back(std::move(*value));
    }
    return keys;
}

// Writes keys and values in journal order and stops at the first failure, naming the path; what
// was written before it stays. Values the journal does not name are not touched.
qv::Result<void> ImportRegistryJournal(const registry::Registry& reg,
                                       const std::vector<JournalKey>& journal) {
    for (const JournalKey& entry : journal) {
        auto key = reg.create_key(entry.root, entry.path);
        if (!key)
            return Error(key.error().code(), entry.path + ": " + key.error().message());
        for (const JournalValue& value : entry.values)
            if (auto set = key->set_raw(value.name, value.raw); !set)
                return Error(set.error().code(),
                             entry.path + "\\" + value.name + ": " + set.error().message());
    }
    return {};
}
