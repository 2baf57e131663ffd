// The controller's event pumps: the file-open and program-start events of the file filter and the
// registry guard's changes, each taken on a PollThread of its own, answered at once, and turned into
// notices.

#include "controller_impl.h"
#include "platform/fs.h"
#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/pe_version.h"
#include "platform/process.h"
#include "qvmonctrl/driver_codes.h"
#include "target_probe.h"

namespace fs = qv::platform::fs;
namespace ipc = qv::platform::ipc;
namespace path = qv::platform::path;
namespace process = qv::platform::process;

std::optional<fs::FileIdentity> MonitorController::Impl::EventIdentity(const MonitorTables& t,
                                                                       path::Resolver* resolver,
                                                                       std::string_view windowsPath) const {
    // With no identities listed, the file lookup is skipped, as its result could not match
    // anything.
    if (t.identities.empty() || resolver == nullptr)
        return std::nullopt;
    auto id = fs::identity(*resolver, windowsPath);
    return id ? std::optional<fs::FileIdentity>(*id) : std::nullopt;
}

// Takes a waiting driver notice first and then an open event, so one call can handle both. It
// returns true when it took either.
bool MonitorController::Impl::PollFileEvents(const Device& device, path::Resolver* resolver) {
    bool busy = false;
    std::string bytes;
    if (Control(device, IOCTL_ZARAZ_GET_NOTICE, {}, &bytes, sizeof(DriverExceptionRecord)) &&
        !bytes.empty()) {
        QueuedNotice notice = DriverNotice(ReadDriverRecord(bytes));
        notices.Queue(notice.code, NoticeBytes(notice.notice));
        busy = true;
    }
    if (!Control(device, IOCTL_ZARAZ_GET_OPEN_EVENT, {}, &bytes, kDriverPathSize) || bytes.empty())
        return busy;
    const std::string eventPath = DriverText(bytes);
    // One snapshot serves both the identity and the decision, so a table load in between cannot
    // make them disagree.
    const auto tablesNow = tables.Snapshot();
    const auto opened = EventIdentity(*tablesNow, resolver, eventPath);
    OpenDecision decision = DecideOpenedFile(*tablesNow, folders, eventPath, opened ? &*opened : nullptr);
    const std::uint32_t code = decision.answer == DriverAnswer::Deny ? IOCTL_ZARAZ_DENY : IOCTL_ZARAZ_ALLOW;
    // The answer goes out before the notice is queued, so the queue adds no delay to it.
    if (!Control(device, code))
        Log("the filter took no answer for " + eventPath);
    if (decision.notice)
        notices.Queue(decision.notice->code, NoticeBytes(decision.notice->notice));
    return true;
}

bool MonitorController::Impl::PollStartEvents(const Device& device, const Device& guardDevice,
                                              path::Resolver* resolver) {
    std::string bytes;
    if (!Control(device, IOCTL_ZARAZ_GET_START_EVENT, {}, &bytes, kDriverPathSize) || bytes.empty())
        return false;
    const std::string rawPath = DriverText(bytes);
    StartDecision decision;
    // An event already taken still needs its answer, so without a resolver the start gets the
    // default answer, an unnamed record and a log line.
    if (resolver == nullptr) {
        decision.record = MakeDriverRecord("", rawPath, 1);
        decision.log = "allowed unscanned, the target cannot be opened: " + rawPath;
    } else {
        CTargetImageProbe probe(*resolver, kivenMutex);
        const auto tablesNow = tables.Snapshot();
        std::string_view bare = rawPath;
        if (bare.starts_with("\\??\\"))
            bare.remove_prefix(4);
        const auto started = EventIdentity(*tablesNow, resolver, bare);
        // Noted before the decision, so a start that is then denied also counts in
        // SoleRecentStart.
        NoteStart(std::string(bare));
        decision =
            DecideStartedProgram(*tablesNow, folders, rawPath, probe, &MonitorEngineBridge::FormDetectionName,
                                 started ? &*started : nullptr);
    }
    const std::uint32_t code = decision.answer == DriverAnswer::Deny ? IOCTL_ZARAZ_DENY : IOCTL_ZARAZ_ALLOW;
    if (!Control(device, code, RecordBytes(decision.record)))
        Log("the filter took no answer for " + rawPath);
    // The guard hears only of starts denied by a list entry; with no guard device this does
    // nothing.
    if (decision.blockedStart)
        Control(guardDevice, IOCTL_DEZIZIZE_BLOCKED_START, RecordBytes(*decision.blockedStart));
    if (decision.notice)
        notices.Queue(decision.notice->code, NoticeBytes(decision.notice->notice));
    if (!decision.log.empty())
        Log(decision.log);
    return true;
}

bool MonitorController::Impl::PollRegistryEvents(const Device& device, path::Resolver* resolver) {
    std::string bytes;
    if (!Control(device, IOCTL_DEZIZIZE_GET_EVENT, {}, &bytes, kDriverPathSize) || bytes.empty())
        return false;
    const std::string text = DriverText(bytes);
    // A change outside the watched places still returns true, since an event was taken, but it
    // makes no notice.
    auto category = ClassifyRegistryEvent(tables.Snapshot()->registryWatch, text);
    if (!category)
        return true;
    Control(device, IOCTL_DEZIZIZE_ACK);
    // Fields 1 and 3 exist here, because ClassifyRegistryEvent gives a category only to text with
    // at least four fields.
    const auto fields = SplitEventFields(text);
    RegistryChangeNotice notice{};
    WriteNoticeText(notice.valueName, fields[1]);
    notice.processId = EventProcessId(text);
    notice.category = *category;
    WriteNoticeText(notice.registryPath, fields[3]);
    // The controller's own changes are no news to the user.
    if (notice.processId == static_cast<std::uint32_t>(process::current_pid()))
        return true;
    // The writer is sought in three places, the surest first: the first module of the process
    // named by the event, the image the guard names, and last the sole recent start.
    std::string program;
    if (resolver != nullptr && notice.processId != 0)
        if (auto modules = process::list_modules(*resolver, static_cast<int>(notice.processId));
            modules && !modules->empty())
            program = modules->front().path;
    // A Wine program has mostly ended by the time its server saved the hive: the guard names its image when
    // it saw it run, else the one program the filter saw start lately stands for it.
    if (program.empty())
        program = std::string(EventWriterImage(text));
    // The recent start is used only when the event names no process. With a known process whose
    // image was not found, the program stays empty rather than being put down to another one.
    if (program.empty() && notice.processId == 0)
        program = SoleRecentStart();
    // Without a program, or without version information for it, the notice still goes out with
    // those fields left zeroed.
    if (!program.empty()) {
        WriteNoticeText(notice.programPath, program);
        if (resolver != nullptr)
            if (auto info = fs::read_version_info(*resolver, program)) {
                WriteNoticeText(notice.companyName,
                                qv::platform::pe_version::query(*info, "CompanyName").value_or(""));
                WriteNoticeText(notice.fileDescription,
                                qv::platform::pe_version::query(*info, "FileDescription").value_or(""));
            }
    }
    notices.Queue(ipc::COPYDATA_NOTICE_REGISTRY, NoticeBytes(notice));
    return true;
}

// The oldest entry goes before the new one is added, so the list never grows past its limit.
// Entries stay in order of time.
void MonitorController::Impl::NoteStart(std::string image) {
    std::lock_guard lock(startsMutex);
    if (recentStarts.size() >= kRecentStartLimit)
        recentStarts.pop_front();
    recentStarts.push_back({std::move(image), std::chrono::steady_clock::now()});
}

std::string MonitorController::Impl::SoleRecentStart() {
    std::vector<qv::platform::guard::SeenProgram> seen;
    {
        std::lock_guard lock(startsMutex);
        const auto since = std::chrono::steady_clock::now() - kRecentStartWindow;
        for (const RecentStart& start : recentStarts)
            if (start.at >= since)
                seen.push_back({0, start.image});
    }
    auto sole = qv::platform::guard::sole_writer(seen);
    return sole ? sole->image : std::string();
}

void MonitorController::Impl::StartEventThreads() {
    // Both devices must be installed before this call, since the threads work on copies taken now
    // and would not see a later change to the members.
    const Device device = filter;
    const Device guardDevice = guard;
    // Each event thread has a resolver of its own: a resolver serves one thread.
    auto fileResolver = SharedResolver();
    // The lambda owns its share of the resolver, which keeps it alive while the thread runs. It
    // may be null, and the poll functions allow for that.
    filePoll.Run([this, device, fileResolver] { return PollFileEvents(device, fileResolver.get()); },
                 options.idleWait);
    auto resolver = SharedResolver();
    startPoll.Run([this, device, guardDevice,
                   resolver] { return PollStartEvents(device, guardDevice, resolver.get()); },
                  options.idleWait);
}
