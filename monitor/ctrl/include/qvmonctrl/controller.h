#pragma once

// MonitorController: the user-mode half of real-time protection. It installs and opens the file-filter
// device, takes each event the device reports on threads of its own and answers it at once, keeps the
// pattern, protection-target and exception tables the checks read, and sends notices to the tray
// window, one at a time and in order.
//
//     MonitorController monitor;                      // the default target ($WINEPREFIX, else ~/.wine)
//     monitor.LoadDatabase("data/qvpattern.qvd", 0);
//     monitor.LoadSignatures("data/qvavusercdb.qvd", 101);
//     monitor.BuildSignatures();
//     monitor.Start("qvmon");                         // 1: started, or no device to start
//     ...
//     monitor.Pause();                                // returns even while a notice is on its way
//     monitor.Stop();
//
// Every export of libqvmonCtrl.so forwards to one such object. Every member may be called from any
// thread; the checks read table snapshots that a load replaces whole.

#include "platform/drive_type.h"
#include "qvmonctrl/decisions.h"
#include "qvmonctrl/tables.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MonitorController {
public:
    struct Options {
        std::string targetFolder; // the prefix; empty: $WINEPREFIX, else ~/.wine
        std::string hostProgram;  // the host program's file (its name goes to the driver, the driver file
                                  // lies beside it); empty: this process's executable
        std::chrono::milliseconds idleWait{5};       // how long a poll rests when the driver had nothing
        std::chrono::milliseconds sendTimeout{2000}; // a notice the tray does not take by then is dropped
        std::size_t noticeLimit = 256;               // notices waiting beyond this drop the oldest
        // How long the host's file filter holds an opened file or a started program for a verdict before
        // it lets it go (logged).
        std::chrono::milliseconds answerDeadline{3000};
    };

    MonitorController();
    explicit MonitorController(Options options);
    ~MonitorController();
    MonitorController(const MonitorController&) = delete;
    MonitorController& operator=(const MonitorController&) = delete;

    // ---- Protection (qvmon_start, qvmon_pause, qvmon_stop)

    // Finds the window titled title for the notices, installs and opens the filter device when needed,
    // starts it and the event threads, reloads the exceptions. 1 when started or when no device could be
    // opened (logged), 0 when the device refused to start.
    int Start(std::string_view title);
    // Ends the event threads and pauses both devices; the result of the last request (1 done, 0 failed).
    int Pause();
    // Stops both devices, removes their services, ends the threads and closes the devices; 1 when the
    // registry guard was open, else 0.
    int Stop();
    bool Running() const;

    // ---- Databases (qvmon_load_db, qvmon_unload_db, pt_load_db, pt_start, pt_release)

    // Kind 0 names, kind 1 sizes and digests; "qvuser.qvd" and "qvuserp.qvd" are plain text, other files
    // database containers. 0 loaded, 1 failed (the tables unchanged).
    int LoadDatabase(const std::string& path, int kind);
    // Empties every table but the exceptions and unloads the signature engine; the engine's result.
    int UnloadDatabases();
    // Kind 0 or 1: replaces that protection-target source. 0 loaded, 1 failed.
    int LoadProtectionDatabase(const std::string& path, int kind);
    // Builds the active protection targets from both sources; 1.
    int StartProtectionTargets();
    // Empties both sources and the active protection targets; 0.
    int ReleaseProtectionTargets();

    // ---- Exceptions (qvmon_load_except_db, qvmon_except_add)

    void LoadExceptions();
    // Hands the exception to the driver, saves it under HKCU\Software\MORVA\EXCEPT and adds it to the
    // table. 0.
    int AddException(std::string_view name, std::string_view path);

    // ---- Registry watch (qvregmon_start, qvregmon_stop)

    // Opens the registry guard when needed, hands it the watched keys and starts taking its events; a
    // nonzero identifier when the watch runs, 0 when the guard cannot be opened.
    int StartRegistryWatch();
    // 1 when a watch was running.
    int StopRegistryWatch();

    // ---- Repair (qvmon_repair): 1 when the file's deletion was left to the target's next start, else 0.
    int Repair(std::string_view path);

    // ---- Signature engine (KivLoad, KivBuild, KivScanOpt, KivUnLoad): the engine's results.
    int LoadSignatures(const char* path, int mode);
    int BuildSignatures();
    unsigned ScanOptions(unsigned options);
    int UnloadSignatures();

    // ---- For the tray program, tools and tests

    std::shared_ptr<const MonitorTables> Tables() const;
    const MonitorFolders& Folders() const;
    // Notices waiting to be sent.
    std::size_t QueuedNotices() const;
    // Every line logged so far, oldest first (the last 1,000).
    std::vector<std::string> LogLines() const;
    // Lines also go to sink (in place of standard error).
    void SetLogSink(std::function<void(std::string_view)> sink);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The drives the filter watches: bit n for letter 'A' + n (either case), for each drive given whose type
// (platform/drive_type.h) is not removable or a CD-ROM. The caller gives the drives of the prefix only,
// never the host's whole root.
std::uint32_t WatchedDriveMask(const std::vector<qv::platform::drive_type::TypedDrive>& drives);
