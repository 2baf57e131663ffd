#include "common/image_paths.h"

#include "support/ascii.h"

#include <algorithm>
#include <optional>

namespace common {

namespace {

// A prefix of a path, matched without regard to case and only up to a separator, so "system32x\a.exe"
// is no system path.
bool StartsWithComponent(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size() || !ascii::EqualsNoCase(text.substr(0, prefix.size()), prefix))
        return false;
    return text.size() == prefix.size() || text[prefix.size()] == '\\';
}

// "Device\HarddiskVolume3\Windows\a.exe" -> "C:\Windows\a.exe": any volume number, not only one digit.
std::optional<std::string> FromVolumePath(std::string_view text, std::string_view windows_folder) {
    constexpr std::string_view kVolume = "Device\\HarddiskVolume";
    if (text.size() < kVolume.size() || !ascii::EqualsNoCase(text.substr(0, kVolume.size()), kVolume))
        return std::nullopt;
    std::size_t at = kVolume.size();
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return std::string(windows_folder.substr(0, 2)) + std::string(text.substr(at));
}

std::string StripNtPrefix(std::string_view text) {
    if (text.starts_with("\\??\\"))
        text.remove_prefix(4);
    if (text.starts_with("\\"))
        text.remove_prefix(1);
    return std::string(text);
}

} // namespace

std::string NormalizeImagePath(std::string_view path, std::string_view windows_folder) {
    std::string text = StripNtPrefix(path);
    if (windows_folder.empty()) // nothing to put in front: the path stays as it is
        return text;
    if (StartsWithComponent(text, "systemroot"))
        return std::string(windows_folder) + "\\" + text.substr(std::min<std::size_t>(11, text.size()));
    if (auto volume = FromVolumePath(text, windows_folder))
        return *volume;
    return text;
}

std::string DriverImageFile(std::string_view image_path, std::string_view windows_folder) {
    std::string text = StripNtPrefix(image_path);
    if (windows_folder.empty())
        return text;
    const std::string windows(windows_folder);
    if (StartsWithComponent(text, "systemroot"))
        return windows + "\\" + text.substr(std::min<std::size_t>(11, text.size()));
    if (StartsWithComponent(text, "%systemroot%"))
        return windows + "\\" + text.substr(std::min<std::size_t>(13, text.size()));
    if (StartsWithComponent(text, "system32"))
        return windows + "\\" + text;
    if (auto volume = FromVolumePath(text, windows_folder))
        return *volume;
    return text;
}

std::string ServiceImageFile(std::string_view image_path, std::string_view windows_folder) {
    std::string text(image_path);
    std::erase(text, '"');
    // The program's own path: whatever follows its ".exe" is arguments, however the extension is spelt.
    if (auto exe = ascii::Lower(text).find(".exe"); exe != std::string::npos)
        text.resize(exe + 4);
    return DriverImageFile(text, windows_folder);
}

} // namespace common
