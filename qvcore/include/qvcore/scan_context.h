#pragma once

// What one engine holds open on its target: the target machine (the prefix's path resolver, registry and
// shell folders) and the folder listings of the running rule scan. Each CScanEngine owns one
// CScanContext, so two engines, on two threads or on two targets, share nothing.
//
//     CTargetMachine* machine = QV_TRY(EngineMachine(engine));
//     auto host = machine->Resolver().to_host("C:\\windows\\win.ini");
//
//     CFolderListings& listings = engine.Context().Listings(engine.Target().folder);

#include "platform/drive_type.h"
#include "platform/windows_version.h"
#include "support/result.h"
#include "support/text_string.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CScanEngine;
class CFolderListings;
class CRegistryListings;

namespace qv::platform::path {
class Resolver;
}
namespace qv::platform::registry {
class Registry;
class Key;
} // namespace qv::platform::registry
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
    // The same resolver, for a reader of the same target in the process that lists its folders through the
    // engine's (QvTargetResolver): shared, so that it outlives a machine opened anew meanwhile.
    const std::shared_ptr<qv::platform::path::Resolver>& SharedResolver() const { return m_resolver; }
    // The target's registry, read at the first call; the error says which file could not be read, and is
    // kept: the files are not read again.
    qv::Result<qv::platform::registry::Registry*> Registry();
    qv::Result<qv::platform::shell::Shell*> Shell();
    // That shell once Shell() opened it (else null), shared in the same way as the resolver.
    const std::shared_ptr<qv::platform::shell::Shell>& SharedShell() const { return m_shell; }
    // HKCR\CLSID of the target's registry, opened at the first call and kept: the trace expansion opens
    // each class below it, a walk on from where it was found instead of one from the root. The key sees
    // the registry as it is at each call (a path deleted or made meanwhile is found anew by its path). Null
    // while the registry cannot be read or has no such key (asked again at the next call).
    const qv::platform::registry::Key* ClassIdsKey();

    // The target's drives with their types, read once. A drive outside the prefix is never Fixed.
    const std::vector<qv::platform::drive_type::TypedDrive>& Drives();
    // The type of the drive of that letter (either case); NoRootDir when the target has no such drive.
    qv::platform::drive_type::DriveType TypeOfDrive(char letter);
    // The target's Windows version as its registry says now; NotFound when the registry names none, the
    // registry's error when it cannot be read.
    qv::Result<qv::platform::windows_version::WindowsVersion> Version();

    // The host path of a Windows path of the target ("C:\..."); the resolver's error when it cannot be had.
    qv::Result<std::string> HostPath(std::string_view windowsPath);

private:
    CTargetMachine() = default;

    std::string m_folder;
    std::shared_ptr<qv::platform::path::Resolver> m_resolver;
    std::unique_ptr<qv::platform::registry::Registry> m_registry;
    std::shared_ptr<qv::platform::shell::Shell> m_shell;
    std::unique_ptr<qv::platform::registry::Key> m_classIds;
    bool m_registryTried = false;
    std::optional<qv::Error> m_registryError;
    std::optional<qv::Error> m_shellError;
    std::optional<std::vector<qv::platform::drive_type::TypedDrive>> m_drives;
};

class CScanContext {
public:
    CScanContext();
    ~CScanContext();
    CScanContext(const CScanContext&) = delete;
    CScanContext& operator=(const CScanContext&) = delete;

    // The machine of the prefix folder, opened at the first call and kept while the folder stays the same;
    // the error says why the folder is no prefix (none set, missing, no drives in it). The rule scan asks
    // for the context's parts every section: each kept part is answered inline, one folder comparison.
    qv::Result<CTargetMachine*> Machine(const std::string& prefixFolder) {
        if (m_machine && prefixFolder == m_machineFolder)
            return m_machine.get();
        return OpenMachine(prefixFolder);
    }
    // The registry of that machine (Machine, then its Registry), kept beside it once read.
    qv::Result<qv::platform::registry::Registry*> MachineRegistry(const std::string& prefixFolder) {
        if (m_machineRegistry != nullptr && prefixFolder == m_machineFolder)
            return m_machineRegistry;
        return ReadMachineRegistry(prefixFolder);
    }
    // MachineRegistry, and then RegistryListings into `listings`: one comparison of the folder once both were
    // had for it (the registry rules ask for both at every section). Listings untouched on an error.
    qv::Result<qv::platform::registry::Registry*> MachineRegistry(const std::string& prefixFolder,
                                                                  CRegistryListings*& listings) {
        if (m_machineRegistryListings != nullptr && prefixFolder == m_machineFolder) {
            listings = m_machineRegistryListings;
            return m_machineRegistry;
        }
        return ReadRegistryAndListings(prefixFolder, listings);
    }

    // The folder listings of the rule scan over the prefix folder, made at the first call after EndScan or
    // after the folder changed.
    CFolderListings& Listings(const std::string& prefixFolder) {
        if (m_listings && prefixFolder == m_listingsFolder)
            return *m_listings;
        return NewListings(prefixFolder);
    }
    // The machine Machine gives for the folder of the last Listings, when it is open already; else null
    // (Machine opens it, or says why not).
    CTargetMachine* ListingsMachine() {
        if (m_listingsMachine != nullptr)
            return m_listingsMachine;
        return FindListingsMachine();
    }
    // The registry listings of the rule scan over the prefix folder, made like the folder listings.
    CRegistryListings& RegistryListings(const std::string& prefixFolder) {
        if (m_registryListings && prefixFolder == m_registryListingsFolder)
            return *m_registryListings;
        return NewRegistryListings(prefixFolder);
    }
    // The active lines of the target's HOSTS file, as the engine read them when the scan's first hosts rule
    // asked (ReadHostsFile); HostsRead is false from each Init until then.
    CTextString& HostsText() { return m_hostsText; }
    bool HostsRead() const { return m_hostsRead; }
    void SetHostsRead(bool read) { m_hostsRead = read; }

    // Drops the listings, and the folders they hold open; a new scan sees the target as it is then.
    void EndScan();

    // The suite's program folder (a host folder, no trailing "/"): the running program's own folder
    // (process::required_program_folder: the program ends when it cannot be found) unless set. The
    // boot-time repair hand-over keeps its helper list there.
    const std::string& ProgramFolder();
    void SetProgramFolder(std::string folder) { m_programFolder = std::move(folder); }

private:
    qv::Result<CTargetMachine*> OpenMachine(const std::string& prefixFolder);
    qv::Result<qv::platform::registry::Registry*> ReadMachineRegistry(const std::string& prefixFolder);
    qv::Result<qv::platform::registry::Registry*> ReadRegistryAndListings(const std::string& prefixFolder,
                                                                          CRegistryListings*& listings);
    CFolderListings& NewListings(const std::string& prefixFolder);
    CTargetMachine* FindListingsMachine();
    CRegistryListings& NewRegistryListings(const std::string& prefixFolder);

    std::string m_machineFolder;
    std::unique_ptr<CTargetMachine> m_machine;
    // m_machine's registry once read; null while m_machine is not open or its registry was not read.
    qv::platform::registry::Registry* m_machineRegistry = nullptr;
    std::string m_listingsFolder;
    std::unique_ptr<CFolderListings> m_listings;
    CTargetMachine* m_listingsMachine = nullptr; // m_machine, once seen open for the listings' folder
    std::string m_registryListingsFolder;
    std::unique_ptr<CRegistryListings> m_registryListings;
    // m_registryListings, once had with m_machineRegistry for m_machine's folder; null from any change of
    // either.
    CRegistryListings* m_machineRegistryListings = nullptr;
    std::string m_programFolder;
    CTextString m_hostsText;
    bool m_hostsRead = false;
};

// The machine of the engine's target; the error says why it cannot be had.
qv::Result<CTargetMachine*> EngineMachine(const CScanEngine& engine);
// The registry of the engine's target; the error tells a target that cannot be opened from registry files
// that cannot be read.
qv::Result<qv::platform::registry::Registry*> EngineRegistry(const CScanEngine& engine);

// The same for checks that answer "no" when the target cannot be looked at and let the scan go on: null,
// once the reason is noted in the engine's scan log.
CTargetMachine* EngineMachineOrLog(CScanEngine& engine);
qv::platform::registry::Registry* EngineRegistryOrLog(CScanEngine& engine);
