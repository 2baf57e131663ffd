// The target machine and the folder listings one engine holds open on its target.

#include "qvcore/scan_context.h"

#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "qvcore/engine.h"
#include "scan/folder_listings.h"
#include "scan/registry_listings.h"
#include "support/ascii.h"

#include <filesystem>

namespace shell = qv::platform::shell;

namespace {

// The error of a target that cannot be looked at. Never NotFound: the steps read NotFound as "nothing
// there", and a target that cannot be read is no clean one.
qv::Error TargetError(const qv::Error& error, qv::ErrorCode otherwise, std::string_view what) {
    // A NotFound takes the caller's code: a registry reported missing comes back as Io, while any
    // other error keeps its own code.
    const qv::ErrorCode code = error.code() == qv::ErrorCode::NotFound ? otherwise : error.code();
    return qv::Error(code, std::string(what) + ": " + error.message());
}

} // namespace

CTargetMachine::~CTargetMachine() = default;

qv::Result<std::unique_ptr<CTargetMachine>> CTargetMachine::Open(const std::string& prefixFolder) {
    // An empty folder is refused as Invalid before the platform is asked to open anything.
    if (prefixFolder.empty())
        return qv::Error(qv::ErrorCode::Invalid, "no target folder");
    auto target = QV_TRY(qv::platform::target::Target::open(prefixFolder));
    std::unique_ptr<CTargetMachine> machine(new CTargetMachine());
    machine->m_folder = prefixFolder;
    machine->m_resolver = std::make_shared<qv::platform::path::Resolver>(std::move(target));
    return machine;
}

// Null means the registry or its CLSID key could not be opened. Only a key that opened is kept, so
// a failed open_key is tried again at the next call. The machine owns the key.
const qv::platform::registry::Key* CTargetMachine::ClassIdsKey() {
    if (!m_classIds) {
        auto registry = Registry();
        if (!registry)
            return nullptr;
        auto key = (*registry)->open_key(qv::platform::registry::Root::ClassesRoot, "CLSID");
        if (!key)
            return nullptr;
        m_classIds = std::make_unique<qv::platform::registry::Key>(std::move(*key));
    }
    return m_classIds.get();
}

qv::Result<qv::platform::registry::Registry*> CTargetMachine::Registry() {
    if (!m_registryTried) {
        // Set before the open, so there is one attempt per machine: its registry or its error is
        // the answer from then on, and only a new machine tries again.
        m_registryTried = true;
        auto registry = qv::platform::registry::Registry::open(m_resolver->target());
        if (registry)
            m_registry = std::make_unique<qv::platform::registry::Registry>(std::move(*registry));
        else
            m_registryError =
                TargetError(registry.error(), qv::ErrorCode::Io, "the target's registry cannot be read");
    }
    if (m_registryError)
        return *m_registryError;
    return m_registry.get();
}

qv::Result<shell::Shell*> CTargetMachine::Shell() {
    // No separate flag is needed: once an open was tried, either the shell or its error is set. A
    // registry failure leaves earlier, at QV_TRY, and sets neither.
    if (!m_shell && !m_shellError) {
        qv::platform::registry::Registry* registry = QV_TRY(Registry());
        auto opened = shell::Shell::open(*registry);
        if (opened)
            m_shell = std::make_shared<shell::Shell>(std::move(*opened));
        else
            m_shellError =
                TargetError(opened.error(), qv::ErrorCode::Io, "the target's shell folders cannot be read");
    }
    if (m_shellError)
        return *m_shellError;
    return m_shell.get();
}

const std::vector<qv::platform::drive_type::TypedDrive>& CTargetMachine::Drives() {
    // Without a registry the drives are typed from the prefix alone.
    if (!m_drives)
        m_drives = qv::platform::drive_type::typed_drives(m_resolver->target(), Registry().value_or(nullptr));
    // The list is made at the first call and kept, also when it was made without a registry.
    return *m_drives;
}

qv::platform::drive_type::DriveType CTargetMachine::TypeOfDrive(char letter) {
    // Drive letters are compared in upper case, so 'c' finds drive C. A letter not in the list
    // gives NoRootDir.
    const char upper = ascii::ToUpper(letter);
    for (const auto& drive : Drives())
        if (drive.letter == upper)
            return drive.type;
    return qv::platform::drive_type::DriveType::NoRootDir;
}

qv::Result<qv::platform::windows_version::WindowsVersion> CTargetMachine::Version() {
    const auto* registry = QV_TRY(Registry());
    return qv::platform::windows_version::read(*registry);
}

qv::Result<std::string> CTargetMachine::HostPath(std::string_view windowsPath) {
    return m_resolver->to_host(windowsPath, qv::platform::path::Limit::None);
}

const std::string& CScanContext::ProgramFolder() {
    if (m_programFolder.empty()) {
        m_programFolder = qv::platform::process::required_program_folder();
        // The last character is cut off, so the text must not be empty here: pop_back on an empty
        // string is undefined.
        m_programFolder.pop_back();
    }
    return m_programFolder;
}

CScanContext::CScanContext() = default;
// Defined here, where the listings' headers are included: a unique_ptr needs the complete type to
// delete what it owns.
CScanContext::~CScanContext() = default;

qv::Result<CTargetMachine*> CScanContext::OpenMachine(const std::string& prefixFolder) {
    // A folder that is no prefix yet is asked again next time: it may have been made meanwhile.
    m_listingsMachine = nullptr;
    // This pointer and m_listingsMachine borrow from the machine, so both are cleared before the
    // reset destroys it.
    m_machineRegistry = nullptr;
    m_machineRegistryListings = nullptr;
    m_machine.reset();
    // Noted before the open, so after a failure the folder is set while m_machine is null; a
    // matching folder alone does not prove there is a machine.
    m_machineFolder = prefixFolder;
    auto opened = CTargetMachine::Open(prefixFolder);
    if (!opened)
        return TargetError(opened.error(), qv::ErrorCode::Invalid, "the target cannot be opened");
    m_machine = std::move(*opened);
    return m_machine.get();
}

qv::Result<qv::platform::registry::Registry*>
CScanContext::ReadMachineRegistry(const std::string& prefixFolder) {
    CTargetMachine* machine = QV_TRY(Machine(prefixFolder));
    // A registry that cannot be read is not kept: the machine keeps its error and gives it each time.
    qv::platform::registry::Registry* registry = QV_TRY(machine->Registry());
    // Borrowed from the machine and set only on success; OpenMachine clears it.
    m_machineRegistry = registry;
    return registry;
}

qv::Result<qv::platform::registry::Registry*>
CScanContext::ReadRegistryAndListings(const std::string& prefixFolder, CRegistryListings*& listings) {
    // The registry comes first: when it fails, the caller's listings pointer is left untouched.
    qv::platform::registry::Registry* registry = QV_TRY(MachineRegistry(prefixFolder));
    listings = &RegistryListings(prefixFolder);
    // Both were had for prefixFolder just now: the machine's folder and the listings' are the same.
    m_machineRegistryListings = listings;
    return registry;
}

CFolderListings& CScanContext::NewListings(const std::string& prefixFolder) {
    m_listings = std::make_unique<CFolderListings>(prefixFolder);
    m_listingsFolder = prefixFolder;
    // The machine was matched to the listings just replaced; FindListingsMachine has to pair it
    // anew.
    m_listingsMachine = nullptr;
    return *m_listings;
}

CTargetMachine* CScanContext::FindListingsMachine() {
    // The folders are compared as plain text, so two spellings of one folder do not match. Without
    // a match the result is null, since OpenMachine, NewListings and EndScan each clear the
    // pointer.
    if (m_listings && m_machine && m_machineFolder == m_listingsFolder)
        m_listingsMachine = m_machine.get();
    return m_listingsMachine;
}

CRegistryListings& CScanContext::NewRegistryListings(const std::string& prefixFolder) {
    // Cleared first, as it may point at the listings the next line destroys.
    m_machineRegistryListings = nullptr;
    m_registryListings = std::make_unique<CRegistryListings>();
    m_registryListingsFolder = prefixFolder;
    return *m_registryListings;
}

// Drops both listings but keeps the machine and its opened registry, so a later scan lists folders
// afresh without opening the same target again.
void CScanContext::EndScan() {
    m_listingsMachine = nullptr;
    m_listings.reset();
    m_machineRegistryListings = nullptr;
    m_registryListings.reset();
}

qv::Result<CTargetMachine*> EngineMachine(const CScanEngine& engine) {
    return engine.Context().Machine(engine.Target().folder);
}

qv::Result<qv::platform::registry::Registry*> EngineRegistry(const CScanEngine& engine) {
    return engine.Context().MachineRegistry(engine.Target().folder);
}

// For callers that can go on without a machine: they get null, and the reason goes to the scan
// log.
CTargetMachine* EngineMachineOrLog(CScanEngine& engine) {
    auto machine = EngineMachine(engine);
    if (machine)
        return *machine;
    engine.NoteScanLog(machine.error().message());
    return nullptr;
}

// Null means the registry could not be had, not that it is empty.
qv::platform::registry::Registry* EngineRegistryOrLog(CScanEngine& engine) {
    auto registry = EngineRegistry(engine);
    if (registry)
        return *registry;
    engine.NoteScanLog(registry.error().message());
    return nullptr;
}
