// The monitor controller's public calls: protection, databases, exceptions, the registry watch, repair and
// the signature engine. Its devices, event pumps, target probe, notice sender and table store are parts of
// their own (controller_impl.h).

#include "controller_impl.h"
#include "kiven/kiven.h"
#include "platform/fs.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/reboot_ops.h"
#include "platform/regular_file.h"
#include "platform/setting_names.h"
#include "platform/suite.h"
#include "platform/target.h"
#include "qvmonctrl/driver_codes.h"
#include "support/ascii.h"
#include "support/text_string.h"

#include <filesystem>

namespace fs = qv::platform::fs;
namespace ipc = qv::platform::ipc;
namespace path = qv::platform::path;
namespace process = qv::platform::process;
namespace registry = qv::platform::registry;

namespace {

constexpr std::string_view kExceptSwitch = qv::platform::setting_names::kScanExcept;
// LoadProtectionDatabase puts this byte into the container format before it reads a
// protection-target database.
constexpr std::uint8_t kProtectionXorByte = 0x6B;

// Splits by the host's path rules: "data/qvuser.qvd" gives "qvuser.qvd", and a path ending in a
// slash gives an empty string.
std::string LastPathPart(const std::string& hostPath) {
    return std::filesystem::path(hostPath).filename().string();
}

} // namespace

// Members are built in the order the class declares them, not the order written here, so options
// must be declared before bridge, bridge before tables, and log before notices.
MonitorController::Impl::Impl(Options o)
    : options(std::move(o)), bridge(options.targetFolder), tables(bridge.TargetFolder()),
      notices(options.sendTimeout, options.noticeLimit,
              [book = log](std::string line) { book->Add(std::move(line)); }) {
    // Start sends the last part of this path to the filter; it stays empty when the running
    // program's path cannot be found.
    if (options.hostProgram.empty())
        options.hostProgram = process::program_file().value_or("");
    folders = bridge.Folders();
    // The function keeps a pointer to this object, so an Impl must stay at one address;
    // MonitorController holds it through a unique_ptr.
    macros.expand = [this](std::string_view text) { return bridge.ExpandMacros(text); };
    macros.refusedFolders = bridge.SystemFolders();
}

MonitorController::Impl::~Impl() {
    // The pumps first: they queue notices. The sender ends with its member.
    filePoll.Halt();
    startPoll.Halt();
    registryPoll.Halt();
}

// The registry is opened at the first call and kept. A failed open is not kept, so the next call
// tries again.
qv::Result<registry::Registry> MonitorController::Impl::OpenRegistry() const {
    std::lock_guard lock(registryMutex);
    if (!registryOpen) {
        auto target = QV_TRY(qv::platform::target::Target::open(bridge.TargetFolder()));
        registryOpen = QV_TRY(registry::Registry::open(target));
    }
    return *registryOpen;
}

qv::Result<std::unique_ptr<path::Resolver>> MonitorController::Impl::OpenResolver() const {
    auto target = QV_TRY(qv::platform::target::Target::open(bridge.TargetFolder()));
    return std::make_unique<path::Resolver>(std::move(target));
}

// A failure becomes a null pointer and its error is dropped, so whoever takes the result must
// expect null.
std::shared_ptr<path::Resolver> MonitorController::Impl::SharedResolver() const {
    auto resolver = OpenResolver();
    return resolver ? std::shared_ptr<path::Resolver>(std::move(*resolver)) : nullptr;
}

// Both callers hold loadMutex, which keeps the shared cipher to one load at a time.
qv::Result<std::string> MonitorController::Impl::ReadDatabaseText(const std::string& file,
                                                                  ContainerFormat format) {
    const std::string name = LastPathPart(file);
    // These two names are read as they stand, whatever their folder or case: "data/QVUSER.QVD"
    // skips the container and its cipher.
    if (ascii::EqualsNoCase(name, "qvuser.qvd") || ascii::EqualsNoCase(name, "qvuserp.qvd")) {
        return qv::platform::read_regular_file(file);
    }
    // The key must be set before the container uses the cipher. The format is looked at here
    // because the next statement moves it away.
    if (format.cipher == ContainerCipher::Blowfish)
        QV_TRY(SetDatabaseKey(cipher));
    PatternDatabaseContainer container(std::move(format), cipher);
    return container.ReadFile(file);
}

// Collects the switch and the names in locals and publishes both in one step, so a check never
// pairs a new switch with old names. The device is a copy the caller took under stateMutex and
// released before this takes loadMutex.
void MonitorController::Impl::LoadExceptions(const Device& device) {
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
        if (auto key = reg->open_key(registry::Root::CurrentUser, qv::platform::suite::kExceptKey)) {
            Control(device, IOCTL_ZARAZ_ADD_EXCEPTION, RecordBytes(DriverExceptionRecord{}));
            for (const std::string& name : key->value_names().value_or(std::vector<std::string>{})) {
                // An unnamed value would make a record with empty name and path, like the one sent
                // ahead of the list.
                if (name.empty())
                    continue;
                // The driver gets each name whatever the switch says, with flag 0 when it is on
                // and 1 when it is off; the checks' own set is filled only when it is on.
                Control(device, IOCTL_ZARAZ_ADD_EXCEPTION,
                        RecordBytes(MakeDriverRecord(name, "", exceptSwitch ? 0 : 1)));
                if (exceptSwitch)
                    exceptions.insert(CTextString::Lowered(name));
            }
        }
    }
    // This also runs when the registry or its keys could not be opened: the earlier exceptions are
    // then replaced by an empty set and the switch is off.
    tables.Publish([&](MonitorTables& t) {
        t.exceptSwitch = exceptSwitch;
        t.exceptions = std::move(exceptions);
    });
}

MonitorController::MonitorController() : MonitorController(Options{}) {}

MonitorController::MonitorController(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

MonitorController::~MonitorController() {
    try {
        UnloadDatabases();
        // A controller that still holds a device is stopped: its threads end and its services go. One
        // stopped already is left so: the exports' controller ends among the process's statics, and Stop's
        // service removal writes through the registry layer, whose own statics may have gone by then.
        bool holdsDevice = false;
        {
            // The block gives the lock back before Stop, which takes stateMutex itself.
            std::lock_guard lock(m_impl->stateMutex);
            holdsDevice = m_impl->filter.has_value() || m_impl->guard.has_value();
        }
        if (holdsDevice)
            Stop();
    } catch (...) {
        // Nothing leaves a destructor; the threads end with the object all the same.
    }
}

int MonitorController::Start(std::string_view title) {
    Impl& m = *m_impl;
    // Carries the handle out of the locked block, so that the registry is read for the exceptions
    // without stateMutex held.
    Device filterCopy;
    {
        std::lock_guard lock(m.stateMutex);
        // Start may be called again while protection runs: the pumps are halted before the title
        // and the filter are touched, and StartEventThreads brings them back.
        m.filePoll.Halt();
        m.startPoll.Halt();
        const bool window = ipc::window_exists(title);
        m.notices.SetWindowTitle(window ? std::string(title) : std::string());
        if (!window)
            m.Log("no window titled \"" + std::string(title) + "\": notices are dropped");
        // Pause leaves the filter open, so a Start after it reuses the handle; Stop drops it, so a
        // Start after that installs again.
        if (!m.filter)
            m.InstallFilter();
        if (!m.filter) {
            m.Log("protection not started: the file filter cannot be opened");
            return 1;
        }
        // The request has a fixed size: the name is cut to kHostNameSize - 1 bytes at most and the
        // rest stays NUL. It goes out before the start request.
        std::string hostName(kHostNameSize, '\0');
        const std::string name = LastPathPart(m.options.hostProgram);
        WriteNoticeText(hostName.data(), kHostNameSize, name);
        Control(m.filter, IOCTL_ZARAZ_SET_HOST_NAME, hostName);
        if (!Control(m.filter, IOCTL_ZARAZ_START)) {
            m.Log("protection not started: the file filter refused to start");
            return 0;
        }
        m.StartEventThreads();
        m.tables.SetFilter(m.filter);
        m.running = true;
        m.notices.SetSending(true);
        filterCopy = m.filter;
    }
    m.LoadExceptions(filterCopy);
    return 1;
}

// Both devices stay open, which lets Start and StartRegistryWatch resume without installing. The
// result is that of the guard's pause request alone.
int MonitorController::Pause() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.stateMutex);
    m.filePoll.Halt();
    m.startPoll.Halt();
    m.running = false;
    m.notices.SetSending(false);
    Control(m.filter, IOCTL_ZARAZ_PAUSE);
    return Control(m.guard, IOCTL_DEZIZIZE_PAUSE) ? 1 : 0;
}

// The stop requests need the open handles, so these are dropped last, after the pumps are halted
// and the services removed.
int MonitorController::Stop() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.stateMutex);
    Control(m.filter, IOCTL_ZARAZ_STOP);
    m.filePoll.Halt();
    m.startPoll.Halt();
    m.registryPoll.Halt();
    // Asked once for both removals; when it fails, the two services are left in place while the
    // devices are still stopped and closed.
    const bool services = m.UseServiceTarget("stop");
    if (services)
        qv::RemoveDriverService(kFilterServiceName);
    Control(m.guard, IOCTL_DEZIZIZE_STOP);
    if (services)
        qv::RemoveDriverService(kRegistryGuardServiceName);
    m.running = false;
    m.notices.SetSending(false);
    // Must be read before the reset below, or the result would always be 0. It tells of the guard,
    // not of the filter.
    const int guardWasOpen = m.guard ? 1 : 0;
    m.tables.SetFilter(std::nullopt);
    m.filter.reset();
    m.guard.reset();
    return guardWasOpen;
}

// Follows Start, Pause and Stop; the registry watch neither sets nor clears it.
bool MonitorController::Running() const {
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->running;
}

// Loads add up: each one extends the current tables until UnloadDatabases empties them. A wrong
// kind or an unreadable file returns 1 before anything is published, so the tables stay as they
// were.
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
    m.tables.Publish([&](MonitorTables& t) {
        if (kind == 0)
            AddNameSections(t, *text, m.macros, &refused);
        else
            AddSizeDigestText(t, *text);
    });
    // A refused folder does not fail the load: with a "D" value of "C:\|C:\Bad", the drive root is
    // logged here, the other folder is in the table, and the result is still 0.
    for (const auto& entry : refused)
        m.Log("database " + file + ": folder entry refused (a drive or the system's folder): " + entry);
    return 0;
}

// Exceptions and their switch are kept. The registry-watch tables go too, so a watch still running
// finds no category for its events until StartRegistryWatch publishes them again.
int MonitorController::UnloadDatabases() {
    Impl& m = *m_impl;
    {
        // This lock ends with its block, so loadMutex and kivenMutex are never held together here.
        std::lock_guard lock(m.loadMutex);
        m.protectionSources[0].Clear();
        m.protectionSources[1].Clear();
        m.tables.Publish([](MonitorTables& t) {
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

// Only fills one of the two sources; the checks see nothing of it until StartProtectionTargets
// builds the table. The kind is also the array index, so it must be 0 or 1.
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

// Builds the table anew from both sources and replaces the old one whole, so it can be called
// after each load. Success is 1 here, while the loads answer 0.
int MonitorController::StartProtectionTargets() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.loadMutex);
    auto active = BuildProtectionTable({&m.protectionSources[0], &m.protectionSources[1]}, m.macros);
    m.tables.Publish([&](MonitorTables& t) { t.protection = std::move(active); });
    return 1;
}

// The sources are emptied along with the table, so a later StartProtectionTargets yields an empty
// table until a database is loaded again.
int MonitorController::ReleaseProtectionTargets() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.loadMutex);
    m.protectionSources[0].Clear();
    m.protectionSources[1].Clear();
    m.tables.Publish([](MonitorTables& t) { t.protection.clear(); });
    return 0;
}

void MonitorController::LoadExceptions() {
    Device filter;
    {
        // The handle is copied and the lock released before loadMutex is taken. It is empty before
        // the filter is first opened and after Stop.
        std::lock_guard lock(m_impl->stateMutex);
        filter = m_impl->filter;
    }
    m_impl->LoadExceptions(filter);
}

// Tells the driver, then the registry, then the tables. The file goes into the driver record only;
// the registry and the set keep the name. A failed save is just logged: the entry then lasts in
// the set until the next LoadExceptions rebuilds it from the registry.
int MonitorController::AddException(std::string_view name, std::string_view file) {
    Impl& m = *m_impl;
    Device filter;
    {
        std::lock_guard lock(m.stateMutex);
        filter = m.filter;
    }
    Control(filter, IOCTL_ZARAZ_ADD_EXCEPTION, RecordBytes(MakeDriverRecord(name, file, 0)));
    std::lock_guard lock(m.loadMutex);
    // The key is made when missing: the first exception on a fresh target is kept like any other.
    auto reg = m.OpenRegistry();
    auto key = reg ? reg->create_key(registry::Root::CurrentUser, qv::platform::suite::kExceptKey)
                   : qv::Result<registry::Key>(reg.error());
    // Only the value's name counts, since LoadExceptions never reads the data. An error from
    // opening the registry or the key is passed down to the one log line below.
    auto saved = key ? key->set_dword(name, 0) : qv::Result<void>(key.error());
    if (!saved)
        m.Log("exception " + std::string(name) + " not saved: " + saved.error().message());
    m.tables.Publish([&](MonitorTables& t) { t.exceptions.insert(CTextString::Lowered(name)); });
    return 0;
}

int MonitorController::StartRegistryWatch() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.stateMutex);
    if (!m.guard)
        m.guard = m.InstallDevice(kRegistryGuardServiceName, kRegistryGuardDriverFile);
    // The old prefixes are cleared first, so that a repeated start does not add them to the list
    // twice.
    Control(m.guard, IOCTL_DEZIZIZE_CLEAR_KEYS);
    for (std::string_view prefix : kWatchedKeyPrefixes) {
        std::string buffer(kWatchedKeySize, '\0');
        WriteNoticeText(buffer.data(), kWatchedKeySize, prefix);
        Control(m.guard, IOCTL_DEZIZIZE_ADD_KEY, buffer);
    }
    Control(m.guard, IOCTL_DEZIZIZE_START);
    {
        // The one place here where loadMutex is taken with stateMutex held. Taking them the other
        // way round elsewhere could deadlock.
        std::lock_guard loadLock(m.loadMutex);
        // Published before the pump runs, so that its first event already finds the tables to be
        // classified by.
        m.tables.Publish([](MonitorTables& t) { t.registryWatch = DefaultRegistryWatchTables(); });
    }
    if (!m.guard)
        return 0;
    const Device device = m.guard;
    auto resolver = m.SharedResolver();
    // The pump's function holds its own copies of the device and the resolver, so both last as
    // long as it does. It only refers to the Impl, whose destructor therefore halts the pump.
    m.registryPoll.Run([&m, device, resolver] { return m.PollRegistryEvents(device, resolver.get()); },
                       m.options.idleWait);
    m.notices.SetSending(true);
    return 1;
}

// The guard stays open for the next StartRegistryWatch. Whether the pump ran has to be asked
// before it is halted.
int MonitorController::StopRegistryWatch() {
    Impl& m = *m_impl;
    std::lock_guard lock(m.stateMutex);
    Control(m.guard, IOCTL_DEZIZIZE_STOP_WATCH);
    const bool wasRunning = m.registryPoll.Running();
    m.registryPoll.Halt();
    return wasRunning ? 1 : 0;
}

// Sets normal attributes first, since a read-only file cannot be deleted, then tries to delete,
// ends the program and tries again, and at last leaves the file to the next start. It returns 1
// only when both attempts failed; 0 also covers a missing file, a folder and a target that cannot
// be opened.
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
    // When the attributes cannot be read, the deletion is tried all the same.
    if (info && (info->attributes & fs::kDirectory) != 0) {
        m.Log("repair: not deleted, a folder: " + std::string(file));
        return 0;
    }
    if (fs::remove_file(r, file)) {
        m.Log("repair: deleted " + std::string(file));
        return 0;
    }
    const std::string lower = CTextString::Lowered(file);
    // Windows does not delete the file of a running program, so its processes are ended before the
    // second try. Only the last letters are compared: "C:\BAD.EXE" matches, and so does a name
    // ending in "exe" without a dot.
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
    // The result is 1 either way; only the log tells whether the deletion was scheduled.
    if (!scheduled)
        m.Log("repair: " + std::string(file) + " cannot be deleted (" + removed.error().message() +
              ") nor left to the next start: " + scheduled.error().message());
    else
        m.Log("repair: " + std::string(file) + " is deleted at the next start (" + removed.error().message() +
              ")");
    return 1;
}

// The engine calls in this file all hold kivenMutex, so loading, building, setting options and
// unloading never overlap one another.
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

// Unlike UnloadDatabases, this leaves the pattern tables as they are.
int MonitorController::UnloadSignatures() {
    std::lock_guard lock(m_impl->kivenMutex);
    return kiv_unload();
}

// The caller shares ownership of the snapshot and can go on reading it while a later load
// publishes another.
std::shared_ptr<const MonitorTables> MonitorController::Tables() const {
    return m_impl->tables.Snapshot();
}

// Filled in the constructor and read without a lock; the reference is good as long as the
// controller lives.
const MonitorFolders& MonitorController::Folders() const {
    return m_impl->folders;
}

std::size_t MonitorController::QueuedNotices() const {
    return m_impl->notices.Waiting();
}

// Returns a copy made under the log's mutex, as the pumps and the notice sender may add lines
// meanwhile.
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
