/*
 * Stands in for the core's ports in tests, turning calls into text lines that a test can compare.
 * The recorders hold a reference to a Journal, so recorders given the same one show the order of
 * calls across ports, and that Journal must outlive them. Plain queries such as WindowExists,
 * FileExists and ProgramIcon leave no line, and neither does Post. A test sets public fields to
 * choose answers, drives the core, calls RunPosted to let deferred work through, then reads the
 * lines and the last-value fields.
 */
#pragma once

// Recorders behind every seam of qvmon's core: each call becomes one line of a shared journal, results
// are set per test. The tasks run the loader at once and keep what it posts until the test runs it.

#include "qvmon/ports.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qvmon_test {

struct Journal {
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
    // The lines that start with prefix, in order.
    std::vector<std::string> Starting(const std::string& prefix) const {
        // These are copies, so lines added later don't show up in a result already taken.
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

// Journals "ctl <call> <arguments>" and answers from the tables below.
class ControllerRecorder : public qvmon::ControllerPort {
public:
    explicit ControllerRecorder(Journal& j) : m_j(j) {}
    // Shared by LoadDb and KivLoad; a name with no entry answers 0. PtLoadDb doesn't consult it.
    std::map<std::string, int> loadResult; // by file name (the last part of the path)
    int startResult = 1;
    int kivBuildResult = 0;

    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string comes
    // back. "/db/a.dat" gives "a.dat"; backslashes are not treated as separators.
    static std::string Base(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
    int LoadDb(const std::string& path, int kind) override {
        m_j.Add("ctl load " + Base(path) + " " + std::to_string(kind));
        // Checking contains first keeps operator[] from inserting an entry for a name the test
        // never set.
        return loadResult.contains(Base(path)) ? loadResult[Base(path)] : 0;
    }
    // Add returns void; the comma operator runs it first and then yields the value on the right as
    // the result. The other one-line recorders use the same form.
    int PtRelease() override { return m_j.Add("ctl pt_release"), 0; }
    int PtLoadDb(const std::string& path, int kind) override {
        return m_j.Add("ctl pt_load " + Base(path) + " " + std::to_string(kind)), 0;
    }
    int PtStart() override { return m_j.Add("ctl pt_start"), 1; }
    int KivLoad(const std::string& path, int mode) override {
        m_j.Add("ctl kiv_load " + Base(path) + " " + std::to_string(mode));
        return loadResult.contains(Base(path)) ? loadResult[Base(path)] : 0;
    }
    int KivBuild() override { return m_j.Add("ctl kiv_build"), kivBuildResult; }
    unsigned KivScanOpt(unsigned options) override {
        return m_j.Add("ctl scanopt " + std::to_string(options)), 0;
    }
    int Start(const std::string& title) override { return m_j.Add("ctl start " + title), startResult; }
    int Pause() override { return m_j.Add("ctl pause"), 1; }
    int Stop() override { return m_j.Add("ctl stop"), 1; }
    int UnloadDb() override { return m_j.Add("ctl unload"), 0; }
    void LoadExceptDb() override { m_j.Add("ctl load_except"); }
    int repairResult = 0;
    // The full path is journaled here, unlike the load calls, which keep only the last part.
    int Repair(const std::string& path) override { return m_j.Add("ctl repair " + path), repairResult; }
    void ExceptAdd(const std::string& name, const std::string& path) override {
        m_j.Add("ctl except " + name + "|" + path);
    }
    int registryWatchResult = 1;
    int RegistryWatchStart() override { return m_j.Add("ctl regmon_start"), registryWatchResult; }
    int RegistryWatchStop() override { return m_j.Add("ctl regmon_stop"), 1; }

private:
    Journal& m_j;
};

class TrayRecorder : public qvmon::TrayPort {
public:
    explicit TrayRecorder(Journal& j) : m_j(j) {}
    // Follows Create, Show, Hide and Remove, so a test can check the final state without replaying
    // the journal.
    bool shown = false;
    bool Create(const std::string& tip, int icon) override {
        m_j.Add("tray create " + std::to_string(icon) + " " + tip);
        return shown = true;
    }
    bool Show() override { return m_j.Add("tray show"), shown = true; }
    // The assignment yields false and the negation turns it into true, so the call clears shown
    // and still reports success.
    bool Hide() override { return m_j.Add("tray hide"), !(shown = false); }
    bool Remove() override { return m_j.Add("tray remove"), !(shown = false); }
    bool SetIcon(int icon) override { return m_j.Add("tray icon " + std::to_string(icon)), true; }
    bool Animate(std::chrono::milliseconds interval, int seconds) override {
        // For an interval of 500 ms and 10 seconds the line is "tray animate 500 10".
        return m_j.Add("tray animate " + std::to_string(interval.count()) + " " + std::to_string(seconds)),
               true;
    }
    void StopAnimation() override { m_j.Add("tray stop_animation"); }
    bool SetTip(const std::string& tip) override {
        m_j.Add("tray tip " + tip);
        lastTip = tip;
        return true;
    }
    // Set by SetTip only; the tip passed to Create appears just in its journal line.
    std::string lastTip;
    bool ShowBalloon(const std::string& text, const std::string& title, int seconds) override {
        return m_j.Add("tray balloon " + text + "|" + title + "|" + std::to_string(seconds)), true;
    }

private:
    Journal& m_j;
};

class PopupRecorder : public qvmon::PopupPort {
public:
    explicit PopupRecorder(Journal& j) : m_j(j) {}
    void Message(const std::string& text, const std::string& caption) override {
        m_j.Add("popup message " + text + "|" + caption);
    }
    // "popup ask text|caption", answered with `answer`.
    bool answer = false;
    bool Ask(const std::string& text, const std::string& caption) override {
        m_j.Add("popup ask " + text + "|" + caption);
        return answer;
    }
    // "popup alert <shown|same> status|name|path|link? del<shown><enabled>"
    void ShowAlert(const qvmon::AlertView& v, bool show) override {
        // With the delete button shown but disabled, the line ends in "del10".
        m_j.Add(std::string("popup alert ") + (show ? "shown " : "same ") + v.status + "|" + v.name + "|" +
                v.path + " del" + (v.deleteShown ? "1" : "0") + (v.deleteEnabled ? "1" : "0"));
        // The link is kept apart from the journal line; a test reads it here, and each alert
        // overwrites the last.
        lastLink = v.link;
    }
    void HideAlert() override { m_j.Add("popup hide_alert"); }
    void ShowWatch(const qvmon::WatchView& v) override {
        m_j.Add("popup watch " + v.title + "|" + v.host + "|" + v.comments + "|" + v.dataLabel + "|" +
                v.company + "|" + v.description + "|" + v.path + "|" + v.data);
        // The icon is raw bytes, so it is stored for direct comparison instead of being put into
        // the text line.
        lastIcon = v.icon;
    }
    void HideWatch() override { m_j.Add("popup hide_watch"); }
    void ShowAbout(const std::string& title, const std::string& lines) override {
        m_j.Add("popup about " + title + "|" + lines);
    }
    std::vector<std::uint8_t> lastIcon;
    std::string lastLink;

private:
    Journal& m_j;
};

// The stand-in main window: it exists while `mainOpen`, and journals "main <code>" for each code sent.
class PeerRecorder : public qvmon::PeerPort {
public:
    explicit PeerRecorder(Journal& j) : m_j(j) {}
    bool mainOpen = true;
    // Must equal the title the sender uses, character for character, or the window counts as
    // absent.
    std::string mainTitle;
    // Runs while a code is sent, before Send returns: what the sender's own window takes while it waits
    // for the main program's answer.
    std::function<void(std::uint32_t)> whileSending;
    bool WindowExists(const std::string& title) override { return mainOpen && title == mainTitle; }
    void Send(const std::string& title, std::uint32_t code) override {
        // A code sent to an absent window leaves no trace: no line is added and whileSending
        // doesn't run.
        if (!WindowExists(title))
            return;
        // Journaled before the callback, so lines caused by whileSending come after the code that
        // triggered them.
        m_j.Add("main " + std::to_string(code));
        if (whileSending)
            whileSending(code);
    }

private:
    Journal& m_j;
};

class HostRecorder : public qvmon::HostPort {
public:
    explicit HostRecorder(Journal& j) : m_j(j) {}
    int offlineChecks = 0; // Online answers false this many times, then true; -1: never
    void Run(const std::string& file, const std::string& parameters) override {
        // Only the program's last path part is kept. The space is always added, so empty
        // parameters leave a trailing one.
        m_j.Add("run " + file.substr(file.find_last_of('/') + 1) + " " + parameters);
    }
    void OpenAddress(const std::string& address) override { m_j.Add("open " + address); }
    bool Online() override {
        if (offlineChecks < 0)
            return false;
        return offlineChecks-- <= 0;
    }
    void Quit() override { m_j.Add("quit"); }
    std::vector<std::string> existing; // Windows paths FileExists finds
    bool FileExists(const std::string& path) override {
        // Exact comparison: case and slash direction must match the entry in existing.
        return std::find(existing.begin(), existing.end(), path) != existing.end();
    }
    bool EndProcess(const std::string& path, std::uint32_t pid) override {
        return m_j.Add("end " + path + " " + std::to_string(pid)), true;
    }
    std::map<std::string, std::vector<std::uint8_t>> icons; // ProgramIcon's answers, by Windows path
    std::vector<std::uint8_t> ProgramIcon(const std::string& path) override {
        auto found = icons.find(path);
        // A path without an entry gives an empty vector, and find leaves the map unchanged.
        return found == icons.end() ? std::vector<std::uint8_t>() : found->second;
    }

private:
    Journal& m_j;
};

class TaskRecorder : public qvmon::TaskPort {
public:
    explicit TaskRecorder(Journal& j) : m_j(j) {}
    bool canStart = true;
    std::vector<std::function<void()>> posted;
    bool StartThread(std::function<void()> job) override {
        m_j.Add("thread");
        // The job runs on the caller's thread and finishes before StartThread returns. With
        // canStart false, "thread" is still journaled but the job is dropped and the caller gets
        // false.
        if (canStart)
            job();
        return canStart;
    }
    void Post(std::function<void()> work) override { posted.push_back(std::move(work)); }
    void RunPosted() {
        // The batch is moved out first because a running item may call Post, which would otherwise
        // grow the vector during the loop. Such new items wait for the next RunPosted.
        auto work = std::move(posted);
        posted.clear();
        for (auto& w : work)
            w();
    }

private:
    Journal& m_j;
};

class FakeClock : public qvmon::Clock {
public:
    // Starts at the clock's epoch and moves only when the test assigns it, so timeouts can be
    // crossed without waiting.
    std::chrono::steady_clock::time_point now{};
    std::chrono::steady_clock::time_point Now() const override { return now; }
};

} // namespace qvmon_test
