/*
 * Builds the rows of a folder tree: a fixed root, a row for each target drive whose root is a
 * directory, and the subfolders of a given row. Each row pairs a host path, used for reading the
 * disk, with the matching Windows path. ListSubfolders extends both by one level, so its results
 * can be passed back to it.
 */
#include "uikit/folder_source.h"

#include "platform/target.h"
#include "platform/text.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Stops at the first subfolder found; a folder that cannot be read counts as having none.
bool HasSubfolder(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec))
            return true;
    }
    return false;
}

} // namespace

FolderEntry ComputerEntry() {
    return {"내 컴퓨터", "", "", true};
}

std::vector<FolderEntry> ListDrives(const qv::platform::target::Target& target) {
    std::vector<FolderEntry> drives;
    for (const auto& drive : target.drives()) {
        std::error_code ec;
        if (!fs::is_directory(drive.root, ec))
            continue;
        const std::string letter(1, drive.letter);
        drives.push_back(
            {"로컬 디스크 (" + letter + ":)", drive.root, letter + ":\\", HasSubfolder(drive.root)});
    }
    return drives;
}

std::vector<FolderEntry> ListSubfolders(const FolderEntry& folder) {
    std::vector<FolderEntry> folders;
    // The row from ComputerEntry has no host path, so it yields nothing here.
    if (folder.hostPath.empty())
        return folders;
    std::error_code ec;
    for (fs::directory_iterator it(folder.hostPath, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec))
            continue;
        const std::string name = it->path().filename().string();
        std::string windows = folder.windowsPath;
        // A drive root already ends in a backslash: "C:\" gives "C:\Games", which then needs one
        // added to give "C:\Games\Saves".
        if (!windows.empty() && windows.back() != '\\')
            windows += '\\';
        folders.push_back({name, it->path().string(), windows + qv::platform::text::utf8_to_cp949_lossy(name),
                           HasSubfolder(it->path())});
    }
    std::sort(folders.begin(), folders.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return folders;
}

bool KeptUnderComputer(std::string_view name) {
    return name.find_first_of("()") != std::string_view::npos;
}

bool StartsChecked(bool parent_checked, bool parent_is_computer, std::string_view name, char windows_drive) {
    if (!parent_checked)
        return false;
    if (!parent_is_computer)
        return true;
    // Under the computer row the name must hold the drive: for 'C', "(C:)" matches and "(D:)" does
    // not.
    const char drive[3] = {windows_drive, ':', 0};
    return name.find(drive) != std::string_view::npos;
}
