/*
 * Builds paths to numbered resource files below a folder that is either set by the program or
 * derived from the running executable's name. The mutex guards the shared folder string.
 */
#include "uikit/program_resource.h"

#include "uikit/skin_manager.h"

#include <filesystem>
#include <mutex>

namespace {

std::mutex g_folder_mutex;
std::string g_folder; // empty: the running program's own

} // namespace

// Folder "res/app" and id 101 give "res/app/101.bmp", or "res/app/WAVE/101" for type "WAVE".
std::string ResourcePath(std::string_view resource_folder, int id, std::string_view type) {
    std::string path(resource_folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    if (type.empty() || type == "BITMAP")
        return path + std::to_string(id) + ".bmp";
    path += type;
    path += '/';
    return path + std::to_string(id);
}

std::string ProgramResourceFolder() {
    {
        std::lock_guard lock(g_folder_mutex);
        if (!g_folder.empty())
            return g_folder;
    }
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty result makes later paths relative to the working directory.
    if (ec)
        return {};
    return CSkinManager::GetProgramFolder() + "res/" + self.filename().string() + "/";
}

// An empty folder brings back the derived one.
void SetProgramResourceFolder(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::lock_guard lock(g_folder_mutex);
    g_folder = std::move(folder);
}

std::string ProgramResourcePath(int id, std::string_view type) {
    return ResourcePath(ProgramResourceFolder(), id, type);
}
