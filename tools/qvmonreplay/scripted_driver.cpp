// The scripted drivers: devices answering the monitor's control codes from a list of events.

#include "scripted_driver.h"

#include "qvmonctrl/driver_codes.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

namespace service = qv::platform::service;

// Plays two device drivers from one mutex-guarded State: the Add methods append events, and each
// started device passes its control codes to State::Control, which logs the call, hands out events
// and files the answers. An opened file and a started program each stay in a pending slot until an
// allow or deny code clears it, while notices and registry events are done once taken. The slots
// hold indexes into events, which stay valid because events are only appended. Add events before
// calling WaitUntilAnswered, since an empty list counts as answered.
struct ScriptedDriver::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Event> events;
    std::vector<Call> calls;
    std::set<std::uint32_t> failing;
    bool refuseStart = false;
    std::optional<std::size_t> pendingOpen;
    std::optional<std::size_t> pendingStart;
    int strays = 0;

    // The next event of a kind not yet taken.
    std::optional<std::size_t> Take(EventKind kind) {
        // The search starts at the front, so events of one kind go out in the order they were
        // added, whatever other kinds stand between them.
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == kind && !events[i].taken) {
                events[i].taken = true;
                return i;
            }
        return std::nullopt;
    }

    // Adds a closing NUL, then cuts to the caller's buffer size: "abc" gives 4 bytes for a size of
    // 260, but "ab" without a NUL for a size of 2. An empty text still gives one NUL if there is
    // room, which tells it from the empty reply for no event.
    static std::string Out(std::string text, std::size_t size) {
        text.resize(std::min(size, std::max(text.size() + 1, std::size_t{1})), '\0');
        return text;
    }

    qv::Result<std::string> Control(const std::string& device, std::uint32_t code, std::string_view input,
                                    std::size_t outputSize) {
        std::lock_guard lock(mutex);
        calls.push_back(Call{device, code, std::string(input)});
        // Notifying this early is enough: a waiter must get the mutex back before it looks at the
        // events, and by then this call has finished.
        changed.notify_all();
        // A failing code is logged but changes nothing else: an event stays untaken, and a failed
        // answer leaves its slot filled, which holds back the next event of that kind.
        if (failing.contains(code))
            return qv::Error(qv::ErrorCode::Io, "the scripted driver fails this request");
        switch (code) {
        case IOCTL_ZARAZ_GET_OPEN_EVENT:
        case IOCTL_ZARAZ_GET_START_EVENT: {
            // A reference, so that the assignment below fills the member slot itself.
            auto& pending = code == IOCTL_ZARAZ_GET_OPEN_EVENT ? pendingOpen : pendingStart;
            if (pending)
                return std::string();
            pending = Take(code == IOCTL_ZARAZ_GET_OPEN_EVENT ? EventKind::Open : EventKind::Start);
            return pending ? Out(events[*pending].text, outputSize) : std::string();
        }
        case IOCTL_ZARAZ_GET_NOTICE:
        case IOCTL_DEZIZIZE_GET_EVENT: {
            auto taken = Take(code == IOCTL_ZARAZ_GET_NOTICE ? EventKind::Notice : EventKind::Registry);
            return taken ? Out(events[*taken].text, outputSize) : std::string();
        }
        case IOCTL_ZARAZ_ALLOW:
        case IOCTL_ZARAZ_DENY: {
            // An answer without a record is for the opened file, one with a record for the started program.
            auto& pending = input.empty() ? pendingOpen : pendingStart;
            if (!pending) {
                ++strays;
                return std::string();
            }
            events[*pending].answers.push_back(code);
            events[*pending].answerRecord = std::string(input);
            // Frees the slot for the next event. A second answer sent before that event is taken
            // counts as a stray.
            pending.reset();
            return std::string();
        }
        case IOCTL_ZARAZ_SET_DRIVES:
            return std::string(outputSize, '\0');
        default:
            return std::string();
        }
    }
};

namespace {

// Passes requests on under its registered name. Its shared_ptr keeps State alive even if the
// ScriptedDriver is destroyed while the device is still in use.
class ScriptedDevice final : public service::Device {
public:
    ScriptedDevice(std::shared_ptr<ScriptedDriver::State> state, std::string name)
        : m_state(std::move(state)), m_name(std::move(name)) {}
    qv::Result<std::string> control(std::uint32_t code, std::string_view input,
                                    std::size_t output_size) override {
        return m_state->Control(m_name, code, input, output_size);
    }

private:
    std::shared_ptr<ScriptedDriver::State> m_state;
    std::string m_name;
};

class ScriptedService final : public service::Driver {
public:
    explicit ScriptedService(service::DeviceRegistration registration)
        : m_registration(std::move(registration)) {}

private:
    service::DeviceRegistration m_registration;
};

} // namespace

namespace {

ScriptedDriver::Event MakeEvent(ScriptedDriver::EventKind kind, std::string text) {
    ScriptedDriver::Event event;
    event.kind = kind;
    event.text = std::move(text);
    return event;
}

} // namespace

ScriptedDriver::ScriptedDriver() : m_state(std::make_shared<State>()) {
    for (const char* name : {kFilterServiceName, kRegistryGuardServiceName}) {
        // The start function holds State weakly, so a registration does not prolong the script's
        // life; a start after its end gets an error.
        std::weak_ptr<State> weak = m_state;
        m_registrations.push_back(service::register_driver(
            name, [weak, device = std::string(name)]() -> qv::Result<std::unique_ptr<service::Driver>> {
                auto state = weak.lock();
                if (!state)
                    return qv::Error(qv::ErrorCode::Unsupported, "the script has ended");
                {
                    // The flag is read at each start, so RefuseStart also works after
                    // construction. The inner block releases the mutex before register_device is
                    // called.
                    std::lock_guard lock(state->mutex);
                    if (state->refuseStart)
                        return qv::Error(qv::ErrorCode::Denied, "the scripted driver refuses to start");
                }
                auto registration =
                    QV_TRY(service::register_device(device, std::make_shared<ScriptedDevice>(state, device)));
                return std::unique_ptr<service::Driver>(new ScriptedService(std::move(registration)));
            }));
    }
}

ScriptedDriver::~ScriptedDriver() = default;

void ScriptedDriver::AddOpenEvent(std::string_view path) {
    std::lock_guard lock(m_state->mutex);
    m_state->events.push_back(MakeEvent(EventKind::Open, std::string(path)));
}

void ScriptedDriver::AddStartEvent(std::string_view path) {
    std::lock_guard lock(m_state->mutex);
    m_state->events.push_back(MakeEvent(EventKind::Start, std::string(path)));
}

void ScriptedDriver::AddNotice(std::string_view name, std::string_view path) {
    DriverExceptionRecord record = MakeDriverRecord(name, path, 0);
    std::lock_guard lock(m_state->mutex);
    m_state->events.push_back(MakeEvent(EventKind::Notice, std::string(RecordBytes(record))));
}

void ScriptedDriver::AddRegistryEvent(std::string_view text) {
    std::lock_guard lock(m_state->mutex);
    m_state->events.push_back(MakeEvent(EventKind::Registry, std::string(text)));
}

int ScriptedDriver::AddScript(std::string_view script) {
    int number = 0;
    while (!script.empty()) {
        ++number;
        std::size_t end = script.find('\n');
        std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        // Only the first blank splits the line, so a path may itself contain blanks.
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return number;
        std::string_view word = line.substr(0, space);
        std::string_view rest = line.substr(space + 1);
        if (word == "open") {
            AddOpenEvent(rest);
        } else if (word == "start") {
            AddStartEvent(rest);
        } else if (word == "registry") {
            AddRegistryEvent(rest);
        } else if (word == "notice") {
            std::size_t bar = rest.find('|');
            if (bar == std::string_view::npos)
                return number;
            AddNotice(rest.substr(0, bar), rest.substr(bar + 1));
        } else {
            return number;
        }
    }
    return 0;
}

void ScriptedDriver::FailCode(std::uint32_t code) {
    std::lock_guard lock(m_state->mutex);
    m_state->failing.insert(code);
}

// Matters only when a service starts; a device already registered goes on answering.
void ScriptedDriver::RefuseStart(bool refuse) {
    std::lock_guard lock(m_state->mutex);
    m_state->refuseStart = refuse;
}

// The copy is made under the lock, so the caller can read it while the devices go on changing the
// events.
std::vector<ScriptedDriver::Event> ScriptedDriver::Events() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->events;
}

std::vector<ScriptedDriver::Call> ScriptedDriver::Calls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

std::vector<std::uint32_t> ScriptedDriver::Codes(std::string_view device) const {
    std::lock_guard lock(m_state->mutex);
    std::vector<std::uint32_t> codes;
    for (const Call& call : m_state->calls)
        if (device.empty() || call.device == device)
            codes.push_back(call.code);
    return codes;
}

int ScriptedDriver::StrayAnswers() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->strays;
}

namespace {

// The caller must hold the State mutex. A notice or registry event needs only to be taken, an open
// or start event also needs an answer.
bool Answered(const std::vector<ScriptedDriver::Event>& events) {
    for (const auto& event : events) {
        if (!event.taken)
            return false;
        if ((event.kind == ScriptedDriver::EventKind::Open ||
             event.kind == ScriptedDriver::EventKind::Start) &&
            event.answers.empty())
            return false;
    }
    return true;
}

} // namespace

bool ScriptedDriver::AllAnswered() const {
    std::lock_guard lock(m_state->mutex);
    return Answered(m_state->events);
}

bool ScriptedDriver::WaitUntilAnswered(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    // wait_for gives up the mutex while it sleeps, so Control can run. The test is made before the
    // first sleep, after each wake-up and at the timeout, and its last result is returned.
    return m_state->changed.wait_for(lock, timeout, [this] { return Answered(m_state->events); });
}
