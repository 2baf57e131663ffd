// Target-path rules of the autostart survey.

#include "survey/autostart_target.h"

#include "support/text_string.h"

#include <array>

namespace {

void RemoveAll(std::string& text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Everything up to and including the first occurrence of the first of the extensions that occurs at all.
template <std::size_t N>
std::optional<std::string> CutAfterExtension(const std::string& text,
                                             const std::array<std::string_view, N>& extensions) {
    for (std::string_view extension : extensions) {
        const std::size_t at = text.find(extension);
        if (at != std::string::npos)
            return text.substr(0, at + extension.size());
    }
    return std::nullopt;
}

constexpr std::array<std::string_view, 5> kCommandLineExtensions = {".exe", ".com", ".dll", ".url", ".lnk"};
constexpr std::array<std::string_view, 4> kIconExtensions = {".exe", ".com", ".dll", ".ico"};
constexpr std::array<std::string_view, 2> kUninstallExtensions = {".exe", ".com"};

std::string UnderFolder(std::string_view folder, std::string_view rest) {
    std::string path(folder);
    path += '\\';
    path += rest;
    return CTextString::Lowered(path);
}

// The end of a service image path's file name: three characters after the first dot that they end, that
// is, whose three characters are followed by the end, a blank or a comma. A dot inside a folder name
// ("c:\glimmer.bar\svc.exe") is passed over; when no dot ends a name so, the first dot is taken.
std::size_t ServiceFileEnd(std::string_view path) {
    for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', dot + 1)) {
        if (dot + 4 > path.size())
            break;
        const std::string_view ext = path.substr(dot + 1, 3);
        if (ext.find('\\') != std::string_view::npos)
            continue;
        if (dot + 4 == path.size() || path[dot + 4] == ' ' || path[dot + 4] == ',')
            return dot + 4;
    }
    const std::size_t dot = path.find('.');
    return std::min(path.size(), dot + 4);
}

} // namespace

std::optional<std::string> CommandLineTarget(std::string_view data, RunList list) {
    std::string text = CTextString::Lowered(data);
    RemoveAll(text, "\"");
    RemoveAll(text, "rundll32.exe ");
    RemoveAll(text, "rundll32 ");
    if (auto target = CutAfterExtension(text, kCommandLineExtensions))
        return target;
    if (data.empty() && list == RunList::Plain)
        return std::string();
    return std::nullopt;
}

std::optional<std::string> UninstallTarget(std::string_view data) {
    std::string text(data);
    RemoveAll(text, "\"");
    return CutAfterExtension(CTextString::Lowered(text), kUninstallExtensions);
}

std::optional<std::string> ExtensionTarget(std::string_view valueName, std::string_view data) {
    if (valueName == "BandClsid" || valueName == "CLSID")
        return CTextString::Lowered(data);
    std::string text = CTextString::Lowered(data);
    RemoveAll(text, "\"");
    if (valueName == "Exec")
        return CutAfterExtension(text, kCommandLineExtensions);
    return CutAfterExtension(text, kIconExtensions);
}

std::string SystemPathTarget(std::string_view data, SystemPath kind, const AutostartFolders& folders) {
    std::string text = CTextString::Lowered(data);
    if (kind == SystemPath::Service)
        RemoveAll(text, "\"");
    if (StartsWith(text, "\\??\\"))
        text.erase(0, 4);
    if (StartsWith(text, "\\"))
        text.erase(0, 1);

    struct Prefix {
        std::string_view text;
        const std::string* folder;
    };
    // Longest first; each ends at a separator, so "system32x\..." or "systemrootfoo" is no system path.
    const Prefix prefixes[] = {
        {"%systemroot%\\system32\\", &folders.system},
        {"systemroot\\system32\\", &folders.system},
        {"%systemroot%\\", &folders.windows},
        {"systemroot\\", &folders.windows},
        {"system32\\", &folders.system},
    };
    std::string result;
    bool placed = false;
    for (const Prefix& prefix : prefixes) {
        if (StartsWith(text, prefix.text)) {
            result = UnderFolder(*prefix.folder, std::string_view(text).substr(prefix.text.size()));
            placed = true;
            break;
        }
    }
    if (!placed && kind == SystemPath::AppPaths && StartsWith(text, "%programfiles%\\")) {
        result = UnderFolder(folders.programFiles, std::string_view(text).substr(15));
        placed = true;
    }
    if (!placed)
        result = text;
    if (kind == SystemPath::Service && !result.empty() && result.find('.') != std::string::npos)
        result.resize(ServiceFileEnd(result));
    return result;
}

std::string NotifyTarget(std::string_view data, const AutostartFolders& folders) {
    if (data.size() < 3 || data[2] != '\\')
        return UnderFolder(folders.system, data);
    return CTextString::Lowered(data);
}

bool TargetCountsAsPresent(std::string_view path) {
    if (path.size() < 3 || path.substr(1, 2) != ":\\")
        return true;
    return path.find(":\\", 3) != std::string_view::npos;
}
