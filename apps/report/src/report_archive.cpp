/*
 * Builds the password-protected zip that carries a report, in a folder of its own below the temp
 * folder. Create makes the folder and opens the writer, the Add methods put in samples, the
 * attachment and the page, Close finishes the zip, and Remove deletes the file and its folder. The
 * writer pointer is also the open flag: once it is null, adding fails. Names already given are
 * kept in m_names, so added files never share a name, even when only the letter case differs.
 */
#include "report/report_archive.h"

#include "platform/text.h"

#include <cstdio>
#include <random>
#include <system_error>

namespace {

using qv::Error;
using qv::ErrorCode;

// The analysts open every report with the same password; changing it locks them out of new reports.
constexpr int kReportArchivePasswordNumber = 417;

// Two 32-bit draws, each padded to eight digits, always give 16 characters; the buffer has one
// more for the closing zero.
std::string RandomHex16() {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    return text;
}

} // namespace

// tm counts years from 1900 and months from 0: tm_year 100 and tm_mon 0 start the name with
// 200001.
std::string ReportArchiveName(const std::tm& localTime) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.zip", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    return name;
}

std::string ReportArchivePassword() {
    return std::to_string(kReportArchivePasswordNumber);
}

std::string_view ReportMemberName(std::string_view path) {
    // Neither separator is ever the trail byte of a code page 949 character.
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

qv::Result<std::unique_ptr<CReportArchive>> CReportArchive::Create(const std::filesystem::path& tempFolder,
                                                                   const std::tm& localTime) {
    namespace fs = std::filesystem;
    // create_directory makes the folder only when no file, folder or link of that name is there, so the
    // folder is ours; 0700 keeps other users from reading the report or placing anything in it.
    fs::path folder;
    // A folder of the same name leaves ec clear and leads to a new draw, 17 tries in all. A real
    // error ends the loop at once.
    for (int attempt = 0;; ++attempt) {
        folder = tempFolder / ("qvreport-" + RandomHex16());
        std::error_code ec;
        if (fs::create_directory(folder, ec))
            break;
        if (ec || attempt == 16)
            return Error(ec ? ErrorCode::Io : ErrorCode::Exists,
                         "cannot make a folder for the report archive in " + tempFolder.string() +
                             (ec ? ": " + ec.message() : std::string()));
    }
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    std::unique_ptr<CReportArchive> archive(new CReportArchive());
    // Both paths are set before the first check, so that Remove can take the new folder away when
    // a later step fails.
    archive->m_folder = folder;
    archive->m_path = folder / ReportArchiveName(localTime);
    if (ec) {
        archive->Remove();
        return Error(ErrorCode::Io, "cannot protect " + folder.string() + ": " + ec.message());
    }
    auto writer = ZipFileWriter::Create(archive->m_path.string(), ReportArchivePassword());
    if (!writer) {
        archive->Remove();
        return std::move(writer).error();
    }
    archive->m_writer = std::move(*writer);
    return archive;
}

// Finishes the zip if the owner never closed it. The file and folder stay on disk until Remove is
// called.
CReportArchive::~CReportArchive() {
    if (m_writer)
        (void)m_writer->Close();
}

// Tries the name itself, then numbers from 2 before the extension: with a.dll taken, A.DLL becomes
// A_2.DLL. The page's name always counts as taken, so no added file can use it.
std::string CReportArchive::UniqueMemberName(std::string_view name) const {
    auto taken = [&](const std::string& candidate) {
        if (qv::platform::text::equal_ignoring_case_cp949(candidate, kReportPageMemberName))
            return true;
        for (const std::string& member : m_names)
            if (qv::platform::text::equal_ignoring_case_cp949(candidate, member))
                return true;
        return false;
    };
    std::string candidate(name);
    // No trail byte of code page 949 is a ".", so the last one found splits base and extension.
    const std::size_t dot = name.rfind('.');
    // A leading dot does not start an extension: a second .cfg becomes .cfg_2, not _2.cfg.
    const std::string_view base = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string_view extension = base.size() == name.size() ? std::string_view() : name.substr(dot);
    for (int number = 2; taken(candidate); ++number)
        candidate = std::string(base) + "_" + std::to_string(number) + std::string(extension);
    return candidate;
}

qv::Result<std::string> CReportArchive::AddFile(std::string_view memberName,
                                                const std::filesystem::path& source) {
    if (!m_writer)
        return Error(ErrorCode::Invalid, "the report archive is closed");
    if (memberName.empty())
        return Error(ErrorCode::Invalid, source.string() + " has no file name");
    std::string name = UniqueMemberName(memberName);
    QV_TRY(m_writer->AddFile(name, source.string(), ZipMethodForName(name)));
    // Recorded only after the writer took the file, so a failed add does not use up the name.
    m_names.push_back(name);
    return name;
}

qv::Result<std::string> CReportArchive::AddSample(const std::filesystem::path& source) {
    return AddFile(qv::platform::text::utf8_to_cp949_lossy(ReportMemberName(source.native())), source);
}

// Gives the name AddAttachment would choose at this moment; a file added in between can change it.
std::string CReportArchive::AttachmentMemberName(const std::filesystem::path& source) const {
    return UniqueMemberName(qv::platform::text::utf8_to_cp949_lossy(ReportMemberName(source.native())));
}

qv::Result<std::string> CReportArchive::AddAttachment(const std::filesystem::path& source) {
    std::error_code ec;
    // Links are followed for the content only. The member is still named after the path the caller
    // gave.
    const std::filesystem::path file = std::filesystem::canonical(source, ec);
    if (ec)
        return Error(ErrorCode::NotFound, source.string() + ": " + ec.message());
    return AddFile(qv::platform::text::utf8_to_cp949_lossy(ReportMemberName(source.native())), file);
}

qv::Result<void> CReportArchive::AddPage(std::string_view html) {
    if (!m_writer)
        return Error(ErrorCode::Invalid, "the report archive is closed");
    return m_writer->AddBytes(kReportPageMemberName, html, MemberTime::Now());
}

qv::Result<void> CReportArchive::Close() {
    if (!m_writer)
        return Error(ErrorCode::Invalid, "the report archive is closed");
    // The writer is dropped even if closing failed, so the archive counts as closed either way and
    // the caller gets the error once.
    auto closed = m_writer->Close();
    m_writer.reset();
    return closed;
}

void CReportArchive::Remove() {
    if (m_writer) {
        (void)m_writer->Close();
        m_writer.reset();
    }
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove(m_path, ignored);
    // The file must go first, since remove deletes a folder only when it is empty.
    if (!m_folder.empty())
        std::filesystem::remove(m_folder, ignored);
}
