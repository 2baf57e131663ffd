#pragma once

// Where the updater installs a downloaded file, and the installation itself: every file checked before
// anything changes, each old file kept aside while the new one is renamed in, and every old file put back
// when any step fails.
//
//     updater::InstallFolders folders{.programFolder = "/opt/qv/"};
//     auto target = updater::InstallTarget("$APP_PATH\\Data", "db.pat", folders);   // "/opt/qv/Data/db.pat"
//
//     updater::CInstallTransaction install(selfPath);
//     QV_TRY(install.Check(steps));        // staged files: size and MD5; nothing changed yet
//     if (auto applied = install.Apply(); !applied)   // every old file back in place
//         report(applied.error());
//     ...                                  // the new local list written
//     install.Commit();                    // the old files kept aside are removed
//
// The server names the folder, never the place: a target outside the program folder, a ".." or an
// address of another form is refused before any download begins.

#include "support/result.h"
#include "updater/update_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The host folders a PATH value's macros stand for; an empty one is not known here.
struct InstallFolders {
    std::string programFolder;      // "$APP_PATH": the program folder, absolute, links resolved
    std::string programFilesFolder; // "$PROGRAMDIR"
    std::string systemFolder;       // "$SYSDIR"
    std::string windowsFolder;      // "$WINDIR"
};

// The host path a downloaded file goes to: the PATH value (code page 949) with "$PROGRAMDIR", "$APP_PATH",
// "$SYSDIR" and "$WINDIR" replaced by their folders, "\" read as a separator, doubled separators as one,
// then the file name. Denied for a place outside the program folder (whatever the macros named), a ".."
// part, or a value that does not begin at one of the folders; Invalid for a file name that is not a single
// name or text that is not code page 949.
qv::Result<std::string> InstallTarget(std::string_view pathValue, std::string_view fileName,
                                      const InstallFolders& folders);

// One file of the installation.
struct InstallStep {
    std::string fileName;           // as the address gave it, code page 949
    std::string staged;             // host path of the download
    std::string target;             // host path it goes to
    std::uint64_t size = 0;         // what the download received
    std::optional<std::string> md5; // 32 hexadecimal digits the server list gives, any case
};

// The MD5 of a host file as 32 upper-case hexadecimal digits.
qv::Result<std::string> FileMd5Hex(const std::string& path);

// The old file's name while the new one is in place: "<target>.qvold", or for the running updater
// itself (selfPath) its drive, folder and base name with ".tmp", as a later start removes it.
std::string AsideName(const std::string& target, const std::string& selfPath);

class CInstallTransaction {
public:
    // selfPath: the running updater's file (host path), renamed aside rather than replaced in place.
    explicit CInstallTransaction(std::string selfPath = {});
    // Puts every old file back unless Commit was called.
    ~CInstallTransaction();
    CInstallTransaction(const CInstallTransaction&) = delete;
    CInstallTransaction& operator=(const CInstallTransaction&) = delete;

    // Checks every step and keeps them: the staged file is a regular file of the size received and, where
    // the list gives one, of that MD5; the target's folder holds no link. Nothing is changed. Format for a
    // size or digest that differs, NotFound for a missing download.
    qv::Result<void> Check(std::vector<InstallStep> steps);

    // For each step in order: the target's folder made when missing, an existing target renamed aside
    // (a read-only one is refused, as Windows refuses to overwrite it), the staged file renamed in. On the
    // first failure every step done so far is undone and that failure returned.
    qv::Result<void> Apply();

    // Puts every old file back and removes every new one; the staged files are gone.
    void Rollback();

    // Removes the old files kept aside; the running updater's stays until its next start.
    void Commit();

    // The targets installed by Apply, in order.
    const std::vector<std::string>& Installed() const { return m_installed; }

private:
    struct Done {
        std::string target;
        std::optional<std::string> aside; // where the old file went
        bool placed = false;              // the new file is at the target
        std::vector<std::string> madeFolders;
    };
    std::string m_self;
    std::vector<InstallStep> m_steps;
    std::vector<Done> m_done;
    std::vector<std::string> m_installed;
    bool m_committed = false;
};

// Removes what a self-update left: AsideName of the running updater, when it lies in the program folder
// and is a regular file (never a link). True when one was removed.
bool RemoveSelfUpdateLeftover(const std::string& programFolder, const std::string& selfPath);

} // namespace updater
