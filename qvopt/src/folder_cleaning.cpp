// Emptying folders of the tree: the contents walk, the shell-style delete by mask and the recycle folders.

#include "platform/beneath.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"
#include "support/text_string.h"

#include <filesystem>

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace text = qv::platform::text;
namespace beneath = qv::platform::beneath;
namespace shell = qv::platform::shell;
namespace url_cache = qv::platform::url_cache;

namespace {

// The longest path with mask a 260-byte buffer holds before its two NUL bytes.
constexpr size_t kMaxMaskPath = path::kMaxPath - 2;

// The folders the system keeps deleted items in, at the root of each drive (NT 6, NT 5, the 9x family).
constexpr std::string_view kRecycleFolders[] = {"$Recycle.Bin", "RECYCLER", "RECYCLED"};

enum class EntryKind { File, Folder, Link };

// Whether an entry is a link: the file layer lists a link that stays inside the drive as what it points to,
// and a walk must remove the link itself, never what lies behind it.
qv::Result<EntryKind> KindOf(path::Resolver& resolver, std::string_view windowsPath, uint32_t attributes) {
    auto host = QV_TRY(resolver.to_host(windowsPath));
    std::error_code ec;
    auto status = std::filesystem::symlink_status(host, ec);
    if (ec)
        return qv::Error::from_errno(ec.value(), "examine " + host);
    if (std::filesystem::is_symlink(status))
        return EntryKind::Link;
    return (attributes & fs::kDirectory) ? EntryKind::Folder : EntryKind::File;
}

struct WalkState {
    int firstFailure = QVOPT_SUCCESS;
    size_t removed = 0;
};

// Empties folder by descriptors, keeping "desktop.ini" files; false when it cannot be walked at all.
bool EmptyFolder(path::Resolver& resolver, std::string_view folder, WalkState& state,
                 const beneath::EmptyOptions& options) {
    auto report = beneath::empty_folder(resolver, folder, options);
    if (!report) {
        state.firstFailure = FileResult(report.error());
        return false;
    }
    if (report->first_failure)
        state.firstFailure = FileResult(*report->first_failure);
    state.removed += report->removed;
    return true;
}

beneath::EmptyOptions KeepDesktopIni(std::optional<shell::Folder> own) {
    beneath::EmptyOptions options;
    // The shell's view settings of a folder, not a trace.
    options.keep_names = {"desktop.ini"};
    options.own_folder = own;
    return options;
}

// A folder the cleaners may empty: normalised, existing, a folder (the walk refuses protected ones).
qv::Result<std::string> CleanableFolder(CCleanerTarget& target, std::string_view folder) {
    if (folder.empty())
        return qv::Error(qv::ErrorCode::NotFound, "no folder");
    auto normalized = QV_TRY(path::normalize(folder));
    auto info = QV_TRY(fs::stat(target.Resolver(), normalized));
    if (!(info.attributes & fs::kDirectory))
        return qv::Error(qv::ErrorCode::NotFound, normalized + " is not a folder");
    return normalized;
}

} // namespace

bool CPrivacyCleaner::DeleteFolderContents(CCleanerTarget& target, std::string_view folder,
                                           std::optional<shell::Folder> own,
                                           const std::vector<std::string>& alsoKeep, bool* allGone) {
    if (allGone)
        *allGone = false;
    auto cleanable = CleanableFolder(target, folder);
    if (!cleanable)
        return false;
    WalkState state;
    auto options = KeepDesktopIni(own);
    options.keep_names.insert(options.keep_names.end(), alsoKeep.begin(), alsoKeep.end());
    const bool walked = EmptyFolder(target.Resolver(), *cleanable, state, options);
    m_removed += state.removed;
    if (allGone)
        *allGone = walked && state.firstFailure == QVOPT_SUCCESS;
    return walked;
}

int CPrivacyCleaner::DeleteUrlCacheEntries(CCleanerTarget& target, int mode, UrlCacheReport* report) {
    UrlCacheReport own;
    UrlCacheReport& out = report ? *report : own;
    const bool cookies = mode == 1;
    for (auto container : {url_cache::Container::Content, url_cache::Container::Cookies}) {
        auto store = url_cache::read_store(target.Resolver(), target.Shell(), container);
        if (!store || store->index.entries.empty())
            continue;
        out.walked = true;
        auto removed = url_cache::remove_entries(target.Resolver(), *store, [&](const url_cache::Entry& e) {
            return ((e.type & url_cache::kCookieEntry) != 0) == cookies;
        });
        if (!removed) {
            out.index_failures.push_back(removed.error());
            continue;
        }
        for (auto& removal : *removed) {
            if (!removal.failure)
                ++m_removed;
            out.removals.push_back(std::move(removal));
        }
    }
    return out.walked ? QVOPT_FOLDER_WALKED : QVOPT_FOLDER_NOT_WALKED;
}

int CPrivacyCleaner::DeleteFilesByMask(CCleanerTarget& target, std::string_view pathWithMask,
                                       std::optional<shell::Folder> own) {
    // Longer text would not fit the buffer: refused, never cut into a different mask.
    if (pathWithMask.size() > kMaxMaskPath)
        return QVOPT_FILENAME_TOO_LONG;
    std::string_view mask = path::file_name(pathWithMask);
    std::string_view folder = path::parent(pathWithMask);
    if (mask.empty() || folder.empty())
        return QVOPT_NOT_FOUND;
    auto cleanable = CleanableFolder(target, folder);
    if (!cleanable)
        return FileResult(cleanable.error());

    // Everything the mask matches goes, sub-folders whole, read-only files and "desktop.ini" too.
    beneath::EmptyOptions options;
    options.mask = std::string(mask);
    options.own_folder = own;
    WalkState state;
    EmptyFolder(target.Resolver(), *cleanable, state, options);
    m_removed += state.removed;
    return state.firstFailure;
}

int CPrivacyCleaner::QvClearRecycleBin() {
    auto target = OpenTarget();
    if (!target)
        return FileResult(target.error());
    auto& resolver = (*target)->Resolver();
    int result = QVOPT_SUCCESS;
    for (const auto& drive : resolver.target().drives()) {
        // A drive outside the prefix is the host's own file system (Wine's Z:): not ours to empty.
        if (!drive.in_prefix)
            continue;
        for (std::string_view name : kRecycleFolders) {
            std::string folder = std::string(1, drive.letter) + ":\\" + std::string(name);
            auto info = fs::stat(resolver, folder);
            if (!info || !(info->attributes & fs::kDirectory))
                continue;
            auto kind = KindOf(resolver, folder, info->attributes);
            if (!kind || *kind != EntryKind::Folder)
                continue;
            WalkState state;
            EmptyFolder(resolver, folder, state, KeepDesktopIni(std::nullopt));
            m_removed += state.removed;
            if (state.firstFailure != QVOPT_SUCCESS && result == QVOPT_SUCCESS)
                result = state.firstFailure;
        }
    }
    return result;
}
