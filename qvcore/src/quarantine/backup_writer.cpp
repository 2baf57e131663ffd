// The quarantine's writer: files and folders saved into the open archive, each member once, and what could
// not be saved kept with its reason for the repair.

#include "platform/fs.h"
#include "platform/path.h"
#include "qvcore/backup_archive.h"
#include "qvcore/scan_context.h"
#include "support/text_string.h"
#include "support/zip_file.h"

#include <algorithm>
#include <filesystem>

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace stdfs = std::filesystem;

namespace {

// Folders nest no deeper than a 260-byte path allows; the bound also ends a walk through a link loop.
constexpr int kMaxFolderDepth = 128;

// The key form for m_paths, m_savedPaths and m_unsavedReason: Windows paths differing only in case
// name the same file, so lookups must go through here.
std::string UpperPath(std::string_view windowsPath) {
    CTextString upper{std::string(windowsPath)};
    upper.MakeUpper();
    return std::string(upper.View());
}

// Used only for keys of the unsaved store, which are lower case, unlike this class's own.
std::string LowerPath(std::string_view windowsPath) {
    CTextString lower{std::string(windowsPath)};
    lower.MakeLower();
    return std::string(lower.View());
}

} // namespace

// Stays ahead of both the last number given and the items counted. After member 0 and one registry
// item, m_itemCount is 2, so the next member is 2 and number 1 stays with the journal. A failed
// add uses up its number too.
int CBackupArchive::NextMemberNumber() {
    m_lastMember = std::max(m_lastMember + 1, m_itemCount);
    return m_lastMember;
}

// Tests and marks in one step: true means the path was met before, not that its save succeeded.
// Ask once per path, as a second call returns true.
bool CBackupArchive::AlreadySaved(const std::string& windowsPath) {
    const std::string upper = UpperPath(windowsPath);
    if (m_paths.HasEntry("FLAG", upper))
        return true;
    m_paths.SetEntry("FLAG", upper, "OK");
    return false;
}

// Records the failure in the readable list, the reason map and, when one is set, the caller's
// store. A later reason replaces an earlier one in the map.
void CBackupArchive::MarkUnsaved(const std::string& windowsPath, std::string_view why) {
    m_unsaved.push_back(windowsPath + ": " + std::string(why));
    m_unsavedReason[UpperPath(windowsPath)] = std::string(why);
    if (m_unsavedStore != nullptr)
        m_unsavedStore->SetEntry(LowerPath(windowsPath), "FILTER", "UNSAVED");
}

bool CBackupArchive::SaveOneFile(const std::string& windowsPath, const std::string& hostPath) {
    if (!m_writer) {
        MarkUnsaved(windowsPath, "no quarantine archive is open");
        return false;
    }
    const int number = NextMemberNumber();
    auto added = m_writer->AddFile(std::to_string(number), hostPath);
    if (!added) {
        MarkUnsaved(windowsPath, added.error().message());
        return false;
    }
    // Written only after the member was added, so the list names no member the archive lacks.
    // Member 5 gives "5=C:\A\b.txt|0"; the last field is 0 for a file and 1 for a folder.
    m_fileList += std::to_string(number) + "=" + windowsPath + "|0\r\n";
    ++m_itemCount;
    ++m_fileCount;
    m_savedPaths.insert(UpperPath(windowsPath));
    return true;
}

// Adds the folder before its contents, so its line precedes theirs in the file list. True only
// when nothing met below it failed.
bool CBackupArchive::SaveFolder(const std::string& windowsPath, const std::string& hostPath, int depth) {
    if (!m_writer) {
        MarkUnsaved(windowsPath, "no quarantine archive is open");
        return false;
    }
    const int number = NextMemberNumber();
    if (auto added = m_writer->AddFolder(std::to_string(number), MemberTime::Now()); !added) {
        MarkUnsaved(windowsPath, added.error().message());
        return false;
    }
    m_fileList += std::to_string(number) + "=" + windowsPath + "|1\r\n";
    ++m_itemCount;
    // The folder itself is already a member here; only its contents are left out. The first folder
    // has depth 0, so depth 128 is still walked and 129 is not.
    if (depth > kMaxFolderDepth) {
        MarkUnsaved(windowsPath, "folders nested too deep");
        return false;
    }
    auto machine = Machine();
    if (!machine) {
        MarkUnsaved(windowsPath, machine.error().message());
        return false;
    }
    auto entries = fs::find((*machine)->Resolver(), path::join(windowsPath, "*.*"));
    if (!entries) {
        MarkUnsaved(windowsPath, entries.error().message());
        return false;
    }
    bool whole = true;
    for (const fs::FileInfo& entry : *entries) {
        const std::string child = path::join(windowsPath, entry.name);
        if (AlreadySaved(child)) {
            // Met before in this run: the folder is whole only when that save succeeded.
            whole = whole && !m_unsavedReason.contains(UpperPath(child));
            continue;
        }
        const std::string childHost = (stdfs::path(hostPath) / entry.name).string();
        std::error_code ec;
        if (stdfs::is_symlink(childHost, ec)) {
            // A link is neither followed nor saved; the repair removes only the link.
            continue;
        }
        const bool saved = (entry.attributes & fs::kDirectory) ? SaveFolder(child, childHost, depth + 1)
                                                               : SaveOneFile(child, childHost);
        // The child is saved before whole is consulted, so one failure does not stop its siblings
        // from being saved.
        whole = whole && saved;
    }
    if (whole) {
        m_savedPaths.insert(UpperPath(windowsPath));
        return true;
    }
    // The repair deletes a folder whole; one that holds an unsaved file must stay.
    m_unsavedReason.emplace(UpperPath(windowsPath), "it holds something that could not be saved");
    // The folder goes into the map and the store but not into m_unsaved, which already lists the
    // item that failed.
    if (m_unsavedStore != nullptr)
        m_unsavedStore->SetEntry(LowerPath(windowsPath), "FILTER", "UNSAVED");
    return false;
}

// Returns 1 when there is nothing to do: a null path, one met before, or one that does not exist.
// It returns 0 otherwise, even when saving failed; WhyNotSaved gives the outcome.
int CBackupArchive::AddFile(const char* windowsPath) {
    if (windowsPath == nullptr)
        return 1;
    const std::string pathText(windowsPath);
    if (AlreadySaved(pathText))
        return 1;
    auto machine = Machine();
    if (!machine) {
        MarkUnsaved(pathText, machine.error().message());
        return 0;
    }
    path::Resolver& resolver = (*machine)->Resolver();
    auto info = fs::stat(resolver, pathText);
    // A missing file is no failure and is not listed as unsaved.
    if (!info && info.error().code() == qv::ErrorCode::NotFound)
        return 1;
    if (!info) {
        // There but unreadable: not saved, so the repair leaves it.
        MarkUnsaved(pathText, info.error().message());
        return 0;
    }
    auto host = resolver.to_host(pathText);
    if (!host) {
        MarkUnsaved(pathText, host.error().message());
        return 0;
    }
    // The results can be dropped because both calls record their own failures.
    if (info->attributes & fs::kDirectory)
        SaveFolder(pathText, *host, 0);
    else
        SaveOneFile(pathText, *host);
    return 0;
}

// A recorded reason wins over a recorded save. Only a path saved whole gives nullopt; one this run
// never met gets the general text, so the caller cannot take it for saved.
std::optional<std::string> CBackupArchive::WhyNotSaved(std::string_view windowsPath) const {
    const std::string upper = UpperPath(windowsPath);
    if (auto reason = m_unsavedReason.find(upper); reason != m_unsavedReason.end())
        return "not saved in the quarantine archive: " + reason->second;
    if (m_savedPaths.contains(upper))
        return std::nullopt;
    return std::string("not saved in the quarantine archive");
}
