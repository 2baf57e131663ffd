/*
 * Overwrites files in place, pass by pass, then deletes them, and counts beforehand what a choice
 * would cover. RunChosen drives the whole: it lists the files, shreds them one by one, and removes
 * the chosen folders only if nothing failed or was cancelled. The list, the pass count and the
 * failure count are members shared by these steps, so one object serves one run at a time.
 * m_cancel is looked at between files, passes and blocks, and callbacks report status and progress
 * along the way.
 */
#include "filesecret/shredder.h"

#include "platform/host_folder.h"
#include "platform/ini.h"
#include "platform/overwrite_file.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>

namespace filesecret {

namespace stdfs = std::filesystem;
namespace overwrite_file = qv::platform::overwrite_file;
namespace host_folder = qv::platform::host_folder;

const char* ShredStatusText(ShredStatus status) {
    switch (status) {
    case ShredStatus::Done:
        return "완료";
    case ShredStatus::Failed:
        return "실패";
    case ShredStatus::Deleting:
        return "삭제중";
    case ShredStatus::Cancelled:
        return "취소";
    }
    return "";
}

// Built on first use; the language makes that first call safe from several threads, but not the
// use of the shared object afterwards.
CShredder& CShredder::Instance() {
    static CShredder shredder;
    return shredder;
}

CShredder::CShredder() {
    // Kept as a function so the value can be chosen anew for each pass.
    m_passByte = [] { return PassByteForTime(static_cast<int64_t>(std::time(nullptr))); };
}

// The same second gives the same byte, and the remainder keeps it between 0 and 254. For seconds =
// 1 the generator's first number is 48271, and 48271 % 255 is 76.
uint8_t CShredder::PassByteForTime(int64_t seconds) {
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seconds));
    return static_cast<uint8_t>(generator() % 255);
}

// Clears the cancel flag as well, which ClearList leaves alone. RunChosen uses ClearList, so a
// cancel asked for before it starts still stops it.
void CShredder::Reset() {
    ClearList();
    m_cancel = false;
}

// Also puts the pass count back to the default, so SetPassCount has to come after this call, as in
// RunChosen.
void CShredder::ClearList() {
    m_entries.clear();
    m_listed.clear();
    m_total = 0;
    m_lastSize = 0;
    m_failures = 0;
    m_passes = kDefaultPasses;
}

// A value out of range gives the default, not the nearest limit: 0, -1 and kMaxPasses + 1 all
// become kDefaultPasses.
int CShredder::PassCountFromSetting(int overwrite) {
    return overwrite <= 0 || overwrite > kMaxPasses ? kDefaultPasses : overwrite;
}

int CShredder::PassCountFromSettings(const std::string& settingsFile) {
    return PassCountFromSetting(qv::platform::ini::get_int(settingsFile, "SETUP", "OVERWRITE", 0));
}

// Appends to the list what path stands for: itself, or the files below it if it is a folder. A
// path that is missing or a folder that cannot be opened adds nothing and reports nothing.
void CShredder::CollectShredFiles(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow a link, so a chosen link to a folder is not taken for a
    // folder and walked.
    const auto status = stdfs::symlink_status(path, ec);
    if (ec || !stdfs::exists(status))
        return;
    // The lookup uses the normalised text, so "a/./b" and "a/b" are one file. Links are not
    // resolved for it.
    auto add = [this](ShredEntry entry) {
        // A file chosen itself and inside a chosen folder is listed once: a second pass over a file the
        // first one deleted would report a failure and keep the chosen folders.
        if (!m_listed.insert(stdfs::path(entry.path).lexically_normal().string()).second)
            return;
        m_total += entry.size;
        m_lastSize = entry.size;
        m_entries.push_back(std::move(entry));
    };
    // An item chosen itself gets an empty root, and by that ShredEntryFile later decides how to
    // open it.
    if (!stdfs::is_directory(status)) {
        // A chosen link is listed so that it fails visibly: it is never written through.
        add(ShredEntry{path, stdfs::is_regular_file(status) ? stdfs::file_size(path, ec) : 0, {}, {}});
        return;
    }
    auto root = host_folder::HostFolder::open(path);
    if (!root)
        return;
    // Depth first, as a recursive walk lists them; each sub-folder opened from its parent, never through a
    // link.
    struct Level {
        host_folder::HostFolder folder;
        std::string relative; // "" for the chosen folder, else "a/b/"
    };
    // A lambda cannot name itself, so it is passed in as self. Each level keeps its folder open
    // until everything below is listed. A cancel leaves the list incomplete, which does no harm in
    // RunChosen, as the same flag keeps Run and RemoveChosen from starting.
    auto walk = [&](auto& self, const Level& level) -> void {
        auto entries = level.folder.list();
        if (!entries || m_cancel)
            return;
        std::vector<std::string> subs;
        for (const auto& entry : *entries) {
            const std::string relative = level.relative + entry.name;
            // Links inside a chosen folder are not listed, so they are neither overwritten nor
            // counted; RemoveChosen takes them away with the folder.
            if (entry.link)
                continue;
            if (entry.folder)
                subs.push_back(entry.name);
            else if (auto size = level.folder.file_size(entry.name))
                add(ShredEntry{path + "/" + relative, *size, path, relative});
        }
        // A folder's files first, then its sub-folders, each with everything below it.
        for (const std::string& name : subs)
            if (auto sub = level.folder.open_folder(name, host_folder::Create::No))
                self(self, Level{std::move(*sub), level.relative + name + "/"});
    };
    walk(walk, Level{std::move(*root), {}});
}

// Counts the failure even without a callback, because RunChosen decides by m_failures whether the
// folders may go.
void CShredder::Fail(const ShredCallbacks& callbacks, const std::string& path, size_t index,
                     const std::string& why) {
    ++m_failures;
    if (callbacks.itemStatus)
        callbacks.itemStatus(path, index, ShredStatus::Failed, why);
}

// Shreds one path without using the list. The size of 0 is harmless, since ShredEntryFile asks the
// opened file for its length.
bool CShredder::ShredFile(const std::string& path, size_t index, const ShredCallbacks& callbacks) {
    return ShredEntryFile(ShredEntry{path, 0, {}, {}}, index, callbacks);
}

// Returns true only after the file has been removed. A failure goes through Fail and is counted; a
// cancel reports its own status and is not, and both leave the file in place.
bool CShredder::ShredEntryFile(const ShredEntry& entry, size_t index, const ShredCallbacks& callbacks) {
    const std::string& path = entry.path;
    // A file found in a chosen folder is opened beneath that folder from its relative path, one
    // chosen itself by its full path.
    auto opened = entry.root.empty()
                      ? overwrite_file::OverwriteFile::open(path)
                      : overwrite_file::OverwriteFile::open_beneath(entry.root, entry.relative);
    if (!opened) {
        Fail(callbacks, path, index, opened.error().message());
        return false;
    }
    overwrite_file::OverwriteFile& file = *opened;
    const uint64_t size = file.size();
    // An empty file has nothing to overwrite and goes straight to removal, without a Deleting
    // status.
    if (size > 0) {
        if (callbacks.itemStatus)
            callbacks.itemStatus(path, index, ShredStatus::Deleting, {});
        auto ranges = file.data_ranges();
        if (!ranges) {
            Fail(callbacks, path, index, ranges.error().message());
            return false;
        }
        std::vector<char> block(kBlockSize);
        for (int pass = 1; pass <= m_passes; ++pass) {
            if (m_cancel) {
                if (callbacks.itemStatus)
                    callbacks.itemStatus(path, index, ShredStatus::Cancelled, {});
                return false;
            }
            std::fill(block.begin(), block.end(), static_cast<char>(m_passByte()));
            uint64_t written = 0;
            for (const auto& range : *ranges) {
                // Here at counts from the start of the range, not of the file. A range of two and
                // a half blocks is written as kBlockSize twice and then the remaining half.
                for (uint64_t at = 0; at < range.length; at += kBlockSize) {
                    if (m_cancel) {
                        if (callbacks.itemStatus)
                            callbacks.itemStatus(path, index, ShredStatus::Cancelled, {});
                        return false; // overwritten as far as it got, and kept
                    }
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlockSize, range.length - at));
                    if (auto done = file.write_at(range.offset + at, block.data(), n); !done) {
                        Fail(callbacks, path, index, done.error().message());
                        return false;
                    }
                    written += n;
                    // The full size is held back here and reported after sync, so 100% means the
                    // pass is on disk. It also covers ranges that add up to less than the file.
                    // Progress starts again from zero with each pass.
                    if (callbacks.bytesDone && written < size)
                        callbacks.bytesDone(written, size);
                }
            }
            // Each pass reaches the disk before the next one, or the cache would keep only the last.
            if (auto synced = file.sync(); !synced) {
                Fail(callbacks, path, index, synced.error().message());
                return false;
            }
            if (callbacks.bytesDone)
                callbacks.bytesDone(size, size);
        }
    }
    if (auto removed = file.remove(); !removed) {
        Fail(callbacks, path, index, removed.error().message());
        return false;
    }
    if (callbacks.itemStatus)
        callbacks.itemStatus(path, index, ShredStatus::Done, {});
    return true;
}

// A failed file does not stop the run; the result is not needed here because Fail has counted it.
void CShredder::Run(const ShredCallbacks& callbacks) {
    for (size_t i = 0; i < m_entries.size() && !m_cancel; ++i) {
        if (callbacks.fileStarted)
            callbacks.fileStarted(m_entries[i].path, m_entries[i].size);
        ShredEntryFile(m_entries[i], i, callbacks);
    }
}

// Returns one status per chosen path, in the same order, or an empty vector if the run was
// cancelled or a file failed. Callers must test for that before indexing it by chosen.
std::vector<std::optional<ShredStatus>> CShredder::RunChosen(const std::vector<std::string>& chosen,
                                                             int passes, const ShredCallbacks& callbacks) {
    ClearList();
    for (size_t i = 0; i < chosen.size() && !m_cancel; ++i)
        CollectShredFiles(chosen[i]);
    SetPassCount(PassCountFromSetting(passes));
    Run(callbacks);
    // A failed file keeps its folders: removing them would delete it without overwriting it.
    if (m_cancel || m_failures > 0)
        return {};
    return RemoveChosen(chosen);
}

// An empty optional marks a path that is already gone, which is usual for a chosen file the run
// has shredded. For a chosen file and a chosen folder, both successful, the result is an empty
// value and then Done.
std::vector<std::optional<ShredStatus>> CShredder::RemoveChosen(const std::vector<std::string>& chosen) {
    std::vector<std::optional<ShredStatus>> statuses;
    for (const std::string& path : chosen) {
        std::error_code ec;
        const auto status = stdfs::symlink_status(path, ec);
        if (ec || !stdfs::exists(status)) {
            statuses.emplace_back();
            continue;
        }
        stdfs::remove_all(path, ec); // removes links, never what they lead to
        statuses.push_back(ec ? ShredStatus::Failed : ShredStatus::Done);
    }
    return statuses;
}

ShredScope CountShredScope(const std::vector<std::string>& chosen) {
    // The files as the run itself lists them, on a list of its own (the process's shredder may be busy).
    CShredder lister;
    for (const auto& path : chosen)
        lister.CollectShredFiles(path);
    ShredScope scope;
    scope.files = lister.EntryCount();
    // A set, because choices can overlap: choosing /d and /d/sub counts two folders, not three.
    std::unordered_set<std::string> folders;
    for (const auto& path : chosen) {
        std::error_code ec;
        if (!stdfs::is_directory(stdfs::symlink_status(path, ec)))
            continue;
        folders.insert(stdfs::path(path).lexically_normal().string());
        // The iterator does not descend into linked folders, but is_directory follows links, so a
        // link to a folder is excluded separately. If stepping on fails, the walk of this path
        // ends and the folders found so far still count.
        for (stdfs::recursive_directory_iterator
                 it(path, stdfs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                folders.insert(it->path().lexically_normal().string());
    }
    scope.folders = folders.size();
    return scope;
}

} // namespace filesecret
