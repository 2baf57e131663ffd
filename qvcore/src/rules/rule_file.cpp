// The file part of the rule scan: FILE, MD5_SP, MD5_SF, PT, URL and HOSTS records of one pattern section.

#include "qvcore/rule_file.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "scan/folder_listings.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/cp949.h"
#include "support/find_byte.h"
#include "support/hash_calculator.h"
#include "support/split.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

namespace fs = qv::platform::fs;

namespace {

constexpr const char* kValue = "VALUE";

CTextString Record(CScanEngine& engine, int section, PatternKeyCode code) {
    return engine.Patterns().sections.GetRecord(section, code);
}

CTextString Expanded(const CScanEngine& engine, CTextString text) {
    ExpandPathMacros(engine, text);
    return text;
}

bool BeginsWithBrace(const CTextString& text) {
    return !text.IsEmpty() && text.GetAt(0) == '{';
}

// Reports a line once per scan: appended to list with "\r\n", marked found, counted in the record.
bool ReportOnce(CScanEngine& engine, ScanResultRecord& result, std::string_view line, CTextString& list) {
    if (!engine.MarkReportedOnce(line))
        return false;
    list.AppendLine(line);
    MarkDetection(result);
    return true;
}

// The caller's buffer for the object under examination holds a path of 259 bytes and its NUL.
void ShowCurrentObject(char* currentObject, std::string_view entry) {
    cp949::CopyToBuffer(currentObject, kPathBufferSize, entry);
}

// The same for a path of a record list, which holds no NUL: one that fits is copied whole at once, as
// CopyToBuffer would copy it after its look for a NUL.
void ShowListedObject(char* currentObject, std::string_view path) {
    if (currentObject == nullptr || path.size() >= kPathBufferSize) {
        ShowCurrentObject(currentObject, path);
        return;
    }
    std::memcpy(currentObject, path.data(), path.size());
    currentObject[path.size()] = '\0';
}

} // namespace

namespace {

// StatTargetFileOrLog into file, apart from its caller: few paths get here.
__attribute__((noinline)) void StatOutsideListings(CScanEngine& engine, std::string_view windowsPath,
                                                   TargetFile& file) {
    file = StatTargetFileOrLog(engine, windowsPath);
}

// StatTargetFile through the listings of this scan into file; lowerPath is CScanEngine::ToLower(windowsPath),
// machine the engine's (null when it could not be had). The file is one the caller keeps from path to path,
// so that its host path is allocated once; a rule that reads no file's bytes asks for no host path, which
// the listings then leave empty.
void StatForRules(CScanEngine& engine, CTargetMachine* machine, CFolderListings& listings,
                  std::string_view windowsPath, std::string_view lowerPath, TargetFile& file,
                  CFolderListings::HostPath hostPath) {
    file.exists = false;
    file.folder = false;
    file.size = 0;
    file.hostPath.clear();
    if (machine == nullptr || !listings.Lookup(*machine, windowsPath, lowerPath, file, hostPath))
        StatOutsideListings(engine, windowsPath, file);
}

} // namespace

// ---- Shared helpers

bool IsFullPath(std::string_view path) {
    return path.size() >= 3 && path[2] == '\\';
}

namespace {

// HasExecutableExtension, inline for the FILE record's paths.
inline bool EndsInExecutableExtension(std::string_view path) {
    if (path.size() < 3)
        return false;
    // The last three bytes, ASCII letters folded by setting their 0x20 bit: a byte that is not a letter
    // comes out as a lower-case letter only when it was that letter in upper case, so the five tails
    // compare exactly as a comparison without regard to case would.
    const auto folded = [&path](std::size_t back) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(path[path.size() - back]) | 0x20u);
    };
    const std::uint32_t tail = folded(3) << 16 | folded(2) << 8 | folded(1);
    constexpr auto kTail = [](const char(&extension)[4]) {
        return static_cast<std::uint32_t>(extension[0]) << 16 |
               static_cast<std::uint32_t>(extension[1]) << 8 | static_cast<std::uint32_t>(extension[2]);
    };
    switch (tail) {
    case kTail("exe"):
    case kTail("com"):
    case kTail("ocx"):
    case kTail("dll"):
    case kTail("tmp"):
        return true;
    default:
        return false;
    }
}

} // namespace

bool HasExecutableExtension(std::string_view path) {
    return EndsInExecutableExtension(path);
}

void MarkDetection(ScanResultRecord& result) {
    result.status = kScanStatusDetected;
    ++result.traceCount;
}

bool ListHoldsNoCase(std::string_view list, std::string_view text) {
    if (text.empty())
        return false;
    CTextString upperList(list);
    CTextString upperText(text);
    upperList.MakeUpper();
    upperText.MakeUpper();
    return upperList.View().find(upperText.View()) != std::string_view::npos;
}

qv::Result<TargetFile> StatTargetFile(CScanEngine& engine, std::string_view windowsPath) {
    TargetFile file;
    CTargetMachine* machine = QV_TRY(EngineMachine(engine));
    if (windowsPath.size() < 2 || windowsPath[1] != ':')
        return file;
    const auto* drive = machine->Resolver().target().drive(windowsPath[0]);
    if (drive == nullptr || !drive->in_prefix)
        return file;
    // The path is resolved once; the host path found is the one examined and handed on.
    auto host = machine->Resolver().to_host(windowsPath);
    // A path that names nothing of the target (a missing drive, a link leading out of the drive, a name
    // Windows refuses, one longer than a 260-byte buffer) has nothing there for the rules.
    if (!host)
        return file;
    std::error_code error;
    const auto status = std::filesystem::status(*host, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return qv::Error::from_errno(error.value(), "stat " + *host);
    if (!std::filesystem::exists(status))
        return file;
    file.folder = std::filesystem::is_directory(status);
    if (!file.folder) {
        const std::uintmax_t size = std::filesystem::file_size(*host, error);
        if (error)
            return qv::Error::from_errno(error.value(), "stat " + *host);
        file.size = size;
    }
    file.exists = true;
    file.hostPath = std::move(*host);
    return file;
}

TargetFile StatTargetFileOrLog(CScanEngine& engine, std::string_view windowsPath) {
    auto file = StatTargetFile(engine, windowsPath);
    if (file)
        return std::move(*file);
    engine.NoteScanLog(file.error().message());
    return {};
}

bool TargetPathExists(CScanEngine& engine, std::string_view windowsPath) {
    CTargetMachine* machine = EngineMachineOrLog(engine);
    if (machine == nullptr)
        return false;
    return fs::exists(machine->Resolver(), windowsPath);
}

CTextString FileMd5(CScanEngine& engine, const std::string& hostPath) {
    // Set up here as the hash-list load sets it up: the digest lists hold MD5s, whatever was loaded.
    CHashCalculator& hash = engine.Hasher();
    hash.SetAlgorithm(HashAlgorithm::Md5);
    hash.SetOutputFormat(HashOutputFormat::Upper);
    hash.SetInputKind(HashInputKind::File);
    hash.SetFileName(hostPath.c_str());
    return hash.Calculate();
}

namespace {

// The file's registry traces, when the index of referenced paths may hold it.
// (The expansion apart from the test, which is all most files get.)
__attribute__((noinline)) void AddTracesFound(CScanEngine& engine, ScanResultRecord& result,
                                              std::string_view lowerPath, CTextString& registryText) {
    CallStep(engine, false, AddRegistryTraces, engine, result, CTextString(lowerPath), registryText);
}
void AddTracesOfFile(CScanEngine& engine, ScanResultRecord& result, std::string_view lowerPath,
                     const FoldedKey& key, CTextString& registryText) {
    if (MayHaveRegistryTraces(engine, key))
        AddTracesFound(engine, result, lowerPath, registryText);
}

// AddRegistrationsOf for a file the index of registrations may hold (few do: kept apart from the test).
__attribute__((noinline)) void AddRegistrationsFound(CScanEngine& engine, ScanResultRecord& result,
                                                     std::string_view lowerPath, const FoldedKey& key,
                                                     CTextString& registryText, FileTraces traces) {
    // COM classes served by the file.
    CTextString classes = engine.Refs().inprocServer.GetEntry(lowerPath, kValue);
    if (BeginsWithBrace(classes)) {
        engine.Scan().traceFound = 1;
        for (const std::string& line : SplitFields(classes, "\r\n")) {
            CTextString clsid = CScanEngine::ToLower(line);
            if (!engine.IsReported(clsid) &&
                CallStep(engine, false, AddClsidTraces, engine, result, clsid, registryText))
                engine.MarkReported(clsid);
        }
    }
    if (traces == FileTraces::Add)
        AddTracesOfFile(engine, result, lowerPath, key, registryText);

    // Type libraries whose win32 file it is, and the interfaces that name those type libraries.
    std::vector<std::string> typeLibraries;
    CTextString libraries = engine.Refs().typeLib.GetEntry(lowerPath, kValue);
    if (BeginsWithBrace(libraries)) {
        for (const std::string& line : SplitFields(libraries, "\r\n")) {
            CTextString guid = CScanEngine::ToLower(line);
            typeLibraries.emplace_back(guid.View());
            engine.Scan().traceFound = 1;
            ReportOnce(engine, result, "HKCR\\TypeLib\\" + std::string(guid.View()), registryText);
        }
    }
    for (const std::string& guid : typeLibraries) {
        CTextString interfaces = engine.Refs().interfaceTypeLib.GetEntry(guid, kValue);
        if (!BeginsWithBrace(interfaces))
            continue;
        engine.Scan().traceFound = 1;
        for (const std::string& line : SplitFields(interfaces, "\r\n"))
            ReportOnce(engine, result, "HKCR\\Interface\\" + std::string(CScanEngine::ToLower(line).View()),
                       registryText);
    }
}

// AddFileRegistrations for a path its caller has folded and hashed: most files are in neither index.
void AddRegistrationsOf(CScanEngine& engine, ScanResultRecord& result, std::string_view lowerPath,
                        const FoldedKey& key, CTextString& registryText, FileTraces traces) {
    if (MayHaveRegistrations(engine, key))
        AddRegistrationsFound(engine, result, lowerPath, key, registryText, traces);
    else if (traces == FileTraces::Add)
        AddTracesOfFile(engine, result, lowerPath, key, registryText);
}

} // namespace

void AddFileRegistrations(CScanEngine& engine, ScanResultRecord& result, const CTextString& lowerPath,
                          CTextString& registryText, FileTraces traces) {
    // Folded and hashed once for both indexes.
    AddRegistrationsOf(engine, result, lowerPath.View(), FoldedKey::OfWholeFolded(lowerPath.View()),
                       registryText, traces);
}

// ---- The rule scan of one section, one function a record kind

namespace {

// A question of trace_expansion.cpp's file-key indexes, answered here from the index's set while it is
// current: read at least once, and no store of the process has taken new keys since (as its own check
// reads it). Else the question itself, which reads the index again. Most paths of a FILE record get here.
inline bool AskFileKeyIndex(EngineReferences::FileKeyIndex& index, CScanEngine& engine, const FoldedKey& key,
                            bool (*ask)(CScanEngine&, const FoldedKey&)) {
    if (index.checkedAt == CKeyedStringStore::LastKeysVersion() && !index.versions.empty()) [[likely]]
        return index.keys.Contains(key);
    return ask(engine, key);
}

// A path of a FILE record: as written (macros expanded), lower-cased, and its key.
struct FileField {
    std::string_view path;
    std::string_view lower;
    FoldedKey key;
    bool executable; // its registrations and registry traces were added by the first pass
};

// What the record kinds work in, kept from section to section on each thread so that a section allocates
// nothing it does not keep.
struct RecordRoom {
    std::string expanded;         // the FILE record with its macros expanded
    std::string lowerList;        // that, lower-cased, at its start
    std::vector<FileField> files; // its paths
    std::string hashedFiles;      // the MD5_SF record with its macros expanded
    CTextString lowerPath;        // one of its paths, lower-cased
    TargetFile file;              // what one path names
};
// This thread's room, found through a plain pointer: a thread_local object that has a constructor is
// reached through its guard at every use. The room is made at the thread's first section and freed when
// the thread ends. The pointer is in the static TLS block (libqvCore.so is linked, never dlopen'ed): read
// with one load, not a call to __tls_get_addr.
[[gnu::tls_model("initial-exec")]] thread_local RecordRoom* t_recordRoom = nullptr;
__attribute__((noinline)) RecordRoom* MakeThreadsRoom() {
    thread_local std::unique_ptr<RecordRoom> owned;
    owned = std::make_unique<RecordRoom>();
    t_recordRoom = owned.get();
    return t_recordRoom;
}

// What the record kinds of one section share: where they report, and what they look things up in.
struct SectionScan {
    // Not an aggregate: aggregate initialisation zeroes the members after `found` before constructing them.
    SectionScan(CScanEngine& scanEngine, ScanResultRecord& scanResult, int scanSection,
                CFolderListings& scanListings, FileRuleFindings& findings)
        : engine(scanEngine), result(scanResult), section(scanSection), listings(scanListings),
          found(findings) {}

    CScanEngine& engine;
    ScanResultRecord& result;
    const int section;
    CFolderListings& listings;
    FileRuleFindings& found;
    CTextString maskFiles;             // files the folder masks matched, reported after the FILE record's
    CTargetMachine* machine = nullptr; // asked for once a section, as long as it can be had
    RecordRoom* room = nullptr;        // this thread's, found once a section
    bool filesRoomTaken = false;

    RecordRoom& Room() {
        if (room == nullptr)
            room = t_recordRoom != nullptr ? t_recordRoom : MakeThreadsRoom();
        return *room;
    }
    CTargetMachine* Machine() {
        // Most sections find it open for the listings' folder, without comparing the folder again.
        if (machine == nullptr)
            machine = engine.Context().ListingsMachine();
        if (machine == nullptr)
            machine = EngineMachineOrLog(engine);
        return machine;
    }

    // The list of the files found. The first file found takes the room of the section's file list, empty
    // until the section's step takes the lines back as that list (ScanSection): a finding allocates nothing
    // once that list has grown.
    CTextString& Files() {
        if (!filesRoomTaken) {
            filesRoomTaken = true;
            if (CTextString& sectionFiles = engine.Results().recordFileList;
                found.files.IsEmpty() && sectionFiles.IsEmpty())
                found.files.Swap(sectionFiles);
        }
        return found.files;
    }

    CTextString Get(PatternKeyCode code) const { return Record(engine, section, code); }
    // Most sections hold few of the record kinds: a look at the store, without a copy.
    bool Has(PatternKeyCode code) const {
        return !engine.Patterns().sections.RecordView(section, code).empty();
    }
};

// MD5_SP: folders searched for files of given extensions, sizes and digests.
void ScanHashFolders(SectionScan& scan) {
    if (!scan.Has(PatternKeyCode::Md5Sp))
        return;
    CTextString hashFolders = scan.Get(PatternKeyCode::Md5Sp);
    if (hashFolders.IsEmpty())
        return;
    CTextString md5List = scan.Get(PatternKeyCode::Md5);
    CTextString sizeList = scan.Get(PatternKeyCode::Sz);
    CTextString extensions = scan.Get(PatternKeyCode::Ext);
    const bool subFolders =
        scan.engine.Patterns().sections.TestRecordFlag(scan.section, PatternKeyCode::SubSp);
    if (md5List.IsEmpty() || sizeList.IsEmpty() || extensions.IsEmpty())
        return;
    for (const std::string& folder : SplitFields(Expanded(scan.engine, std::move(hashFolders)), "|"))
        CallStep(scan.engine, ScanFolderForHashedFiles, scan.engine, scan.result, CTextString(folder),
                 extensions, md5List, sizeList, scan.found.files, scan.found.registry, subFolders);
}

// MD5_SF: named files that count only with a listed size and digest. Apart from its caller, which asks
// whether the section has the record: few have.
__attribute__((noinline)) void ScanHashedFiles(SectionScan& scan) {
    const CKeyedStringStore& sections = scan.engine.Patterns().sections;
    // Records are read in place: none holds a NUL (the store cuts values at one).
    const std::string_view hashFiles = sections.RecordView(scan.section, PatternKeyCode::Md5Sf);
    if (hashFiles.empty())
        return;
    const std::string_view md5List = sections.RecordView(scan.section, PatternKeyCode::Md5);
    const std::string_view sizeList = sections.RecordView(scan.section, PatternKeyCode::Sz);
    if (md5List.empty() || sizeList.empty())
        return;
    RecordRoom& room = scan.Room();
    const std::string_view expanded = ExpandPathMacros(scan.engine, hashFiles, room.hashedFiles);
    ForEachField(expanded, "|", [&](std::string_view path) {
        CTextString& lowerPath = room.lowerPath;
        lowerPath.AssignChars(static_cast<int>(path.size()), path.data());
        lowerPath.MakeLower();
        TargetFile& file = room.file;
        StatForRules(scan.engine, scan.Machine(), scan.listings, path, lowerPath.View(), file,
                     CFolderListings::HostPath::Fill);
        if (!file.exists || file.size == 0)
            return;
        // The size is looked for anywhere in the list, as the databases were written for it.
        if (file.size > INT32_MAX || CTextString(sizeList).Find(std::to_string(file.size).c_str()) < 0)
            return;
        if (!ListHoldsNoCase(md5List, FileMd5(scan.engine, file.hostPath)))
            return;
        CallStep(scan.engine, false, AddRegistryTraces, scan.engine, scan.result, lowerPath,
                 scan.found.registry);
        ReportOnce(scan.engine, scan.result, path, scan.Files());
    });
}

// PT: folder masks; file lines land in the scan's mask files, folder lines in the mask folders found.
void ScanFolderMasks(SectionScan& scan) {
    if (!scan.Has(PatternKeyCode::Pt))
        return;
    CTextString masks = scan.Get(PatternKeyCode::Pt);
    if (masks.IsEmpty())
        return;
    for (const std::string& entry : SplitFields(Expanded(scan.engine, std::move(masks)), "|"))
        if (IsFullPath(entry))
            CallStep(scan.engine, ReportFileMask, scan.engine, scan.result, CTextString(entry),
                     scan.found.maskFolders, scan.maskFiles);
}

// FILE: first what the item's executables registered, then the files and folders themselves.
void ScanFileRecord(SectionScan& scan, char* currentObject) {
    CScanEngine& engine = scan.engine;
    const std::string_view stored = engine.Patterns().sections.RecordView(scan.section, PatternKeyCode::File);
    if (stored.empty())
        return;
    RecordRoom& room = scan.Room();
    const std::string_view fileList = ExpandPathMacros(engine, stored, room.expanded);
    // Lower-cased once, the whole list at a time, for both passes and for the scan-wide tables: folding
    // moves no byte and "|" is never part of a double-byte character, so each field of the folded list is
    // that field folded, at the same place. (The list holds no NUL: the store cuts records at one, and so
    // does the expansion.)
    // The room is never cut to the list: only its first bytes are the list's.
    if (room.lowerList.size() < fileList.size())
        room.lowerList.resize(fileList.size());
    const std::span<char> lowerBytes(room.lowerList.data(), fileList.size());
    std::memcpy(lowerBytes.data(), fileList.data(), fileList.size());
    CTextString::MakeLower(lowerBytes);
    const std::string_view lowerList(lowerBytes.data(), lowerBytes.size());
    std::vector<FileField>& files = room.files;
    files.clear();
    // Its nonempty fields (as ForEachField gives them), each "|" found sixteen bytes a step inline: a call
    // of the library's search a field cost more than the look itself in these short paths.
    for (std::size_t at = 0; at < fileList.size();) {
        std::size_t end = qv::FindEitherByte(fileList, at, '|', '|');
        if (end == std::string_view::npos)
            end = fileList.size();
        if (end > at) {
            const std::string_view field = fileList.substr(at, end - at);
            const std::string_view lower = lowerList.substr(at, end - at);
            files.push_back({field, lower, FoldedKey::OfWholeFolded(lower),
                             IsFullPath(lower) && EndsInExecutableExtension(lower)});
        }
        at = end + 1;
    }
    for (const FileField& file : files)
        if (file.executable && AskFileKeyIndex(engine.Refs().registrationOrFileKeys, engine, file.key,
                                               MayHaveRegistrationsOrTraces))
            AddRegistrationsOf(engine, scan.result, file.lower, file.key, scan.found.registry,
                               FileTraces::Add);

    for (const FileField& field : files) {
        const std::string_view path = field.path;
        const std::string_view lowerPath = field.lower;
        ++engine.Scan().examinedCount;
        ShowListedObject(currentObject, path);
        if (!IsFullPath(path) || engine.IsFiltered(lowerPath))
            continue;
        const bool tracesToAdd = !field.executable && AskFileKeyIndex(engine.Refs().fileKeys, engine,
                                                                      field.key, MayHaveRegistryTraces);
        if (tracesToAdd || MayBeProgramFolder(lowerPath)) {
            const CTextString lower(lowerPath);
            if (tracesToAdd)
                CallStep(engine, false, AddRegistryTraces, engine, scan.result, lower, scan.found.registry);
            CallStep(engine, false, AddFolderTraces, engine, scan.result, lower, scan.found.registry);
        }
        TargetFile& file = room.file;
        StatForRules(engine, scan.Machine(), scan.listings, path, lowerPath, file,
                     CFolderListings::HostPath::Skip);
        if (!file.exists)
            continue;
        if (file.folder) {
            if (engine.IsReported(field.key))
                continue;
            if (field.executable)
                engine.MarkDetectedFile(field.key);
            // The folder rules report folders; the file rules only name them.
            scan.found.namedFolders.Append(std::string(path).c_str()).Append("|");
            continue;
        }
        engine.Scan().traceFound = 1;
        // A file reported already is passed over; one that was not is marked with the same probe of the
        // reported items. (A full path's executable extension is what field.executable tells.)
        if (!engine.MarkReportedOnce(field.key))
            continue;
        if (field.executable)
            engine.MarkDetectedFile(field.key);
        scan.Files().AppendWholeLine(path); // a field of the expanded list: no NUL
        MarkDetection(scan.result);
    }
}

// Files found by the folder masks, in their case as found.
void ReportMaskFiles(SectionScan& scan) {
    if (scan.maskFiles.IsEmpty())
        return;
    for (const std::string& line : SplitFields(scan.maskFiles, "\r\n"))
        if (ReportOnce(scan.engine, scan.result, line, scan.Files()))
            scan.engine.Scan().traceFound = 1;
}

// URL: shortcuts that point to the item's address, looked up by its first 30 characters.
void ScanUrlShortcuts(SectionScan& scan) {
    if (!scan.Has(PatternKeyCode::Url))
        return;
    CTextString url = scan.Get(PatternKeyCode::Url);
    if (url.IsEmpty())
        return;
    CScanEngine& engine = scan.engine;
    CTextString key = url.Left(30);
    for (CKeyedStringStore* shortcuts :
         {&engine.Refs().desktopShortcut, &engine.Refs().programsShortcut, &engine.Refs().quickLaunchShortcut,
          &engine.Refs().startMenuShortcut, &engine.Refs().startupShortcut})
        for (const std::string& line : SplitFields(shortcuts->GetEntry(key, "F"), "\r\n"))
            if (ReportOnce(engine, scan.result, line, scan.Files()))
                engine.Scan().traceFound = 1;
}

// Folders found by the folder masks bring their registry traces.
void ReportMaskFolders(SectionScan& scan) {
    if (scan.found.maskFolders.IsEmpty())
        return;
    for (const std::string& line : SplitFields(scan.found.maskFolders, "\r\n"))
        CallStep(scan.engine, false, AddRegistryTraces, scan.engine, scan.result, CScanEngine::ToLower(line),
                 scan.found.registry);
}

// HOSTS: lines of the HOSTS file that send the item's host names elsewhere.
void ScanHostsRecord(SectionScan& scan) {
    if (!scan.Has(PatternKeyCode::Hosts))
        return;
    CTextString hosts = scan.Get(PatternKeyCode::Hosts);
    if (hosts.IsEmpty())
        return;
    CScanEngine& engine = scan.engine;
    CKeyedStringStore& work = engine.Scan().ruleWork;
    work.Clear();
    std::vector<std::string> entries = SplitFields(hosts, "|");
    for (std::size_t i = 0; i < entries.size(); ++i)
        work.SetEntry(std::to_string(i), "HOSTS", entries[i]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        CTextString line =
            CallStep(engine, CTextString(), FindHostsLine, engine, work.GetEntry(std::to_string(i), "HOSTS"));
        if (!line.IsEmpty()) {
            MarkDetection(scan.result);
            scan.found.hosts.AppendString(line).Append("\r\n");
        }
    }
    work.Clear();
}

} // namespace

qv::Result<FileRuleFindings> ScanPatternRecord(CScanEngine& engine, ScanResultRecord& result,
                                               const char* /*itemName*/, char* currentObject) {
    const int section = engine.Scan().scanPosition;
    if (section == 0)
        engine.Context().EndScan(); // a new scan sees the target as it is now
    // Filled where the caller keeps it: six lists moved twice a section cost more than most sections' rules.
    qv::Result<FileRuleFindings> findings(std::in_place);
    SectionScan scan(engine, result, section, engine.Context().Listings(engine.Target().folder), *findings);

    ScanHashFolders(scan);
    if (scan.Has(PatternKeyCode::Md5Sf))
        ScanHashedFiles(scan);
    ScanFolderMasks(scan);
    ScanFileRecord(scan, currentObject);
    ReportMaskFiles(scan);
    ScanUrlShortcuts(scan);
    ReportMaskFolders(scan);
    ScanHostsRecord(scan);
    return findings;
}
