#pragma once

// A scripted detection engine for the scan run's tests: it answers each export from tables the test
// fills, and records every call in order, with a guard that no two calls ever overlap.

#include "scan_run/scan_engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace scan_run_test {

// One record of the rule scan; lists are "\r\n"-separated.
struct Step {
    int status = 1;
    std::string name;
    std::string classWord;
    int level = 0;
    int count = 0;
    std::string registry;
    std::string files;
    std::string folders;
    int position = 0; // what QvGetScanCurrentPos answers after this step
};

class ScriptedEngine final : public scan_run::IScanEngine {
public:
    // What the load calls answer, by file name (the last part of the path); 0 when not listed.
    std::map<std::string, int> loadResults;
    int buildResult = 0;
    std::vector<Step> steps;                          // the rule scan, then status -1
    std::map<std::string, Step> memoryFindings;       // QvMemoryScan by path
    std::map<std::string, std::string> powerFindings; // QvPowerScan by path: the detection name
    std::string scanLog;
    // The resolver the engine shares (TargetResolver) for the target of its folder; null: none.
    std::shared_ptr<qv::platform::path::Resolver> resolver;
    // The shell the engine shares (TargetShell); null: none.
    std::shared_ptr<qv::platform::shell::Shell> shell;
    // Called inside every call with its kind ("load", "memory", "scan", "power", ...), before it answers.
    std::function<void(const std::string& kind)> inside;

    // Every call: "release", "unload", "patterns <file> <kind>", "signatures <file> <mode>", "build",
    // "reset", "memory <path>", "scan", "power <path>".
    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> CallsStartingWith(const std::string& head) const {
        std::vector<std::string> out;
        for (const std::string& call : Calls())
            if (call.rfind(head, 0) == 0)
                out.push_back(call.substr(head.size()));
        return out;
    }
    bool Overlapped() const { return m_overlap.load(); }
    bool InCall() const { return m_inCall.load() != 0; }

    void Release() override { Enter("release", "release"); }
    void UnloadSignatures() override { Enter("unload", "unload"); }
    int LoadPatterns(const std::string& path, int type) override {
        Enter("load", "patterns " + Name(path) + " " + std::to_string(type));
        return Answer(path);
    }
    int LoadSignatures(const std::string& path, int mode) override {
        Enter("load", "signatures " + Name(path) + " " + std::to_string(mode));
        return Answer(path);
    }
    int BuildSignatures() override {
        Enter("build", "build");
        return buildResult;
    }
    void ResetScan() override {
        Enter("reset", "reset");
        m_position = 0;
    }
    ScanResultRecord MemoryScan(const std::string& path) override {
        Enter("memory", "memory " + path);
        auto found = memoryFindings.find(path);
        return found != memoryFindings.end() ? Record(found->second) : Record(Step{});
    }
    ScanResultRecord Scan(char* itemText, char* workBuffer) override {
        Enter("scan", "scan");
        (void)workBuffer;
        if (m_position >= steps.size()) {
            Step end;
            end.status = -1;
            return Record(end);
        }
        const Step& step = steps[m_position++];
        std::snprintf(itemText, 260, "%s", step.name.c_str());
        m_pos = step.position;
        return Record(step);
    }
    int ScanCurrentCount() override { return static_cast<int>(m_position); }
    int ScanCurrentPos() override { return m_pos; }
    int PowerScan(const std::string& path, char* name) override {
        Enter("power", "power " + path);
        auto found = powerFindings.find(path);
        if (found == powerFindings.end())
            return 1;
        std::snprintf(name, 50, "%s", found->second.c_str());
        return 0;
    }
    std::string ScanLog() override { return scanLog; }
    std::shared_ptr<qv::platform::path::Resolver> TargetResolver(const std::string& prefixFolder) override {
        if (!resolver || resolver->target().folder() != prefixFolder)
            return nullptr;
        return resolver;
    }
    std::shared_ptr<qv::platform::shell::Shell> TargetShell(const std::string& prefixFolder) override {
        (void)prefixFolder;
        return shell;
    }

private:
    static std::string Name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
    int Answer(const std::string& path) {
        auto found = loadResults.find(Name(path));
        return found != loadResults.end() ? found->second : 0;
    }
    void Enter(const std::string& kind, std::string call) {
        if (m_inCall.fetch_add(1) != 0)
            m_overlap = true;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        if (inside)
            inside(kind);
        m_inCall.fetch_sub(1);
    }
    ScanResultRecord Record(const Step& step) {
        m_lists = step; // the pointers stay valid until the next call, as the engine's do
        ScanResultRecord r{};
        r.status = step.status;
        std::snprintf(r.itemName, sizeof r.itemName, "%s", step.name.c_str());
        std::snprintf(r.classWord, sizeof r.classWord, "%s", step.classWord.c_str());
        r.threatLevel = step.level;
        r.traceCount = step.count;
        r.registryList = m_lists.registry.c_str();
        r.fileList = m_lists.files.c_str();
        r.folderList = m_lists.folders.c_str();
        return r;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::atomic<int> m_inCall{0};
    std::atomic<bool> m_overlap{false};
    std::size_t m_position = 0;
    int m_pos = 0;
    Step m_lists;
};

// The rule scan waits inside the engine while the gate holds it: a test sees the run in a known place.
class Gate {
public:
    void Hold(bool hold) {
        {
            std::lock_guard lock(m_mutex);
            m_hold = hold;
        }
        m_changed.notify_all();
    }
    void Pass() {
        std::unique_lock lock(m_mutex);
        m_inside = true;
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return !m_hold; });
        m_inside = false;
    }
    bool Waiting() {
        std::lock_guard lock(m_mutex);
        return m_inside;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_inside = false;
};

} // namespace scan_run_test
