// WARNING: system headers live in the platform layer only.
#include "platform/protection.h"

#include "host_file.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::platform::protection {

namespace {

using internal::UniqueFd;

// Folders are compared by device and inode, not by path, so links and different spellings that
// lead to one directory count as the same place. The defaulted comparison gives the map in Impl
// its key order and below_windows its equality test.
struct Identity {
    uint64_t dev = 0;
    uint64_t ino = 0;
    auto operator<=>(const Identity&) const = default;
};

// The trace folders whose contents the suite empties when the caller names them.
constexpr shell::Folder kTraceFolders[] = {shell::Folder::Recent, shell::Folder::Cookies,
                                           shell::Folder::InternetCache, shell::Folder::History};

constexpr shell::Folder kAllFolders[] = {
    shell::Folder::Desktop,
    shell::Folder::Programs,
    shell::Folder::Personal,
    shell::Folder::Favorites,
    shell::Folder::Startup,
    shell::Folder::Recent,
    shell::Folder::SendTo,
    shell::Folder::StartMenu,
    shell::Folder::MyMusic,
    shell::Folder::MyVideo,
    shell::Folder::DesktopDirectory,
    shell::Folder::NetHood,
    shell::Folder::Fonts,
    shell::Folder::Templates,
    shell::Folder::CommonStartMenu,
    shell::Folder::CommonPrograms,
    shell::Folder::CommonStartup,
    shell::Folder::CommonDesktopDirectory,
    shell::Folder::AppData,
    shell::Folder::PrintHood,
    shell::Folder::LocalAppData,
    shell::Folder::CommonFavorites,
    shell::Folder::InternetCache,
    shell::Folder::Cookies,
    shell::Folder::History,
    shell::Folder::CommonAppData,
    shell::Folder::Windows,
    shell::Folder::System,
    shell::Folder::ProgramFiles,
    shell::Folder::MyPictures,
    shell::Folder::Profile,
    shell::Folder::ProgramFilesCommon,
    shell::Folder::CommonTemplates,
    shell::Folder::CommonDocuments,
};

bool is_trace_folder(shell::Folder folder) {
    return std::find(std::begin(kTraceFolders), std::end(kTraceFolders), folder) != std::end(kTraceFolders);
}

// Why a folder is protected: the special folders it is (possibly several), or a place of its own.
struct Reasons {
    // May hold a value twice, as collect records the Windows folder in its loop and again at its
    // end. The queries therefore compare entries and never count them.
    std::vector<shell::Folder> folders;
    // Set for a place recorded without a Folder value, such as a drive root or a user's profile.
    // It outweighs folders: once set, no caller can claim the place as its own.
    bool other = false;
};

// Gives nothing for a path that is missing, cannot be examined or is not a directory. With follow
// false a symbolic link is judged as the link itself, so it fails the directory test even when it
// leads to a directory.
std::optional<Identity> identity_of_host(const std::string& host, bool follow) {
    struct stat st {};
    int rc = follow ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st);
    if (rc != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

} // namespace

// Filled once by collect and only read by the queries. The map tells why a directory itself is
// protected; the other fields steer the walk upwards in below_windows. It is a snapshot, so a
// folder created after collect is not added.
struct Places::Impl {
    std::map<Identity, Reasons> places;
    std::optional<Identity> windows;
    std::optional<Identity> windows_temp;
    std::optional<Identity> windows_history;
    std::vector<Identity> roots; // where a walk up from a folder stops

    void add_host(const std::string& host, std::optional<shell::Folder> folder) {
        // A place reached through a link is protected where the link leads.
        auto id = identity_of_host(host, true);
        if (!id)
            return;
        // The first name that leads to a directory makes the entry and later names find it again,
        // so the reasons add up. Each pass adds a folder or sets the flag, which leaves no entry
        // without a reason.
        auto& reasons = places[*id];
        if (folder)
            reasons.folders.push_back(*folder);
        else
            reasons.other = true;
    }

    void add(path::Resolver& resolver, std::string_view windows_folder, std::optional<shell::Folder> folder) {
        if (windows_folder.empty())
            return;
        if (auto host = resolver.to_host(windows_folder, path::Limit::None))
            add_host(*host, folder);
    }

    // Every folder of the profiles folder is somebody's profile (Public and Default among them).
    void add_children(path::Resolver& resolver, std::string_view windows_folder) {
        auto host = resolver.to_host(windows_folder, path::Limit::None);
        if (!host)
            return;
        // The profiles folder is recorded before its children, so it stays protected even when it
        // cannot be listed. Plain files among the entries drop out in add_host, which takes
        // directories only.
        add_host(*host, std::nullopt);
        DIR* dir = opendir(host->c_str());
        if (!dir)
            return;
        while (struct dirent* e = readdir(dir)) {
            std::string_view name = e->d_name;
            if (name != "." && name != "..")
                add_host(*host + "/" + std::string(name), std::nullopt);
        }
        closedir(dir);
    }
};

// The constructor, destructor and moves are defined here because unique_ptr needs the complete
// Impl to delete it. A moved-from Places holds no Impl and must not be queried.
Places::Places(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Places::~Places() = default;
Places::Places(Places&&) noexcept = default;
Places& Places::operator=(Places&&) noexcept = default;

Result<Places> Places::collect(path::Resolver& resolver) {
    auto impl = std::make_unique<Impl>();
    const target::Target& target = resolver.target();
    for (const auto& drive : target.drives()) {
        impl->add_host(drive.root, std::nullopt);
        if (auto id = identity_of_host(drive.root, true))
            impl->roots.push_back(*id);
    }
    // The last stop for a walk that meets no drive root. The parent of "/" is "/" itself, so
    // without this entry the walk would go round there until its depth limit.
    if (auto id = identity_of_host("/", true))
        impl->roots.push_back(*id);

    // The suite's program folder: the folder of the running program.
    if (auto folder = process::program_folder())
        impl->add_host(*folder, std::nullopt);

    // Wine's own layout, whatever the registry says.
    std::string windows = "C:\\windows";
    std::vector<std::string> extra = {"C:\\Program Files",
                                      "C:\\Program Files (x86)",
                                      "C:\\Program Files\\Common Files",
                                      "C:\\Program Files (x86)\\Common Files",
                                      "C:\\ProgramData",
                                      "C:\\users\\Public"};
    std::vector<std::string> profile_roots = {"C:\\users"};

    // Neither step has to succeed. Without a registry or a shell, the fixed paths above and the
    // default Windows folder are still recorded.
    auto registry = registry::Registry::open(target);
    std::optional<shell::Shell> shell;
    if (registry)
        if (auto opened = shell::Shell::open(*registry))
            shell.emplace(std::move(*opened));
    if (shell) {
        for (shell::Folder folder : kAllFolders) {
            auto windows_folder = shell->folder(folder);
            if (!windows_folder)
                continue;
            impl->add(resolver, *windows_folder, folder);
            // The shell's answer replaces the default, because the Windows identity and the temp
            // and History exceptions are all worked out from this one path below.
            if (folder == shell::Folder::Windows)
                windows = *windows_folder;
            if (folder == shell::Folder::Profile)
                profile_roots.emplace_back(path::parent(*windows_folder));
        }
        const auto& env = shell->environment();
        for (std::string_view name :
             {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "CommonProgramFiles",
              "CommonProgramFiles(x86)", "CommonProgramW6432", "PUBLIC", "ALLUSERSPROFILE", "ProgramData",
              "SystemRoot", "windir", "USERPROFILE"})
            if (auto value = env.get(name))
                extra.push_back(*value);
    }
    for (const auto& folder : extra)
        impl->add(resolver, folder, std::nullopt);
    for (const auto& folder : profile_roots)
        impl->add_children(resolver, folder);

    if (auto host = resolver.to_host(windows, path::Limit::None)) {
        impl->add_host(*host, shell::Folder::Windows);
        impl->windows = identity_of_host(*host, true);
        // The one folder below Windows that may be emptied; a link in its place is not it.
        impl->windows_temp = identity_of_host(*host + "/temp", false);
        if (!impl->windows_temp)
            if (auto temp = resolver.to_host(windows + "\\temp", path::Limit::None))
                impl->windows_temp = identity_of_host(*temp, false);
        if (auto history = resolver.to_host(windows + "\\History", path::Limit::None))
            impl->windows_history = identity_of_host(*history, false);
    }
    return Places(std::move(impl));
}

// Naming an own folder helps only when emptying. If Recent and Cookies share one directory, its
// folders are {Recent, Cookies}, and emptying it as Recent is refused because Cookies would be
// emptied with it. Recorded for Recent alone, it is let through. A caller that names no folder, or
// one outside kTraceFolders such as Desktop, gets true for every recorded place.
bool Places::protects_identity(uint64_t device, uint64_t inode, Use use,
                               std::optional<shell::Folder> own) const {
    auto it = m_impl->places.find(Identity{device, inode});
    if (it == m_impl->places.end())
        return false;
    const Reasons& reasons = it->second;
    if (use == Use::Remove || reasons.other || !own || !is_trace_folder(*own))
        return true;
    // Emptying: only a folder that is nothing but the caller's own trace folder.
    return !std::all_of(reasons.folders.begin(), reasons.folders.end(),
                        [&](shell::Folder f) { return f == *own; });
}

// Walks from the open folder up through its parents, and the first known identity decides. The
// folder itself is tested first, so Windows counts as below itself. Temp and History lie inside
// Windows and are therefore met before it, which is what makes them exceptions.
bool Places::below_windows(int fd, std::optional<shell::Folder> own) const {
    if (!m_impl->windows)
        return false;
    // The walk replaces its descriptor at each step, so it runs on a duplicate and the caller's fd
    // stays open.
    UniqueFd cur(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    for (int depth = 0; cur.get() >= 0 && depth < 4096; ++depth) {
        struct stat st {};
        if (fstat(cur.get(), &st) != 0)
            return true; // cannot tell: keep it
        Identity id{st.st_dev, st.st_ino};
        if (m_impl->windows_temp && id == *m_impl->windows_temp)
            return false;
        if (own == shell::Folder::History && m_impl->windows_history && id == *m_impl->windows_history)
            return false;
        if (id == *m_impl->windows)
            return true;
        if (std::find(m_impl->roots.begin(), m_impl->roots.end(), id) != m_impl->roots.end())
            return false;
        // Taking ".." from the open directory follows where the folder really lies, not the
        // spelling of a path that may pass through links.
        cur = UniqueFd(openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // A negative descriptor means that the duplicate or a step to the parent failed. The position
    // is then unknown, and the folder counts as below Windows.
    return cur.get() < 0;
}

namespace {

// The folder a Windows path leads to, opened for its identity; none when nothing is there. Denied for a
// link out of its drive.
Result<std::optional<UniqueFd>> open_folder(path::Resolver& resolver, std::string_view windows_folder) {
    auto host = resolver.to_host(windows_folder, path::Limit::None);
    if (!host)
        return host.error().code() == ErrorCode::NotFound ? Result<std::optional<UniqueFd>>(std::nullopt)
                                                          : Result<std::optional<UniqueFd>>(host.error());
    // O_PATH asks for no read permission on the folder and is enough for fstat and for the walk's
    // openat. O_DIRECTORY turns a plain file into ENOTDIR, which counts as nothing there.
    UniqueFd fd(::open(host->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? Result<std::optional<UniqueFd>>(std::nullopt)
                   : Result<std::optional<UniqueFd>>(Error::from_errno(errno, "open " + *host));
    return std::optional<UniqueFd>(std::move(fd));
}

} // namespace

// Asks whether anything other than own protects the folder. Unlike protects_identity, it accepts
// any special folder as own, not just the trace folders: a directory recorded only as Startup
// passes the map test for Startup, but not if it is CommonStartup as well. The walk gets no own
// folder, so the History exception does not apply here.
Result<bool> Places::protects_besides(path::Resolver& resolver, std::string_view windows_folder,
                                      shell::Folder own) const {
    auto fd = open_folder(resolver, windows_folder);
    if (!fd && fd.error().code() == ErrorCode::Denied)
        return true;
    if (!fd)
        return fd.error();
    if (!*fd)
        return false;
    struct stat st {};
    if (fstat((*fd)->get(), &st) != 0)
        return Error::from_errno(errno, "stat");
    if (auto it = m_impl->places.find(Identity{st.st_dev, st.st_ino}); it != m_impl->places.end()) {
        const Reasons& reasons = it->second;
        if (reasons.other || std::any_of(reasons.folders.begin(), reasons.folders.end(),
                                         [&](shell::Folder f) { return f != own; }))
            return true;
    }
    return below_windows((*fd)->get());
}

Result<bool> Places::protects(path::Resolver& resolver, std::string_view windows_folder, Use use,
                              std::optional<shell::Folder> own) const {
    auto host = resolver.to_host(windows_folder, path::Limit::None);
    if (!host && host.error().code() == ErrorCode::Denied)
        return true; // a link out of the drive: never the tree's to empty or remove
    if (!host)
        return host.error().code() == ErrorCode::NotFound ? Result<bool>(false) : Result<bool>(host.error());
    UniqueFd fd(::open(host->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? Result<bool>(false)
                                                   : Result<bool>(Error::from_errno(errno, "open " + *host));
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return Error::from_errno(errno, "stat " + *host);
    // The map is asked first, and the walk runs only if it does not object. For a removal own is
    // dropped, so the History exception holds for emptying alone.
    return protects_identity(st.st_dev, st.st_ino, use, own) ||
           below_windows(fd.get(), use == Use::Empty ? own : std::nullopt);
}

} // namespace qv::platform::protection
