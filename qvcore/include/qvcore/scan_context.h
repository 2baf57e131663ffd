#pragma once

// What one engine holds open on its target: the target machine (the prefix's path resolver, registry and
// shell folders) and the folder listings of the running rule scan. Each CScanEngine owns one
// CScanContext, so two engines, on two threads or on two targets, share nothing.
//
//     if (CTargetMachine* machine = EngineMachine(engine))
//         auto host = machine->Resolver().to_host("C:\\windows\\win.ini");
//
//     CFolderListings& listings = engine.Context().Listings(engine.Target().folder);

#include "support/result.h"

#include <memory>
#include <string>
#include <string_view>

class CScanEngine;
class CFolderListings;
class CRegistryListings;

namespace qv::platform::path {
class Resolver;
}
namespace qv::platform::registry {
class Registry;
}
namespace qv::platform::shell {
class Shell;
}

class CTargetMachine {
public:
    // The machine of a prefix folder; the registry is read lazily at the first Registry() or Shell() call.
    static qv::Result<std::unique_ptr<CTargetMachine>> Open(const std::string& prefixFolder);

    ~CTargetMachine();
    CTargetMachine(const CTargetMachine&) = delete;
    CTargetMachine& operator=(const CTargetMachine&) = delete;

    const std::string& Folder() const { return m_folder; }
    qv::platform::path::Resolver& Resolver() { return *m_resolver; }
    // Null when the target's registry cannot be read.
    qv::platform::registry::Registry* Registry();
    qv::platform::shell::Shell* Shell();

    // The host path of a Windows path of the target ("C:\..."); the resolver's error when it cannot be had.
    qv::Result<std::string> HostPath(std::string_view windowsPath);

private:
    CTargetMachine() = default;

    std::string m_folder;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    std::unique_ptr<qv::platform::registry::Registry> m_registry;
    std::unique_ptr<qv::platform::shell::Shell> m_shell;
    bool m_registryTried = false;
};

class CScanContext {
public:
    CScanContext();
    ~CScanContext();
    CScanContext(const CScanContext&) = delete;
    CScanContext& operator=(const CScanContext&) = delete;

    // The machine of the prefix folder, opened at the first call and kept while the folder stays the same;
    // null when the folder is no prefix.
    CTargetMachine* Machine(const std::string& prefixFolder);

    // The folder listings of the rule scan over the prefix folder, made at the first call after EndScan or
    // after the folder changed.
    CFolderListings& Listings(const std::string& prefixFolder);
    // The registry listings of the rule scan over the prefix folder, made like the folder listings.
    CRegistryListings& RegistryListings(const std::string& prefixFolder);
    // Drops the listings, and the folders they hold open; a new scan sees the target as it is then.
    void EndScan();

    // The suite's program folder (a host folder): the running program's own folder unless set. The
    // boot-time repair hand-over keeps its helper list there.
    const std::string& ProgramFolder();
    void SetProgramFolder(std::string folder) { m_programFolder = std::move(folder); }

private:
    std::string m_machineFolder;
    std::unique_ptr<CTargetMachine> m_machine;
    std::unique_ptr<CFolderListings> m_listings;
    std::string m_registryListingsFolder;
    std::unique_ptr<CRegistryListings> m_registryListings;
    std::string m_programFolder;
};

// The folder of the running program, where the suite's programs and libraries sit side by side.
std::string RunningProgramFolder();

// The machine of the engine's target, or null.
CTargetMachine* EngineMachine(const CScanEngine& engine);
