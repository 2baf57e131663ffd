/*
 * Lets a test run a whole scan in a temporary folder and then compare what the run reported.
 * ScanSetup writes the program folder and target, and its Options() point a scan run at them;
 * databases must be added with Database() before the run loads them. MonitorWindow takes the
 * setup's monitorTitle and must exist before the run for its codes to be caught. Afterwards the
 * test reads Events(), Codes() and ScanLog(). The observer and the window each guard their records
 * with a mutex and hand out copies.
 */
#pragma once

// What the scan run's tests share: a program folder with a language file and database files, a target
// made by targetgen, an observer that writes down what it hears, an exception list of fixed names and a
// stand-in for the tray program's window that records the codes it receives.

#include "platform/ipc.h"
#include "scan_run/scan_run.h"
#include "scripted_engine.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace scan_run_test {

namespace stdfs = std::filesystem;

// Every callback but progress becomes one string that starts with its kind, so a single list keeps
// the order across kinds and tests can pick a kind by its head.
class RecordingObserver : public scan_run::IScanObserver {
public:
    // Only the file name is kept, so expected events do not depend on where the temporary folder
    // lies.
    void OnDatabaseLoaded(const scan_run::DatabaseFile& file, int, bool ok) override {
        Note("load " + stdfs::path(file.path).filename().string() + (ok ? " ok" : " failed"));
    }
    void OnDatabasesReady(bool loaded) override { Note(loaded ? "ready" : "not ready"); }
    void OnStatus(std::string_view text) override { Note("status " + std::string(text)); }
    // Kept apart from the events as number pairs; tests tell the stages of a run apart by the
    // range, such as 101 for the rule scan.
    void OnProgress(int position, int range) override {
        std::lock_guard lock(m_mutex);
        progress.push_back({position, range});
    }
    // The hook runs after Note has released the mutex, so it may call Events() without a deadlock.
    // It runs inside the callback, which lets a test change settings or rows before the scan goes
    // on.
    void OnDetection(const scan_run::Detection& d) override {
        Note("detection " + std::string(scan_run::StageName(d.stage)) + " " + std::string(d.name));
        if (onDetection)
            onDetection(d);
    }
    void OnLogLine(std::string_view, std::string_view text) override { Note("log " + std::string(text)); }
    void OnNotExamined(std::string_view what) override { Note("not examined " + std::string(what)); }
    void OnMessage(scan_run::MessageKind, std::string_view text) override {
        Note("message " + std::string(text));
    }

    std::vector<std::string> Events() const {
        std::lock_guard lock(m_mutex);
        return events;
    }
    // Returns the matching events with the head cut off: "message OK" with the head "message "
    // gives "OK". An empty head matches all events.
    std::vector<std::string> EventsStartingWith(const std::string& head) const {
        std::vector<std::string> out;
        for (const std::string& e : Events())
            if (e.rfind(head, 0) == 0)
                out.push_back(e.substr(head.size()));
        return out;
    }
    std::vector<std::pair<int, int>> Progress() const {
        std::lock_guard lock(m_mutex);
        return progress;
    }

    // Not guarded by the mutex, so set it before the run starts.
    std::function<void(const scan_run::Detection&)> onDetection;

private:
    // Takes the mutex itself; a caller that already holds it would deadlock.
    void Note(std::string event) {
        std::lock_guard lock(m_mutex);
        events.push_back(std::move(event));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> events;
    std::vector<std::pair<int, int>> progress;
};

class FixedExceptions : public scan_run::IExceptionList {
public:
    explicit FixedExceptions(std::set<std::string> names) : m_names(std::move(names)) {}
    bool CanCheck() const override { return true; }
    // Matches the whole text, case included. Misses are counted too, so checks tells whether the
    // run asked at all.
    bool Checkup(const std::string& text) override {
        ++checks;
        return m_names.contains(text);
    }
    bool CanAdd() const override { return false; }
    int Add(const std::string&) override { return 1; }
    std::atomic<int> checks{0};

private:
    std::set<std::string> m_names;
};

// The tray program's window: a thread of its own answers every code and writes it down.
class MonitorWindow {
public:
    // Returns only once the thread has tried to open the window, so a run started next can find
    // it. The wait also keeps the local flag alive for the thread that holds a reference to it.
    explicit MonitorWindow(std::string title) {
        std::atomic<bool> opened{false};
        m_thread = std::thread([this, title, &opened] {
            auto window = qv::platform::ipc::Window::open(title, [this](const qv::platform::ipc::Message& m) {
                std::lock_guard lock(m_mutex);
                m_codes.push_back(static_cast<int>(m.code));
                return std::int64_t{0};
            });
            // Set even when opening failed, or the constructor would spin forever; Codes() then
            // stays empty.
            opened = true;
            if (!window)
                return;
            // The short wait bounds how long the destructor's stop request goes unnoticed.
            while (!m_stop)
                (*window)->wait(std::chrono::milliseconds(20));
        });
        while (!opened)
            std::this_thread::yield();
    }
    // The flag must be set before the join, or the loop would not end; the join must finish before
    // the members the thread uses are destroyed.
    ~MonitorWindow() {
        m_stop = true;
        m_thread.join();
    }
    std::vector<int> Codes() const {
        std::lock_guard lock(m_mutex);
        return m_codes;
    }

private:
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<int> m_codes;
    std::thread m_thread;
};

// A program folder (Lang/KR.INI, data/) and a target beside it.
class ScanSetup {
public:
    explicit ScanSetup(const std::string& description = "", bool bare = false) {
        stdfs::create_directories(Program() / "Lang");
        stdfs::create_directories(Program() / "data");
        // Taken from the temporary folder's name so that setups in different folders get different
        // window titles. It must be set before the language file below, which contains it.
        monitorTitle = "qv-test-monitor-" + stdfs::path(m_folder.path()).filename().string();
        std::ofstream(Program() / "Lang" / "KR.INI")
            << "[LANG]\r\nID_QVMON_TITLE=" << monitorTitle
            << "\r\nID_QVMON_DB_ERROR=DBERR\r\nID_REPORT_SCAN_FILE=scan.log\r\nID_REPORT_TYPE=Scan\r\n"
               "ID_REPORT_SCAN_START=start\r\nID_REPORT_SCAN_END=end\r\nID_REPORT_SCAN_FIND=found:\r\n"
               "ID_TYPE_ADWARE=TypeAdware\r\nID_TYPE_USERWARE=TypeUserware\r\nID_TYPE_NO=TypeNone\r\n"
               "ID_REG=Reg\r\nID_FILE=File\r\nID_FOLDER=Folder\r\nID_REPAIR_BEFORE=Before\r\n"
               "ID_SIGNATURE_SCAN=Signature\r\nID_NO_INFO=NoInfo\r\nID_SCANING_OK=OK\r\n"
               "ID_NDB2=data\\ndb2.dat\r\nID_NDB=data\\ndb.dat\r\nID_SDB=data\\sdb.dat\r\n"
               "ID_KIV_NDB3=data\\kndb3.dat\r\nID_KIV_NDB2=data\\kndb2.dat\r\nID_KIV_NDB=data\\kndb.dat\r\n"
               "ID_KIV_CDB=data\\kcdb.dat\r\nID_PTB_USER_DB=data\\ptb.dat\r\nID_PTB_USER_DB2=data\\ptb2."
               "dat\r\n";
        // Failures are recorded with EXPECT because a constructor cannot use ASSERT; the build is
        // skipped when parsing failed, as there is no description to build from.
        auto parsed = targetgen::parse_description(description);
        EXPECT_TRUE(parsed) << parsed.error().message();
        targetgen::Options options;
        options.bare = bare;
        if (parsed) {
            auto built = targetgen::build_target(*parsed, Prefix().string(), options);
            EXPECT_TRUE(built) << built.error().message();
        }
    }

    stdfs::path Program() const { return m_folder.path() / "program"; }
    stdfs::path Prefix() const { return m_folder.path() / "prefix"; }
    stdfs::path DriveC() const { return Prefix() / "drive_c"; }

    void Database(const std::string& name) { std::ofstream(Program() / "data" / name) << "db"; }

    // Builds a new value at each call, so a test may alter its copy. Module scanning is off so
    // that modules do not add to the counts tests compare.
    scan_run::ScanRunOptions Options() const {
        scan_run::ScanRunOptions options;
        options.programFolder = Program().string() + "/";
        options.languageFile = (Program() / "Lang" / "KR.INI").string();
        options.targetFolder = Prefix().string();
        options.scanModules = false;
        return options;
    }

    // Read in binary so tests can check the CR LF endings. Holds the lines of all runs of this
    // setup so far, and is empty if there is no log file.
    std::string ScanLog() const {
        std::ifstream in(Program() / "Log" / "scan.log", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string monitorTitle;

private:
    qv_test::TempFolder m_folder{"qv-scanrun"};
};

} // namespace scan_run_test
