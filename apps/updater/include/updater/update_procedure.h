#pragma once

// The update procedure without a window: the local list, the server's list from SERVER_01 and then
// SERVER_02, what is newer, the suite's programs stopped, every newer file downloaded into Temp, all of
// them checked and installed as one step, the versions recorded, the programs started again and the notes
// fetched. The window is one observer of it; a test is another.
//
//     updater::UpdateEnvironment env{.programFolder = folder, .mode = updater::kModeButton, ...};
//     updater::CUpdateProcedure procedure(env, texts, programs, starter, observer);
//     updater::UpdateResult result = procedure.Run(stop.get_token());   // on a worker thread
//     if (updater::QuitsAfter(env.mode, result.outcome)) ...
//
// Whatever fails or is cancelled, no installed byte changes, the local list and the configuration file stay
// as they were, and the programs stopped for the update are started again.

#include "platform/download.h"
#include "updater/install_plan.h"
#include "updater/program_control.h"
#include "updater/update_info.h"
#include "updater/update_info_file.h"
#include "updater/updater_texts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The modes of the updater's switches.
inline constexpr int kModeButton = 200;     // "/s": the window shown, the update on the button
inline constexpr int kModeBackground = 201; // "/b": hidden until there is something to download
inline constexpr int kModeReinstall = 202;  // "/reinstall": every item again
// kModeStartMain = 203, "/x": the main program started at the end in any case (program_control.h)
inline constexpr int kModeHidden = 204; // "/h": hidden throughout

// The mode of a whole command line, compared with exact case ("/s", "/b", "/reinstall", "/x", "/h");
// 0 for anything else, which ends the updater.
int ModeOfSwitch(std::string_view commandLine);

// The largest server list and update notes that are read.
inline constexpr std::uint64_t kMaxServerListBytes = 1 << 20;

// The sections walked, in order.
inline constexpr std::string_view kWalkSections[] = {"FILE", "DB", "ENGINE", "AUTOUPDATE", "ADD", "EXTERN"};

enum class UpdateState { Idle, Checking, Downloading, Installing, Finishing, Ended };

enum class UpdateOutcome {
    LocalListUnreadable, // the update-info file could not be read
    ServerInfoFailed,    // neither server gave a list with FILE and DB items
    LastVersion,         // nothing newer
    Refused,             // the server's list names a place or a name the updater does not accept
    DownloadFailed,
    InstallFailed, // a check or a step of the installation failed, or the list was not written
    Cancelled,
    Installed,
};

// Why a run failed, as the window tells it (FailureReasonText): the download and the installation fail in
// different ways, and the user must see which file and what happened, not one text for all.
enum class UpdateFailure {
    None,
    RefusedList,    // the server's list names a place or a name the updater does not accept
    HttpStatus,     // the server answered the file's address with an error status
    TimedOut,       // the server stopped answering, or the download took too long
    CutShort,       // the connection ended before the whole file came
    TooLarge,       // the file is larger than the list allows
    Unreachable,    // the server or the file's address cannot be found
    DownloadOther,  // any other download failure
    Mismatch,       // the downloaded file's size or MD5 differs from the list's
    ReadOnly,       // the installed file to replace is read-only
    CannotWrite,    // the file cannot be put in place
    ListNotWritten, // the new update-info file could not be written
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::LastVersion;
    UpdaterText status = UpdaterText::UPDATE_WAIT; // the status line's last text
    std::string detail;                            // why, for the log (host text)
    UpdateFailure failure = UpdateFailure::None;
    std::string failedFile;             // the file the failure concerns (code page 949), "" when none
    std::vector<std::string> installed; // host paths, in order
    bool programsRestarted = false;
};

// True when the updater ends by itself after a run with this outcome: after a cancel, and after every run
// in the modes started by other programs ("/b", "/h"; a "/b" window that was shown first holds its end
// state for kEndStateHold). The modes with a window of their own keep it, with the end state, until the
// user closes it: a finished update vanishing at once left no time to read that it was done.
bool QuitsAfter(int mode, UpdateOutcome outcome);

// The failure of a download, from the download's error.
UpdateFailure DownloadFailureOf(const qv::Error& error);
// The failure of the installation, from its error.
UpdateFailure InstallFailureOf(const qv::Error& error);
// The line under the status that says why a run failed: "<file>: <reason>" (code page 949), the reason
// alone when no file is concerned, "" when the run did not fail.
std::string FailureReasonText(const UpdateResult& result, const CUpdaterTexts& texts);

// The updater's exit codes, which a script or the program that started it reads ("Renovo --help" lists
// them). An update that did not happen is never reported as done.
inline constexpr int kExitUpdated = 0;      // the newer files were installed
inline constexpr int kExitRefusedStart = 1; // a switch outside the five, or another copy runs
inline constexpr int kExitFailed = 2;       // the update failed; what was installed is as it was
inline constexpr int kExitLastVersion = 3;  // the server offers nothing newer
inline constexpr int kExitCancelled = 4;    // cancelled, or the window closed before an update ended

// The exit code of the updater whose last run ended so.
int ExitCodeOf(UpdateOutcome outcome);

// What the procedure tells its window; called on the procedure's thread.
class IUpdateObserver {
public:
    virtual ~IUpdateObserver() = default;
    virtual void OnState(UpdateState /*state*/) {}
    virtual void OnStatus(UpdaterText /*text*/) {}
    // The name of the file being downloaded (code page 949); "" empties the label.
    virtual void OnFileName(const std::string& /*name*/) {}
    virtual void OnFileProgress(int /*percent*/) {}
    virtual void OnOverallRange(int /*total*/) {}
    virtual void OnOverallPos(int /*position*/) {}
    // Something will be downloaded: a hidden window ("/b") shows itself now.
    virtual void OnShowWindow() {}
};

struct UpdateEnvironment {
    std::string programFolder; // host, absolute, links resolved, ending in "/"
    InstallFolders folders;    // programFolder among them
    // The target, for files the lists place in its Windows, system and program-files folders; without it
    // such a list is refused. Kept for the procedure's life.
    qv::platform::path::Resolver* resolver = nullptr;
    int mode = kModeButton;
    std::string updaterSwitch = "/s"; // handed to the main program when it is started again
    std::string selfPath;             // the running updater's file (host path), for a self-update
    // The configuration file the versions are recorded in, a name of the program folder: the language
    // file's CFG_FILE ("QvCfg.ini" without a language file); empty records nothing.
    std::string configName = "QvCfg.ini";
    // HKCU\Software\MORVA UPDATE_AFTER_VIEW is 1: the notes fetched by the update are shown after it.
    bool showNotesAfter = false;
    // Shows the notes (a host path); the desktop's text viewer in the program, a recorder in tests.
    std::function<void(const std::string&)> openNotes;
    qv::platform::net::DownloadOptions download; // time-outs of every request; progress and stop replaced
};

// One walked item.
struct WalkItem {
    std::string section;
    std::string key;
    bool download = false; // else skipped: the local version is not lower
};

class CUpdateProcedure {
public:
    // Every reference is kept for the object's life.
    CUpdateProcedure(UpdateEnvironment env, const CUpdaterTexts& texts, CProgramControl& programs,
                     IProgramStarter& starter, IUpdateObserver& observer);

    // The whole run; stop cancels it between and inside downloads and before the installation.
    UpdateResult Run(std::stop_token stop = {});

    // ---- the steps, public for tests ----

    // Adds to local what only the server has: FILE and DB keys as ADD items, EXTERN keys with an empty
    // version. Counts in AddCount, NewExternCount.
    void MergeNewItems(CUpdateInfo& local, const CUpdateInfo& server);
    // The local list rebuilt so that every server item is downloaded again ("/reinstall").
    void ResetForReinstall(CUpdateInfo& local, const CUpdateInfo& server);
    // True as soon as one local FILE, DB, EXTERN, ENGINE or AUTOUPDATE version is below the server's.
    static bool IsUpdateNeeded(const CUpdateInfo& local, const CUpdateInfo& server);
    // The items in walk order, each section's items as the lists give them.
    std::vector<WalkItem> Walk(const CUpdateInfo& local, const CUpdateInfo& server) const;
    // Local FILE + local DB + ADD count + new EXTERN count + 2.
    int OverallTotal(const CUpdateInfo& local) const;

    int AddCount() const { return m_addCount; }
    int NewExternCount() const { return m_newExternCount; }

private:
    UpdateResult End(UpdateResult result);
    bool FetchServerInfo(const CUpdateInfo& local, std::string_view key, CUpdateInfo& server);
    // The notes written into "update", or nothing when none were fetched.
    std::optional<std::string> FetchUpdateNotes(const CUpdateInfo& server);
    void Status(UpdaterText text);

    UpdateEnvironment m_env;
    const CUpdaterTexts& m_texts;
    CProgramControl& m_programs;
    IProgramStarter& m_starter;
    IUpdateObserver& m_observer;
    std::stop_token m_stop;
    UpdaterText m_status = UpdaterText::UPDATE_WAIT;
    int m_addCount = 0;
    int m_fileOriginCount = 0;
    int m_dbOriginCount = 0;
    int m_newExternCount = 0;
    std::vector<std::string> m_staged; // host paths of this run's downloads
};

} // namespace updater
