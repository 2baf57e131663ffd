// The hive files of a registry: read again when another process changed them, written under the folder
// locks with a temporary file and a rename.

#include "host_file.h"
#include "platform/text.h"
#include "registry/store.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace qv::platform::registry {

using internal::folder_of;
using internal::replace_host_file;

namespace {

std::string read_sid(const std::string& relative_to) {
    // REGISTRY\\User\\S-1-5-21-0-0-0-1000
    std::string_view s = relative_to;
    size_t at = s.rfind("\\\\");
    if (at == std::string_view::npos)
        return {};
    std::string_view sid = s.substr(at + 2);
    if (sid.substr(0, 2) != "S-" && sid.substr(0, 2) != "s-")
        return {};
    return std::string(sid);
}

} // namespace

std::string State::default_relative_to(int i) const {
    if (i == kSystem)
        return "REGISTRY\\\\Machine";
    if (i == kUser)
        return "REGISTRY\\\\User\\\\" + sid;
    return "REGISTRY\\\\User\\\\.Default";
}

// Re-reads hive i when its file changed since it was read.
Result<void> State::refresh(int i) {
    HiveFile& f = files[i];
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return Error::from_errno(errno, "stat " + f.path);
        if (f.known && !f.exists)
            return {};
        Hive empty;
        data(empty).relative_to = default_relative_to(i);
        for (const HiveFile& other : files)
            if (&other != &f && other.known && other.exists)
                data(empty).arch = other.hive.data().arch;
        data(empty).root.modified = filetime_now();
        f.hive = std::move(empty);
        f.known = true;
        f.exists = false;
        f.id = {};
        ++generation;
        return {};
    }
    FileId id = file_id(st);
    if (f.known && f.exists && id == f.id)
        return {};
    auto parsed = Hive::read(f.path);
    if (!parsed)
        return std::move(parsed).error();
    // The identity is taken again after the read: a file replaced meanwhile is read again next time.
    struct stat after {};
    f.id = ::stat(f.path.c_str(), &after) == 0 ? file_id(after) : FileId{};
    f.hive = std::move(*parsed);
    f.known = f.id == id;
    f.exists = true;
    ++generation;
    if (i == kUser) {
        std::string found = read_sid(data(f.hive).relative_to);
        sid = found.empty() ? kDefaultSid : found;
        sid_folded = fold_name(text::cp949_to_utf16_lossy(sid));
    }
    return {};
}

void State::refresh_all() {
    if (held > 0)
        return; // the holder reads one registry
    look();
}

// Re-reads each hive whose file changed. The time and the count of this process's replacements are
// taken first: a change made after them may be missed by this look, so the window counts from them.
void State::look() {
    const auto started = std::chrono::steady_clock::now();
    const std::uint64_t replacements = g_hive_replacements.load();
    bool whole = true;
    // A hive that cannot be read again keeps what was read before.
    for (int i = 0; i < kHiveCount; ++i)
        whole = refresh(i) && files[i].known && whole;
    looked = whole ? std::optional(started) : std::nullopt;
    looked_replacements = replacements;
}

// False when a look could be skipped: this registry looked less than `recent` ago and no write of
// this process replaced a hive file since.
bool State::look_due(std::chrono::steady_clock::duration recent) const {
    return !looked || std::chrono::steady_clock::now() - *looked >= recent ||
           g_hive_replacements.load() != looked_replacements;
}

// Runs a change under the folder locks, on hives freshly re-read, and saves the hives it changed.
Result<void> State::write(const std::function<Result<void>()>& change) {
    std::vector<internal::FolderLock> locks;
    for (const HiveFile& f : files) {
        std::string folder = folder_of(f.path);
        if (std::none_of(locks.begin(), locks.end(), [&](const auto& l) { return l.folder() == folder; }))
            locks.push_back(QV_TRY(internal::FolderLock::take(folder)));
    }
    for (const auto& lock : locks)
        internal::remove_stale_temp_files(lock.folder());
    for (int i = 0; i < kHiveCount; ++i) {
        QV_TRY(refresh(i));
        // A hive is written whole: every line of it is read, and its damaged lines known, first.
        data(files[i].hive).build_all();
    }
    std::fill(std::begin(dirty), std::end(dirty), false);
    writing = true;
    Result<void> changed = change();
    writing = false;
    auto discard = [&] {
        // The next access reads the files again, dropping what was changed in memory.
        for (int i = 0; i < kHiveCount; ++i)
            if (dirty[i])
                files[i].known = false;
        looked.reset(); // no hold skips that look
        ++generation;
    };
    if (!changed) {
        discard();
        return changed;
    }
    for (int i = 0; i < kHiveCount; ++i) {
        if (!dirty[i])
            continue;
        const HiveFile& f = files[i];
        if (Registry::wineserver_running(f.path)) {
            discard();
            return Error(ErrorCode::Busy, "the prefix's wineserver is running and would overwrite " + f.name +
                                              " when it exits; stop it (wineserver -k) before changing the "
                                              "registry");
        }
        if (!f.hive.warnings().empty()) {
            discard();
            return Error(ErrorCode::Format, f.path + " has " + std::to_string(f.hive.warnings().size()) +
                                                " unreadable line(s) (" + f.hive.warnings().front() +
                                                "); writing it would drop them");
        }
    }
    ++generation;
    for (int i = 0; i < kHiveCount; ++i) {
        if (!dirty[i])
            continue;
        HiveFile& f = files[i];
        const std::string text = f.hive.format();
        auto saved = replace_host_file(
            f.path, text, [&](const struct stat& written) { note_own_write(f.path, written, text); });
        if (!saved) {
            discard();
            return saved;
        }
        g_hive_replacements.fetch_add(1);
        struct stat st {};
        f.known = ::stat(f.path.c_str(), &st) == 0;
        f.id = file_id(st);
        f.exists = true;
    }
    return {};
}

} // namespace qv::platform::registry
