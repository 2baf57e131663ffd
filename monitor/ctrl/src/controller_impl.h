#pragma once

// The monitor controller's state, shared by its parts: the public calls (controller.cpp), the devices
// (devices.cpp), the event pumps (event_pumps.cpp), the table store (table_store.h) and the notice sender
// (notice_sender.h).

#include "devices.h"
#include "engine_bridge.h"
#include "log_book.h"
#include "notice_sender.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "poll_thread.h"
#include "qvmonctrl/controller.h"
#include "support/blowfish.h"
#include "support/database_container.h"
#include "support/keyed_string_store.h"
#include "table_store.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct MonitorController::Impl {
    explicit Impl(Options o);
    ~Impl();

    Options options;
    MonitorEngineBridge bridge;
    MonitorFolders folders;
    PathMacroContext macros;

    std::shared_ptr<LogBook> log = std::make_shared<LogBook>();
    void Log(std::string line) { log->Add(std::move(line)); }

    CTableStore tables;
    mutable std::mutex registryMutex;
    mutable std::optional<qv::platform::registry::Registry> registryOpen;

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

    CNoticeSender notices;

    // Programs of the target the filter saw start, newest last (at most kRecentStartLimit): Wine's server
    // saves a hive after its program has mostly ended, so a registry change is put down to the one program
    // that started in the last kRecentStartWindow, when the guard names no writer itself.
    struct RecentStart {
        std::string image; // Windows path
        std::chrono::steady_clock::time_point at;
    };
    static constexpr std::size_t kRecentStartLimit = 64;
    // Wine's server saves a changed hive within 30 s, and a few seconds after its last program ended.
    static constexpr std::chrono::seconds kRecentStartWindow{35};
    std::mutex startsMutex;
    std::deque<RecentStart> recentStarts;
    void NoteStart(std::string image);
    // The one program started within the window (Wine's session programs aside); empty when none or several.
    std::string SoleRecentStart();

    // ---- The target

    // The target's registry, read once: it reads a hive again by itself when another program changed it.
    qv::Result<qv::platform::registry::Registry> OpenRegistry() const;
    qv::Result<std::unique_ptr<qv::platform::path::Resolver>> OpenResolver() const;
    std::shared_ptr<qv::platform::path::Resolver> SharedResolver() const;

    // ---- Devices (devices.cpp)

    // Settings of the host's drivers started from here: their deadline, and this controller's log.
    void ConfigureDrivers();
    std::string ProgramFolder() const;
    // The service functions work on the local computer's services: this target's.
    bool UseServiceTarget(std::string_view what);
    // Installs a driver service from the program folder and opens its device (the first try failing,
    // the service is removed and tried once more).
    Device InstallDevice(const char* serviceName, const char* driverFile);
    std::uint32_t DriveMask() const;
    void InstallFilter();

    // ---- Event pumps (event_pumps.cpp): each step takes at most one event and answers it before it
    // returns.

    // The identity of an event's file, when any listed file is known by one (the event threads' resolver).
    std::optional<qv::platform::fs::FileIdentity> EventIdentity(const MonitorTables& t,
                                                                qv::platform::path::Resolver* resolver,
                                                                std::string_view windowsPath) const;
    bool PollFileEvents(const Device& device, qv::platform::path::Resolver* resolver);
    bool PollStartEvents(const Device& device, const Device& guardDevice,
                         qv::platform::path::Resolver* resolver);
    bool PollRegistryEvents(const Device& device, qv::platform::path::Resolver* resolver);
    void StartEventThreads();

    // ---- Databases and exceptions (controller.cpp)

    qv::Result<std::string> ReadDatabaseText(const std::string& file, ContainerFormat format);
    void LoadExceptions(const Device& device);
};
