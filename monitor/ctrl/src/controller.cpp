// The monitor controller: devices, threads, tables, notices.

#include "qvmonctrl/controller.h"

#include "engine_bridge.h"
#include "kiven/kiven.h"
#include "platform/fs.h"
#include "platform/guard.h"
#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/pe_version.h"
#include "platform/process.h"
#include "platform/reboot_ops.h"
#include "platform/registry.h"
#include "platform/regular_file.h"
#include "platform/service_driver.h"
#include "platform/suite.h"
#include "platform/target.h"
#include "qvmonctrl/driver_codes.h"
#include "support/ascii.h"
#include "support/blowfish.h"
#include "support/database_container.h"
#include "support/hash_calculator.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace drive_type = qv::platform::drive_type;
namespace fs = qv::platform::fs;
namespace ipc = qv::platform::ipc;
namespace path = qv::platform::path;
namespace process = qv::platform::process;
namespace registry = qv::platform::registry;
namespace service = qv::platform::service;

namespace {

constexpr std::string_view kExceptKey = "Software\\MORVA\\EXCEPT";
constexpr std::string_view kExceptSwitch = "SCAN_EXCEPT";
constexpr std::uint8_t kProtectionXorByte = 0x6B;
constexpr std::size_t kLogLimit = 1000;

using Device = std::optional<service::DeviceHandle>;

// The host's drivers: fanotify and inotify stand-ins of the file filter and the registry guard. They live
// in this library's own copy of the platform layer, so they are registered here; a scripted stand-in
// registered by a test or tool takes their place.
const std::vector<service::DriverRegistration> kGuardDrivers = qv::platform::guard::register_guards();

// The controller's log; the drivers write to it too, for as long as it lives.
struct LogBook {
    std::mutex mutex;
    std::deque<std::string> lines;
    std::function<void(std::string_view)> sink;

    void Add(std::string line) {
        std::function<void(std::string_view)> to;
        {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            if (lines.size() > kLogLimit)
                lines.pop_front();
            to = sink;
        }
        if (to)
            to(line);
        else
            std::fprintf(stderr, "qvmonCtrl: %s\n", line.c_str());
    }
};

// A thread that runs one step after another until halted, resting when a step found nothing to do.
class PollThread {
public:
    ~PollThread() { Halt(); }

    void Run(std::function<bool()> step, std::chrono::milliseconds idle) {
        Halt();
        m_stop = false;
        m_thread = std::thread([this, step = std::move(step), idle] {
            while (!m_stop.load()) {
                if (step())
                    continue;
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, idle, [this] { return m_stop.load(); });
            }
        });
    }

    // Waits for the step under way, so every event taken is answered before this returns.
    void Halt() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool Running() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{true};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

std::string LastPathPart(const std::string& hostPath) {
    return std::filesystem::path(hostPath).filename().string();
}

} // namespace

struct MonitorController::Impl {
    explicit Impl(Options o) : options(std::move(o)), bridge(options.targetFolder) {
        if (options.hostProgram.empty())
            options.hostProgram = process::program_file().value_or("");
        folders = bridge.Folders();
        macros.expand = [this](std::string_view text) { return bridge.ExpandMacros(text); };
        macros.refusedFolders = bridge.SystemFolders();
        tables = std::make_shared<const MonitorTables>();
        sender = std::thread([this] { SendNotices(); });
    }

    ~Impl() {
        filePoll.Halt();
        startPoll.Halt();
        registryPoll.Halt();
        {
            std::lock_guard lock(noticeMutex);
            quit = true;
        }
        noticeReady.notify_all();
        sender.join();
    }

    Options options;
    MonitorEngineBridge bridge;
    MonitorFolders folders;
    PathMacroContext macros;

    // Tables: readers copy the pointer under the lock; loads build a new snapshot and swap it in.
    mutable std::mutex tablesMutex;
    std::shared_ptr<const MonitorTables> tables;
    mutable std::mutex registryMutex;
    mutable std::optional<registry::Registry> registryOpen;

    // Loads one at a time; the cipher and the protection-target sources belong to them.
    std::mutex loadMutex;
    BlowFishEnc cipher;
    CKeyedStringStore protectionSources[2];

    // The signature engine serves one call at a time.
    std::mutex kivenMutex;

    // Devices and threads.
    mutable std::mutex stateMutex;
    Device filter;
    Device guard;
    PollThread filePoll;
    PollThread startPoll;
    PollThread registryPoll;
    bool running = false;

    // Notices.
    mutable std::mutex noticeMutex;
    std::condition_variable noticeReady;
    std::deque<std::pair<std::uint32_t, std::string>> notices;
    std::string noticeTitle; // empty: no window, notices are dropped
    bool sending = false;
    bool quit = false;
    std::thread sender;

    // Log.
    std::shared_ptr<LogBook> log = std::make_shared<LogBook>();

    void Log(std::string line) { log->Add(std::move(line)); }

    // The filter as the table loads see it: they tell it to judge every file again.
    std::mutex tablesFilterMutex;
    Device tablesFilter;

    // Settings of the host's drivers started from here: their deadline, and this controller's log.
    void ConfigureDrivers() {
        qv::platform::guard::Settings settings;
        settings.deadline = options.answerDeadline;
        settings.log = [book = std::weak_ptr<LogBook>(log)](std::string_view line) {
            if (auto alive = book.lock())
                alive->Add(std::string(line));
        };
        qv::platform::guard::configure(std::move(settings));
    }

    void SetTablesFilter(Device device) {
        std::lock_guard lock(tablesFilterMutex);
        tablesFilter = std::move(device);
    }

    std::shared_ptr<const MonitorTables> Snapshot() const {
        std::lock_guard lock(tablesMutex);
        return tables;
    }

    // Applies change to a copy of the current tables and publishes it. Loads hold loadMutex, so no other
    // change slips in between the copy and the swap.
    template <typename Change>
    void Publish(Change change) {
        auto current = Snapshot();
        auto next = std::make_shared<MonitorTables>(*current);
        change(*next);
        if (next->names != current->names || next->protection != current->protection)
            next->identities = ListedIdentities(*next);
        {
            std::lock_guard lock(tablesMutex);
            tables = std::move(next);
        }
        // Verdicts the filter kept came from the old tables.
        Device device;
        {
            std::lock_guard lock(tablesFilterMutex);
            device = tablesFilter;
        }
        Control(device, IOCTL_ZARAZ_FORGET_VERDICTS);
    }

    // Each listed file of the name and protection tables that exists now, by identity. Folder entries are
    // folder rules and have none.
    auto ListedIdentities(const MonitorTables& t) const -> decltype(MonitorTables::identities) {
        decltype(MonitorTables::identities) out;
        auto resolver = OpenResolver();
        if (!resolver)
            return out;
        for (const auto* table : {&t.names, &t.protection})
            for (const auto& [listed, name] : *table)
                if (auto id = fs::identity(**resolver, listed))
                    out.emplace(*id, listed);
        return out;
    }

    // The identity of an event's file, when any listed file is known by one (the event threads' resolver).
    std::optional<fs::FileIdentity> EventIdentity(const MonitorTables& t, path::Resolver* resolver,
                                                  std::string_view windowsPath) const {
        if (t.identities.empty() || resolver == nullptr)
            return std::nullopt;
        auto id = fs::identity(*resolver, windowsPath);
        return id ? std::optional<fs::FileIdentity>(*id) : std::nullopt;
    }

    // The target's registry, read once: it reads a hive again by itself when another program changed it.
    qv::Result<registry::Registry> OpenRegistry() const {
        std::lock_guard lock(registryMutex);
        if (!registryOpen) {
            auto target = QV_TRY(qv::platform::target::Target::open(bridge.TargetFolder()));
            registryOpen = QV_TRY(registry::Registry::open(target));
        }
        return *registryOpen;
    }

    qv::Result<std::unique_ptr<path::Resolver>> OpenResolver() const {
        auto target = QV_TRY(qv::platform::target::Target::open(bridge.TargetFolder()));
        return std::make_unique<path::Resolver>(std::move(target));
    }

    std::shared_ptr<path::Resolver> SharedResolver() const {
        auto resolver = OpenResolver();
        return resolver ? std::shared_ptr<path::Resolver>(std::move(*resolver)) : nullptr;
    }

    // ---- Notices

    void QueueNotice(std::uint32_t code, std::string_view bytes) {
        bool dropped = false;
        {
            std::lock_guard lock(noticeMutex);
            if (notices.size() >= options.noticeLimit) {
                notices.pop_front();
                dropped = true;
            }
            notices.emplace_back(code, std::string(bytes));
        }
        noticeReady.notify_all();
        if (dropped)
            Log("notice queue full: the oldest notice was dropped");
    }

    void SendNotices() {
        std::unique_lock lock(noticeMutex);
        for (;;) {
            noticeReady.wait(lock, [this] { return quit || (sending && !notices.empty()); });
            if (quit)
                return;
            auto [code, bytes] = std::move(notices.front());
            notices.pop_front();
            const std::string title = noticeTitle;
            lock.unlock();
            if (!title.empty()) {
                auto sent = ipc::send_message(title, code, bytes, options.sendTimeout);
                if (!sent)
                    Log("notice " + std::to_string(code) + " not delivered: " + sent.error().message());
            }
            lock.lock();
        }
    }

    // ---- Devices

    static bool Control(const Device& device, std::uint32_t code, std::string_view input = {},
                        std::string* output = nullptr, std::size_t outputSize = 0) {
        if (!device)
            return false;
        auto answer = device->control(code, input, outputSize);
        if (!answer)
            return false;
        if (output)
            *output = std::move(*answer);
        return true;
    }

    std::string ProgramFolder() const {
        return std::filesystem::path(options.hostProgram).parent_path().string();
    }

    // Installs a driver service from the program folder and opens its device (the first try failing,
    // the service is removed and tried once more).
    // The service functions work on the local computer's services: this target's.
    bool UseServiceTarget(std::string_view what) {
        auto reg = OpenRegistry();
        if (!reg) {
            Log(std::string(what) + ": the target's registry cannot be read: " + reg.error().message());
            return false;
        }
        qv::UseDriverServiceTarget(*reg);
        return true;
    }

    Device InstallDevice(const char* serviceName, const char* driverFile) {
        if (!UseServiceTarget(serviceName))
            return std::nullopt;
        ConfigureDrivers();
        if (options.hostProgram.empty()) {
            Log(std::string(serviceName) + ": the program folder cannot be found (/proc/self/exe)");
            return std::nullopt;
        }
        const std::string driverPath = (std::filesystem::path(ProgramFolder()) / driverFile).string();
        Device device;
        for (int attempt = 0; attempt < 2 && !device; ++attempt) {
            if (attempt > 0)
                qv::RemoveDriverService(serviceName);
            if (qv::DriverServiceManager* manager = qv::OpenDriverServiceManager()) {
                qv::DeleteDriverService(manager, serviceName);
                qv::CreateDriverService(manager, serviceName, driverPath.c_str(), service::StartType::Demand);
                qv::StartDriverService(manager, serviceName);
                qv::CloseDriverServiceManager(manager);
            }
            qv::OpenDriverDevice(serviceName, device);
        }
        if (!device) {
            Log(std::string(serviceName) + ": the device cannot be opened (error " +
                std::to_string(qv::GetDriverServiceLastError()) + ")");
            // A service whose driver never ran is not left behind.
            qv::RemoveDriverService(serviceName);
        }
        return device;
    }

    std::uint32_t DriveMask() const {
        auto target = qv::platform::target::Target::open(bridge.TargetFolder());
        if (!target)
            return 0;
        auto reg = OpenRegistry();
        std::vector<drive_type::TypedDrive> drives;
        for (const auto& drive : drive_type::typed_drives(*target, reg ? &*reg : nullptr))
            if (const auto* own = target->drive(drive.letter); own != nullptr && own->in_prefix)
                drives.push_back(drive);
        return WatchedDriveMask(drives);
    }

    void InstallFilter() {
        filter = InstallDevice(kFilterServiceName, kFilterDriverFile);
        Control(filter, IOCTL_ZARAZ_INIT);
        const std::uint32_t mask = DriveMask();
        std::string maskBytes(reinterpret_cast<const char*>(&mask), sizeof mask);
        std::string ignored;
        Control(filter, IOCTL_ZARAZ_SET_DRIVES, maskBytes, &ignored, kDriveMaskSize);
        Control(filter, IOCTL_ZARAZ_START);
    }

    // ---- Event steps: each takes at most one event and answers it before it returns.

    bool PollFileEvents(const Device& device, path::Resolver* resolver) {
        bool busy = false;
        std::string bytes;
        if (Control(device, IOCTL_ZARAZ_GET_NOTICE, {}, &bytes, sizeof(DriverExceptionRecord)) &&
            !bytes.empty()) {
            QueuedNotice notice = DriverNotice(ReadDriverRecord(bytes));
            QueueNotice(notice.code, NoticeBytes(notice.notice));
            busy = true;
        }
        if (!Control(device, IOCTL_ZARAZ_GET_OPEN_EVENT, {}, &bytes, kDriverPathSize) || bytes.empty())
            return busy;
        const std::string eventPath = DriverText(bytes);
        const auto tablesNow = Snapshot();
        const auto opened = EventIdentity(*tablesNow, resolver, eventPath);
        OpenDecision decision = DecideOpenedFile(*tablesNow, folders, eventPath, opened ? &*opened : nullptr);
        const std::uint32_t code =
            decision.answer == DriverAnswer::Deny ? IOCTL_ZARAZ_DENY : IOCTL_ZARAZ_ALLOW;
        if (!Control(device, code))
            Log("the filter took no answer for " + eventPath);
        if (decision.notice)
            QueueNotice(decision.notice->code, NoticeBytes(decision.notice->notice));
        return true;
    }

    class TargetImageProbe final : public ImageProbe {
    public:
        TargetImageProbe(Impl& impl, path::Resolver& resolver) : m_impl(impl), m_resolver(resolver) {}

        std::optional<Facts> Stat(std::string_view windowsPath) override {
            auto info = fs::stat(m_resolver, windowsPath);
            if (!info)
                return std::nullopt;
            return Facts{(info->attributes & fs::kDirectory) != 0, info->size};
        }
        std::optional<std::string> LegalCopyright(std::string_view windowsPath) override {
            auto text = fs::read_version_string(m_resolver, windowsPath, "LegalCopyright");
            return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
        }
        bool HasMzHeader(std::string_view windowsPath) override {
            auto host = m_resolver.to_host(windowsPath, path::Limit::None);
            return host && MonitorEngineBridge::HasMzHeader(*host);
        }
        int Signature(std::string_view windowsPath, std::string& name) override {
            auto host = m_resolver.to_host(windowsPath, path::Limit::None);
            if (!host)
                return KIV_EOPEN;
            std::lock_guard lock(m_impl.kivenMutex);
            kiv_scan_result result{};
            const int answer = kiv_scanfile(host->c_str(), &result);
            if (answer == KIV_MATCH && result.name != nullptr)
                name = result.name;
            return answer;
        }
        std::string Digest(std::string_view windowsPath) override {
            auto host = m_resolver.to_host(windowsPath, path::Limit::None);
            if (!host)
                return {};
            CHashCalculator hash;
            hash.SetInputKind(HashInputKind::File);
            hash.SetOutputFormat(HashOutputFormat::Upper);
            hash.SetAlgorithm(HashAlgorithm::Md5);
            hash.SetFileName(host->c_str());
            return std::string(hash.Calculate().View());
        }

    private:
        Impl& m_impl;
        path::Resolver& m_resolver;
    };

    bool PollStartEvents(const Device& device, const Device& guardDevice, path::Resolver* resolver) {
        std::string bytes;
        if (!Control(device, IOCTL_ZARAZ_GET_START_EVENT, {}, &bytes, kDriverPathSize) || bytes.empty())
            return false;
        const std::string rawPath = DriverText(bytes);
        StartDecision decision;
        if (resolver == nullptr) {
            decision.record = MakeDriverRecord("", rawPath, 1);
            decision.log = "allowed unscanned, the target cannot be opened: " + rawPath;
        } else {
            TargetImageProbe probe(*this, *resolver);
            const auto tablesNow = Snapshot();
            std::string_view bare = rawPath;
            if (bare.starts_with("\\??\\"))
                bare.remove_prefix(4);
            const auto started = EventIdentity(*tablesNow, resolver, bare);
            decision = DecideStartedProgram(*tablesNow, folders, rawPath, probe,
                                            &MonitorEngineBridge::FormDetectionName, started ? &*started : nullptr);
        }
        const std::uint32_t code =
            decision.answer == DriverAnswer::Deny ? IOCTL_ZARAZ_DENY : IOCTL_ZARAZ_ALLOW;
        if (!Control(device, code, RecordBytes(decision.record)))
            Log("the filter took no answer for " + rawPath);
        if (decision.blockedStart)
            Control(guardDevice, IOCTL_DEZIZIZE_BLOCKED_START, RecordBytes(*decision.blockedStart));
        if (decision.notice)
            QueueNotice(decision.notice->code, NoticeBytes(decision.notice->notice));
        if (!decision.log.empty())
            Log(decision.log);
        return true;
    }

    bool PollRegistryEvents(const Device& device, path::Resolver* resolver) {
        std::string bytes;
        if (!Control(device, IOCTL_DEZIZIZE_GET_EVENT, {}, &bytes, kDriverPathSize) || bytes.empty())
            return false;
        const std::string text = DriverText(bytes);
        auto category = ClassifyRegistryEvent(Snapshot()->registryWatch, text);
        if (!category)
            return true;
        Control(device, IOCTL_DEZIZIZE_ACK);
        const auto fields = SplitEventFields(text);
        RegistryChangeNotice notice{};
        WriteNoticeText(notice.valueName, fields[1]);
        notice.processId = EventProcessId(text);
        notice.category = *category;
        WriteNoticeText(notice.registryPath, fields[3]);
        // The controller's own changes are no news to the user.
        if (notice.processId == static_cast<std::uint32_t>(process::current_pid()))
            return true;
        if (resolver != nullptr && notice.processId != 0) {
            if (auto modules = process::list_modules(*resolver, static_cast<int>(notice.processId));
                modules && !modules->empty()) {
                const std::string& program = modules->front().path;
                WriteNoticeText(notice.programPath, program);
                if (auto info = fs::read_version_info(*resolver, program)) {
                    WriteNoticeText(notice.companyName,
                                    qv::platform::pe_version::query(*info, "CompanyName").value_or(""));
                    WriteNoticeText(notice.fileDescription,
                                    qv::platform::pe_version::query(*info, "FileDescription").value_or(""));
                }
            }
        }
        QueueNotice(ipc::COPYDATA_NOTICE_REGISTRY, NoticeBytes(notice));
        return true;
    }

    void StartEventThreads() {
        const Device device = filter;
        const Device guardDevice = guard;
        // Each event thread has a resolver of its own: a resolver serves one thread.
        auto fileResolver = SharedResolver();
        filePoll.Run([this, device, fileResolver] { return PollFileEvents(device, fileResolver.get()); },
                     options.idleWait);
        auto resolver = SharedResolver();
        startPoll.Run([this, device, guardDevice,
                       resolver] { return PollStartEvents(device, guardDevice, resolver.get()); },
                      options.idleWait);
    }

    // ---- Databases

    qv::Result<std::string> ReadDatabaseText(const std::string& file, ContainerFormat format) {
        const std::string name = LastPathPart(file);
        if (ascii::EqualsNoCase(name, "qvuser.qvd") || ascii::EqualsNoCase(name, "qvuserp.qvd")) {
            return qv::platform::read_regular_file(file);
        }
        if (format.cipher == ContainerCipher::Blowfish)
            QV_TRY(SetDatabaseKey(cipher));
        PatternDatabaseContainer container(std::move(format), cipher);
        return container.ReadFile(file);
    }

    // ---- Exceptions

    void LoadExceptions(const Device& device) {
        std::lock_guard lock(loadMutex);
        bool exceptSwitch = false;
        std::unordered_set<std::string> exceptions;
        auto reg = OpenRegistry();
        if (!reg) {
            Log("exceptions: the target's registry cannot be read: " + reg.error().message());
        } else {
            if (auto settings = reg->open_key(registry::Root::CurrentUser, qv::platform::suite::kSettingsKey))
                if (auto value = settings->query_dword(kExceptSwitch))
                    exceptSwitch = *value != 0;
            if (auto key = reg->open_key(registry::Root::CurrentUser, kExceptKey)) {
                Control(device, IOCTL_ZARAZ_ADD_EXCEPTION, RecordBytes(DriverExceptionRecord{}));
                for (const std::string& name : key->value_names().value_or(std::vector<std::string>{})) {
                    if (name.empty())
                        continue;
                    Control(device, IOCTL_ZARAZ_ADD_EXCEPTION,
                            RecordBytes(MakeDriverRecord(name, "", exceptSwitch ? 0 : 1)));
                    if (exceptSwitch)
                        exceptions.insert(LowerText(name));
                }
            }
        }
        Publish([&](MonitorTables& t) {
            t.exceptSwitch = exceptSwitch;
            t.exceptions = std::move(exceptions);
        });
    }
};

MonitorController::MonitorController() : MonitorController(Options{}) {}

MonitorController::MonitorController(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

MonitorController::~MonitorController() {
    try {
        UnloadDatabases();
        Stop();
    } catch (...) {
        // Nothing leaves a destructor; the threads end with the object all the same.
    }
}

int MonitorController::Start(std::string_view title) {
    Impl& m = *m_impl;
    Device filterCopy;
    {
        std::lock_guard lock(m.stateMutex);
        m.filePoll.Halt();
        m.startPoll.Halt();
        {
            std::lock_guard noticeLock(m.noticeMutex);
            m.noticeTitle = ipc::window_exists(title) ? std::string(title) : std::string();
        }
        if (m.noticeTitle.empty())
            m.Log("no window titled \"" + std::string(title) + "\": notices are dropped");
        if (!m.filter)
            m.InstallFilter();
        if (!m.filter) {
            m.Log("protection not started: the file filter cannot be opened");
            return 1;
        }
        std::string hostName(kHostNameSize, '\0');
        const std::string name = LastPathPart(m.options.hostProgram);
        WriteNoticeText(hostName.data(), kHostNameSize, name);
        m.Control(m.filter, IOCTL_ZARAZ_SET_HOST_NAME, hostName);
        if (!m.Control(m.filter, IOCTL_ZARAZ_START)) {
            m.Log("protection not started: the file filter refused to start");
            return 0;
        }
        m.StartEventThreads();
        m.SetTablesFilter(m.filter);
        m.running = true;
        {
            std::lock_guard noticeLock(m.noticeMutex);
            m.sending = true;
        }
        m.noticeReady.notify_all();
        filterCopy = m.filter;
    }
    m.LoadExceptions(filterCopy);
    return 1;
}

int MonitorController::Pause() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.stateMutex);
    m.filePoll.Halt();
    m.startPoll.Halt();
    m.running = false;
    {
        std::lock_guard noticeLock(m.noticeMutex);
        m.sending = false;
    }
    m.Control(m.filter, IOCTL_ZARAZ_PAUSE);
    return m.Control(m.guard, IOCTL_DEZIZIZE_PAUSE) ? 1 : 0;
}

int MonitorController::Stop() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.stateMutex);
    m.Control(m.filter, IOCTL_ZARAZ_STOP);
    m.filePoll.Halt();
    m.startPoll.Halt();
    m.registryPoll.Halt();
    const bool services = m.UseServiceTarget("stop");
    if (services)
        qv::RemoveDriverService(kFilterServiceName);
    m.Control(m.guard, IOCTL_DEZIZIZE_STOP);
    if (services)
        qv::RemoveDriverService(kRegistryGuardServiceName);
    m.running = false;
    {
        std::lock_guard noticeLock(m.noticeMutex);
        m.sending = false;
    }
    const int guardWasOpen = m.guard ? 1 : 0;
    m.SetTablesFilter(std::nullopt);
    m.filter.reset();
    m.guard.reset();
    return guardWasOpen;
}

bool MonitorController::Running() const {
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->running;
}

int MonitorController::LoadDatabase(const std::string& file, int kind) {
    Impl& m = *m_impl;
    if (kind != 0 && kind != 1) {
        m.Log("database " + file + ": unknown kind " + std::to_string(kind));
        return 1;
    }
    std::lock_guard lock(m.loadMutex);
    auto text = m.ReadDatabaseText(file, ContainerFormat::Database(ContainerCipher::Blowfish));
    if (!text) {
        m.Log("database " + file + " not loaded: " + text.error().message());
        return 1;
    }
    std::vector<std::string> refused;
    m.Publish([&](MonitorTables& t) {
        if (kind == 0)
            AddNameSections(t, *text, m.macros, &refused);
        else
            AddSizeDigestText(t, *text);
    });
    for (const auto& entry : refused)
        m.Log("database " + file + ": folder entry refused (a drive or the system's folder): " + entry);
    return 0;
}

int MonitorController::UnloadDatabases() {
    Impl& m = *m_impl;
    {
        std::lock_guard lock(m.loadMutex);
        m.protectionSources[0].Clear();
        m.protectionSources[1].Clear();
        m.Publish([](MonitorTables& t) {
            t.names.clear();
            t.protection.clear();
            t.digests.clear();
            t.sizes.clear();
            for (auto& table : t.registryWatch)
                table.clear();
        });
    }
    std::lock_guard lock(m.kivenMutex);
    return kiv_unload();
}

int MonitorController::LoadProtectionDatabase(const std::string& file, int kind) {
    Impl& m = *m_impl;
    if (kind != 0 && kind != 1)
        return 1;
    std::lock_guard lock(m.loadMutex);
    ContainerFormat format = ContainerFormat::Database(ContainerCipher::Xor);
    format.xor_byte = kProtectionXorByte;
    auto text = m.ReadDatabaseText(file, std::move(format));
    if (!text) {
        m.Log("protection targets " + file + " not loaded: " + text.error().message());
        return 1;
    }
    m.protectionSources[kind].ParsePatternText(*text, CKeyedStringStore::Keep::No);
    return 0;
}

int MonitorController::StartProtectionTargets() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.loadMutex);
    auto active = BuildProtectionTable({&m.protectionSources[0], &m.protectionSources[1]}, m.macros);
    m.Publish([&](MonitorTables& t) { t.protection = std::move(active); });
    return 1;
}

int MonitorController::ReleaseProtectionTargets() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.loadMutex);
    m.protectionSources[0].Clear();
    m.protectionSources[1].Clear();
    m.Publish([](MonitorTables& t) { t.protection.clear(); });
    return 0;
}

void MonitorController::LoadExceptions() {
    Device filter;
    {
        std::lock_guard lock(m_impl->stateMutex);
        filter = m_impl->filter;
    }
    m_impl->LoadExceptions(filter);
}

int MonitorController::AddException(std::string_view name, std::string_view file) {
    Impl& m = *m_impl;
    Device filter;
    {
        std::lock_guard lock(m.stateMutex);
        filter = m.filter;
    }
    m.Control(filter, IOCTL_ZARAZ_ADD_EXCEPTION, RecordBytes(MakeDriverRecord(name, file, 0)));
    std::lock_guard lock(m.loadMutex);
    // The key is made when missing: the first exception on a fresh target is kept like any other.
    auto reg = m.OpenRegistry();
    auto key = reg ? reg->create_key(registry::Root::CurrentUser, kExceptKey)
                   : qv::Result<registry::Key>(reg.error());
    auto saved = key ? key->set_dword(name, 0) : qv::Result<void>(key.error());
    if (!saved)
        m.Log("exception " + std::string(name) + " not saved: " + saved.error().message());
    m.Publish([&](MonitorTables& t) { t.exceptions.insert(LowerText(name)); });
    return 0;
}

int MonitorController::StartRegistryWatch() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.stateMutex);
    if (!m.guard)
        m.guard = m.InstallDevice(kRegistryGuardServiceName, kRegistryGuardDriverFile);
    m.Control(m.guard, IOCTL_DEZIZIZE_CLEAR_KEYS);
    for (std::string_view prefix : kWatchedKeyPrefixes) {
        std::string buffer(kWatchedKeySize, '\0');
        WriteNoticeText(buffer.data(), kWatchedKeySize, prefix);
        m.Control(m.guard, IOCTL_DEZIZIZE_ADD_KEY, buffer);
    }
    m.Control(m.guard, IOCTL_DEZIZIZE_START);
    {
        std::lock_guard loadLock(m.loadMutex);
        m.Publish([](MonitorTables& t) { t.registryWatch = DefaultRegistryWatchTables(); });
    }
    if (!m.guard)
        return 0;
    const Device device = m.guard;
    auto resolver = m.SharedResolver();
    m.registryPoll.Run([&m, device, resolver] { return m.PollRegistryEvents(device, resolver.get()); },
                       m.options.idleWait);
    {
        std::lock_guard noticeLock(m.noticeMutex);
        m.sending = true;
    }
    m.noticeReady.notify_all();
    return 1;
}

int MonitorController::StopRegistryWatch() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.stateMutex);
    m.Control(m.guard, IOCTL_DEZIZIZE_STOP_WATCH);
    const bool wasRunning = m.registryPoll.Running();
    m.registryPoll.Halt();
    return wasRunning ? 1 : 0;
}

int MonitorController::Repair(std::string_view file) {
    Impl& m = *m_impl;
    auto resolver = m.OpenResolver();
    if (!resolver) {
        m.Log("repair: the target cannot be opened: " + resolver.error().message());
        return 0;
    }
    path::Resolver& r = **resolver;
    if (!fs::exists(r, file))
        return 0;
    (void)fs::set_attributes(r, file, fs::kNormal);
    auto info = fs::stat(r, file);
    if (info && (info->attributes & fs::kDirectory) != 0) {
        m.Log("repair: not deleted, a folder: " + std::string(file));
        return 0;
    }
    if (fs::remove_file(r, file)) {
        m.Log("repair: deleted " + std::string(file));
        return 0;
    }
    const std::string lower = LowerText(file);
    if (lower.ends_with("exe") || lower.ends_with("com"))
        MonitorEngineBridge::KillProcessByImage(r, std::string(file));
    r.clear();
    auto removed = fs::remove_file(r, file);
    if (removed) {
        m.Log("repair: deleted " + std::string(file));
        return 0;
    }
    auto reg = m.OpenRegistry();
    auto scheduled =
        reg ? qv::platform::reboot_ops::schedule_delete(*reg, file) : qv::Result<void>(reg.error());
    if (!scheduled)
        m.Log("repair: " + std::string(file) + " cannot be deleted (" + removed.error().message() +
              ") nor left to the next start: " + scheduled.error().message());
    else
        m.Log("repair: " + std::string(file) + " is deleted at the next start (" + removed.error().message() +
              ")");
    return 1;
}

int MonitorController::LoadSignatures(const char* file, int mode) {
    std::lock_guard lock(m_impl->kivenMutex);
    return kiv_load(file, mode);
}

int MonitorController::BuildSignatures() {
    std::lock_guard lock(m_impl->kivenMutex);
    return m_impl->bridge.BuildSignatureEngine();
}

unsigned MonitorController::ScanOptions(unsigned options) {
    std::lock_guard lock(m_impl->kivenMutex);
    return kiv_scanopt(options);
}

int MonitorController::UnloadSignatures() {
    std::lock_guard lock(m_impl->kivenMutex);
    return kiv_unload();
}

std::shared_ptr<const MonitorTables> MonitorController::Tables() const {
    return m_impl->Snapshot();
}

const MonitorFolders& MonitorController::Folders() const {
    return m_impl->folders;
}

std::size_t MonitorController::QueuedNotices() const {
    std::lock_guard lock(m_impl->noticeMutex);
    return m_impl->notices.size();
}

std::vector<std::string> MonitorController::LogLines() const {
    LogBook& book = *m_impl->log;
    std::lock_guard lock(book.mutex);
    return {book.lines.begin(), book.lines.end()};
}

void MonitorController::SetLogSink(std::function<void(std::string_view)> sink) {
    LogBook& book = *m_impl->log;
    std::lock_guard lock(book.mutex);
    book.sink = std::move(sink);
}

std::uint32_t WatchedDriveMask(const std::vector<drive_type::TypedDrive>& drives) {
    std::uint32_t mask = 0;
    for (const auto& [letter, type] : drives) {
        const int bit = std::toupper(static_cast<unsigned char>(letter)) - 'A';
        if (bit < 0 || bit >= 26)
            continue;
        if (type == drive_type::DriveType::Removable || type == drive_type::DriveType::CdRom)
            continue;
        mask |= std::uint32_t{1} << bit;
    }
    return mask;
}
