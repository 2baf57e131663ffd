// The report collector's run: the page's head, the survey sections in their order, the archive and the
// mail (collector_parts.h names the parts).

#include "report/report_collector.h"

#include "collector_parts.h"
#include "common/html_builder.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <cstdio>
#include <utility>

namespace shell = qv::platform::shell;
using namespace collector;

namespace {

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

CReportCollector::CReportCollector(qv::platform::path::Resolver& resolver, const registry::Registry& registry,
                                   CReportProgress& progress)
    : m_resolver(resolver), m_registry(registry), m_progress(progress) {
    auto folders = shell::Shell::open(registry);
    // Falls back in two cases: the shell folders could not be opened at all, or this one folder is
    // not among them.
    auto folder = [&](shell::Folder which, std::string fallback) {
        if (!folders)
            return fallback;
        return folders->folder(which).value_or(std::move(fallback));
    };
    m_windowsFolder = folder(shell::Folder::Windows, "C:\\windows");
    // Needs m_windowsFolder to be set already, as the fallback is built on it: "C:\\windows" gives
    // "C:\\windows\\system32".
    m_systemFolder = folder(shell::Folder::System, m_windowsFolder + "\\system32");
    // Has no usable default. An empty value means unknown, and CollectProgramFolders then lists
    // nothing for it.
    m_programsFolder = folder(shell::Folder::Programs, "");
    m_programFilesFolder = folder(shell::Folder::ProgramFiles, "C:\\Program Files");
}

CReportCollector::~CReportCollector() = default;

void CReportCollector::Row(std::vector<std::string> cells) {
    m_page.AddMarkupRow(cells);
}

// Leaves the table open: the section adds its rows and must call EndTable itself. The progress bar
// starts again from 0 with the section's own range and step.
void CReportCollector::BeginSection(std::string_view title, int progressUpper, int progressStep) {
    m_page.BeginTable();
    m_page.AddTitleRow(title, 1, Rule::Yes);
    m_progress.SetRange(0, progressUpper);
    m_progress.SetPos(0);
    m_progress.SetStep(progressStep);
}

// Runs the sections under one status text. Cancelling is checked before each of them, so a cancel
// during one section keeps the following ones from starting.
void CReportCollector::CollectGroup(std::string_view status,
                                    std::initializer_list<void (CReportCollector::*)()> sections) {
    m_progress.SetStatus(status);
    for (auto section : sections) {
        if (Cancelled())
            return;
        (this->*section)();
    }
}

// The sections return nothing; on a cancel they leave their loops early. The checks between them
// turn that into a result, and false tells CollectAndSendReport to end the run without sending.
bool CReportCollector::CollectSections() {
    CollectProcesses();
    if (Cancelled())
        return false;
    CollectStartupEntries();
    if (Cancelled())
        return false;
    CollectInstalledGroup();
    if (Cancelled())
        return false;
    CollectBrowserPlugins();
    CollectServices();
    if (Cancelled())
        return false;
    CollectRegistry();
    return !Cancelled();
}

// With consent, surveys the system into a page, packs page, samples and attachment into an archive
// and mails it with the form's texts. Without consent, only the texts are mailed. Most archive
// errors are noted and the run goes on, but an archive that cannot be created ends it.
ReportOutcome CReportCollector::CollectAndSendReport(const CReportForm& form, const CReportMailSettings& mail,
                                                     const std::filesystem::path& tempFolder,
                                                     const std::filesystem::path& programFolder,
                                                     std::optional<std::tm> now) {
    m_failure = {};
    // Keeps the first failure only: if the page cannot be added and closing the archive fails as
    // well, the page is what gets reported.
    auto fail = [&](ReportFailure kind) {
        if (m_failure.kind == ReportFailure::None)
            m_failure.kind = kind;
    };
    // The mail's body is plain text: its line breaks stay line breaks.
    const std::string& details = form.details;
    std::unique_ptr<CReportArchive> archive;
    // Whatever way the run ends, the archive and the pointers into this run's objects go with it.
    CReportExceptList except;
    // Declared after archive and except, so it is destroyed before them and can still use both. It
    // removes the archive after a successful sending too, since the file is needed only for the
    // run.
    struct Cleanup {
        CReportCollector& self;
        std::unique_ptr<CReportArchive>& archive;
        ~Cleanup() {
            self.m_archive = nullptr;
            self.m_except = nullptr;
            if (archive)
                archive->Remove();
        }
    } cleanup{*this, archive};

    if (form.consent) {
        (void)except.Load(programFolder); // a list that cannot be read excepts nothing
        m_except = &except;
        // One time serves both the archive and the page, so the two agree even if the survey takes
        // long.
        const std::tm local = now.value_or(LocalNow());
        auto created = CReportArchive::Create(tempFolder, local);
        if (!created) {
            fail(ReportFailure::ArchiveNotMade);
            return ReportOutcome::Failed;
        }
        archive = std::move(*created);
        // Has to be set before the sections run: AddSampleFile puts files into the archive only
        // while this pointer is set.
        m_archive = archive.get();
        // Results of an earlier run on the same object are dropped; with the version cache
        // emptied, files are read afresh.
        m_samples.clear();
        m_members.clear();
        m_versionCache.clear();

        const std::string pageTitle = text::cp949("Morva 악성코드 신고");
        m_page.Clear();
        m_page.SetTitle(pageTitle);
        m_page.SetStyle();
        m_page.SetBody("#FFFFFF");
        m_page.BeginTable();
        m_page.AddTitleRow(pageTitle, 1, Rule::Yes);
        char date[128];
        // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 print as
        // 2024 and 01. The text is formatted first and converted to the page's code page
        // afterwards.
        std::snprintf(date, sizeof date, "날짜 : %04d년 %02d월 %02d일 %02d-%02d-%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        Row({text::cp949(date)});
        Row({text::cp949("이름 : ") + HtmlText(form.name)});
        Row({text::cp949("e 메일 : ") + HtmlText(form.email)});
        Row({text::cp949("제목 : ") + HtmlText(form.title)});
        // The page shows the details with their mark-up characters escaped and "<br/>" line breaks.
        Row({text::cp949("<br/>상세정보<br/><br/>") + ReplaceAll(HtmlText(form.details), "\r\n", "<br/>")});
        m_page.EndTable(Break::Yes);

        // A cancelled survey sends nothing, not even the form's texts; Cleanup removes the archive
        // begun so far.
        if (!CollectSections())
            return ReportOutcome::Cancelled;

        // What each member of the archive was: two samples of one name are two members of two names.
        m_page.BeginTable();
        m_page.AddTitleRow(text::cp949("보낸 파일"), 1, Rule::Yes);
        for (const auto& [member, path] : m_members)
            Row({"<b>" + HtmlText(member) + "</b>", HtmlText(path)});
        if (!form.attachment.empty()) {
            // The page is finished before the attachment is added, so the name the attachment will
            // have in the archive is asked for in advance.
            const std::string name = archive->AttachmentMemberName(form.attachment);
            Row({"<b>" + HtmlText(name) + "</b>",
                 text::cp949("사용자가 첨부한 파일: ") +
                     HtmlText(qv::platform::text::utf8_to_cp949_lossy(ReportMemberName(form.attachment)))});
        }
        m_page.EndTable(Break::Yes);

        // Can only be added now, after the survey, because the page lists the samples gathered in
        // m_members. A failure here does not hold back the rest.
        if (!archive->AddPage(m_page.Page()))
            fail(ReportFailure::PageNotAdded);
        if (!form.attachment.empty() && !archive->AddAttachment(form.attachment))
            fail(ReportFailure::AttachmentNotAdded);
        // The archive must be closed before the mail is made, as SendReportMail attaches it from
        // its path.
        if (!archive->Close()) {
            // A broken archive is not sent; the form's texts still are.
            fail(ReportFailure::ArchiveNotClosed);
            archive->Remove();
            // With the pointer empty, SendReportMail gets no archive and sends the texts alone,
            // and Cleanup has nothing left to remove.
            archive.reset();
        }
        m_archive = nullptr;
    }

    ReportFailureInfo mailed = SendReportMail(form, mail, details, archive.get(), m_progress);
    // A problem with the archive takes precedence over the mail's result, so a mail that did go
    // out can still end as Failed.
    if (m_failure.kind == ReportFailure::None)
        m_failure = std::move(mailed);
    if (Cancelled())
        return ReportOutcome::Cancelled;
    return m_failure.kind == ReportFailure::None ? ReportOutcome::Sent : ReportOutcome::Failed;
}

std::string ReportFailureText(const ReportFailureInfo& failure, const CReportMailSettings& mail) {
    // The host is held in code page 949 while this message is UTF-8; if it cannot be converted,
    // its bytes are used as they are.
    const std::string server =
        qv::platform::text::cp949_to_utf8(mail.host).value_or(mail.host) + ":" + std::to_string(mail.port);
    // The server's own words, on one line and bounded: it is text from outside.
    std::string reply;
    // Every byte outside 0x20 to 0x7E becomes a blank, so "550 no\r\n" ends in two blanks, and a
    // multi-byte character leaves one blank for each byte.
    for (char c : failure.serverReply.substr(0, 200))
        reply += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F ? ' ' : c;
    const std::string settings = "\nQvReport.ini의 [MAIL] 설정(SERVER, PORT)을 확인해 주십시오.";
    // The hint about the settings goes with the failures to connect or be greeted. A refused mail
    // does without it, because the server was reached.
    switch (failure.kind) {
    case ReportFailure::None:
        return {};
    case ReportFailure::ArchiveNotMade:
        return "보낼 압축 파일을 만들지 못했습니다.";
    case ReportFailure::PageNotAdded:
        return "시스템 정보 페이지를 압축 파일에 넣지 못했습니다.";
    case ReportFailure::AttachmentNotAdded:
        return "첨부한 파일을 읽지 못했습니다.";
    case ReportFailure::ArchiveNotClosed:
    case ReportFailure::ArchiveNotAttached:
        return "보낼 압축 파일을 완성하지 못했습니다.";
    case ReportFailure::MailHostUnknown:
        return "메일 서버 " + server + "의 주소를 찾을 수 없습니다." + settings;
    case ReportFailure::MailConnectionRefused:
        return "메일 서버 " + server + "가 연결을 거부했습니다." + settings;
    case ReportFailure::MailNoAnswer:
        return "메일 서버 " + server + "가 제때 응답하지 않았습니다." + settings;
    case ReportFailure::MailNoConnection:
        return "메일 서버 " + server + "에 연결하지 못했습니다." + settings;
    case ReportFailure::MailNotGreeted:
        return "메일 서버 " + server + "가 접속을 받지 않았습니다: " + reply + settings;
    case ReportFailure::MailRefused:
        return "메일 서버 " + server + "가 신고 메일을 받지 않았습니다: " + reply;
    }
    // Reached only for a value that matches none of the cases.
    return {};
}
