#pragma once

// The seams of qvmon's window-free core: what it asks of the monitor controller, the tray icon, the
// pop-ups, the other programs' windows, the program starter, the loader thread and the clock. The program
// passes libqvmonCtrl.so's exports, the wx tray and the ipc layer; tests pass recorders.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvmon {

// The exports of libqvmonCtrl.so the tray program calls, with their results.
class ControllerPort {
public:
    virtual ~ControllerPort() = default;
    virtual int LoadDb(const std::string& path, int kind) = 0; // 0 loaded
    virtual int PtRelease() = 0;
    virtual int PtLoadDb(const std::string& path, int kind) = 0;
    virtual int PtStart() = 0;
    virtual int KivLoad(const std::string& path, int mode) = 0; // 0 loaded
    virtual int KivBuild() = 0;                                 // 0 built
    virtual unsigned KivScanOpt(unsigned options) = 0;
    virtual int Start(const std::string& title) = 0; // 0 when the filter refused to start
    virtual int Pause() = 0;
    virtual int Stop() = 0;
    virtual int UnloadDb() = 0;
    virtual void LoadExceptDb() = 0;
    // 0 deleted (or nothing to delete), 1 left to the target's next start.
    virtual int Repair(const std::string& path) = 0;
    virtual void ExceptAdd(const std::string& name, const std::string& path) = 0;
    // qvregmon_start: nonzero when the registry watch runs; qvregmon_stop.
    virtual int RegistryWatchStart() = 0;
    virtual int RegistryWatchStop() = 0;
};

// Icons of the tray: the running face, two animation frames and the paused face.
enum TrayIconId : int {
    kIconRunning = 128,
    kIconFrame1 = 129,
    kIconFrame2 = 130,
    kIconPaused = 131,
};

// The notification area. Each call answers whether the requested state holds.
class TrayPort {
public:
    virtual ~TrayPort() = default;
    virtual bool Create(const std::string& tip, int icon) = 0;
    virtual bool Show() = 0;
    virtual bool Hide() = 0;
    virtual bool Remove() = 0;
    virtual bool SetIcon(int icon) = 0;
    // Steps through the icons kIconRunning..kIconPaused every interval for seconds, then shows the icon of
    // before.
    virtual bool Animate(std::chrono::milliseconds interval, int seconds) = 0;
    virtual void StopAnimation() = 0;
    virtual bool ShowBalloon(const std::string& text, const std::string& title, int seconds) = 0;
    // Replaces the icon's tip (its lines joined by CR LF).
    virtual bool SetTip(const std::string& tip) = 0;
};

// No notification area (a program without a display): every request fails.
class NoTray : public TrayPort {
public:
    bool Create(const std::string&, int) override { return false; }
    bool Show() override { return false; }
    bool Hide() override { return false; }
    bool Remove() override { return false; }
    bool SetIcon(int) override { return false; }
    bool Animate(std::chrono::milliseconds, int) override { return false; }
    void StopAnimation() override {}
    bool ShowBalloon(const std::string&, const std::string&, int) override { return false; }
    bool SetTip(const std::string&) override { return false; }
};

// What the detection alert shows.
struct AlertView {
    std::string name;   // the link's text
    std::string link;   // the board address the link opens
    std::string path;   // the file
    std::string status; // the status line
    bool deleteShown = false;
    bool deleteEnabled = true;
};

// What the registry-change watch dialog shows.
struct WatchView {
    std::string title, host, comments, dataLabel; // the category's texts
    std::string company, description;             // the writer's version texts (or the no-information text)
    std::string path, data;                       // the writer's path and the new data
    // The writer's first icon as the bytes of an .ico file; a writer without one leaves the last icon shown.
    std::vector<std::uint8_t> icon;
};

// Message boxes and the two pop-ups.
class PopupPort {
public:
    virtual ~PopupPort() = default;
    virtual void Message(const std::string& text, const std::string& caption) = 0;
    // A yes/no question; true for yes. Nobody to answer (no display): no.
    virtual bool Ask(const std::string& text, const std::string& caption) = 0;
    // Shows the alert with view (show false: only its contents change, it stays shown or hidden).
    virtual void ShowAlert(const AlertView& view, bool show) = 0;
    virtual void HideAlert() = 0;
    virtual void ShowWatch(const WatchView& view) = 0;
    virtual void HideWatch() = 0;
    // The About box: title, the tip's lines (the database and engine versions).
    virtual void ShowAbout(const std::string& title, const std::string& lines) = 0;
};

// The other programs' windows, by title.
class PeerPort {
public:
    virtual ~PeerPort() = default;
    virtual bool WindowExists(const std::string& title) = 0;
    // Sends code synchronously without a record; the answer is ignored, a missing window is no error.
    virtual void Send(const std::string& title, std::uint32_t code) = 0;
};

// Starts programs and asks whether the host is online; the loop's quit.
class HostPort {
public:
    virtual ~HostPort() = default;
    virtual void Run(const std::string& file, const std::string& parameters) = 0;
    virtual void OpenAddress(const std::string& address) = 0;
    virtual bool Online() = 0;
    virtual void Quit() = 0;
    // Whether a file of the target (a Windows path) exists and is not a folder.
    virtual bool FileExists(const std::string& windowsPath) = 0;
    // Ends the process pid while it runs the image path of the target (tray_functions.h); true when ended.
    virtual bool EndProcess(const std::string& path, std::uint32_t pid) = 0;
    // The first icon of a program of the target (a Windows path) as .ico bytes; empty when it has none.
    virtual std::vector<std::uint8_t> ProgramIcon(const std::string& windowsPath) = 0;
};

// The loader's thread and the way back to the window thread.
class TaskPort {
public:
    virtual ~TaskPort() = default;
    // Runs job on a thread of its own; false when the thread cannot be made.
    virtual bool StartThread(std::function<void()> job) = 0;
    // Runs work on the window thread soon (from any thread).
    virtual void Post(std::function<void()> work) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
};

} // namespace qvmon
