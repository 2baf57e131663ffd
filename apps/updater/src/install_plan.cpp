/*
 * Decides where downloaded files go and puts them in place as one set. InstallTarget turns a
 * folder value and a file name into either a host path or a Windows path in the target.
 * CInstallTransaction then expects Check, Apply and Commit in that order: Check keeps the steps
 * only if all of them pass, Apply renames old files aside and notes each change in m_done, and
 * Rollback works through those notes backwards. Until Commit, a failed Apply or the destructor
 * undoes the work. RemoveSelfUpdateLeftover deletes the one kind of aside file that Commit leaves.
 */
#include "updater/install_plan.h"

#include "platform/fs.h"
#include "platform/pending_file.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "support/ascii.h"
#include "support/md5.h"
#include "support/regular_file.h"

#include <array>
#include <filesystem>
#include <istream>
#include <system_error>

namespace updater {

namespace stdfs = std::filesystem;
namespace fs = qv::platform::fs;
namespace wpath = qv::platform::path;
using qv::Error;
using qv::ErrorCode;

namespace {

// Empty and "." parts are dropped, so "/opt//suite/./" gives "opt" and "suite", and a path rebuilt
// from the parts has single slashes and none at its end.
std::vector<std::string> SplitParts(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        at = end + 1;
    }
    return parts;
}

Error Failed(const std::error_code& ec, std::string_view what) {
    return Error::from_errno(ec.value(), what);
}

// Read-only means that no write bit is set for anybody; a file that only its group may write still
// counts as writable.
bool IsReadOnly(stdfs::perms perms) {
    using p = stdfs::perms;
    return (perms & (p::owner_write | p::group_write | p::others_write)) == p::none;
}

} // namespace

// The value must begin with one of four macros, which picks both the base folder and the kind of
// path returned. With the program folder "/opt/suite", "$APP_PATH\DB" and "a.dat" give the host
// path "/opt/suite/DB/a.dat". The other three macros fill the Windows path instead and leave the
// host path empty, so a caller can tell the two kinds apart by the filled member.
qv::Result<InstallPlace> InstallTarget(std::string_view pathValue, std::string_view fileName,
                                       const InstallFolders& folders) {
    // The explicit length 4 makes the zero byte part of the refused set; without it the view would
    // end before that byte. A separator or colon is refused because the name is joined to a folder
    // further down and must not change which folder that is.
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return Error(ErrorCode::Invalid, "not a single file name: \"" + std::string(fileName) + "\"");
    const std::string hostName = QV_TRY(qv::platform::text::cp949_to_utf8(fileName));

    struct Macro {
        std::string_view name;
        const std::string* folder;
        bool inTarget;
    };
    const std::array<Macro, 4> macros{{{"$PROGRAMDIR", &folders.programFilesFolder, true},
                                       {"$APP_PATH", &folders.programFolder, false},
                                       {"$SYSDIR", &folders.systemFolder, true},
                                       {"$WINDIR", &folders.windowsFolder, true}}};
    // No macro name is the beginning of another, so at most one matches and the order of the table
    // does not matter.
    const Macro* lead = nullptr;
    for (const Macro& macro : macros)
        if (pathValue.starts_with(macro.name))
            lead = &macro;
    if (lead == nullptr)
        return Error(ErrorCode::Denied, "the install folder \"" + std::string(pathValue) +
                                            "\" does not begin at a folder of the suite or the target");
    if (lead->folder->empty())
        return Error(ErrorCode::Denied, std::string(lead->name) + " names no folder known here");
    // The rest is a folder below the macro's, never a second place.
    const std::string_view rest = pathValue.substr(lead->name.size());
    if (rest.find('$') != std::string_view::npos)
        return Error(ErrorCode::Denied,
                     "the install folder \"" + std::string(pathValue) + "\" names a second folder");
    std::vector<std::string> parts; // code page 949
    // Both slash kinds separate parts. The bound is "<=" so that an empty rest or a trailing
    // separator ends the loop cleanly: the last part ends at rest.size(), and at then moves one
    // past it.
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t end = std::min(rest.find_first_of("\\/", at), rest.size());
        const std::string_view part = rest.substr(at, end - at);
        // Windows drops a name's trailing dots and blanks: "..." and ". ." climb as ".." does.
        if (part != "." && !part.empty() && part.find_first_not_of(". ") == std::string_view::npos)
            return Error(ErrorCode::Denied,
                         "the install folder \"" + std::string(pathValue) + "\" holds \"..\"");
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        at = end + 1;
    }

    if (lead->inTarget) {
        const std::string base = QV_TRY(wpath::normalize(*lead->folder));
        std::string windows = base;
        for (const std::string& part : parts)
            windows = wpath::join(windows, part);
        windows = QV_TRY(wpath::normalize(wpath::join(windows, fileName)));
        // The comparison includes the separator, so that a base of "C:\Windows" does not accept
        // "C:\Windows2\a.dll". A drive root such as "C:\" already ends in one and must not get a
        // second. Both sides have been normalized, which is what makes a plain prefix test enough.
        if (!windows.starts_with(base.ends_with('\\') ? base : base + "\\"))
            return Error(ErrorCode::Denied,
                         "the install folder \"" + std::string(pathValue) + "\" leaves " + base);
        return InstallPlace{{}, std::move(windows)};
    }
    // The program folder is a host path already and is only split and rejoined; the parts from the
    // list are still code page 949 and are converted one by one, after the checks above have run
    // on the original bytes.
    std::string target;
    for (const std::string& part : SplitParts(folders.programFolder))
        target += "/" + part;
    for (const std::string& part : parts)
        target += "/" + QV_TRY(qv::platform::text::cp949_to_utf8(part));
    return InstallPlace{target + "/" + hostName, {}};
}

// Changes nothing: it walks up from the wanted folder to the nearest one that exists, stopping at
// the root, where a path is its own parent. The listing is made only to see whether that folder
// opens, and its entries are not used. A place that does not exist yet passes, since the stat then
// gives no result.
qv::Result<void> CheckPlaceInTarget(qv::platform::path::Resolver& resolver, const std::string& windowsPath) {
    // The folder as far as it stands, opened beneath the drive's root as the writes will open it.
    std::string folder(wpath::parent(windowsPath));
    while (!fs::exists(resolver, folder) && wpath::parent(folder) != folder)
        folder = std::string(wpath::parent(folder));
    if (auto listed = fs::list_folder_beneath(resolver, folder); !listed)
        return Error(ErrorCode::Denied,
                     "cannot install into " + windowsPath + ": " + listed.error().message());
    if (auto there = fs::stat(resolver, windowsPath); there && (there->attributes & fs::kDirectory))
        return Error(ErrorCode::Denied, windowsPath + " is a folder");
    return {};
}

qv::Result<std::string> FileMd5Hex(const std::string& path) {
    // A download or an installed file someone swapped for a FIFO is refused instead of hanging the update.
    auto file = qv::RegularFile::Open(path);
    if (!file)
        return Error(ErrorCode::NotFound, "cannot read " + path + " (" + file.error().message() + ")");
    qv::RegularFileBuffer buffer(*file);
    std::istream in(&buffer);
    Md5Context ctx;
    CMD5::Init(&ctx);
    std::array<char, 1 << 16> block;
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // tells how many bytes arrived, so the tail is hashed before the loop ends. An empty file
    // makes one pass with 0 bytes. Only bad() afterwards tells a read error from the normal end.
    while (in) {
        in.read(block.data(), block.size());
        CMD5::Update(&ctx, block.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return Error(ErrorCode::Io, "cannot read " + path);
    unsigned char digest[16];
    CMD5::Final(digest, &ctx);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    // High half first: the byte 0x3F becomes "3F". The digits are upper case, so a comparison with
    // a listed sum has to ignore case, as Check does.
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

// The aside name lies in the target's own folder, so setting a file aside is a plain rename.
// "/opt/suite/a.dat" becomes "/opt/suite/a.dat.qvold", while the updater's own
// "/opt/suite/Renovo.exe" becomes "/opt/suite/Renovo.tmp". RemoveSelfUpdateLeftover derives its
// name here too, so a change to the rule reaches both.
std::string AsideName(const std::string& target, const std::string& selfPath) {
    if (selfPath.empty() || target != selfPath)
        return target + ".qvold";
    const stdfs::path self(selfPath);
    return (self.parent_path() / self.stem()).string() + ".tmp";
}

CInstallTransaction::CInstallTransaction(std::string selfPath, qv::platform::path::Resolver* resolver)
    : m_self(std::move(selfPath)), m_resolver(resolver) {}

// After a failed Apply the rollback has already run and emptied m_done, so this second call finds
// nothing to do.
CInstallTransaction::~CInstallTransaction() {
    if (!m_committed)
        Rollback();
}

// Looks at every step before any installed file is touched, so that a bad download is found while
// there is nothing to undo. The steps are taken over only at the end; after an error m_steps is as
// it was and m_failedFile names the culprit.
qv::Result<void> CInstallTransaction::Check(std::vector<InstallStep> steps) {
    std::error_code ec;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const InstallStep& step = steps[i];
        m_failedFile = step.fileName; // every return below but the last is this step's failure
        const auto status = stdfs::symlink_status(step.staged, ec);
        if (ec || !stdfs::is_regular_file(status))
            return Error(ErrorCode::NotFound, "the download of " + step.fileName + " is missing");
        const auto size = stdfs::file_size(step.staged, ec);
        if (ec || size != step.size)
            return Error(ErrorCode::Format, "the download of " + step.fileName + " holds " +
                                                std::to_string(size) + " bytes, not " +
                                                std::to_string(step.size));
        // A step without an MD5 is judged by its size alone.
        if (step.md5) {
            const std::string got = QV_TRY(FileMd5Hex(step.staged));
            if (!ascii::EqualsNoCase(got, *step.md5))
                return Error(ErrorCode::Format, "the download of " + step.fileName + " has the MD5 " + got +
                                                    ", not " + *step.md5);
        }
        // Two steps with one place would make the second set the first one's new file aside as if
        // it were the old one, and the real old file would be lost to a rollback. Windows paths
        // are compared without regard to case because "A.dll" and "a.dll" are one file there.
        for (std::size_t j = 0; j < i; ++j)
            if (steps[j].target == step.target ||
                (!step.targetWindows.empty() &&
                 qv::platform::text::equal_ignoring_case_cp949(steps[j].targetWindows, step.targetWindows)))
                return Error(ErrorCode::Invalid, "two downloads go to " + step.target);
        if (!step.targetWindows.empty()) {
            if (m_resolver == nullptr)
                return Error(ErrorCode::Denied, "no target to install " + step.targetWindows + " into");
            QV_TRY(CheckPlaceInTarget(*m_resolver, step.targetWindows));
            continue;
        }
        // Looks at each folder up to the root, where no relative part is left. One that does not
        // exist yet is passed over, since Apply will make it.
        for (stdfs::path up = stdfs::path(step.target).parent_path(); up.has_relative_path();
             up = up.parent_path()) {
            const auto folder = stdfs::symlink_status(up, ec);
            if (!ec && stdfs::is_symlink(folder))
                return Error(ErrorCode::Denied, "the install folder " + up.string() + " is a link");
        }
        const auto target = stdfs::symlink_status(step.target, ec);
        if (!ec && stdfs::exists(target) && !stdfs::is_regular_file(target))
            return Error(ErrorCode::Denied, step.target + " is no plain file");
    }
    m_failedFile.clear();
    m_steps = std::move(steps);
    return {};
}

// Carries out the checked steps in order, and at the first failure undoes that step and all
// earlier ones before it returns. On success the old files still lie aside, so the caller must
// call Commit to keep the result.
qv::Result<void> CInstallTransaction::Apply() {
    for (const InstallStep& step : m_steps) {
        std::error_code ec;
        m_failedFile = step.fileName; // every failure below is this step's
        Done done{step.target, false, std::nullopt, false, {}};
        // The unfinished step is recorded too, so that Rollback sees the folders it made and the
        // file it set aside. Since done is moved from, this may run only once per step and must be
        // followed by a return.
        auto fail = [&](Error error) -> qv::Result<void> {
            m_done.push_back(std::move(done));
            Rollback();
            return error;
        };
        if (!step.targetWindows.empty()) {
            done.target = step.targetWindows;
            done.inTarget = true;
            if (auto placed = ApplyInTarget(step, done); !placed)
                return fail(placed.error());
            m_done.push_back(std::move(done));
            m_installed.push_back(step.target);
            continue;
        }
        std::vector<stdfs::path> missing;
        for (stdfs::path up = stdfs::path(step.target).parent_path();
             !stdfs::exists(up, ec) && up.has_relative_path(); up = up.parent_path())
            missing.push_back(up);
        // The list was gathered from the innermost folder outwards, so it is walked backwards to
        // make each parent before its child.
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (!stdfs::create_directory(*it, ec) && ec)
                return fail(Failed(ec, "cannot make the folder " + it->string()));
            done.madeFolders.push_back(it->string());
        }

        stdfs::perms mode =
            ascii::EndsWithNoCase(step.target, ".exe") ? stdfs::perms(0755) : stdfs::perms(0644);
        const auto old = stdfs::symlink_status(step.target, ec);
        if (!ec && stdfs::exists(old)) {
            if (!stdfs::is_regular_file(old))
                return fail(Error(ErrorCode::Denied, step.target + " is no plain file"));
            if (IsReadOnly(old.permissions()))
                return fail(Error(ErrorCode::Denied, step.target + " is read-only"));
            mode = old.permissions();
            const std::string aside = AsideName(step.target, m_self);
            stdfs::remove(aside, ec); // what an earlier run left under our own name
            stdfs::rename(step.target, aside, ec);
            if (ec)
                return fail(Failed(ec, "cannot set " + step.target + " aside"));
            // Noted only after the rename has succeeded; otherwise Rollback could rename something
            // over a target that was never moved.
            done.aside = aside;
        }
        stdfs::permissions(step.staged, mode, ec);
        stdfs::rename(step.staged, step.target, ec);
        // A rename cannot cross file systems. The copy gets its own name first so that a copy
        // broken off halfway never stands under the target's name. If it fails, the removal uses a
        // separate error code to keep the real cause for the message; if it succeeds, a staged
        // file that cannot be deleted does not fail the step.
        if (ec == std::errc::cross_device_link) {
            // Temp and the target on two file systems: a copy beside the target, renamed in whole.
            const std::string next = step.target + ".qvnew";
            ec.clear();
            stdfs::copy_file(step.staged, next, stdfs::copy_options::overwrite_existing, ec);
            if (!ec)
                stdfs::rename(next, step.target, ec);
            if (ec) {
                std::error_code ignored;
                stdfs::remove(next, ignored);
            } else {
                stdfs::remove(step.staged, ec);
                ec.clear();
            }
        }
        if (ec)
            return fail(Failed(ec, "cannot put " + step.fileName + " in place"));
        done.placed = true;
        m_done.push_back(std::move(done));
        m_installed.push_back(step.target);
    }
    m_failedFile.clear();
    return {};
}

// Fills done as it goes and does not undo anything itself: on an error Apply records whatever done
// holds by then and rolls it back.
qv::Result<void> CInstallTransaction::ApplyInTarget(const InstallStep& step, Done& done) {
    if (m_resolver == nullptr)
        return Error(ErrorCode::Denied, "no target to install " + step.targetWindows + " into");
    const std::string folder(wpath::parent(step.targetWindows));
    const std::string name(wpath::file_name(step.targetWindows));
    // Each missing folder made one at a time, so that only those made here go again on a failure.
    std::vector<std::string> missing;
    for (std::string up = folder; !fs::exists(*m_resolver, up) && wpath::parent(up) != up;
         up = std::string(wpath::parent(up)))
        missing.push_back(up);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        QV_TRY(fs::create_directory(*m_resolver, *it));
        done.madeFolders.push_back(*it);
    }
    // The bytes first: written and flushed under a temporary name beside the place, through descriptors.
    const std::string bytes = QV_TRY(qv::platform::read_regular_file(step.staged, step.size));
    auto pending = QV_TRY(fs::PendingFile::create(*m_resolver, folder, "~qvupdate", ".tmp"));
    QV_TRY(pending.write(bytes));
    QV_TRY(pending.finish(ascii::EndsWithNoCase(name, ".exe") ? 0755 : 0644));
    if (auto old = fs::stat(*m_resolver, step.targetWindows)) {
        if (old->attributes & fs::kDirectory)
            return Error(ErrorCode::Denied, step.targetWindows + " is a folder");
        if (old->attributes & fs::kReadOnly)
            return Error(ErrorCode::Denied, step.targetWindows + " is read-only");
        const std::string aside = AsideName(step.targetWindows, {});
        if (fs::exists(*m_resolver, aside))
            QV_TRY(fs::remove_file(*m_resolver, aside)); // what an earlier run left under our own name
        QV_TRY(fs::move(*m_resolver, step.targetWindows, aside, fs::Overwrite::No));
        done.aside = aside;
    }
    QV_TRY(pending.place(name));
    done.placed = true;
    std::error_code ec;
    stdfs::remove(step.staged, ec);
    return {};
}

// Undoes the newest step first, and within a step removes folders from the innermost out. Errors
// are ignored so that one file that cannot be restored does not keep the rest from being tried. An
// aside file is put back whether or not the new one had been placed. A null m_resolver is not used
// here: a step that failed for lack of it has no aside file, no placed file and no folders.
void CInstallTransaction::Rollback() {
    std::error_code ec;
    for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
        if (it->inTarget) {
            // The old file renamed over the new one: the place never stands empty.
            if (it->aside)
                (void)fs::move(*m_resolver, *it->aside, it->target, fs::Overwrite::Yes);
            else if (it->placed)
                (void)fs::remove_file(*m_resolver, it->target);
            for (auto folder = it->madeFolders.rbegin(); folder != it->madeFolders.rend(); ++folder)
                // Only an empty one goes, and none below the Windows folder (the one removal rule).
                (void)fs::remove_directory(*m_resolver, *folder);
            continue;
        }
        if (it->aside) {
            // rename replaces the new file in one step: the target never stands missing.
            stdfs::rename(*it->aside, it->target, ec);
        } else if (it->placed) {
            stdfs::remove(it->target, ec);
        }
        for (auto folder = it->madeFolders.rbegin(); folder != it->madeFolders.rend(); ++folder)
            stdfs::remove(*folder, ec); // only an empty one goes
    }
    m_done.clear();
    m_installed.clear();
}

// Gives up the way back by deleting the old files. The updater's own old file is left for
// RemoveSelfUpdateLeftover at a later start. A file that cannot be deleted does not undo the
// update.
void CInstallTransaction::Commit() {
    std::error_code ec;
    for (const Done& done : m_done)
        if (done.aside && done.inTarget)
            (void)fs::remove_file(*m_resolver, *done.aside);
        else if (done.aside && done.target != m_self)
            stdfs::remove(*done.aside, ec);
    m_committed = true;
}

bool RemoveSelfUpdateLeftover(const std::string& programFolder, const std::string& selfPath) {
    if (selfPath.empty())
        return false;
    const stdfs::path left(AsideName(selfPath, selfPath));
    std::error_code ec;
    const auto folder = stdfs::canonical(programFolder, ec);
    // Both folders are resolved first, so a trailing slash or a linked path does not make them
    // differ. The error code is tested again after the second call because that call sets it anew.
    if (ec || stdfs::canonical(left.parent_path(), ec) != folder || ec)
        return false;
    const auto status = stdfs::symlink_status(left, ec);
    if (ec || !stdfs::is_regular_file(status))
        return false;
    return stdfs::remove(left, ec);
}

} // namespace updater
