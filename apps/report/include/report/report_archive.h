#pragma once

// The report archive: the sample files, the report page and the user's attachment in one zip archive under
// a fixed password, mailed to the analysts as the report's one attachment.
//
//     auto archive = QV_TRY(CReportArchive::Create(tempFolder, localTime));   // .../20071204153045.zip
//     (void)archive->AddSample("/home/u/.wine/drive_c/Program Files/Bad/bad.dll");   // member "bad.dll"
//     (void)archive->AddPage(html);                                            // member "qvreport.html"
//     (void)archive->AddAttachment(userFile);                                  // under its own name
//     QV_TRY(archive->Close());
//     ... mail archive->Path() ...
//     archive->Remove();                                                       // sent or not
//
// Members are enciphered with the traditional PKWARE cipher; those already compressed (".zip", ".gz", ...)
// are stored, the rest deflated (ZipMethodForName). Members keep the order they were added in, and no two
// members share a name in any letter case: two samples of one name from different folders are both sent,
// the second as "<base>_2<ext>" (unpacking would otherwise keep only one of them). The report page lists
// what each member was.
//
// The archive lies in a folder of its own, made for it inside the temporary folder and open to its owner
// only, so its name can be the collection's time to the second without two runs, or two users, meeting.

#include "support/result.h"
#include "support/zip_file.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kReportPageMemberName = "qvreport.html";

// "%04d%02d%02d%02d%02d%02d.zip" of year, month, day, hour, minute and second.
std::string ReportArchiveName(const std::tm& localTime);

// The password every report archive carries: the three decimal digits of a constant (docs/formats.md).
std::string ReportArchivePassword();

// The member name of a file: its name and extension, after the last "\" or "/" of a Windows or host path.
std::string_view ReportMemberName(std::string_view path);

class CReportArchive {
public:
    // A private folder "qvreport-" + 16 random hex digits in `tempFolder`, and in it the new, empty archive
    // named for `localTime`.
    static qv::Result<std::unique_ptr<CReportArchive>> Create(const std::filesystem::path& tempFolder,
                                                              const std::tm& localTime);
    // Closes the archive if still open; the file stays until Remove.
    ~CReportArchive();
    CReportArchive(const CReportArchive&) = delete;
    CReportArchive& operator=(const CReportArchive&) = delete;

    // The name a member called `name` gets: `name` when no member holds it yet in any letter case, else
    // "<base>_2<ext>", "<base>_3<ext>" and so on; "qvreport.html" is always the page's.
    std::string UniqueMemberName(std::string_view name) const;
    // A file from disk under UniqueMemberName(`memberName`), which is returned. A source that cannot be
    // read, a link or anything but a plain file adds no member and says why; the archive stays sound.
    qv::Result<std::string> AddFile(std::string_view memberName, const std::filesystem::path& source);
    // A sample: under its name and extension only, in code page 949 as Windows names it (host names are
    // UTF-8), made unique; returns the member's name.
    qv::Result<std::string> AddSample(const std::filesystem::path& source);
    // The user's chosen file: named as a sample is, a link followed to the file it names.
    qv::Result<std::string> AddAttachment(const std::filesystem::path& source);
    // The member name AddAttachment would give `source` now.
    std::string AttachmentMemberName(const std::filesystem::path& source) const;
    // The report page, from memory, as "qvreport.html".
    qv::Result<void> AddPage(std::string_view html);

    // Writes the archive's directory; after it nothing can be added.
    qv::Result<void> Close();
    // Closes the archive when still open and deletes it with its folder.
    void Remove();

    const std::filesystem::path& Path() const { return m_path; }

private:
    CReportArchive() = default;

    std::unique_ptr<ZipFileWriter> m_writer;
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
    std::vector<std::string> m_names; // the members' names so far (code page 949)
};
