// Emptying folders of the tree: the contents walk, the shell-style delete by mask and the recycle folders.

#include "platform/fs.h"
#include "platform/text.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"
#include "support/text_string.h"

#include <filesystem>

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace text = qv::platform::text;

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

qv::Result<void> ClearReadOnly(path::Resolver& resolver, std::string_view windowsPath, uint32_t attributes) {
    if (!(attributes & fs::kReadOnly))
        return {};
    uint32_t kept = attributes & (fs::kHidden | fs::kSystem);
    return fs::set_attributes(resolver, windowsPath, kept ? kept : fs::kNormal);
}

qv::Result<void> RemoveFile(path::Resolver& resolver, std::string_view windowsPath, uint32_t attributes) {
    QV_TRY(ClearReadOnly(resolver, windowsPath, attributes));
    return fs::remove_file(resolver, windowsPath);
}

struct WalkState {
    int firstFailure = QVOPT_SUCCESS;
    bool kept = false; // something stays below the folder being walked

    void Fail(const qv::Error& error) {
        if (firstFailure == QVOPT_SUCCESS)
            firstFailure = FileResult(error);
        kept = true;
    }
};

// Empties folder (normalised, known to be a folder of the tree); false when it cannot be listed.
bool EmptyFolder(path::Resolver& resolver, std::string_view folder, WalkState& state) {
    auto entries = fs::find(resolver, path::join(folder, "*.*"));
    if (!entries) {
        state.Fail(entries.error());
        return false;
    }
    for (const auto& entry : *entries) {
        // The shell's view settings of the folder, not a trace.
        if (text::equal_ignoring_case_cp949(entry.name, "desktop.ini")) {
            state.kept = true;
            continue;
        }
        CTextString full{folder};
        if (full.GetLength() > 0 && full.GetAt(full.GetLength() - 1) != '\\')
            full.AppendChar('\\');
        full.Append(entry.name.c_str());
        std::string_view entryPath(full.GetString(), static_cast<size_t>(full.GetLength()));

        auto kind = KindOf(resolver, entryPath, entry.attributes);
        if (!kind) {
            state.Fail(kind.error());
            continue;
        }
        qv::Result<void> removed;
        switch (*kind) {
        case EntryKind::Link:
            removed = fs::remove_file(resolver, entryPath);
            break;
        case EntryKind::Folder: {
            if (auto cleared = ClearReadOnly(resolver, entryPath, entry.attributes); !cleared) {
                state.Fail(cleared.error());
                continue;
            }
            WalkState inner;
            EmptyFolder(resolver, entryPath, inner);
            if (inner.firstFailure != QVOPT_SUCCESS && state.firstFailure == QVOPT_SUCCESS)
                state.firstFailure = inner.firstFailure;
            if (inner.kept) {
                state.kept = true;
                continue;
            }
            removed = fs::remove_directory(resolver, entryPath);
            break;
        }
        case EntryKind::File:
            removed = RemoveFile(resolver, entryPath, entry.attributes);
            break;
        }
        if (!removed)
            state.Fail(removed.error());
    }
    return true;
}

// A folder the cleaners may empty: normalised, existing, a folder, not protected.
qv::Result<std::string> CleanableFolder(CCleanerTarget& target, std::string_view folder) {
    if (folder.empty())
        return qv::Error(qv::ErrorCode::NotFound, "no folder");
    auto normalized = QV_TRY(path::normalize(folder));
    auto info = QV_TRY(fs::stat(target.Resolver(), normalized));
    if (!(info.attributes & fs::kDirectory))
        return qv::Error(qv::ErrorCode::NotFound, normalized + " is not a folder");
    if (target.IsProtectedFolder(normalized))
        return qv::Error(qv::ErrorCode::Denied, normalized + " is never emptied");
    return normalized;
}

} // namespace

bool CPrivacyCleaner::DeleteFolderContents(CCleanerTarget& target, std::string_view folder) {
    auto cleanable = CleanableFolder(target, folder);
    if (!cleanable)
        return false;
    WalkState state;
    return EmptyFolder(target.Resolver(), *cleanable, state);
}

int CPrivacyCleaner::DeleteFilesByMask(CCleanerTarget& target, std::string_view pathWithMask) {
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

    auto& resolver = target.Resolver();
    auto entries = fs::find(resolver, path::join(*cleanable, mask));
    if (!entries)
        return FileResult(entries.error());
    int result = QVOPT_SUCCESS;
    for (const auto& entry : *entries) {
        std::string entryPath = path::join(*cleanable, entry.name);
        auto kind = KindOf(resolver, entryPath, entry.attributes);
        qv::Result<void> removed;
        if (!kind)
            removed = std::move(kind).error();
        else if (*kind == EntryKind::Link)
            removed = fs::remove_file(resolver, entryPath);
        else if (*kind == EntryKind::Folder)
            removed = fs::remove_tree(resolver, entryPath); // read-only files too; links inside not followed
        else
            removed = RemoveFile(resolver, entryPath, entry.attributes);
        if (!removed && result == QVOPT_SUCCESS)
            result = FileResult(removed.error());
    }
    return result;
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
            EmptyFolder(resolver, folder, state);
            if (state.firstFailure != QVOPT_SUCCESS && result == QVOPT_SUCCESS)
                result = state.firstFailure;
        }
    }
    return result;
}
