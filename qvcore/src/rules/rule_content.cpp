// File-content and folder rules: text in files, folders judged by their contents, masks, folder trees,
// hashed files and the web-address heuristic.

#include "qvcore/rule_content.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_file.h"
#include "qvcore/scan_context.h"
#include "qvcore/trusted_file.h"
#include "steps.h"
#include "support/cp949.h"
#include "support/regular_file.h"
#include "support/split.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>

namespace fs = qv::platform::fs;
namespace text = qv::platform::text;

namespace {

// Turns Windows paths on the target's own drives into findings: folders are listed, files are read
// or hashed, and what matches is appended to the caller's "\r\n" line lists. The folder rules
// start from ListTargetFolder, join each entry back to a full path and test it by name, size, text
// or digest. Text is read only through OpenHostFile, from a file that was looked up before. The
// rules share the engine's reported items, so a path must be marked there when its line is added.
// ReportFileMask is the exception and leaves the marking to the step that later reports its lines.
constexpr std::size_t kReadPiece = 512;
// Both the smallest file the address heuristic looks at and the length of each block it reads.
constexpr std::size_t kUrlBlock = 128;
// Shared by CheckFileUrlHeuristic and DetectByFileText, so that both cut a long name at the same
// place.
constexpr std::size_t kNameBuffer = 48;

// Folds ASCII letters only and passes other bytes through. Needle and text must both go through
// it: the second byte of a double-byte character may lie in a-z, and then it changes alike on both
// sides.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // A drive root such as "C:\" already ends in a backslash and gets no second one, while "C:"
    // becomes "C:\name". The joined path is also the key of the reported items, so its spelling
    // matters.
    if (path.empty() || path.back() != '\\')
        path += '\\';
    path += name;
    return path;
}

// The machine of the engine when the Windows path lies on one of the target's own drives.
CTargetMachine* MachineForPath(CScanEngine& engine, std::string_view windowsPath) {
    if (windowsPath.size() < 2 || windowsPath[1] != ':')
        return nullptr;
    CTargetMachine* machine = EngineMachineOrLog(engine);
    if (machine == nullptr)
        return nullptr;
    // A drive letter alone is not enough: the drive must also be marked in_prefix. Callers take
    // null as "nothing here to examine", not as a failure.
    const auto* drive = machine->Resolver().target().drive(windowsPath[0]);
    return drive != nullptr && drive->in_prefix ? machine : nullptr;
}

// The host file of a target file the caller has examined (StatTargetFile), opened for reading without
// resolving the path again; a link is not followed, and what was swapped in since the caller looked (a
// FIFO, a device) is refused on the open descriptor instead of hanging the scan.
std::optional<qv::RegularFile> OpenHostFile(CScanEngine& engine, std::string_view windowsPath,
                                            const TargetFile& file) {
    // A missing file or a folder is an ordinary answer and leaves no log line; a file that exists
    // but cannot be opened is logged below.
    if (!file.exists || file.folder)
        return std::nullopt;
    auto opened = qv::RegularFile::Open(file.hostPath, qv::FollowLinks::No);
    if (!opened) {
        engine.NoteScanLog(std::string(windowsPath) + " not examined: " + opened.error().message());
        return std::nullopt;
    }
    return std::move(*opened);
}

bool IsExecutableName(std::string_view path) {
    return HasExecutableExtension(path);
}

// Reports one path once per scan: appended with "\r\n" to list, counted, marked found.
bool ReportPath(CScanEngine& engine, ScanResultRecord& result, std::string_view path, CTextString& list) {
    // Marking and testing are one call, so a path reported earlier by any rule adds no line and
    // does not raise the trace count.
    if (!engine.MarkReportedOnce(path))
        return false;
    list.Append(std::string(path).c_str()).Append("\r\n");
    MarkDetection(result);
    return true;
}

// A file a folder rule found (lowerPath: its path lower-cased): reported, an executable marked for the kill
// list, and its registry traces added to registryText.
void ReportFoundFile(CScanEngine& engine, ScanResultRecord& result, const std::string& path,
                     const CTextString& lowerPath, CTextString& fileList, CTextString& registryText) {
    if (IsExecutableName(path))
        engine.MarkDetectedFile(lowerPath);
    ReportPath(engine, result, path, fileList);
    // Registry traces are looked up even when ReportPath refused the path as already reported.
    TakeStep(engine, AddRegistryTraces(engine, result, lowerPath, registryText), false);
}

} // namespace

// An empty result may mean an empty folder, a path off the target's drives or a listing that
// failed; callers treat these alike.
std::vector<TargetFolderEntry> ListTargetFolder(CScanEngine& engine, std::string_view windowsFolder) {
    std::vector<TargetFolderEntry> entries;
    CTargetMachine* machine = MachineForPath(engine, windowsFolder);
    if (machine == nullptr)
        return entries;
    // Read through a descriptor opened beneath the drive: a folder swapped for a link leads nowhere.
    auto found = fs::list_folder_beneath(machine->Resolver(), windowsFolder);
    if (!found)
        return entries;
    for (fs::FileInfo& info : *found)
        if (!info.link)
            entries.push_back({std::move(info.name), info.attributes, static_cast<std::uint32_t>(info.size)});
    return entries;
}

// Searches without regard to ASCII case and holds little more than one piece in memory, whatever
// the file's length. An empty needle matches nothing, although find would report it at position 0.
bool StreamContainsText(std::istream& in, std::string_view needle) {
    if (needle.empty())
        return false;
    std::string upperNeedle(needle);
    for (char& c : upperNeedle)
        c = UpperAscii(c);
    // The last needle-length - 1 letters of a piece are kept before the next, so a text that spans two
    // pieces is found too.
    std::string window;
    char piece[kReadPiece];
    for (;;) {
        in.read(piece, sizeof piece);
        const std::streamsize got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i)
            if (piece[i] != '\0')
                window.push_back(UpperAscii(piece[i]));
        if (window.find(upperNeedle) != std::string::npos)
            return true;
        // A short read means the end of the stream. The test comes after the search so that the
        // last piece is searched too.
        if (got < static_cast<std::streamsize>(sizeof piece))
            return false;
        // With a 6-letter needle and 512 letters in the window, 507 are erased and 5 stay: too few
        // to match again alone, enough to complete a match with the next piece. A window shorter
        // than the needle is kept whole, which happens when a piece was mostly zero bytes.
        if (window.size() >= upperNeedle.size())
            window.erase(0, window.size() - (upperNeedle.size() - 1));
    }
}

bool FileContainsText(CScanEngine& engine, std::string_view windowsPath, std::string_view needle,
                      std::uint32_t minSize, std::uint32_t maxSize) {
    const TargetFile file = StatTargetFileOrLog(engine, windowsPath);
    auto opened = OpenHostFile(engine, windowsPath, file);
    if (!opened)
        return false;
    // A bound of 0 means no limit, and both bounds are inclusive: a minimum of 100 admits a file
    // of exactly 100 bytes. The size is the one from the lookup above.
    if ((minSize != 0 && file.size < minSize) || (maxSize != 0 && file.size > maxSize))
        return false;
    qv::RegularFileBuffer buffer(*opened);
    std::istream in(&buffer);
    return StreamContainsText(in, needle);
}

// Works in two passes: the entry count and the total size are judged first, and files are opened
// only in a folder that passes both.
bool FolderMatchesContentRule(CScanEngine& engine, std::string_view folder, std::string_view needle,
                              std::int64_t minSize, std::int64_t maxSize, int maxCount) {
    const std::vector<TargetFolderEntry> entries = ListTargetFolder(engine, folder);
    std::int64_t total = 0;
    int counted = 0;
    for (const TargetFolderEntry& entry : entries) {
        // Stops the count once a limit is passed. With maxCount 5, the sixth entry raises counted
        // to 6 and a seventh is never counted. The limits are tested again below because the last
        // entry may be the one that exceeds them.
        if (total > maxSize || counted > maxCount)
            break;
        // Subfolders count as entries but add nothing to the total size.
        ++counted;
        if (entry.attributes != kAttributeDirectory)
            total += entry.size;
    }
    // The lower bound is exclusive and the upper inclusive: with minSize 0, a folder whose files
    // are all empty is refused.
    if (counted > maxCount || total > maxSize || total <= minSize)
        return false;
    for (const TargetFolderEntry& entry : entries)
        if (entry.attributes != kAttributeDirectory &&
            FileContainsText(engine, JoinPath(folder, entry.name), needle, 0, 0))
            return true;
    return false;
}

CTextString FindRandomNamedFolder(CScanEngine& engine, std::string_view parent, int nameLength,
                                  std::string_view needle, std::int64_t minSize, std::int64_t maxSize,
                                  int maxCount) {
    CTextString found;
    for (const TargetFolderEntry& entry : ListTargetFolder(engine, parent)) {
        if (entry.attributes != kAttributeDirectory)
            continue;
        // A nameLength of 0 accepts any name. The length is counted in bytes, so a double-byte
        // character does not count as one.
        if (nameLength != 0 && entry.name.size() != static_cast<std::size_t>(nameLength))
            continue;
        const std::string folder = JoinPath(parent, entry.name);
        // The search goes on after a match, so with several matching folders the last one listed
        // is returned.
        if (FolderMatchesContentRule(engine, folder, needle, minSize, maxSize, maxCount))
            found = CTextString(folder);
    }
    return found;
}

// Splits the mask at its last backslash, so wildcards work in the final name only; the folder part
// is taken literally.
qv::Result<void> ReportFileMask(CScanEngine& engine, ScanResultRecord& /*result*/, const CTextString& mask,
                                CTextString& folderLines, CTextString& fileLines) {
    const std::string_view view = mask.View();
    const std::size_t slash = view.rfind('\\');
    // At least a drive must stand before the backslash. "C:\*.exe" has it at index 2, which gives
    // the folder "C:" and the pattern "*.exe".
    if (slash == std::string_view::npos || slash < 2)
        return {};
    const std::string_view folder = view.substr(0, slash);
    const std::string_view pattern = view.substr(slash + 1);
    if (pattern.empty())
        return {};
    // The files are reported by the file rules as the item's files; the folders go to the folder scan.
    for (const TargetFolderEntry& entry : ListTargetFolder(engine, folder)) {
        if (!fs::matches_wildcard(pattern, entry.name))
            continue;
        const std::string path = JoinPath(folder, entry.name);
        if ((entry.attributes & kAttributeDirectory) != 0) {
            // Folder lines are passed on without a look at the reported or filtered items.
            folderLines.Append(path.c_str()).Append("\r\n");
            continue;
        }
        const CTextString lower = CScanEngine::ToLower(path);
        // Only asks whether the path is reported and does not mark it. The later step adds a line
        // only if it can mark it first, so marking here would make it drop the file.
        if (engine.IsReported(lower) || engine.IsFiltered(lower))
            continue;
        if (IsExecutableName(path))
            engine.MarkDetectedFile(lower);
        fileLines.Append(path.c_str()).Append("\r\n");
    }
    return {};
}

// Reports what lies beneath the folder, not the folder itself. Subfolders are handled completely
// before the folder's own files, so deeper files come first in the list.
void ReportFolderTree(CScanEngine& engine, ScanResultRecord& result, std::string_view folder,
                      CTextString& fileList, CTextString& folderList, CTextString& registryText) {
    const std::vector<TargetFolderEntry> entries = ListTargetFolder(engine, folder);
    for (const TargetFolderEntry& entry : entries) {
        if ((entry.attributes & kAttributeDirectory) == 0)
            continue;
        const std::string path = JoinPath(folder, entry.name);
        // The filter keeps only the folder's own line out; its contents are still visited and
        // judged one by one.
        if (!engine.IsFiltered(CScanEngine::ToLower(path)))
            ReportPath(engine, result, path, folderList);
        ReportFolderTree(engine, result, path, fileList, folderList, registryText);
    }
    for (const TargetFolderEntry& entry : entries) {
        if ((entry.attributes & kAttributeDirectory) != 0)
            continue;
        const std::string path = JoinPath(folder, entry.name);
        const CTextString lower = CScanEngine::ToLower(path);
        if (engine.IsReported(lower) || engine.IsFiltered(lower))
            continue;
        ReportFoundFile(engine, result, path, lower, fileList, registryText);
    }
}

bool SizeListHolds(std::string_view sizeList, std::uint32_t size) {
    // Sizes are compared as signed 32-bit decimals, so 4294967295 is looked up as "-1". Whole
    // fields are compared: 12 does not match an entry "120".
    const std::string wanted = std::to_string(static_cast<std::int32_t>(size));
    for (const std::string& entry : SplitFields(sizeList, "|")) {
        if (TrimBlanks(entry) == wanted)
            return true;
    }
    return false;
}

qv::Result<void> ScanFolderForHashedFiles(CScanEngine& engine, ScanResultRecord& result,
                                          const CTextString& folder, const CTextString& extensions,
                                          const CTextString& md5List, const CTextString& sizeList,
                                          CTextString& fileList, CTextString& registryText, bool subFolders) {
    const CTextString lowerExtensions = CScanEngine::ToLower(extensions);
    // The tests run from cheap to costly: attributes, extension and size come from the listing,
    // and only files that pass them are read for their MD5.
    auto searchFolder = [&](std::string_view where, const std::vector<TargetFolderEntry>& entries) {
        for (const TargetFolderEntry& entry : entries) {
            if ((entry.attributes & kAttributeDirectory) != 0 || entry.size == 0)
                continue;
            const std::string path = JoinPath(where, entry.name);
            const CTextString lower = CScanEngine::ToLower(path);
            // The last three characters are looked for anywhere in the extension text, so "exe" is
            // found in "exe|dll" without splitting it.
            if (lower.GetLength() < 3 || lowerExtensions.Find(lower.Right(3).GetString()) < 0)
                continue;
            if (!SizeListHolds(sizeList, entry.size))
                continue;
            CTargetMachine* machine = MachineForPath(engine, path);
            if (machine == nullptr)
                continue;
            auto host = machine->HostPath(path);
            if (!host || !ListHoldsNoCase(md5List, FileMd5(engine, *host)))
                continue;
            // Set before the reported test, so the item counts as found even when another rule has
            // already listed this file.
            engine.Scan().traceFound = 1;
            if (engine.IsReported(lower))
                continue;
            ReportFoundFile(engine, result, path, lower, fileList, registryText);
        }
    };
    const std::vector<TargetFolderEntry> entries = ListTargetFolder(engine, folder.View());
    searchFolder(folder.View(), entries);
    if (!subFolders)
        return {};
    // Goes one level down only, using the listing made above; folders inside these subfolders are
    // not searched.
    for (const TargetFolderEntry& entry : entries) {
        if ((entry.attributes & kAttributeDirectory) == 0)
            continue;
        const std::string sub = JoinPath(folder.View(), entry.name);
        searchFolder(sub, ListTargetFolder(engine, sub));
    }
    return {};
}

// Expects the lower-cased, blank-free text FindUrlTextName builds, since its searches are
// case-sensitive.
std::string UrlHostOfBlock(std::string_view block) {
    const std::size_t http = block.find("http://");
    if (http != std::string_view::npos) {
        std::string_view host = block.substr(http + std::strlen("http://"));
        if (const std::size_t www = host.find("www."); www != std::string_view::npos)
            host = host.substr(www + std::strlen("www."));
        return std::string(host.substr(0, host.find('/')));
    }
    // The order of the endings decides, not their place in the text. With ".net" at 3 and ".com"
    // at 20, ".com" is tried first and the first 24 characters are returned, including whatever
    // stands before the name.
    for (std::string_view ending : {"co.kr", ".kr", ".com", ".net"})
        if (const std::size_t at = block.find(ending); at != std::string_view::npos)
            return std::string(block.substr(0, at + ending.size()));
    return {};
}

CTextString FindUrlTextName(CScanEngine& engine, std::string_view windowsPath) {
    return FindUrlTextName(engine, windowsPath, StatTargetFileOrLog(engine, windowsPath));
}

CTextString FindUrlTextName(CScanEngine& engine, std::string_view windowsPath, const TargetFile& file) {
    CTextString name;
    // Without a name list loaded no text can name the file: it is not opened at all.
    if (!engine.Patterns().nameList.HasEntries() && !engine.Patterns().nameList2.HasEntries())
        return name;
    // A shorter file holds no whole block, so it is not opened.
    if (file.size < kUrlBlock)
        return name;
    auto opened = OpenHostFile(engine, windowsPath, file);
    if (!opened)
        return name;
    if (IsTrustedHostFile(file.hostPath))
        return name;
    qv::RegularFileBuffer buffer(*opened);
    std::istream in(&buffer);
    char block[kUrlBlock];
    std::string printable; // one block's printable bytes, its room kept from block to block
    printable.reserve(kUrlBlock);
    // Only whole blocks are read: a last partial block is not examined.
    while (in.read(block, sizeof block) && in.gcount() == static_cast<std::streamsize>(sizeof block)) {
        printable.clear();
        // Keeps visible ASCII only, lower-cased. Blanks, control bytes and bytes above '~' vanish,
        // so the letters around them close up into one key.
        for (char c : block)
            if (c >= '!' && c <= '~')
                printable.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        if (printable.empty())
            continue;
        // The block's whole remaining text is the key here. A hit returns at once and so outranks
        // any site name remembered from earlier blocks.
        CTextString known = engine.Patterns().nameList.GetEntry(printable, "NAME");
        if (!known.IsEmpty())
            return known; // a known string ends the search
        const std::string host = UrlHostOfBlock(printable);
        if (host.empty())
            continue;
        CTextString site = engine.Patterns().nameList2.GetEntry(host, "NAME");
        if (!site.IsEmpty())
            name = site; // a later address replaces an earlier one
    }
    return name;
}

int CheckFileUrlHeuristic(CScanEngine& engine, std::string_view windowsPath, char* name48) {
    CTextString name = FindUrlTextName(engine, windowsPath);
    if (name.IsEmpty())
        return 0;
    // The caller's buffer must have room for 48 bytes; null asks only for the yes or no.
    if (name48 != nullptr)
        cp949::CopyToBuffer(name48, kNameBuffer, name.View());
    return 1;
}

// Takes the caller's lookup of the file, so the path is not resolved again. A file without known
// text comes back as NotFound, which callers must tell apart from a real failure.
qv::Result<CTextString> DetectByFileText(CScanEngine& engine, std::string_view windowsPath,
                                         const TargetFile& file) {
    CTextString name = FindUrlTextName(engine, windowsPath, file);
    if (name.IsEmpty())
        return qv::Error(qv::ErrorCode::NotFound, "no known text");
    // As the 48-byte name buffer of the heuristic holds it.
    return CTextString(cp949::FitInBuffer(name.View(), kNameBuffer));
}
