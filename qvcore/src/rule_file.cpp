// The file part of the rule scan: FILE, MD5_SP, MD5_SF, PT, URL and HOSTS records of one pattern section.

#include "qvcore/rule_file.h"

#include "platform/fs.h"
#include "platform/host_folder.h"
#include "platform/path.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/rules.h"
#include "support/hash_calculator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>

namespace fs = qv::platform::fs;
namespace host_folder = qv::platform::host_folder;

namespace {

constexpr const char* kValue = "VALUE";

CTextString Record(CScanEngine& engine, int section, PatternKeyCode code) {
    return engine.m_patterns.GetRecord(section, code);
}

CTextString Expanded(const CScanEngine& engine, CTextString text) {
    ExpandPathMacros(engine, text);
    return text;
}

// Calls f on each nonempty "|"-separated field of a pattern record.
template <typename F>
void ForEachRecordField(std::string_view text, F f) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('|', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            f(text.substr(start, end - start));
        start = end + 1;
    }
}

bool BeginsWithBrace(const CTextString& text) {
    return !text.IsEmpty() && text.GetAt(0) == '{';
}

// Reports a line once per scan: appended to list with "\r\n", marked found, counted in the record.
bool ReportOnce(CScanEngine& engine, ScanResultRecord& result, std::string_view line, CTextString& list) {
    if (engine.IsReported(line))
        return false;
    list.Append(std::string(line).c_str()).Append("\r\n");
    engine.MarkReported(line);
    MarkDetection(result);
    return true;
}

// The caller's buffer for the object under examination holds a path of 259 bytes and its NUL.
void ShowCurrentObject(char* currentObject, std::string_view entry) {
    if (currentObject == nullptr)
        return;
    entry = entry.substr(0, std::min(entry.find('\0'), kPathBufferSize - 1));
    std::memcpy(currentObject, entry.data(), entry.size());
    currentObject[entry.size()] = '\0';
}

} // namespace

// ---- Folder listings of one rule scan
// The position of the last "\" or "/", or npos.
namespace {

// The position of the last "\\" or "/", or npos.
std::size_t LastSlash(std::string_view path) {
    for (std::size_t at = path.size(); at-- > 0;)
        if (path[at] == '\\' || path[at] == '/')
            return at;
    return std::string_view::npos;
}

// The bytes of a plain name: printable ASCII without the characters Windows refuses in names.
constexpr std::array<bool, 256> kPlainNameBytes = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[static_cast<std::size_t>(byte)] = true;
    for (char refused : std::string_view("<>:\"|?*"))
        plain[static_cast<unsigned char>(refused)] = false;
    return plain;
}();

// Hashes a std::string key and finds it by a view, so a lookup copies no key.
struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A rule scan looks up tens of thousands of named paths, most of them in a few folders ($SYSDIR, $WINDIR)
// or in folders that do not exist. Each folder is listed once per scan and its names kept, lower-cased;
// paths the listing cannot answer exactly (non-ASCII or unusual names, links) go to the resolver.
class CScanListings {
public:
    void Reset(const std::string& targetFolder) {
        m_folders.clear();
        m_openFolders = 0;
        m_targetFolder = targetFolder;
        m_machine = nullptr;
    }
    const std::string& TargetFolder() const { return m_targetFolder; }

    // The machine of the scan's target, asked for once it is there.
    CTargetMachine* Machine(const CScanEngine& engine) {
        if (m_machine == nullptr)
            m_machine = EngineMachine(engine);
        return m_machine;
    }

    // True and file filled when the listings can answer for the path; lowerPath is the path as
    // CScanEngine::ToLower gives it.
    bool Lookup(CTargetMachine& machine, std::string_view windowsPath, std::string_view lowerPath,
                TargetFile& file) {
        const std::size_t slash = LastSlash(windowsPath);
        if (slash == std::string_view::npos || slash < 2 || lowerPath.size() != windowsPath.size())
            return false;
        const std::string_view leaf = windowsPath.substr(slash + 1);
        if (!IsPlainName(leaf))
            return false;
        const Listing& listing = Folder(machine, windowsPath.substr(0, slash), lowerPath.substr(0, slash));
        if (!listing.usable)
            return false;
        const Name* entry = listing.Find(lowerPath.substr(slash + 1));
        if (entry == nullptr)
            return true; // absent: file stays "does not exist"
        if (entry->ambiguous || entry->link)
            return false;
        file.exists = true;
        file.folder = entry->folder;
        file.hostPath = listing.hostFolder + "/" + entry->name;
        if (!file.folder) {
            // One name in the open folder, never following a link; without the folder, the whole path.
            std::uint64_t size = 0;
            if (listing.open) {
                auto found = listing.open->file_size(entry->name);
                if (!found)
                    return false;
                size = *found;
            } else {
                std::error_code error;
                size = std::filesystem::file_size(file.hostPath, error);
                if (error)
                    return false;
            }
            file.size = static_cast<std::uint32_t>(size);
        }
        return true;
    }

private:
    struct Name {
        std::string name; // as the host spells it
        bool folder = false;
        bool link = false;
        bool ambiguous = false; // two host names differ only in case
    };
    struct Listing {
        bool usable = false; // the names answer for this folder (a missing folder answers "absent")
        std::string hostFolder;
        std::unordered_map<std::string, Name, ViewHash, std::equal_to<>> names;
        std::optional<host_folder::HostFolder> open; // kept for the first kMaxOpenFolders listings only

        // The entry of a lower-cased name, or null.
        const Name* Find(std::string_view lowerName) const {
            auto found = names.find(lowerName);
            return found == names.end() ? nullptr : &found->second;
        }
    };

    // ASCII names without the forms Windows rewrites ("a.", "a ", ".", "..") or refuses.
    static bool IsPlainName(std::string_view name) {
        if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ')
            return false;
        for (char c : name)
            if (!kPlainNameBytes[static_cast<unsigned char>(c)])
                return false;
        return true;
    }

    // The listing of a folder, made at the first call. A folder is found in its parent's listing, so a
    // folder that is not there costs no system call at all; what the listings cannot answer exactly is
    // resolved by the resolver. lowerFolder is windowsFolder lower-cased; lower-casing moves no byte, so
    // their parts match position for position.
    const Listing& Folder(CTargetMachine& machine, std::string_view windowsFolder,
                          std::string_view lowerFolder) {
        if (auto found = m_folders.find(lowerFolder); found != m_folders.end())
            return found->second;
        Listing listing = Make(machine, windowsFolder, lowerFolder);
        // Most folders a database names are not there; their parent's listing says so each time.
        static const Listing absent{true, {}, {}, {}};
        if (listing.usable && listing.hostFolder.empty())
            return absent;
        // The map's elements stay where they are when it grows, so references handed out stay valid.
        return m_folders.emplace(lowerFolder, std::move(listing)).first->second;
    }

    Listing Make(CTargetMachine& machine, std::string_view windowsFolder, std::string_view lowerFolder) {
        Listing listing;
        const auto* drive = windowsFolder.size() >= 2 && windowsFolder[1] == ':'
                                ? machine.Resolver().target().drive(windowsFolder[0])
                                : nullptr;
        if (drive == nullptr || !drive->in_prefix) {
            listing.usable = true; // outside the target: nothing there exists for the rules
            return listing;
        }
        if (windowsFolder.size() == 2) {
            listing.hostFolder = drive->root;
            return Read(std::move(listing));
        }
        const std::size_t slash = LastSlash(windowsFolder);
        const std::string_view name = windowsFolder.substr(slash + 1);
        if (slash != std::string_view::npos && slash >= 2 && IsPlainName(name)) {
            const Listing& parent =
                Folder(machine, windowsFolder.substr(0, slash), lowerFolder.substr(0, slash));
            if (parent.usable) {
                const Name* entry = parent.Find(lowerFolder.substr(slash + 1));
                if (entry == nullptr || (!entry->folder && !entry->link && !entry->ambiguous)) {
                    listing.usable = true; // not there, or a file: nothing below it
                    return listing;
                }
                if (entry->folder && !entry->ambiguous) {
                    listing.hostFolder = parent.hostFolder + "/" + entry->name;
                    return Read(std::move(listing));
                }
            }
        }
        listing.hostFolder = machine.HostPath(windowsFolder);
        if (listing.hostFolder.empty())
            return listing;
        return Read(std::move(listing));
    }

    Listing Read(Listing listing) {
        auto folder = host_folder::HostFolder::open(listing.hostFolder);
        if (!folder) {
            // A folder that is not there holds nothing; anything else is the resolver's to judge.
            listing.usable = folder.error().code() == qv::ErrorCode::NotFound;
            return listing;
        }
        auto entries = folder->list();
        if (!entries)
            return listing;
        for (host_folder::Entry& found : *entries) {
            Name entry;
            entry.name = std::move(found.name);
            entry.link = found.link;
            entry.folder = found.folder;
            auto [slot, added] =
                listing.names.emplace(std::string(CScanEngine::ToLower(entry.name).View()), entry);
            if (!added) // an exact spelling would win over the other case: leave it to the resolver
                slot->second.ambiguous = true;
        }
        if (m_openFolders < kMaxOpenFolders) {
            ++m_openFolders;
            listing.open = std::move(*folder);
        }
        listing.usable = true;
        return listing;
    }

    // Folders held open at once, well below the descriptors a process may have.
    static constexpr std::size_t kMaxOpenFolders = 128;

    std::string m_targetFolder;
    std::unordered_map<std::string, Listing, ViewHash, std::equal_to<>> m_folders;
    CTargetMachine* m_machine = nullptr;
    std::size_t m_openFolders = 0;
};

std::unordered_map<const CScanEngine*, CScanListings>& AllScanListings() {
    static std::unordered_map<const CScanEngine*, CScanListings> listings;
    return listings;
}

CScanListings& ScanListings(const CScanEngine& engine) {
    return AllScanListings()[&engine];
}

// StatTargetFile through the listings of this scan; lowerPath is CScanEngine::ToLower(windowsPath).
TargetFile StatForRules(CScanEngine& engine, CScanListings& listings, std::string_view windowsPath,
                        std::string_view lowerPath) {
    CTargetMachine* machine = listings.Machine(engine);
    TargetFile file;
    if (machine != nullptr && listings.Lookup(*machine, windowsPath, lowerPath, file))
        return file;
    return StatTargetFile(engine, windowsPath);
}

} // namespace

void EndPatternRecordScan(const CScanEngine& engine) {
    AllScanListings().erase(&engine);
}

// ---- Shared helpers

std::vector<std::string> SplitRecordList(std::string_view text) {
    std::vector<std::string> fields;
    ForEachRecordField(text, [&fields](std::string_view field) { fields.emplace_back(field); });
    return fields;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool IsFullPath(std::string_view path) {
    return path.size() >= 3 && path[2] == '\\';
}

bool HasExecutableExtension(std::string_view path) {
    if (path.size() < 3)
        return false;
    // Only a tail of three ASCII letters can match, and those lower-case byte by byte.
    char tail[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = path[path.size() - 3 + i];
        tail[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (std::string_view extension : {"exe", "com", "ocx", "dll", "tmp"})
        if (std::string_view(tail, 3) == extension)
            return true;
    return false;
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

TargetFile StatTargetFile(CScanEngine& engine, std::string_view windowsPath) {
    TargetFile file;
    CTargetMachine* machine = EngineMachine(engine);
    if (machine == nullptr || windowsPath.size() < 2 || windowsPath[1] != ':')
        return file;
    const auto* drive = machine->Resolver().target().drive(windowsPath[0]);
    if (drive == nullptr || !drive->in_prefix)
        return file;
    auto info = fs::stat(machine->Resolver(), windowsPath);
    if (!info)
        return file;
    file.exists = true;
    file.folder = (info->attributes & fs::kDirectory) != 0;
    file.size = static_cast<std::uint32_t>(info->size);
    file.hostPath = machine->HostPath(windowsPath);
    return file;
}

CTextString FileMd5(CScanEngine& engine, const std::string& hostPath) {
    // Set up here as the hash-list load sets it up: the digest lists hold MD5s, whatever was loaded.
    CHashCalculator& hash = engine.m_hashCalculator;
    hash.SetAlgorithm(HashAlgorithm::Md5);
    hash.SetOutputFormat(HashOutputFormat::Upper);
    hash.SetInputKind(HashInputKind::File);
    hash.SetFileName(hostPath.c_str());
    return hash.Calculate();
}

void AddFileRegistrations(CScanEngine& engine, ScanResultRecord& result, const CTextString& lowerPath,
                          CTextString& registryText) {
    // COM classes served by the file.
    CTextString classes = engine.m_inprocServerRefs.GetEntry(lowerPath, kValue);
    if (BeginsWithBrace(classes)) {
        engine.m_traceFound = 1;
        for (const std::string& line : SplitLines(classes)) {
            CTextString clsid = CScanEngine::ToLower(line);
            if (!engine.IsReported(clsid) && AddClsidTraces(engine, result, clsid, registryText) != 0)
                engine.MarkReported(clsid);
        }
    }
    AddRegistryTraces(engine, result, lowerPath, registryText);

    // Type libraries whose win32 file it is, and the interfaces that name those type libraries.
    std::vector<std::string> typeLibraries;
    CTextString libraries = engine.m_typeLibRefs.GetEntry(lowerPath, kValue);
    if (BeginsWithBrace(libraries)) {
        for (const std::string& line : SplitLines(libraries)) {
            CTextString guid = CScanEngine::ToLower(line);
            typeLibraries.emplace_back(guid.View());
            engine.m_traceFound = 1;
            ReportOnce(engine, result, "HKCR\\TypeLib\\" + std::string(guid.View()), registryText);
        }
    }
    for (const std::string& guid : typeLibraries) {
        CTextString interfaces = engine.m_interfaceTypeLibRefs.GetEntry(guid, kValue);
        if (!BeginsWithBrace(interfaces))
            continue;
        engine.m_traceFound = 1;
        for (const std::string& line : SplitLines(interfaces))
            ReportOnce(engine, result, "HKCR\\Interface\\" + std::string(CScanEngine::ToLower(line).View()),
                       registryText);
    }
}

// ---- The rule scan of one section

CTextString ScanPatternRecord(CScanEngine& engine, ScanResultRecord& result, const char* /*itemName*/,
                              char* currentObject) {
    const int section = engine.m_scanPosition;
    CScanListings& listings = ScanListings(engine);
    if (section == 0 || listings.TargetFolder() != engine.m_targetFolder)
        listings.Reset(engine.m_targetFolder); // a new scan sees the target as it is now
    CTextString found;
    CTextString& registryText = engine.m_recordRegistryList;
    engine.m_patternFolderText.Empty();

    // MD5_SP: folders searched for files of given extensions, sizes and digests.
    CTextString hashFolders = Record(engine, section, PatternKeyCode::Md5Sp);
    if (!hashFolders.IsEmpty()) {
        CTextString md5List = Record(engine, section, PatternKeyCode::Md5);
        CTextString sizeList = Record(engine, section, PatternKeyCode::Sz);
        CTextString extensions = Record(engine, section, PatternKeyCode::Ext);
        const bool subFolders = engine.m_patterns.TestRecordFlag(section, PatternKeyCode::SubSp);
        if (!md5List.IsEmpty() && !sizeList.IsEmpty() && !extensions.IsEmpty())
            for (const std::string& folder : SplitRecordList(Expanded(engine, std::move(hashFolders))))
                ScanFolderForHashedFiles(engine, result, CTextString(folder), extensions, md5List, sizeList,
                                         found, subFolders);
    }

    // MD5_SF: named files that count only with a listed size and digest.
    CTextString hashFiles = Record(engine, section, PatternKeyCode::Md5Sf);
    if (!hashFiles.IsEmpty()) {
        CTextString md5List = Record(engine, section, PatternKeyCode::Md5);
        CTextString sizeList = Record(engine, section, PatternKeyCode::Sz);
        if (!md5List.IsEmpty() && !sizeList.IsEmpty()) {
            for (const std::string& path : SplitRecordList(Expanded(engine, std::move(hashFiles)))) {
                const CTextString lowerPath = CScanEngine::ToLower(path);
                TargetFile file = StatForRules(engine, listings, path, lowerPath);
                if (!file.exists || file.size == 0)
                    continue;
                // The size is looked for anywhere in the list, as the databases were written for it.
                if (sizeList.Find(std::to_string(static_cast<std::int32_t>(file.size)).c_str()) < 0)
                    continue;
                if (!ListHoldsNoCase(md5List, FileMd5(engine, file.hostPath)))
                    continue;
                AddRegistryTraces(engine, result, lowerPath, registryText);
                ReportOnce(engine, result, path, found);
            }
        }
    }

    // PT: folder masks; file lines land in the pattern-folder text, folder lines in maskFolders.
    CTextString maskFolders;
    CTextString maskOther;
    CTextString masks = Record(engine, section, PatternKeyCode::Pt);
    if (!masks.IsEmpty())
        for (const std::string& entry : SplitRecordList(Expanded(engine, std::move(masks))))
            if (IsFullPath(entry))
                ReportFileMask(engine, result, CTextString(entry), maskFolders, maskOther);

    // FILE, first pass: what the item's executables registered.
    CTextString fileRecord = Record(engine, section, PatternKeyCode::File);
    CTextString fileList;
    std::vector<std::string_view> files; // the fields of fileList, as SplitRecordList gives them
    if (!fileRecord.IsEmpty()) {
        fileList = Expanded(engine, std::move(fileRecord));
        ForEachRecordField(fileList, [&files](std::string_view field) { files.push_back(field); });
    }
    // Lower-cased once for both passes and for the scan-wide tables, which lower-case what they are given.
    std::vector<CTextString> lowerFiles;
    lowerFiles.reserve(files.size());
    for (std::string_view path : files)
        lowerFiles.push_back(CScanEngine::ToLower(path));
    for (const CTextString& lowerPath : lowerFiles) {
        if (IsFullPath(lowerPath) && HasExecutableExtension(lowerPath))
            AddFileRegistrations(engine, result, lowerPath, registryText);
    }

    // FILE, second pass: the files and folders themselves.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string_view path = files[i];
        const CTextString& lowerPath = lowerFiles[i];
        ++engine.m_examinedCount;
        ShowCurrentObject(currentObject, path);
        if (!IsFullPath(path) || engine.IsFiltered(lowerPath))
            continue;
        AddRegistryTraces(engine, result, lowerPath, registryText);
        AddFolderTraces(engine, result, lowerPath, registryText);
        TargetFile file = StatForRules(engine, listings, path, lowerPath);
        if (!file.exists)
            continue;
        if (!file.folder)
            engine.m_traceFound = 1;
        if (engine.IsReported(lowerPath))
            continue;
        if (HasExecutableExtension(path))
            engine.MarkDetectedFile(lowerPath);
        if (file.folder) {
            // The folder rules report folders; the file rules only name them.
            engine.m_ruleFolderList.Append(std::string(path).c_str()).Append("|");
            continue;
        }
        ReportOnce(engine, result, path, found);
    }

    // Files found by the folder masks, in their case as found.
    for (const std::string& line : SplitLines(engine.m_patternFolderText))
        if (ReportOnce(engine, result, line, found))
            engine.m_traceFound = 1;

    // URL: shortcuts that point to the item's address, looked up by its first 30 characters.
    CTextString url = Record(engine, section, PatternKeyCode::Url);
    if (!url.IsEmpty()) {
        CTextString key = url.Left(30);
        for (CKeyedStringStore* shortcuts : {&engine.m_desktopShortcutRefs, &engine.m_programsShortcutRefs,
                                             &engine.m_quickLaunchShortcutRefs,
                                             &engine.m_startMenuShortcutRefs, &engine.m_startupShortcutRefs})
            for (const std::string& line : SplitLines(shortcuts->GetEntry(key, "F")))
                if (ReportOnce(engine, result, line, found))
                    engine.m_traceFound = 1;
    }

    // Folders found by the folder masks go to the folder scan, with their registry traces.
    if (!maskFolders.IsEmpty()) {
        engine.m_folderScanText.AppendString(maskFolders);
        for (const std::string& line : SplitLines(maskFolders))
            AddRegistryTraces(engine, result, CScanEngine::ToLower(line), registryText);
    }

    // HOSTS: lines of the HOSTS file that send the item's host names elsewhere.
    CTextString hosts = Record(engine, section, PatternKeyCode::Hosts);
    if (!hosts.IsEmpty()) {
        CKeyedStringStore& work = engine.m_ruleWork;
        work.Clear();
        std::vector<std::string> entries = SplitRecordList(hosts);
        for (std::size_t i = 0; i < entries.size(); ++i)
            work.SetEntry(std::to_string(i), "HOSTS", entries[i]);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            CTextString line;
            if (FindHostsLine(engine, work.GetEntry(std::to_string(i), "HOSTS"), line)) {
                MarkDetection(result);
                engine.m_hostsList.AppendString(line).Append("\r\n");
            }
        }
        work.Clear();
    }
    return found;
}
