#pragma once

// A scripted stand-in for the monitor's two drivers, the file filter "zaraz" and the registry guard
// "dezizize": it hands out the events of a script one at a time, records every control code and buffer
// it is sent, and notes which answer each event got.
//
//     ScriptedDriver driver;                              // registers both stand-ins with the service layer
//     driver.AddOpenEvent("C:\\windows\\bad.exe");
//     MonitorController monitor(options);
//     monitor.Start("tray");
//     driver.WaitUntilAnswered(std::chrono::seconds(10));
//     driver.Events()[0].answers                          // {IOCTL_ZARAZ_DENY}
//
// Like a real filter it holds one opened file and one started program at a time: the next one is handed
// out only once the one before was answered.

#include "platform/service.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ScriptedDriver {
public:
    enum class EventKind { Open, Start, Notice, Registry };

    struct Event {
        EventKind kind = EventKind::Open;
        std::string text; // path, record bytes or event text
        bool taken = false;
        std::vector<std::uint32_t> answers; // the allow or deny codes it got
        std::string answerRecord;           // the record that came with the last answer
    };

    struct Call {
        std::string device; // "zaraz" or "dezizize"
        std::uint32_t code = 0;
        std::string input;
    };

    ScriptedDriver();
    ~ScriptedDriver();
    ScriptedDriver(const ScriptedDriver&) = delete;
    ScriptedDriver& operator=(const ScriptedDriver&) = delete;

    void AddOpenEvent(std::string_view path);
    void AddStartEvent(std::string_view path);
    void AddNotice(std::string_view name, std::string_view path);
    void AddRegistryEvent(std::string_view text);
    // Adds events from text lines "open PATH", "start PATH", "notice NAME|PATH", "registry TEXT"; blank
    // lines and lines starting with "#" are skipped. The line number of a line it cannot read, else 0.
    int AddScript(std::string_view script);

    // Makes every later request with this code fail.
    void FailCode(std::uint32_t code);
    // Makes the devices unopenable: starting either service fails.
    void RefuseStart(bool refuse);

    std::vector<Event> Events() const;
    std::vector<Call> Calls() const;
    // The codes sent, in order, optionally of one device only.
    std::vector<std::uint32_t> Codes(std::string_view device = {}) const;
    // Answers that came with no event pending.
    int StrayAnswers() const;
    // True once every open and start event was taken and answered, and every notice and registry event taken.
    bool AllAnswered() const;
    bool WaitUntilAnswered(std::chrono::milliseconds timeout) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::vector<qv::platform::service::DriverRegistration> m_registrations;
};
