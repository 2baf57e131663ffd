#include "common/command_line.h"

#include "support/ascii.h"
#include "support/cp949.h"
#include "support/split.h"

#include <array>

namespace common {

namespace {

constexpr std::array<std::string_view, 3> kProgramExtensions = {".exe", ".com", ".dll"};

bool EndsName(std::string_view text, std::size_t at) {
    return at == text.size() || text[at] == ' ' || text[at] == '\t' || text[at] == ',' || text[at] == '"';
}

// The first program name of unquoted text: up to the first extension that ends a name, walked by
// characters so that a trail byte is never read as a dot.
std::optional<std::string_view> CutAtExtension(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i += cp949::CharLength(text, i)) {
        if (text[i] != '.')
            continue;
        for (std::string_view extension : kProgramExtensions) {
            const std::size_t end = i + extension.size();
            if (end <= text.size() && ascii::EqualsNoCase(text.substr(i, extension.size()), extension) &&
                EndsName(text, end))
                return text.substr(0, end);
        }
    }
    return std::nullopt;
}

struct Program {
    std::string_view path;
    std::string_view rest; // the arguments behind it
};

std::optional<Program> FirstProgram(std::string_view text) {
    text = TrimBlanks(text);
    if (text.starts_with('"')) {
        text.remove_prefix(1);
        const std::size_t close = text.find('"');
        const std::string_view quoted = TrimBlanks(text.substr(0, close));
        const std::string_view rest =
            close == std::string_view::npos ? std::string_view() : text.substr(close + 1);
        for (std::string_view extension : kProgramExtensions)
            if (ascii::EndsWithNoCase(quoted, extension))
                return Program{quoted, rest};
        // A quoted text that does not end in a program's extension may still begin with one.
        if (auto cut = CutAtExtension(quoted))
            return Program{*cut, rest};
        return std::nullopt;
    }
    auto cut = CutAtExtension(text);
    if (!cut)
        return std::nullopt;
    return Program{*cut, text.substr(cut->size())};
}

bool IsRundll32(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return ascii::EqualsNoCase(name, "rundll32.exe") || ascii::EqualsNoCase(name, "rundll32");
}

} // namespace

// A file name holds no quote and no control character: a text that would give one names no program.
static std::optional<std::string> Checked(std::string_view path) {
    for (char c : path)
        if (c == '"' || static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
    return std::string(path);
}

std::optional<std::string> ProgramPathFromCommandLine(std::string_view commandLine) {
    // The text ends at its first NUL, as the registry's string data does.
    std::string_view text = TrimBlanks(commandLine.substr(0, commandLine.find('\0')));
    // "rundll32 x.dll,Entry" names no extension of its own before the library's.
    const std::size_t blank = text.find_first_of(" \t");
    const std::string_view head = text.starts_with('"') ? std::string_view() : text.substr(0, blank);
    if (!head.empty() && IsRundll32(head))
        text = text.substr(head.size());
    else if (auto program = FirstProgram(text); program && IsRundll32(program->path))
        text = program->rest;
    else if (program)
        return Checked(program->path);
    else
        return std::nullopt;

    auto library = FirstProgram(text);
    if (!library || IsRundll32(library->path))
        return std::nullopt;
    return Checked(library->path);
}

} // namespace common
