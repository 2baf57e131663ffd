// The description format: one item a line, read into Items.

#include "platform/text.h"
#include "support/ascii.h"
#include "targetgen/targetgen.h"

#include <charconv>
#include <optional>

namespace targetgen {

namespace {

using qv::platform::registry::Root;
using qv::platform::registry::ValueType;

// "\r" counts as blank, so a description with CRLF line ends parses like one with LF. Text of
// blanks only gives an empty view, which also means that the second search below always finds
// something.
std::string_view trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Holds the line number so that the helpers can report an error without knowing where they are in
// the text. Calling it returns a Format error to be passed straight back.
class LineError {
public:
    explicit LineError(int line) : m_line(line) {}
    qv::Error operator()(const std::string& what) const {
        return qv::Error(qv::ErrorCode::Format, "line " + std::to_string(m_line) + ": " + what);
    }

private:
    int m_line;
};

// Converts text for the target to code page 949. A character without a place there is an error
// that quotes the text, not a silent replacement.
qv::Result<std::string> to_target_text(std::string_view utf8, const LineError& error) {
    auto text = qv::platform::text::utf8_to_cp949(utf8);
    if (!text)
        return error("text that code page 949 cannot hold: \"" + std::string(utf8) + "\"");
    return std::move(*text);
}

std::optional<Root> parse_root(std::string_view word) {
    return qv::platform::registry::parse_root_name(word);
}

// Reads decimal, or hexadecimal after "0x": "16" and "0x10" both give 16. A bare "0x" is too short
// for the prefix rule, is read as decimal, stops at the "x" and fails.
template <typename T>
bool parse_integer(std::string_view text, T& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    // Both checks are needed: ec catches overflow and text without digits, and the pointer catches
    // trailing characters, as in "12a".
    return ec == std::errc() && ptr == text.data() + text.size();
}

// "4D 5A 90 00", "4d,5a,90,00" or "4D5A9000".
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text) {
    // Digits are taken in pairs from the left, so "123" gives 12 and 03. Empty text gives an empty
    // list, which differs from nullopt, the answer for a bad character.
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == ',' || c == '\t') {
            ++i;
            continue;
        }
        int hi = ascii::HexDigit(c);
        if (hi < 0)
            return std::nullopt;
        int lo = i + 1 < text.size() ? ascii::HexDigit(text[i + 1]) : -1;
        // A bad character after a single digit also lands here, but the next round meets it as hi
        // and rejects the whole text: "4G" stores 04 and then fails.
        if (lo < 0) {
            // A single digit stands alone only before a separator or the end, as in "hex:1,2".
            out.push_back(static_cast<std::uint8_t>(hi));
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// Splits "left = right" at the first " = " (or a trailing " =").
std::pair<std::string_view, std::optional<std::string_view>> split_assignment(std::string_view rest) {
    // The spaces are part of the separator, so a path may contain a plain "=": "a=b.txt = x"
    // splits into "a=b.txt" and "x". The right side is not trimmed, which keeps extra leading
    // spaces as file data.
    std::size_t at = rest.find(" = ");
    if (at != std::string_view::npos)
        return {trim(rest.substr(0, at)), rest.substr(at + 3)};
    // The caller has trimmed the line, so an empty right side has lost its last space. It is
    // returned as present but empty, which callers can tell from no "=" at all.
    if (rest.ends_with(" ="))
        return {trim(rest.substr(0, rest.size() - 2)), std::string_view{}};
    return {trim(rest), std::nullopt};
}

qv::Result<Item> parse_keyword_line(std::string_view keyword, std::string_view rest, const LineError& error) {
    auto [left, right] = split_assignment(rest);
    if (left.empty())
        return error("a path is missing after \"" + std::string(keyword) + "\"");

    if (keyword == "drive") {
        if (left.size() != 2 || left[1] != ':' ||
            !((left[0] >= 'A' && left[0] <= 'Z') || (left[0] >= 'a' && left[0] <= 'z')))
            return error("a drive is written as a letter and a colon: \"" + std::string(left) + "\"");
        // Clearing bit 0x20 turns a lower-case letter into upper case: 'd' (0x64) becomes 'D'
        // (0x44). link_drive computes the link's name from an upper-case letter.
        char letter = static_cast<char>(left[0] & ~0x20);
        if (letter == 'C' || letter == 'Z')
            return error("C: and Z: are made by targetgen itself");
        std::string_view folder = right ? trim(*right) : std::string_view{};
        // The folder is appended to the prefix, so an absolute path or one with ".." could leave
        // it. The test is plain text search and also refuses a name such as "a..b".
        if (folder.empty() || folder[0] == '/' || folder.find("..") != std::string_view::npos)
            return error("a drive needs a folder inside the prefix: \"drive D: = cdrom\"");
        return Item{DriveItem{letter, std::string(folder)}};
    }

    // Drive lines have returned by now, because their folder is a host name and stays unconverted.
    // What follows names a path on the target.
    std::string path = QV_TRY(to_target_text(left, error));
    if (keyword == "dir") {
        if (right)
            return error("\"dir\" takes only a path");
        return Item{FolderItem{std::move(path)}};
    }
    FileItem file;
    file.path = std::move(path);
    if (keyword == "file") {
        file.kind = FileItem::Kind::Write;
        // Without " = " the data stays empty, so "file C:\a.txt" makes an empty file.
        if (right)
            file.data = QV_TRY(to_target_text(*right, error));
    } else if (keyword == "line") {
        file.kind = FileItem::Kind::AppendLine;
        file.data = right ? QV_TRY(to_target_text(*right, error)) : std::string();
        // The line end is added after conversion. A "line" item with only a path therefore appends
        // an empty line.
        file.data += "\r\n";
    } else if (keyword == "bytes") {
        auto bytes = right ? parse_hex(*right) : std::nullopt;
        if (!bytes)
            return error("\"bytes\" needs hexadecimal bytes after \" = \"");
        file.data.assign(bytes->begin(), bytes->end());
    } else { // copy
        file.kind = FileItem::Kind::Copy;
        if (!right || trim(*right).empty())
            return error("\"copy\" needs the host file after \" = \"");
        // The source names a file on the host, so it is trimmed but not converted to the target's
        // code page.
        file.data = std::string(trim(*right));
    }
    return Item{std::move(file)};
}

// The value takes root and path from the key line above it, so each ValueItem can be applied
// without looking back at other items.
qv::Result<Item> parse_value_line(std::string_view line, const KeyItem& key, const LineError& error) {
    ValueItem v;
    v.root = key.root;
    v.key = key.path;
    std::string_view name;
    std::string_view rest;
    if (line.starts_with('"')) {
        // The name ends at the next quote; there is no escape. Quoting allows "=" and outer spaces
        // in a name, and makes "@" an ordinary name, while an empty pair of quotes means the
        // default value.
        std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos)
            return error("a quoted value name is not closed");
        name = line.substr(1, close - 1);
        rest = trim(line.substr(close + 1));
        if (!rest.starts_with('='))
            return error("\"=\" is missing after the value name");
        rest = trim(rest.substr(1));
    } else {
        // An unquoted name ends at the first "=", with or without spaces around it.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return error("not an item: \"" + std::string(line) + "\"");
        name = trim(line.substr(0, eq));
        rest = trim(line.substr(eq + 1));
        if (name == "@")
            name = {};
        else if (name.empty())
            return error("a value needs a name (\"@\" for the default value)");
    }
    v.name = QV_TRY(to_target_text(name, error));
    if (rest == "-") {
        v.remove = true;
        return Item{std::move(v)};
    }
    // Only the first colon separates, so "sz:C:\a.exe" has type "sz" and data "C:\a.exe". Neither
    // part is trimmed: "sz: x" keeps its space as data.
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return error("a value is written \"name = type:data\"");
    std::string_view type = rest.substr(0, colon);
    std::string_view data = rest.substr(colon + 1);
    if (type == "sz" || type == "expand") {
        v.type = type == "sz" ? ValueType::String : ValueType::ExpandString;
        v.strings.push_back(QV_TRY(to_target_text(data, error)));
    } else if (type == "multi") {
        v.type = ValueType::MultiString;
        // Each round takes the text up to the next bar. "a||b" gives three strings, the middle one
        // empty; "a|" gives just "a", since nothing remains after the bar; no data gives an empty
        // list.
        while (!data.empty()) {
            std::size_t bar = data.find('|');
            v.strings.push_back(QV_TRY(to_target_text(data.substr(0, bar), error)));
            data.remove_prefix(bar == std::string_view::npos ? data.size() : bar + 1);
        }
    } else if (type == "dword" || type == "qword") {
        std::uint64_t n = 0;
        bool dword = type == "dword";
        // Both types are parsed into 64 bits, where overflow already fails, so only a dword needs
        // the further limit.
        if (!parse_integer(trim(data), n) || (dword && n > 0xFFFFFFFFu))
            return error("not a " + std::string(type) + ": \"" + std::string(data) + "\"");
        v.type = dword ? ValueType::Dword : ValueType::Qword;
        // The lowest byte goes first, the order in which Windows stores numbers: dword 0x12345678
        // becomes 78 56 34 12.
        for (int i = 0; i < (dword ? 4 : 8); ++i)
            v.bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    } else if (type == "hex") {
        auto bytes = parse_hex(data);
        if (!bytes)
            return error("not hexadecimal bytes: \"" + std::string(data) + "\"");
        v.type = ValueType::Binary;
        v.bytes = std::move(*bytes);
    } else {
        return error("unknown value type \"" + std::string(type) +
                     "\" (sz, expand, multi, dword, qword, hex)");
    }
    return Item{std::move(v)};
}

} // namespace

// Reads the text line by line and stops at the first error. The only state carried between lines
// is the current key, to which value lines belong.
qv::Result<Description> parse_description(std::string_view text) {
    Description out;
    std::optional<KeyItem> key;
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so the number in an error matches the line in
        // the text.
        ++number;
        std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        LineError error(number);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;

        if (line[0] == '[') {
            // This also covers a line that is just "[": its last character is not "]", so the
            // length minus 2 below cannot wrap around.
            if (line.back() != ']')
                return error("a key line ends with \"]\"");
            std::string_view inner = trim(line.substr(1, line.size() - 2));
            KeyItem k;
            if (inner.starts_with('-')) {
                k.remove = true;
                inner.remove_prefix(1);
            }
            std::size_t slash = inner.find('\\');
            auto root = parse_root(inner.substr(0, slash));
            if (!root)
                return error("unknown registry root in \"" + std::string(inner) +
                             "\" (HKLM, HKCU, HKU, HKCR)");
            std::string_view path =
                slash == std::string_view::npos ? std::string_view{} : inner.substr(slash + 1);
            // Trailing backslashes go before the empty check, so "HKLM\" is refused just like
            // "HKLM" and a delete line cannot name a whole root.
            while (path.ends_with('\\'))
                path.remove_suffix(1);
            if (path.empty())
                return error("a root key itself cannot be made or deleted");
            k.root = *root;
            k.path = QV_TRY(to_target_text(path, error));
            out.lines.push_back({number, k});
            // After a delete line there is no current key, and a value line is an error until the
            // next key line. Otherwise its value would bring back the deleted key.
            if (k.remove)
                key.reset();
            else
                key = std::move(k);
            continue;
        }

        std::size_t space = line.find_first_of(" \t");
        std::string_view word = line.substr(0, space);
        std::string_view rest =
            space == std::string_view::npos ? std::string_view{} : trim(line.substr(space));
        bool keyword = word == "drive" || word == "dir" || word == "file" || word == "line" ||
                       word == "bytes" || word == "copy";
        // A keyword followed by "=" is a value name: "file = sz:x" sets a value called "file",
        // while "file C:\a = x" writes a file. Such items leave the current key alone, so value
        // lines may go on after them.
        if (keyword && !rest.starts_with('=')) {
            out.lines.push_back({number, QV_TRY(parse_keyword_line(word, rest, error))});
            continue;
        }
        if (!key)
            return error("a value line needs a key line (\"[HKLM\\...]\") above it");
        // The whole line is passed on, not word and rest, because an unquoted name may contain
        // spaces: "My App = sz:x".
        out.lines.push_back({number, QV_TRY(parse_value_line(line, *key, error))});
    }
    return out;
}

} // namespace targetgen
