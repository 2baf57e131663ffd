// INI files as the Windows profile-string functions read and write them.

#include "platform/ini.h"

#include "host_file.h"
#include "platform/text.h"
#include "support/ascii.h"
#include "support/cp949.h"
#include "support/split.h"

#include <cstdlib>

namespace qv::platform::ini {

namespace {

using qv::Error;
using qv::ErrorCode;
using qv::Result;

// Parses INI text into a list of lines that keep their own text and line end, so joining them
// gives the input back byte for byte. Lookups find a section header first, then scan the lines
// below it up to the next header, comparing names trimmed and without regard to case. The
// file-level readers keep no parsed copy between calls. Writes and deletions go through update,
// which edits a parsed document under the folder's lock and replaces the file with its text.
bool same_name(std::string_view a, std::string_view b) {
    return text::equal_ignoring_case_cp949(TrimBlanks(a), TrimBlanks(b));
}

// Strips one pair of matching quotes and keeps the blanks inside them. The length test leaves a
// lone quote mark alone, since it is its own front and back.
std::string unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

// The parser stores a ';' line as an Entry, even one holding '=', so key lookups have to skip it
// by name.
bool is_comment(const Document::Line& line) {
    return !line.name.empty() && line.name[0] == ';';
}

// At most `limit` bytes of text, never half of a double-byte character.
std::string cut(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    size_t end = 0;
    while (end < limit) {
        size_t step = cp949::CharLength(text, end);
        // With a limit of 2, an ASCII letter followed by a two-byte character stops here: 1 + 2
        // exceeds 2, so just the letter is returned.
        if (end + step > limit)
            break;
        end += step;
    }
    return std::string(text.substr(0, end));
}

Document load(const std::string& file) {
    return Document::read(file);
}

// Re-reads the file under an flock on its folder, changes it, and writes it back when the text changed.
template <typename F>
Result<void> update(const std::string& file, F&& change) {
    // Held until the function returns, so the read, the change and the replacement are one step
    // among writers taking the same lock.
    auto lock = QV_TRY(internal::FolderLock::take(internal::folder_of(file)));
    Result<void> result;
    auto text = internal::read_regular_file(file);
    // A missing file counts as empty and gets created. Any other read error is returned before
    // writing, since going on would replace contents that could not be read.
    if (!text && text.error().code() != ErrorCode::NotFound) {
        result = text.error();
    } else {
        std::string before = text ? *text : std::string();
        Document doc = Document::parse(before);
        change(doc);
        std::string after = doc.text();
        if (after != before || !text)
            result = internal::replace_host_file(file, after);
    }
    return result;
}

} // namespace

Document Document::read(const std::string& file) {
    auto text = internal::read_regular_file(file);
    // Any read failure, not just a missing file, gives a document without lines, so lookups find
    // nothing.
    return parse(text ? *text : std::string_view());
}

Document Document::parse(std::string_view text) {
    Document doc;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        Line line;
        if (nl == std::string_view::npos) {
            line.text = std::string(text.substr(pos));
            pos = text.size();
        } else {
            line.text = std::string(text.substr(pos, nl - pos));
            line.end = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.end = "\r\n";
            }
            pos = nl + 1;
        }
        std::string_view body = TrimBlanks(line.text);
        size_t close = body.find(']');
        // A line with '[' but no ']' falls through and becomes an entry. For "[A]x", close is 2
        // and the name is the one character between the brackets.
        if (!body.empty() && body[0] == '[' && close != std::string_view::npos) {
            // [Section]  (anything after the closing bracket is ignored)
            line.kind = Line::Kind::Section;
            line.name = std::string(TrimBlanks(body.substr(1, close - 1)));
        } else if (!body.empty()) {
            // KEY=value, or a bare KEY
            line.kind = Line::Kind::Entry;
            // The first '=' splits the line: a=b=c has the key a and the value b=c. Without one,
            // eq is npos and the whole body becomes the name.
            size_t eq = body.find('=');
            line.name = std::string(TrimBlanks(body.substr(0, eq)));
            if (eq != std::string_view::npos)
                line.value = std::string(TrimBlanks(body.substr(eq + 1)));
        }
        doc.m_lines.push_back(std::move(line));
    }
    return doc;
}

std::string Document::text() const {
    std::string out;
    for (const Line& line : m_lines)
        out += line.text + line.end;
    return out;
}

// Takes the first line end present, so that added lines match the file's style.
std::string Document::newline() const {
    for (const Line& line : m_lines)
        if (!line.end.empty())
            return line.end;
    return "\r\n";
}

// Returns the first match, so keys under a later section of the same name are not found.
size_t Document::find_section(std::string_view section) const {
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Kind::Section && same_name(m_lines[i].name, section))
            return i;
    return std::string::npos;
}

// section_line must be a real header index: npos + 1 wraps to 0 and would search the lines above
// the first header. The first of duplicate keys wins.
size_t Document::find_key(size_t section_line, std::string_view key) const {
    for (size_t i = section_line + 1; i < m_lines.size() && m_lines[i].kind != Line::Kind::Section; ++i)
        if (m_lines[i].kind == Line::Kind::Entry && !is_comment(m_lines[i]) &&
            same_name(m_lines[i].name, key))
            return i;
    return std::string::npos;
}

std::optional<std::string> Document::get(std::string_view section, std::string_view key) const {
    size_t s = find_section(section);
    if (s == std::string::npos)
        return std::nullopt;
    size_t k = find_key(s, key);
    if (k == std::string::npos)
        return std::nullopt;
    return unquote(m_lines[k].value);
}

std::vector<std::string> Document::section_names() const {
    std::vector<std::string> out;
    for (const Line& line : m_lines)
        if (line.kind == Line::Kind::Section)
            out.push_back(line.name);
    return out;
}

std::vector<std::string> Document::key_names(std::string_view section) const {
    std::vector<std::string> out;
    for (auto& [key, value] : entries(section))
        out.push_back(key);
    return out;
}

std::vector<std::pair<std::string, std::string>> Document::entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    size_t s = find_section(section);
    if (s == std::string::npos)
        return out;
    for (size_t i = s + 1; i < m_lines.size() && m_lines[i].kind != Line::Kind::Section; ++i)
        if (m_lines[i].kind == Line::Kind::Entry && !is_comment(m_lines[i]))
            out.emplace_back(m_lines[i].name, unquote(m_lines[i].value));
    return out;
}

void Document::set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string nl = newline();
    std::string_view trimmed_key = TrimBlanks(key);
    std::string_view trimmed_value = TrimBlanks(value);
    size_t s = find_section(section);
    if (s == std::string::npos) {
        // The last line may lack an end; without this the new header would be glued to it and not
        // parse as a section.
        if (!m_lines.empty() && m_lines.back().end.empty())
            m_lines.back().end = nl;
        Line header{Line::Kind::Section,
                    "[" + std::string(TrimBlanks(section)) + "]",
                    nl,
                    std::string(TrimBlanks(section)),
                    {}};
        m_lines.push_back(std::move(header));
        s = m_lines.size() - 1;
    }
    Line entry{Line::Kind::Entry, std::string(trimmed_key) + "=" + std::string(trimmed_value), nl,
               std::string(trimmed_key), std::string(trimmed_value)};
    size_t k = find_key(s, key);
    // Setting name to new over "Name = old" gives "Name=new": the blanks around '=' go, and later
    // duplicates stay as they are.
    if (k != std::string::npos) {
        // The key keeps its spelling and its line end.
        entry.name = m_lines[k].name;
        entry.text = entry.name + "=" + std::string(trimmed_value);
        entry.end = m_lines[k].end.empty() ? "" : m_lines[k].end;
        m_lines[k] = std::move(entry);
        return;
    }
    // A new key follows the section's last entry, before blank lines that separate it from the next.
    size_t at = s + 1;
    // A section without entries gets the key right below its header. Comment lines count as
    // entries here, so the key lands after a trailing comment.
    for (size_t i = s + 1; i < m_lines.size() && m_lines[i].kind != Line::Kind::Section; ++i)
        if (m_lines[i].kind == Line::Kind::Entry)
            at = i + 1;
    if (m_lines[at - 1].end.empty())
        m_lines[at - 1].end = nl;
    m_lines.insert(m_lines.begin() + static_cast<ptrdiff_t>(at), std::move(entry));
}

bool Document::remove_key(std::string_view section, std::string_view key) {
    size_t s = find_section(section);
    if (s == std::string::npos)
        return false;
    size_t k = find_key(s, key);
    if (k == std::string::npos)
        return false;
    // Erases one line; a later duplicate of the key then becomes the one get finds.
    m_lines.erase(m_lines.begin() + static_cast<ptrdiff_t>(k));
    return true;
}

bool Document::remove_section(std::string_view section) {
    size_t s = find_section(section);
    if (s == std::string::npos)
        return false;
    // The block runs to the next header or the end, so its comments and blank lines go too.
    size_t end = s + 1;
    while (end < m_lines.size() && m_lines[end].kind != Line::Kind::Section)
        ++end;
    m_lines.erase(m_lines.begin() + static_cast<ptrdiff_t>(s), m_lines.begin() + static_cast<ptrdiff_t>(end));
    return true;
}

std::string get_string(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view default_value, size_t buffer_size) {
    if (buffer_size == 0)
        return {};
    return get_string(load(file), section, key, default_value, buffer_size);
}

std::string get_string(const Document& doc, std::string_view section, std::string_view key,
                       std::string_view default_value, size_t buffer_size) {
    // Has to come first: with a size of 0, buffer_size - 1 would wrap to the largest size_t and
    // lift the limit.
    if (buffer_size == 0)
        return {};
    auto value = doc.get(section, key);
    if (!value) {
        // Trailing spaces go, but not tabs. Stored values were already trimmed by parse, outside
        // their quotes.
        while (!default_value.empty() && default_value.back() == ' ')
            default_value.remove_suffix(1);
        return cut(default_value, buffer_size - 1);
    }
    // One byte is left for a terminator: a size of 4 yields at most 3 bytes.
    return cut(*value, buffer_size - 1);
}

int get_int(const std::string& file, std::string_view section, std::string_view key, int default_value) {
    auto value = load(file).get(section, key);
    // The default covers an absent or empty value; text without digits gives 0 instead.
    if (!value || value->empty())
        return default_value;
    // As RtlUnicodeStringToInteger with base 0: blanks, sign, 0x/0o/0b prefix, digits.
    std::string_view s = *value;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    unsigned base = 10;
    if (i + 1 < s.size() && s[i] == '0') {
        char p = s[i + 1];
        // 0x1F selects base 16 and skips two characters, then the loop computes 1 * 16 + 15 = 31.
        // A plain leading zero keeps base 10, so 010 is 10.
        base = p == 'x' || p == 'X' ? 16 : p == 'o' || p == 'O' ? 8 : p == 'b' || p == 'B' ? 2 : 10;
        if (base != 10)
            i += 2;
    }
    uint32_t result = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        const int hex = ascii::HexDigit(c);
        const unsigned digit = hex < 0 ? 99u : static_cast<unsigned>(hex);
        if (digit >= base)
            break;
        // Unsigned arithmetic wraps modulo 2^32 when there are too many digits.
        result = result * base + digit;
    }
    return static_cast<int>(negative ? 0u - result : result);
}

std::vector<std::string> section_names(const std::string& file) {
    return load(file).section_names();
}

std::vector<std::string> key_names(const std::string& file, std::string_view section) {
    return load(file).key_names(section);
}

std::vector<std::pair<std::string, std::string>> read_section(const std::string& file,
                                                              std::string_view section) {
    return load(file).entries(section);
}

Result<void> write_string(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view value) {
    if (TrimBlanks(section).empty() || TrimBlanks(key).empty())
        return Error(ErrorCode::Invalid, "an INI section and key need a name");
    // parse ends a section name at the first ']' and a key at the first '=', and a line end would
    // start another line, so such names would not read back. A value may hold '='.
    if (section.find_first_of("]\r\n") != std::string_view::npos ||
        key.find_first_of("=\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos)
        return Error(ErrorCode::Invalid, "an INI name or value cannot hold a line end, ']' or '='");
    return update(file, [&](Document& doc) { doc.set(section, key, value); });
}

Result<void> delete_key(const std::string& file, std::string_view section, std::string_view key) {
    // update writes a file it finds missing even when the text is unchanged, so without this check
    // a deletion would create an empty file.
    if (!internal::read_regular_file(file))
        return {};
    return update(file, [&](Document& doc) { doc.remove_key(section, key); });
}

Result<void> delete_section(const std::string& file, std::string_view section) {
    if (!internal::read_regular_file(file))
        return {};
    return update(file, [&](Document& doc) { doc.remove_section(section); });
}

} // namespace qv::platform::ini
