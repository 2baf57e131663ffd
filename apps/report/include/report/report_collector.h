#pragma once

// The report collector: what the report sender's progress dialog runs on its worker. With the user's
// consent it surveys the target (processes and their modules, start-up values, installed programs, program
// folders, ActiveX controls, browser plug-ins, services, registry places), writes one HTML page of it, picks
// sample files of programs not made by Microsoft, packs page, samples and the user's attachment into the
// report archive and mails it to the analysts; without consent only the form's texts are mailed.
//
//     CReportProgress progress;                 // or a subclass that shows status and bar, and cancels
//     CReportCollector collector(resolver, registry, progress);
//     CReportForm form{.name = "Hong", .email = "hong@example.org", .title = "toolbar", .details = "...",
//                      .consent = true};
//     const auto mail = ReadReportMailSettings(programFolder + "/QvReport.ini");
//     switch (collector.CollectAndSendReport(form, mail, "/tmp", programFolder)) { ... }
//
// Nothing blocks without a bound: every mail wait has its time-out, every survey loop looks at the cancel
// flag. A cancelled or failed run leaves no archive behind, and every run deletes its archive at its end.

#include "common/html_builder.h"
#include "common/image_paths.h"
#include "platform/text.h"
#include "report/except_list.h"
#include "report/report_archive.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::platform::path {
class Resolver;
}
namespace qv::platform::registry {
class Registry;
}

// The form's values as the user typed them (code page 949); the attachment is a host path or empty.
struct CReportForm {
    std::string name;
    std::string email;
    std::string title;
    std::string details;
    std::string attachment;
    bool consent = false;
};

// Where the report mail goes. The defaults are ours; QvReport.ini in the program folder may name others.
inline constexpr std::string_view kDefaultReportMailServer = "mail.morva.co.kr";
inline constexpr std::string_view kDefaultAnalystsMailbox = "report@morva.co.kr";
inline constexpr std::uint16_t kDefaultReportMailPort = 25;
inline constexpr std::string_view kReportSettingsFileName = "QvReport.ini";

struct CReportMailSettings {
    std::string host{kDefaultReportMailServer};
    std::uint16_t port = kDefaultReportMailPort;
    std::string mailbox{kDefaultAnalystsMailbox};
    std::chrono::milliseconds replyTimeout{2000};
};

// [MAIL] SERVER, PORT and MAILBOX of the INI file; each missing (or, for the port, unusable) key keeps
// its default.
CReportMailSettings ReadReportMailSettings(const std::string& iniFile);

// What the worker shows and asks while it runs. The default does nothing and never cancels; the window
// program's subclass posts to its dialog (the worker must not touch widgets) and reads its cancel flag.
class CReportProgress {
public:
    virtual ~CReportProgress() = default;
    virtual void SetStatus(std::string_view /*text*/) {}
    virtual void SetRange(int /*lower*/, int /*upper*/) {}
    virtual void SetPos(int /*position*/) {}
    virtual void SetStep(int /*step*/) {}
    virtual void StepIt() {}
    virtual bool IsCancelled() const { return false; }
};

enum class ReportOutcome { Sent, Failed, Cancelled };

// Why a report failed, for the user: "신고접수가 실패하였습니다." alone gave no way to mend anything.
enum class ReportFailure {
    None,
    ArchiveNotMade,        // the archive could not be created
    PageNotAdded,          // the report page could not be put into the archive
    AttachmentNotAdded,    // the user's attachment could not be read into the archive
    ArchiveNotClosed,      // the archive could not be finished
    ArchiveNotAttached,    // the finished archive could not be read for the mail
    MailHostUnknown,       // the mail server's name does not resolve
    MailConnectionRefused, // nothing takes connections at the mail server's port
    MailNoAnswer,          // the mail server did not answer in time
    MailNoConnection,      // the connection could not be made or broke
    MailNotGreeted,        // the mail server refused the session (greeting or HELO)
    MailRefused,           // the mail server refused the mail
};

struct ReportFailureInfo {
    ReportFailure kind = ReportFailure::None;
    std::string serverReply; // the server's own words, when it gave any
};

// The reason shown under the failure text (UTF-8), "" for None: what failed, the mail server by its name and
// port, the server's own words, and for a server that cannot be reached where its settings are.
std::string ReportFailureText(const ReportFailureInfo& failure, const CReportMailSettings& mail);

// The status while the mail goes out: the dialog cycles its bar then, as the mail client tells no progress of
// its own.
inline const std::string kReportMailStatus =
    qv::platform::text::cp949("메일을 보내는중입니다. 잠시만 기다려 주십시요");

// Image and service paths made Windows file paths: the one set of rules of the viewer and the report sender
// (common/image_paths.h).
using common::NormalizeImagePath;
using common::ServiceImageFile;
// The sample file a Run value's data names, or nothing: quotes and "rundll32" removed, a bare name put in
// the system folder, cut after the first ".exe" (else ".com", ".dll", ".tmp").
std::optional<std::string> RunValueSampleFile(std::string_view data, std::string_view systemFolder);
// True when the company text, in lower case, holds "microsoft".
bool IsMicrosoftCompany(std::string_view company);

class CReportCollector {
public:
    // Samples above this size are not sent.
    static constexpr std::uint64_t kMaxSampleSize = 1'500'000;
    // File rows listed for each sub-folder of the program files folder.
    static constexpr int kMaxProgramFolderFiles = 15;

    CReportCollector(qv::platform::path::Resolver& resolver, const qv::platform::registry::Registry& registry,
                     CReportProgress& progress);
    ~CReportCollector();
    CReportCollector(const CReportCollector&) = delete;
    CReportCollector& operator=(const CReportCollector&) = delete;

    // The whole run: with consent the survey, the page and the archive (in a private folder of
    // `tempFolder`, the exception list read from `programFolder`); then the mail. `now` is the local time
    // the page and the archive are named for (the current time when not given).
    ReportOutcome CollectAndSendReport(const CReportForm& form, const CReportMailSettings& mail,
                                       const std::filesystem::path& tempFolder,
                                       const std::filesystem::path& programFolder,
                                       std::optional<std::tm> now = std::nullopt);

    // The survey alone, into the page and (when one is open) the archive; false when cancelled. For the
    // window-free tests and for callers that want the page without a mail.
    bool CollectSections();

    // The company and description of a file of the target ("" when it has none).
    std::string GetVersionString(std::string_view windowsPath, std::string_view key);
    bool IsMadeByMicrosoft(std::string_view windowsPath);
    // Adds a file of the target to the archive as a sample when it qualifies; true when it was added.
    bool AddSampleFile(std::string_view windowsPath);

    // Sections, as CollectAndSendReport runs them.
    void CollectProcesses();
    void CollectStartupEntries();
    void CollectInstalledGroup();
    void CollectUninstallEntries();
    void CollectProgramFolders();
    void CollectActiveXControls();
    void CollectBrowserPlugins();
    void CollectServices();
    void CollectRegistry();
    void CollectSoftwareSubkeys();
    void CollectClassIds();
    void CollectOtherRegistry();

    common::CHtmlBuilder& Page() { return m_page; }
    // The archive the samples go to; none by default (samples are then only chosen, not packed).
    void SetArchive(CReportArchive* archive) { m_archive = archive; }
    void SetExceptList(const CReportExceptList* list) { m_except = list; }
    // The Windows paths of the samples chosen so far, in the order they were added.
    const std::vector<std::string>& Samples() const { return m_samples; }
    // The archive's sample members so far: the member's name and the Windows path it came from.
    const std::vector<std::pair<std::string, std::string>>& SampleMembers() const { return m_members; }
    // Why the last CollectAndSendReport failed (kind None when it did not).
    const ReportFailureInfo& LastFailure() const { return m_failure; }

private:
    bool Cancelled() const { return m_progress.IsCancelled(); }
    // A section's table with its one-column title row, and the progress bar set to 0 of progressUpper.
    void BeginSection(std::string_view title, int progressUpper, int progressStep);
    // A group of sections under one status line, run in order until the user stops the report.
    void CollectGroup(std::string_view status, std::initializer_list<void (CReportCollector::*)()> sections);
    void Row(std::vector<std::string> cells);
    void ListFolderFiles(std::string_view folder);

    qv::platform::path::Resolver& m_resolver;
    const qv::platform::registry::Registry& m_registry;
    CReportProgress& m_progress;
    common::CHtmlBuilder m_page;
    CReportArchive* m_archive = nullptr;
    const CReportExceptList* m_except = nullptr;
    std::vector<std::string> m_samples;
    std::vector<std::pair<std::string, std::string>> m_members;
    ReportFailureInfo m_failure;
    std::unordered_map<std::string, std::string> m_versionCache; // lower-case path + "\n" + key -> value
    std::string m_windowsFolder;
    std::string m_systemFolder;
    std::string m_programsFolder;
    std::string m_programFilesFolder;
};
