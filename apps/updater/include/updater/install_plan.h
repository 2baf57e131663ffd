#pragma once

// Where the updater installs a downloaded file, and the installation itself: every file checked before
// anything changes, each old file kept aside while the new one is renamed in, and every old file put back
// when any step fails.
//
//     updater::InstallFolders folders{.programFolder = "/opt/qv", .windowsFolder = "C:\\windows"};
//     auto place = updater::InstallTarget("$APP_PATH\\Data", "db.pat", folders);  // host
//     "/opt/qv/Data/db.pat" auto there = updater::InstallTarget("$WINDIR\\Fonts", "a.fon", folders);   //
//     windows "C:\windows\Fonts\a.fon"
//
//     updater::CInstallTransaction install(selfPath, &resolver);
//     QV_TRY(install.Check(steps));        // staged files: size and MD5; nothing changed yet
//     if (auto applied = install.Apply(); !applied)   // every old file back in place
//         report(applied.error());
//     ...                                  // the new local list written
//     install.Commit();                    // the old files kept aside are removed
//
// The server names the folder, never the place: a target outside the program folder or the target's
// Windows, system and program-files folders, a ".." or an address of another form is refused before any
// download begins. Files for the target's folders are written through descriptors opened beneath the
// target's drive (platform/fs.h, platform/pending_file.h): a link on the way, or a folder that lies on a
// drive outside the prefix, refuses the installation.

#include "platform/path.h"
#include "support/result.h"
#include "updater/update_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The folders a PATH value's macros stand for; an empty one is not known here.
struct InstallFolders {
    std::string programFolder;      // "$APP_PATH": the program folder, a host path, absolute, links resolved
    std::string programFilesFolder; // "$PROGRAMDIR": the target's, a Windows path ("C:\Program Files")
    std::string systemFolder;       // "$SYSDIR": the target's ("C:\windows\system32")
    std::string windowsFolder;      // "$WINDIR": the target's ("C:\windows")
};

// Where one downloaded file goes: a host path in the program folder, or a Windows path in the target's
// tree (exactly one of the two is set).
struct InstallPlace {
    std::string host;    // "$APP_PATH...": the host path
    std::string windows; // "$WINDIR...", "$SYSDIR...", "$PROGRAMDIR...": the target's path, normalised
    bool InTarget() const { return !windows.empty(); }
};

// The place a downloaded file goes: the PATH value (code page 949) with its leading macro replaced by its
// folder, "\" read as a separator, doubled separators as one, then the file name. The value begins with
// one macro: "$APP_PATH" gives a host path inside the program folder; "$WINDIR", "$SYSDIR" and
// "$PROGRAMDIR" a Windows path inside that folder of the target. Denied for a value that does not begin
// with a macro or names a second one, a macro whose folder is not known, a ".." part, or a place outside
// the program folder; Invalid for a file name that is not a single name, text that is not code page 949,
// or a folder name Windows does not allow.
qv::Result<InstallPlace> InstallTarget(std::string_view pathValue, std::string_view fileName,
                                       const InstallFolders& folders);

// Whether a file can be installed at a place in the target's tree: the part of its folder that stands is
// reached beneath its drive's root (no link on the way, a drive of the prefix) and the place is no folder.
// Denied otherwise. Changes nothing.
qv::Result<void> CheckPlaceInTarget(qv::platform::path::Resolver& resolver, const std::string& windowsPath);

// One file of the installation.
struct InstallStep {
    std::string fileName;           // as the address gave it, code page 949
    std::string staged;             // host path of the download
    std::string target;             // host path it goes to (for a place in the target: its host path now)
    std::string targetWindows;      // the target's path when the place lies in the target's tree
    std::uint64_t size = 0;         // what the download received
    std::optional<std::string> md5; // 32 hexadecimal digits the server list gives, any case
};

// The MD5 of a host file as 32 upper-case hexadecimal digits.
qv::Result<std::string> FileMd5Hex(const std::string& path);

// The old file's name while the new one is in place: "<target>.qvold" (host or Windows path), or for the
// running updater
// itself (selfPath) its drive, folder and base name with ".tmp", as a later start removes it.
std::string AsideName(const std::string& target, const std::string& selfPath);

class CInstallTransaction {
public:
    // selfPath: the running updater's file (host path), renamed aside rather than replaced in place.
    // resolver: the target, for the steps that go into its tree (none can without it); kept for the
    // object's life.
    explicit CInstallTransaction(std::string selfPath = {}, qv::platform::path::Resolver* resolver = nullptr);
    // Puts every old file back unless Commit was called.
    ~CInstallTransaction();
    CInstallTransaction(const CInstallTransaction&) = delete;
    CInstallTransaction& operator=(const CInstallTransaction&) = delete;

    // Checks every step and keeps them: the staged file is a regular file of the size received and, where
    // the list gives one, of that MD5; the target's folder holds no link; a place in the target's tree is
    // no folder and lies on a drive of the prefix. Nothing is changed. Format for a size or digest that
    // differs, NotFound for a missing download, Denied for a place that cannot be written.
    qv::Result<void> Check(std::vector<InstallStep> steps);

    // For each step in order: the target's folder made when missing, an existing target renamed aside
    // (a read-only one is refused, as Windows refuses to overwrite it), the staged file renamed in (into
    // the target's tree: written anew beneath its drive and put in place from the folder's descriptor).
    // On the first failure every step done so far is undone and that failure returned.
    qv::Result<void> Apply();

    // Puts every old file back and removes every new one; the staged files are gone.
    void Rollback();

    // Removes the old files kept aside; the running updater's stays until its next start.
    void Commit();

    // The targets installed by Apply, in order.
    const std::vector<std::string>& Installed() const { return m_installed; }
    // The file name of the step that made Check or Apply fail ("" before a failure).
    const std::string& FailedFile() const { return m_failedFile; }

private:
    struct Done {
        std::string target; // host path, or the target's path when inTarget
        bool inTarget = false;
        std::optional<std::string> aside; // where the old file went
        bool placed = false;              // the new file is at the target
        std::vector<std::string> madeFolders;
    };
    qv::Result<void> ApplyInTarget(const InstallStep& step, Done& done);
    std::string m_self;
    qv::platform::path::Resolver* m_resolver = nullptr;
    std::vector<InstallStep> m_steps;
    std::vector<Done> m_done;
    std::vector<std::string> m_installed;
    std::string m_failedFile;
    bool m_committed = false;
};

// Removes what a self-update left: AsideName of the running updater, when it lies in the program folder
// and is a regular file (never a link). True when one was removed.
bool RemoveSelfUpdateLeftover(const std::string& programFolder, const std::string& selfPath);

} // namespace updater
