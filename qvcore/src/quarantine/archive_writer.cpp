// The quarantine's writer: files and folders saved into the open archive, each member once, and what could
// not be saved kept with its reason for the repair.

#include "quarantine/archive_writer.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "qvcore/scan_context.h"
#include "support/text_string.h"
#include "support/zip_file.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace stdfs = std::filesystem;

namespace {

// Folders nest no deeper than a 260-byte path allows; the bound also ends a walk through a link loop.
constexpr int kMaxFolderDepth = 128;

std::string UpperPath(std::string_view windowsPath) {
    CTextString upper{std::string(windowsPath)};
    upper.MakeUpper();
    return std::string(upper.View());
}

} // namespace

CArchiveWriter::CArchiveWriter(QuarantineMachine machine) : m_machine(std::move(machine)) {}

CArchiveWriter::~CArchiveWriter() = default;

bool CArchiveWriter::Open(const std::string& backupFolder, const std::string& baseName,
                          const std::string& password) {
    if (m_zip) {
        // Left unfinished: without its file list it is removed by the next purge.
        (void)m_zip->Close();
        m_zip.reset();
    }
    m_archivePath.clear();
    m_fileList = "[PATH]\r\n";
    m_itemCount = 0;
    m_lastMember = -1;
    m_paths.Clear();
    m_unsaved.clear();
    m_savedPaths.clear();
    m_unsavedReason.clear();

    std::error_code ec;
    stdfs::create_directories(backupFolder, ec);
    for (int suffix = 0; suffix < 1000; ++suffix) {
        const std::string name = suffix == 0 ? baseName : baseName + "_" + std::to_string(suffix);
        // A finished archive of the same second has this name with its counts behind.
        bool taken = false;
        for (stdfs::directory_iterator it(backupFolder, ec), end; !ec && it != end; it.increment(ec))
            if (const std::string other = it->path().filename().string();
                other == name || other.starts_with(name + "-"))
                taken = true;
        if (taken)
            continue;
        const std::string candidate = (stdfs::path(backupFolder) / name).string();
        auto zip = ZipFileWriter::Create(candidate, password);
        if (zip) {
            m_zip = std::move(*zip);
            m_archivePath = candidate;
            return true;
        }
        if (zip.error().code() != qv::ErrorCode::Exists)
            break;
    }
    return false;
}

bool CArchiveWriter::Finish(std::string_view registryJournal, std::string_view log, int logEntries,
                            const std::string& infoFile) {
    if (!m_zip)
        return true;
    const MemberTime now = MemberTime::Now();
    bool journal = static_cast<bool>(m_zip->AddBytes("File.jml", m_fileList, now));
    journal = static_cast<bool>(m_zip->AddBytes("Reg.jml", registryJournal, now)) && journal;
    journal = static_cast<bool>(m_zip->AddBytes("Log.txt", log, now)) && journal;
    std::error_code ec;
    if (stdfs::is_regular_file(infoFile, ec)) {
        (void)m_zip->AddFile("Info.avs", infoFile);
    }
    const bool closed = static_cast<bool>(m_zip->Close()) && journal;
    m_zip.reset();
    if (!closed) {
        // An archive that could not be finished saves nothing: every path it was to hold stays unsaved.
        for (std::size_t start = 0; start < m_fileList.size();) {
            std::size_t end = m_fileList.find("\r\n", start);
            if (end == std::string::npos)
                end = m_fileList.size();
            const std::string line = m_fileList.substr(start, end - start);
            const std::size_t eq = line.find('='), bar = line.rfind('|');
            if (eq != std::string::npos && bar != std::string::npos && bar > eq)
                MarkUnsaved(line.substr(eq + 1, bar - eq - 1), "the archive could not be finished");
            start = end + 2;
        }
    }
    m_fileList.clear();
    m_paths.Clear();

    const std::string written = std::exchange(m_archivePath, std::string());
    if (logEntries == 0 || m_itemCount == 0 || !closed) {
        // Nothing saved, or an archive that could not be finished: the repair must not count on it.
        stdfs::remove(written, ec);
        return closed || m_itemCount == 0;
    }
    const auto size = stdfs::file_size(written, ec);
    const std::string finished = written + "-" + std::to_string(logEntries) + "-" +
                                 std::to_string(m_itemCount) + "-" + std::to_string(ec ? 0 : size);
    // Open found no archive of this name and its counts; should the rename fail all the same, the file
    // keeps its unfinished name and, since it holds its file list, the purge keeps it like a finished one.
    if (!stdfs::exists(finished, ec))
        stdfs::rename(written, finished, ec);
    return true;
}

int CArchiveWriter::NextMemberNumber() {
    m_lastMember = std::max(m_lastMember + 1, m_itemCount);
    return m_lastMember;
}

bool CArchiveWriter::AlreadySaved(const std::string& windowsPath) {
    const std::string upper = UpperPath(windowsPath);
    if (m_paths.HasEntry("FLAG", upper))
        return true;
    m_paths.SetEntry("FLAG", upper, "OK");
    return false;
}

void CArchiveWriter::MarkUnsaved(const std::string& windowsPath, std::string_view why) {
    m_unsaved.push_back(windowsPath + ": " + std::string(why));
    m_unsavedReason[UpperPath(windowsPath)] = std::string(why);
    if (m_unsavedStore != nullptr)
        m_unsavedStore->SetEntry(CTextString::Lowered(windowsPath), "FILTER", "UNSAVED");
}

bool CArchiveWriter::SaveOneFile(const std::string& windowsPath, const std::string& hostPath) {
    if (!m_zip) {
        MarkUnsaved(windowsPath, "no quarantine archive is open");
        return false;
    }
    const int number = NextMemberNumber();
    auto added = m_zip->AddFile(std::to_string(number), hostPath);
    if (!added) {
        MarkUnsaved(windowsPath, added.error().message());
        return false;
    }
    m_fileList += std::to_string(number) + "=" + windowsPath + "|0\r\n";
    ++m_itemCount;
    m_savedPaths.insert(UpperPath(windowsPath));
    return true;
}

bool CArchiveWriter::SaveFolder(const std::string& windowsPath, const std::string& hostPath, int depth) {
    if (!m_zip) {
        MarkUnsaved(windowsPath, "no quarantine archive is open");
        return false;
    }
    const int number = NextMemberNumber();
    if (auto added = m_zip->AddFolder(std::to_string(number), MemberTime::Now()); !added) {
        MarkUnsaved(windowsPath, added.error().message());
        return false;
    }
    m_fileList += std::to_string(number) + "=" + windowsPath + "|1\r\n";
    ++m_itemCount;
    if (depth > kMaxFolderDepth) {
        MarkUnsaved(windowsPath, "folders nested too deep");
        return false;
    }
    auto machine = m_machine();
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
        whole = whole && saved;
    }
    if (whole) {
        m_savedPaths.insert(UpperPath(windowsPath));
        return true;
    }
    // The repair deletes a folder whole; one that holds an unsaved file must stay.
    m_unsavedReason.emplace(UpperPath(windowsPath), "it holds something that could not be saved");
    if (m_unsavedStore != nullptr)
        m_unsavedStore->SetEntry(CTextString::Lowered(windowsPath), "FILTER", "UNSAVED");
    return false;
}

int CArchiveWriter::AddFile(const char* windowsPath) {
    if (windowsPath == nullptr)
        return 1;
    const std::string pathText(windowsPath);
    if (AlreadySaved(pathText))
        return 1;
    auto machine = m_machine();
    if (!machine) {
        MarkUnsaved(pathText, machine.error().message());
        return 0;
    }
    path::Resolver& resolver = (*machine)->Resolver();
    auto info = fs::stat(resolver, pathText);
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
    if (info->attributes & fs::kDirectory)
        SaveFolder(pathText, *host, 0);
    else
        SaveOneFile(pathText, *host);
    return 0;
}

std::optional<std::string> CArchiveWriter::WhyNotSaved(std::string_view windowsPath) const {
    const std::string upper = UpperPath(windowsPath);
    if (auto reason = m_unsavedReason.find(upper); reason != m_unsavedReason.end())
        return "not saved in the quarantine archive: " + reason->second;
    if (m_savedPaths.contains(upper))
        return std::nullopt;
    return std::string("not saved in the quarantine archive");
}
