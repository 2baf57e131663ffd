/*
 * Turns the raw text of a registry value into the path of the file it names, working on the text
 * alone without looking at disk or registry. A service's path loses quotes, prefix and arguments
 * and gets a full folder for a system-root beginning, while a class server's data loses only outer
 * blanks and quotes. Either result can be empty, so callers test for that.
 */
#include "scan_run/autostart_paths.h"

#include "support/ascii.h"
#include "support/cp949.h"
#include "support/split.h"

#include <array>
#include <utility>

namespace scan_run {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && ascii::EqualsNoCase(text.substr(0, head.size()), head);
}

constexpr bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Behind the extension of the path's file name: the first dot whose letters or digits run up to the end
// or a blank. A dot inside a folder name ("C:\Glimmer.Bar\svc.exe") is passed over.
std::string_view CutBehindExtension(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i += cp949::CharLength(text, i)) {
        if (text[i] != '.')
            continue;
        std::size_t end = i + 1;
        while (end < text.size() && IsAlnum(text[end]))
            ++end;
        // In "C:\Glimmer.Bar\svc.exe -k" the run behind the first dot ends at a backslash, so the
        // search goes on; ".exe" ends at a blank and the cut falls there.
        if (end > i + 1 && (end == text.size() || text[end] == ' ' || text[end] == '\t'))
            return text.substr(0, end);
    }
    return text;
}

} // namespace

std::string ServiceImagePath(std::string_view imagePath, std::string_view windowsFolder,
                             std::string_view systemFolder) {
    std::string text;
    for (char c : imagePath)
        if (c != '"')
            text += c;
    std::string_view rest = TrimBlanks(text);
    // The prefix goes first, then one backslash, so that "\SystemRoot\..." can match the
    // beginnings below, which start without one.
    if (rest.starts_with("\\??\\"))
        rest.remove_prefix(4);
    if (rest.starts_with('\\'))
        rest.remove_prefix(1);

    // Longest beginnings first, so "systemroot\system32" is not read as "systemroot".
    const std::array<std::pair<std::string_view, std::string_view>, 5> beginnings = {{
        {"%systemroot%\\system32\\", systemFolder},
        {"systemroot\\system32\\", systemFolder},
        {"%systemroot%\\", windowsFolder},
        {"systemroot\\", windowsFolder},
        {"system32\\", systemFolder},
    }};
    std::string path(rest);
    for (const auto& [head, folder] : beginnings) {
        if (StartsWithNoCase(rest, head)) {
            path = std::string(folder);
            if (!path.ends_with('\\'))
                path += '\\';
            path.append(rest.substr(head.size()));
            break;
        }
    }
    return std::string(TrimBlanks(CutBehindExtension(path)));
}

std::string ClassServerPath(std::string_view data) {
    std::string_view text = TrimBlanks(data);
    // The size test keeps a lone quote from counting as both ends of a pair.
    while (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = TrimBlanks(text.substr(1, text.size() - 2));
    return std::string(text);
}

} // namespace scan_run
