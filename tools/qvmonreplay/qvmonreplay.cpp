// qvmonreplay: replays a file of driver events on a target through the monitor controller, with the
// scripted drivers in place of the real ones, and prints each answer and notice.
//
//     qvmonreplay --target ~/.wine --names data/qvpattern.qvd events.txt
//
// events.txt, one event a line ("#" starts a comment):
//     open C:\windows\temp\bad.ocx
//     start \??\C:\Program Files\Bad\bad.exe
//     notice Adware.Bad|C:\bad.exe
//     registry 0|Start Page|1234|HKCU\Software\Microsoft\Internet Explorer\Main\Start Page

#include "platform/ipc.h"
#include "platform/process.h"
#include "qvmonctrl/controller.h"
#include "qvmonctrl/driver_codes.h"
#include "qvmonctrl/notice.h"
#include "scripted_driver.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace ipc = qv::platform::ipc;

namespace {

constexpr std::string_view kUsage = R"(usage: qvmonreplay [options] EVENTS
Replays driver events through the real-time monitor controller and prints each answer and notice.

options:
  --target DIR          the Wine prefix (default: $WINEPREFIX, else ~/.wine)
  --names FILE          a name database (kind 0); repeatable
  --digests FILE        a size and digest database (kind 1); repeatable
  --protect FILE        a protection-target database; at most twice
  --signatures FILE:MODE  a signature database for the signature engine (mode 0, 1, 100, 101); repeatable
  --except NAME         an exception added before the events
  --registry            start the registry watch too
  -h, --help            show this help

EVENTS: one event a line: "open PATH", "start PATH", "notice NAME|PATH", "registry TEXT".
)";

// A code that is neither of the two prints as "?", so an unexpected answer stays visible in the
// output.
const char* AnswerName(std::uint32_t code) {
    return code == IOCTL_ZARAZ_DENY ? "deny" : code == IOCTL_ZARAZ_ALLOW ? "allow" : "?";
}

const char* KindName(ScriptedDriver::EventKind kind) {
    switch (kind) {
    case ScriptedDriver::EventKind::Open:
        return "open";
    case ScriptedDriver::EventKind::Start:
        return "start";
    case ScriptedDriver::EventKind::Notice:
        return "notice";
    case ScriptedDriver::EventKind::Registry:
        return "registry";
    }
    return "?";
}

// Prints the message and returns 1, so a caller can either return at once or keep the code in
// status and go on to report further failures.
int Fail(const std::string& message) {
    std::cerr << "qvmonreplay: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    MonitorController::Options options;
    std::vector<std::string> names, digests, protect, signatures, exceptions;
    bool registryWatch = false;
    std::string eventsFile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            // Leaves the program from inside the lambda with exit code 2; the driver, the window
            // and the monitor do not exist yet at this point.
            if (i + 1 >= argc) {
                std::cerr << "qvmonreplay: " << arg << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--target") {
            options.targetFolder = value();
        } else if (arg == "--names") {
            names.push_back(value());
        } else if (arg == "--digests") {
            digests.push_back(value());
        } else if (arg == "--protect") {
            protect.push_back(value());
        } else if (arg == "--signatures") {
            signatures.push_back(value());
        } else if (arg == "--except") {
            exceptions.push_back(value());
        } else if (arg == "--registry") {
            registryWatch = true;
        } else if (!arg.starts_with("-") && eventsFile.empty()) {
            // The first argument without a dash is the events file; a second one falls through to
            // the unknown argument message.
            eventsFile = arg;
        } else {
            std::cerr << "qvmonreplay: unknown argument " << arg << "\n" << kUsage;
            return 2;
        }
    }
    // The position of a --protect file, 0 or 1, is passed on when it is loaded, hence no more than
    // two.
    if (eventsFile.empty() || protect.size() > 2) {
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream in(eventsFile, std::ios::binary);
    if (!in)
        return Fail("cannot read " + eventsFile);
    std::ostringstream script;
    script << in.rdbuf();

    // Declared before the monitor and so destroyed after it.
    ScriptedDriver driver;
    // 0 means the whole script was taken; another value is the line number shown in the message.
    if (int line = driver.AddScript(script.str()); line != 0)
        return Fail(eventsFile + ":" + std::to_string(line) + ": not an event");

    // The window's handler holds references to the mutex and the list, so both are declared before
    // the window and outlive it.
    std::mutex printed;
    std::vector<std::string> noticeLines;
    // The process id keeps runs at the same time apart, so one does not receive the other's
    // notices. monitor.Start gets the same title.
    const std::string title = "qvmonreplay-" + std::to_string(qv::platform::process::current_pid());
    auto window = ipc::Window::open(title, [&](const ipc::Message& message) -> std::int64_t {
        std::string line = "notice " + std::to_string(message.code);
        // Tries the data as a monitor notice first and as a registry change second. Data that is
        // neither leaves a line with just the message code.
        if (auto notice = ReadMonitorNotice(message.data))
            line += " " + NoticeText(notice->itemName) + " " + NoticeText(notice->path);
        else if (auto change = ReadRegistryChangeNotice(message.data))
            line += " category " + std::to_string(change->category) + " " + NoticeText(change->registryPath) +
                    " pid " + std::to_string(change->processId) + " " + NoticeText(change->programPath);
        std::lock_guard lock(printed);
        noticeLines.push_back(std::move(line));
        return 0;
    });
    if (!window)
        return Fail("cannot open the notice window: " + window.error().message());

    MonitorController monitor(options);
    int status = 0;
    // A failed load is noted in status and the loop goes on, so one run names each database that
    // did not load; the program stops at the status check further down.
    for (const auto& file : names)
        if (monitor.LoadDatabase(file, 0) != 0)
            status = Fail("name database not loaded: " + file);
    for (const auto& file : digests)
        if (monitor.LoadDatabase(file, 1) != 0)
            status = Fail("digest database not loaded: " + file);
    for (std::size_t i = 0; i < protect.size(); ++i)
        if (monitor.LoadProtectionDatabase(protect[i], static_cast<int>(i)) != 0)
            status = Fail("protection-target database not loaded: " + protect[i]);
    monitor.StartProtectionTargets();
    for (const auto& entry : signatures) {
        // Splits at the last colon, since a path may hold one itself: `C:\db.dat:1` gives the path
        // C:\db.dat and mode 1.
        std::size_t colon = entry.rfind(':');
        if (colon == std::string::npos)
            return Fail("--signatures wants FILE:MODE, not " + entry);
        if (int loaded =
                monitor.LoadSignatures(entry.substr(0, colon).c_str(), std::atoi(entry.c_str() + colon + 1));
            loaded != 0)
            status = Fail("signature database not loaded (" + std::to_string(loaded) + "): " + entry);
    }
    // The engine is built once, after the last signature file is loaded.
    if (!signatures.empty()) {
        if (int built = monitor.BuildSignatures(); built != 0)
            status = Fail("signature engine not built (" + std::to_string(built) + ")");
        monitor.ScanOptions(96);
    }
    if (status != 0)
        return status;
    // Added before Start, so the exceptions are in place when the first event is handled.
    for (const auto& name : exceptions)
        monitor.AddException(name, "");

    // The calls differ in what means success: the loads and BuildSignatures return 0, Start
    // returns 1, and StartRegistryWatch returns 0 on failure.
    if (monitor.Start(title) != 1)
        return Fail("protection did not start");
    if (registryWatch && monitor.StartRegistryWatch() == 0)
        return Fail("the registry watch did not start");
    // Both waiting loops share this deadline, so together they take about 60 seconds at most, and
    // a driver that is never answered cannot hang the replay.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!driver.AllAnswered() && std::chrono::steady_clock::now() < deadline)
        (*window)->wait(std::chrono::milliseconds(10));
    // Notices still queued or on their way arrive here; then the line stays quiet.
    int quiet = 0;
    // Ends after ten waits in a row that bring no message while the monitor has no notice queued,
    // about 100 ms of silence. Any activity sets the count back to 0, so a late notice gets the
    // full time again.
    while (quiet < 10 && std::chrono::steady_clock::now() < deadline) {
        if ((*window)->wait(std::chrono::milliseconds(10)) == 0 && monitor.QueuedNotices() == 0)
            ++quiet;
        else
            quiet = 0;
    }
    // The watch and the protection are stopped before the results are read and printed.
    monitor.StopRegistryWatch();
    monitor.Stop();

    bool complete = true;
    for (const auto& event : driver.Events()) {
        std::string text = event.text;
        if (event.kind == ScriptedDriver::EventKind::Notice) {
            // The text of a notice event is a driver record; it is turned back into the NAME|PATH
            // form of the events file.
            DriverExceptionRecord record = ReadDriverRecord(text);
            text = std::string(record.name) + "|" + record.path;
        }
        std::cout << KindName(event.kind) << " " << text;
        if (event.kind == ScriptedDriver::EventKind::Open || event.kind == ScriptedDriver::EventKind::Start) {
            std::cout << " ->";
            for (std::uint32_t code : event.answers)
                std::cout << " " << AnswerName(code);
            // Only open and start events expect an answer. None, as after a timeout, or more than
            // one marks the run as incomplete, but the remaining events are still printed.
            if (event.answers.size() != 1)
                complete = false;
        }
        std::cout << "\n";
    }
    // Notices follow after all events, in order of arrival, so their place in the output does not
    // show which event caused them.
    for (const auto& line : noticeLines)
        std::cout << line << "\n";
    if (!complete)
        return Fail("not every event was answered exactly once");
    return 0;
}
