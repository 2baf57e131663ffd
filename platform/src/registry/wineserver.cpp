// Whether the prefix's wineserver runs: it would write its own registry over ours when it exits.

#include "host_file.h"
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::platform::registry {

using internal::folder_of;
using internal::read_regular_file;

namespace {

// True when a running wineserver holds its lock in the server folder dir: wineserver keeps a POSIX write
// lock on <dir>/lock for as long as it runs.
bool server_lock_held(const std::string& dir) {
    internal::UniqueFd fd(::open((dir + "/lock").c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd.get(), F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// The folders a temporary folder holds whose names begin with prefix ("wine-", ".wine-").
std::vector<std::string> folders_named(const std::string& tmp, std::string_view prefix) {
    std::vector<std::string> out;
    DIR* dir = opendir(tmp.c_str());
    if (!dir)
        return out;
    while (struct dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.starts_with(prefix) && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN))
            out.push_back(tmp + "/" + std::string(name));
    }
    closedir(dir);
    return out;
}

// True when a process works in a folder named server (wineserver changes into its server folder and stays
// there), whoever runs it: the process list finds a server whose folder lies where no rule of ours looks.
bool process_in_server_folder(std::string_view server) {
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (struct dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        char cwd[4096];
        std::string link = std::string("/proc/") + e->d_name + "/cwd";
        ssize_t n = readlink(link.c_str(), cwd, sizeof cwd);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof cwd)
            continue;
        std::string_view dir(cwd, static_cast<size_t>(n));
        size_t slash = dir.rfind('/');
        if (slash != std::string_view::npos && dir.substr(slash + 1) == server) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

} // namespace

bool Registry::wineserver_running(const std::string& any_hive_path) {
    std::string prefix = folder_of(any_hive_path);
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0)
        return false;
    // Wine names the server folder from the prefix folder's device and inode.
    char server[64];
    std::snprintf(server, sizeof server, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::vector<std::string> tmps = {"/tmp"};
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && std::string_view(tmp) != "/tmp")
        tmps.push_back(tmp);
    std::vector<std::string> dirs;
    // Upstream Wine: /tmp/.wine-<uid>/ of whoever runs it, which is the prefix's owner (Wine refuses a
    // prefix that is not the user's own).
    for (uid_t uid : {getuid(), st.st_uid})
        dirs.push_back("/tmp/.wine-" + std::to_string(uid) + "/" + server);
    // Debian's Wine makes a private folder "wine-XXXXXX" with mkdtemp in $TMPDIR or /tmp and keeps its
    // name in <prefix>/wineserver; that file may be missing (removed, or never made), so every such folder
    // is looked at.
    if (auto named = read_regular_file(prefix + "/wineserver", 4096)) {
        std::string name = *named;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
            for (const auto& tmp : tmps)
                dirs.push_back(tmp + "/" + name + "/" + server);
    }
    for (const auto& tmp : tmps)
        for (std::string_view family : {"wine-", ".wine-"})
            for (const auto& folder : folders_named(tmp, family))
                dirs.push_back(folder + "/" + server);
    for (const std::string& dir : dirs)
        if (server_lock_held(dir))
            return true;
    return process_in_server_folder(server);
}

} // namespace qv::platform::registry
