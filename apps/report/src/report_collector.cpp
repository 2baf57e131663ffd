/*
 * Describes the Windows target on one HTML page, packs the page with sample files into an archive
 * and mails it. CollectAndSendReport drives the run: with consent it loads the exception list,
 * makes the archive, writes the form's rows and calls CollectSections, whose sections add their
 * tables to m_page in a fixed order. Some sections hand files to AddSampleFile, which filters them
 * and stores them through m_archive. Version texts come from one cache shared by the sections.
 * Without consent nothing is collected and only the form's texts are mailed.
 */
#include "report/report_collector.h"

#include "common/settings.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "report/smtp_connection.h"
#include "support/ascii.h"
#include "support/text_string.h"
#include "viewer/file_facts.h"

#include <array>
#include <cstdio>
#include <utility>

namespace fs = qv::platform::fs;
namespace process = qv::platform::process;
namespace registry = qv::platform::registry;
namespace shell = qv::platform::shell;
using common::Break;
using common::HtmlText;
using common::Rule;

namespace {

// The program's own texts, code page 949.
// Morva 악성코드 신고
constexpr std::string_view kPageTitle = "Morva \xBE\xC7\xBC\xBA\xC4\xDA\xB5\xE5 \xBD\xC5\xB0\xED";
// 프로세스 / 프로세스를 분석중입니다
constexpr std::string_view kProcessTitle = "\xC7\xC1\xB7\xCE\xBC\xBC\xBD\xBA";
constexpr std::string_view kProcessStatus =
    "\xC7\xC1\xB7\xCE\xBC\xBC\xBD\xBA\xB8\xA6 \xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
// 시작프로그램 / 시작프로그램을 분석중입니다
constexpr std::string_view kStartupTitle = "\xBD\xC3\xC0\xDB\xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5";
constexpr std::string_view kStartupStatus = "\xBD\xC3\xC0\xDB\xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5\xC0\xBB "
                                            "\xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
// 설치된 프로그램 / 설치된 프로그램을 분석중입니다
constexpr std::string_view kInstalledTitle = "\xBC\xB3\xC4\xA1\xB5\xC8 \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5";
constexpr std::string_view kInstalledStatus =
    "\xBC\xB3\xC4\xA1\xB5\xC8 \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5\xC0\xBB "
    "\xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
// 브라우저 플러그인 / 브라우저 플러그인을 분석중입니다
constexpr std::string_view kPluginTitle = "\xBA\xEA\xB6\xF3\xBF\xEC\xC0\xFA \xC7\xC3\xB7\xAF\xB1\xD7\xC0\xCE";
constexpr std::string_view kPluginStatus =
    "\xBA\xEA\xB6\xF3\xBF\xEC\xC0\xFA \xC7\xC3\xB7\xAF\xB1\xD7\xC0\xCE\xC0\xBB "
    "\xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
// 서비스프로그램 분석중입니다 / 서비스 프로그램
constexpr std::string_view kServiceStatus = "\xBC\xAD\xBA\xF1\xBD\xBA\xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5 "
                                            "\xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
constexpr std::string_view kServiceTitle = "\xBC\xAD\xBA\xF1\xBD\xBA \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5";
// 레지스트리 분석중입니다 / 소프트웨어 서브키 / 클래스아이디 / 기타 레지스트리 정보
constexpr std::string_view kRegistryStatus = "\xB7\xB9\xC1\xF6\xBD\xBA\xC6\xAE\xB8\xAE "
                                             "\xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
constexpr std::string_view kSoftwareTitle =
    "\xBC\xD2\xC7\xC1\xC6\xAE\xBF\xFE\xBE\xEE \xBC\xAD\xBA\xEA\xC5\xB0";
constexpr std::string_view kClassIdTitle = "\xC5\xAC\xB7\xA1\xBD\xBA\xBE\xC6\xC0\xCC\xB5\xF0";
constexpr std::string_view kOtherRegistryTitle = "\xB1\xE2\xC5\xB8 \xB7\xB9\xC1\xF6\xBD\xBA\xC6\xAE\xB8\xAE "
                                                 "\xC1\xA4\xBA\xB8";
// 날짜 : %04d년 %02d월 %02d일 %02d-%02d-%02d
constexpr const char* kDateFormat =
    "\xB3\xAF\xC2\xA5 : %04d\xB3\xE2 %02d\xBF\xF9 %02d\xC0\xCF %02d-%02d-%02d";
// 이름 : / e 메일 : / 제목 : / <br/>상세정보<br/><br/>
constexpr std::string_view kNameLabel = "\xC0\xCC\xB8\xA7 : ";
constexpr std::string_view kMailLabel = "e \xB8\xDE\xC0\xCF : ";
constexpr std::string_view kSubjectLabel = "\xC1\xA6\xB8\xF1 : ";
constexpr std::string_view kDetailsLabel = "<br/>\xBB\xF3\xBC\xBC\xC1\xA4\xBA\xB8<br/><br/>";
// <B>파일경로 / <B>제작사 / <B>파일설명
constexpr std::string_view kPathHeading = "<B>\xC6\xC4\xC0\xCF\xB0\xE6\xB7\xCE";
constexpr std::string_view kCompanyHeading = "<B>\xC1\xA6\xC0\xDB\xBB\xE7";
constexpr std::string_view kDescriptionHeading = "<B>\xC6\xC4\xC0\xCF\xBC\xB3\xB8\xED";

// The number in each name is its count of non-breaking spaces; plain ones would collapse in HTML.
// These are mark-up, so they are joined to a cell outside HtmlText, which would escape them.
constexpr const char* k3 = "&nbsp;&nbsp;&nbsp;";
constexpr const char* k4 = "&nbsp;&nbsp;&nbsp;&nbsp;";
constexpr const char* k6 = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
constexpr const char* k10 = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
constexpr const char* k12 = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";

constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kDistributionUnits =
    "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units";
constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// Registry values are read into buffers of this size, as the sender always did.
constexpr std::size_t kValueBytes = 1024;
// The scale of the progress bar for CollectProgramFolders, which steps once per entry. It does not
// limit how many entries are listed.
constexpr int kProgramFolderSteps = 4500;

// Escapes the text itself, so callers pass it plain; text escaped beforehand would show its
// entities on the page.
std::string Bold(std::string_view text) {
    return "<b>" + HtmlText(text) + "</b>";
}

std::string Lower(std::string_view text) {
    CTextString lower(text);
    lower.MakeLower();
    return std::string(lower.View());
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Works byte by byte. That suits the quote it is called with, as no trail byte of code page 949
// has such a low value.
std::string RemoveChar(std::string_view text, char c) {
    std::string out;
    for (char ch : text)
        if (ch != c)
            out += ch;
    return out;
}

// Folds each failure into nullopt: callers cannot tell a missing value from one that is no text or
// does not fit in kValueBytes.
std::optional<std::string> ReadString(const registry::Key& key, std::string_view name) {
    auto value = key.query_string(name, kValueBytes);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

std::optional<std::string> ReadString(const registry::Registry& reg, registry::Root root,
                                      std::string_view path, std::string_view name) {
    auto key = reg.open_key(root, path);
    if (!key)
        return std::nullopt;
    return ReadString(*key, name);
}

// A key that cannot be opened or listed gives an empty list, so the callers' loops just do
// nothing.
std::vector<std::string> SubkeyNames(const registry::Registry& reg, registry::Root root,
                                     std::string_view path) {
    auto key = reg.open_key(root, path);
    if (!key)
        return {};
    return key->subkey_names().value_or(std::vector<std::string>{});
}

// Escapes name and value separately and puts one pair of quotes round both, giving an indented
// "name=value".
std::string Quoted(std::string_view name, std::string_view value) {
    return std::string(k4) + "\"" + HtmlText(name) + "=" + HtmlText(value) + "\"";
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

CReportMailSettings ReadReportMailSettings(const std::string& ini_file) {
    namespace ini = qv::platform::ini;
    // The fallbacks below are the struct's own initial values, so a key missing from the ini file
    // leaves its setting as it was.
    CReportMailSettings settings;
    settings.host = ini::get_string(ini_file, "MAIL", "SERVER", settings.host);
    settings.mailbox = ini::get_string(ini_file, "MAIL", "MAILBOX", settings.mailbox);
    const int port = ini::get_int(ini_file, "MAIL", "PORT", settings.port);
    // Any other number is ignored and the default port stays; a cast alone would turn 65537 into
    // port 1.
    if (port > 0 && port <= 65535)
        settings.port = static_cast<std::uint16_t>(port);
    return settings;
}

// Cuts a Run value down to the path of the file it starts. With C:\windows\system32 as the system
// folder, "C:\Tools\a.exe" /s gives C:\Tools\a.exe, and rundll32 foo.dll,Start gives
// C:\windows\system32\foo.dll. Text without one of the known extensions gives nullopt.
std::optional<std::string> RunValueSampleFile(std::string_view data, std::string_view system_folder) {
    std::string text = RemoveChar(data, '"');
    // Only the runner's name and the space after it go, so a path before it now leads to the
    // library: C:\windows\system32\rundll32.exe foo.dll becomes C:\windows\system32\foo.dll.
    for (std::string_view runner : {"rundll32.exe ", "RUNDLL32.EXE ", "rundll32 ", "RUNDLL32 "})
        text = ReplaceAll(std::move(text), runner, "");
    // No drive and backslash means a bare file name, which is looked for in the system folder.
    if (text.find(":\\") == std::string::npos)
        text = std::string(system_folder) + "\\" + text;
    // The search runs on the lowered copy but the cut is made in text, so the result keeps its
    // letter case. This relies on lowering not changing the length.
    const std::string lower = Lower(text);
    // The order of this list decides, not the place in the text: .exe is looked for in the whole
    // value before .com is tried.
    for (std::string_view extension : {".exe", ".com", ".dll", ".tmp"})
        if (auto at = lower.find(extension); at != std::string::npos)
            return text.substr(0, at + extension.size());
    return std::nullopt;
}

// Matches the word anywhere and in any case, so "Microsoft Corporation" counts. An empty company
// does not match: a file without version information is treated as not Microsoft's.
bool IsMicrosoftCompany(std::string_view company) {
    return Lower(company).find("microsoft") != std::string::npos;
}

CReportCollector::CReportCollector(qv::platform::path::Resolver& resolver, const registry::Registry& registry,
                                   CReportProgress& progress)
    : m_resolver(resolver), m_registry(registry), m_progress(progress) {
    // If the shell folders cannot be opened at all, each folder below takes its fallback, so the
    // collector can always be built.
    auto folders = shell::Shell::open(registry);
    auto folder = [&](shell::Folder which, std::string fallback) {
        if (!folders)
            return fallback;
        return folders->folder(which).value_or(std::move(fallback));
    };
    m_windowsFolder = folder(shell::Folder::Windows, "C:\\windows");
    // Must come after the Windows folder, from which its fallback is made: C:\windows gives
    // C:\windows\system32.
    m_systemFolder = folder(shell::Folder::System, m_windowsFolder + "\\system32");
    // Has no usual place to fall back on; an empty text makes CollectProgramFolders skip the
    // listing.
    m_programsFolder = folder(shell::Folder::Programs, "");
    m_programFilesFolder = folder(shell::Folder::ProgramFiles, "C:\\Program Files");
}

CReportCollector::~CReportCollector() = default;

// The cells are taken as mark-up. Names, paths and registry data must have gone through HtmlText
// or Bold before they get here.
void CReportCollector::Row(std::vector<std::string> cells) {
    m_page.AddMarkupRow(cells);
}

// A failure comes back as an empty text and is cached like any other result, so an unreadable file
// is not tried again in the same run.
std::string CReportCollector::GetVersionString(std::string_view windows_path, std::string_view key) {
    // Thousands of classes and modules name the same few hundred files: each is read once a run.
    std::string cached = Lower(windows_path);
    // A newline does not occur in a Windows file name, so path and key cannot run together into
    // the text of another pair.
    cached += '\n';
    cached += key;
    // A new entry starts as an empty string and is filled just below; a known one is returned
    // without touching the file.
    auto [entry, added] = m_versionCache.try_emplace(std::move(cached));
    if (added)
        entry->second = viewer::GetFileVersionString(m_resolver, windows_path, key).value_or("");
    return entry->second;
}

bool CReportCollector::IsMadeByMicrosoft(std::string_view windows_path) {
    return IsMicrosoftCompany(GetVersionString(windows_path, "CompanyName"));
}

// Returns true only if the file passed each filter and, when there is an archive, was stored in
// it. The maker is tested first, through the cache; a file without a company name passes that test
// and goes on to the others.
bool CReportCollector::AddSampleFile(std::string_view windows_path) {
    if (IsMadeByMicrosoft(windows_path))
        return false;
    std::string path(windows_path);
    // The whole size counts: a file of 4 GiB and a few bytes is no small sample.
    auto info = fs::stat(m_resolver, path);
    // A file of exactly kMaxSampleSize bytes is still taken; a missing file or a folder is not.
    if (!info || (info->attributes & fs::kDirectory) || info->size > kMaxSampleSize)
        return false;
    // Short 8.3 names are expanded first, as the exception list is searched for parts of the path:
    // an entry naming "program files" would not be found in C:\PROGRA~1. If expanding fails, the
    // path is tested as it stands.
    if (auto long_form = m_resolver.long_path(path))
        path = std::move(*long_form);
    if (m_except && m_except->IsExcepted(path))
        return false;
    // Samples come from the target alone: a host file seen through Z: (the host's own programs and
    // libraries under Wine) is never sent.
    const auto* drive = path.size() > 1 && path[1] == ':' ? m_resolver.target().drive(path[0]) : nullptr;
    // A path without a drive letter, such as a network path, has a null drive and is refused here
    // too.
    if (!drive || !drive->in_prefix)
        return false;
    auto host = m_resolver.to_host(path);
    if (!host)
        return false;
    // Without an archive the file is not stored anywhere but still recorded in m_samples.
    if (m_archive && !m_archive->AddSample(*host))
        return false;
    m_samples.push_back(std::move(path));
    return true;
}

void CReportCollector::CollectProcesses() {
    m_progress.SetStatus(kProcessStatus);
    auto processes = process::list_processes(m_resolver);
    // Tested before the table is begun, so a failed process list leaves no empty section on the
    // page.
    if (!processes)
        return;
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    m_page.BeginTable();
    m_page.AddTitleRow(kProcessTitle, 2, Rule::Yes);
    Row({std::string(kPathHeading), std::string(kCompanyHeading), std::string(kDescriptionHeading)});
    for (const auto& p : *processes) {
        if (Cancelled())
            break;
        // The target's processes only: the host's own programs are no part of the reported system.
        if (!p.in_target)
            continue;
        m_progress.StepIt();
        auto modules = process::list_modules(m_resolver, p.pid);
        // The first module stands for the program itself and names the whole block, so a process
        // without a path there is passed over.
        if (!modules || modules->empty() || modules->front().path.empty())
            continue;
        const std::string image = NormalizeImagePath(modules->front().path, m_windowsFolder);
        Row({Bold(image), Bold(GetVersionString(image, "CompanyName")),
             Bold(GetVersionString(image, "FileDescription"))});
        AddSampleFile(image);
        // Starts at 1 because module 0 is the image listed above. The cancel test stands in the
        // loop condition, as one process can have many modules.
        for (std::size_t i = 1; i < modules->size() && !Cancelled(); ++i) {
            const std::string& module = (*modules)[i].path;
            const std::string company = GetVersionString(module, "CompanyName");
            // There are three cases: Microsoft's modules are skipped, those of another named
            // company are listed only, and those without a company are listed and offered as
            // samples.
            if (!company.empty()) {
                if (IsMicrosoftCompany(company))
                    continue;
                Row({k4 + HtmlText(module), HtmlText(company),
                     HtmlText(GetVersionString(module, "FileDescription"))});
            } else {
                Row({k4 + HtmlText(module), "", ""});
                AddSampleFile(module);
            }
        }
    }
    m_progress.SetPos(100);
    m_page.EndTable(Break::Yes);
}

void CReportCollector::CollectStartupEntries() {
    m_progress.SetStatus(kStartupStatus);
    m_page.BeginTable();
    m_page.AddTitleRow(kStartupTitle, 1, Rule::Yes);
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    // Two places at 50 steps each fill the range of 100.
    m_progress.SetStep(50);
    // The second text is only the heading shown on the page; the key opened is kRunKey below the
    // given root.
    const std::pair<registry::Root, std::string_view> places[] = {
        {registry::Root::LocalMachine, "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {registry::Root::CurrentUser, "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"}};
    for (const auto& [root, heading] : places) {
        if (Cancelled())
            break;
        Row({Bold(heading)});
        auto key = m_registry.open_key(root, kRunKey);
        // Steps before the key is tested, so a missing Run key still moves the bar by its half.
        m_progress.StepIt();
        if (!key)
            continue;
        for (const std::string& name : key->value_names().value_or(std::vector<std::string>{})) {
            if (Cancelled())
                break;
            // Data that is no text (a number) or longer than the buffer is listed empty.
            const std::string data = ReadString(*key, name).value_or("");
            // The cleaned path is used for the sample only. The row below shows the data as it was
            // read, whether or not a file was found in it.
            if (auto sample = RunValueSampleFile(data, m_systemFolder))
                AddSampleFile(*sample);
            Row({Quoted(name, data)});
        }
    }
    m_page.EndTable(Break::Yes);
}

void CReportCollector::CollectUninstallEntries() {
    m_page.BeginTable();
    m_page.AddTitleRow(kInstalledTitle, 1, Rule::Yes);
    Row({Bold("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall")});
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    m_progress.SetStep(1);
    if (auto key = m_registry.open_key(registry::Root::LocalMachine, kUninstallKey)) {
        for (const auto& name : key->subkey_names().value_or(std::vector<std::string>{})) {
            if (Cancelled())
                break;
            m_progress.StepIt();
            // Written before the entry is opened, so a program whose key cannot be read is still
            // named.
            Row({k4 + Bold(name)});
            // Shows "DisplayName=UninstallString". A missing value leaves its side empty, so an
            // entry with neither reads "=".
            if (auto entry = key->open(name))
                Row({k6 + ("\"" + HtmlText(ReadString(*entry, "DisplayName").value_or("")) + "=" +
                           HtmlText(ReadString(*entry, "UninstallString").value_or("")) + "\"")});
        }
    }
    m_progress.SetPos(100);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

void CReportCollector::ListFolderFiles(std::string_view folder) {
    // The Windows and system folders: sub-folders (but "$..." uninstall folders) and the program files
    // that are not Microsoft's.
    Row({Bold(folder)});
    // The heading row is already written, so a folder that cannot be searched still appears, with
    // nothing below it.
    auto entries = fs::find(m_resolver, std::string(folder) + "\\*.*");
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        if (entry.attributes & fs::kDirectory) {
            if (!entry.name.starts_with("$"))
                Row({k6 + Bold(entry.name)});
            continue;
        }
        // The last three characters are compared without their dot. The length test keeps the
        // subtraction from wrapping round for names of one or two characters.
        const std::string extension =
            Lower(entry.name.size() >= 3 ? entry.name.substr(entry.name.size() - 3) : "");
        if (extension != "exe" && extension != "com" && extension != "sys" && extension != "dll" &&
            extension != "ocx")
            continue;
        const std::string file = std::string(folder) + "\\" + entry.name;
        const std::string company = GetVersionString(file, "CompanyName");
        // Files without a company name are not skipped: they are listed with empty cells.
        if (IsMicrosoftCompany(company))
            continue;
        Row({k6 + HtmlText(entry.name), HtmlText(company),
             HtmlText(GetVersionString(file, "FileDescription"))});
    }
}

// Writes three tables on one progress range: the root of the Windows drive, the Start menu's
// programs, and the program files folder together with the Windows and system folders.
void CReportCollector::CollectProgramFolders() {
    m_progress.SetRange(0, kProgramFolderSteps);
    m_progress.SetPos(0);
    m_progress.SetStep(1);
    // A search that fails gives an empty list, so an unreadable folder keeps its row and merely
    // shows no content.
    auto list = [&](const std::string& folder) {
        return fs::find(m_resolver, folder + "\\*.*").value_or(std::vector<fs::FileInfo>{});
    };

    // The root of the Windows drive.
    const std::string root = m_windowsFolder.substr(0, 2) + "\\";
    m_page.BeginTable();
    m_page.AddTitleRow("", 3, Rule::Yes);
    Row({Bold(root)});
    // The helper adds its own backslash, so it is given C: and not C:\, which would double it.
    for (const auto& entry : list(root.substr(0, 2))) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        if (entry.attributes & fs::kDirectory) {
            Row({k6 + Bold(entry.name)});
            continue;
        }
        const std::string file = root + entry.name;
        const std::string company = GetVersionString(file, "CompanyName");
        if (IsMicrosoftCompany(company))
            continue;
        Row({k6 + HtmlText(entry.name), HtmlText(company),
             HtmlText(GetVersionString(file, "FileDescription"))});
    }
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);

    // The Start menu's programs, two levels deep.
    m_page.BeginTable();
    m_page.AddTitleRow("", 1, Rule::Yes);
    Row({Bold(m_programsFolder)});
    // With an empty folder the pattern would be \*.*, which names the root of a drive and not the
    // Start menu.
    if (!m_programsFolder.empty()) {
        for (const auto& entry : list(m_programsFolder)) {
            if (Cancelled())
                break;
            m_progress.StepIt();
            const std::string path = m_programsFolder + "\\" + entry.name;
            Row({k4 + Bold(path)});
            // A file on the first level is done with its own row; only folders are opened for the
            // second level.
            if (!(entry.attributes & fs::kDirectory))
                continue;
            for (const auto& inner : list(path)) {
                if (Cancelled())
                    break;
                m_progress.StepIt();
                // Folders are bold and files plain, which is the only mark that tells them apart
                // on the page.
                Row({k10 + ((inner.attributes & fs::kDirectory) ? Bold(inner.name) : HtmlText(inner.name))});
            }
        }
    }
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);

    // The program files folder, then the Windows and system folders.
    m_page.BeginTable();
    m_page.AddTitleRow("", 3, Rule::Yes);
    Row({Bold(m_programFilesFolder)});
    for (const auto& entry : list(m_programFilesFolder)) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        const std::string path = m_programFilesFolder + "\\" + entry.name;
        Row({k4 + Bold(path)});
        if (!(entry.attributes & fs::kDirectory))
            continue;
        // Counted anew for each program folder. Once the limit is reached, files are passed over
        // but the loop goes on, so sub-folders found later are still listed.
        int files = 0;
        for (const auto& inner : list(path)) {
            if (Cancelled())
                break;
            m_progress.StepIt();
            if (inner.attributes & fs::kDirectory) {
                Row({k10 + Bold(inner.name)});
            } else if (files < kMaxProgramFolderFiles) {
                ++files;
                const std::string file = path + "\\" + inner.name;
                // There is no maker test here, unlike in the drive root and in ListFolderFiles:
                // Microsoft's files are listed too and count towards the limit.
                Row({k10 + HtmlText(inner.name), HtmlText(GetVersionString(file, "CompanyName")),
                     HtmlText(GetVersionString(file, "FileDescription"))});
            }
        }
    }
    Row({"<br/>"});
    // Both folder lists write into the table begun for the program files folder, so it must stay
    // open until they are done.
    if (!Cancelled())
        ListFolderFiles(m_windowsFolder);
    Row({"<br/>"});
    if (!Cancelled())
        ListFolderFiles(m_systemFolder);
    m_progress.SetPos(kProgramFolderSteps);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

void CReportCollector::CollectActiveXControls() {
    m_page.BeginTable();
    m_page.AddTitleRow("", 1, Rule::Yes);
    Row({Bold("ActiveX Control")});
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    m_progress.SetStep(1);
    // The sub-key names below Distribution Units serve as class ids: the same text finds the
    // control's name below CLSID and its details below the unit.
    for (const auto& id : SubkeyNames(m_registry, registry::Root::LocalMachine, kDistributionUnits)) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        // A control whose class is not registered has no name row, but its id and files are still
        // listed.
        if (auto name = ReadString(m_registry, registry::Root::ClassesRoot, "CLSID\\" + id, ""))
            Row({k6 + Bold(*name)});
        Row({std::string(k12) + "<b>CLSID</b>"});
        Row({k12 + HtmlText(id)});
        const std::string unit = std::string(kDistributionUnits) + "\\" + id;
        // The label is written only together with its value, so a missing CODEBASE or INF leaves
        // no empty label.
        for (std::string_view value : {"CODEBASE", "INF"}) {
            if (auto text = ReadString(m_registry, registry::Root::LocalMachine,
                                       unit + "\\DownloadInformation", value)) {
                Row({std::string(k12) + "<b>" + std::string(value) + "</b>"});
                Row({k12 + HtmlText(*text)});
            }
        }
        Row({std::string(k12) + "<b>Files</b>"});
        for (const auto& file :
             common::ReadValueNames(m_registry, registry::Root::LocalMachine, unit + "\\Contains\\Files"))
            Row({k12 + HtmlText(file)});
    }
    m_progress.SetPos(100);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

// Sets one status text for all three parts. The parts after the first are skipped on a cancel, and
// CollectSections then tests for it again.
void CReportCollector::CollectInstalledGroup() {
    m_progress.SetStatus(kInstalledStatus);
    CollectUninstallEntries();
    if (!Cancelled())
        CollectProgramFolders();
    if (!Cancelled())
        CollectActiveXControls();
}

void CReportCollector::CollectBrowserPlugins() {
    m_progress.SetStatus(kPluginStatus);
    m_page.BeginTable();
    m_page.AddTitleRow(kPluginTitle, 1, Rule::Yes);
    // The heading is only what the page shows; the key is what is opened. They may differ, as with
    // the second place, which is shown as Toolbar but read from Toolbar\Explorer.
    struct Place {
        std::string_view heading;
        registry::Root root;
        std::string_view key;
        // Tells where the class ids stand: true when they are the names of sub-keys, false when
        // they are the names of values.
        bool subkeys;
    };
    using registry::Root;
    static constexpr Place places[] = {
        {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
         Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
         true},
        {"HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", Root::CurrentUser,
         "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\Explorer", false},
        {"HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\ShellBrowser", Root::CurrentUser,
         "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\ShellBrowser", false},
        {"HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\WebBrowser", Root::CurrentUser,
         "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser", false},
        {"HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", Root::LocalMachine,
         "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", false},
        {"HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks", Root::LocalMachine,
         "SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks", false},
        {"HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks", Root::CurrentUser,
         "SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks", false},
    };
    for (const auto& place : places) {
        Row({Bold(place.heading)});
        const auto items = place.subkeys ? SubkeyNames(m_registry, place.root, place.key)
                                         : common::ReadValueNames(m_registry, place.root, place.key);
        for (const auto& id : items) {
            // Whichever way the id was found, the file behind it is named by the class's
            // registration below CLSID.
            auto server = m_registry.open_key(Root::ClassesRoot, "CLSID\\" + id + "\\InProcServer32");
            // An id without this key is left out. If the key is there but its text cannot be read,
            // the id is listed with nothing after the equals sign.
            if (!server)
                continue;
            auto file = ReadString(*server, "");
            if (file)
                AddSampleFile(*file);
            Row({Quoted(id, file.value_or(""))});
        }
    }
    m_page.EndTable(Break::Yes);
}

void CReportCollector::CollectServices() {
    m_progress.SetStatus(kServiceStatus);
    m_page.BeginTable();
    m_page.AddTitleRow(kServiceTitle, 1, Rule::Yes);
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    m_progress.SetStep(1);
    // If the services key cannot be opened, the section still gets its title and closing rows.
    if (auto services = m_registry.open_key(registry::Root::LocalMachine, kServicesKey)) {
        for (const auto& name : services->subkey_names().value_or(std::vector<std::string>{})) {
            if (Cancelled())
                break;
            m_progress.StepIt();
            Row({Bold(name)});
            auto service = services->open(name);
            // The name is already on the page, so a service that cannot be opened keeps that one
            // row.
            if (!service)
                continue;
            const auto image = ReadString(*service, "ImagePath");
            // The path worked out by ServiceImageFile serves only this test; the row below shows
            // ImagePath as it is stored.
            if (image && IsMadeByMicrosoft(ServiceImageFile(*image, m_windowsFolder)))
                continue;
            Row({HtmlText(ReadString(*service, "DisplayName").value_or("NULL")) + "=" +
                 HtmlText(image.value_or(""))});
        }
    }
    m_progress.SetPos(100);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

// Lists names only, one level deep, with the current user's keys before the machine's. No key
// below SOFTWARE is opened.
void CReportCollector::CollectSoftwareSubkeys() {
    m_page.BeginTable();
    m_page.AddTitleRow(kSoftwareTitle, 1, Rule::Yes);
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    m_progress.SetStep(1);
    Row({Bold("HKCU\\SOFTWARE")});
    for (const auto& name : SubkeyNames(m_registry, registry::Root::CurrentUser, "SOFTWARE")) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        Row({HtmlText(name)});
    }
    Row({Bold("HKLM\\SOFTWARE")});
    for (const auto& name : SubkeyNames(m_registry, registry::Root::LocalMachine, "SOFTWARE")) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        Row({HtmlText(name)});
    }
    m_progress.SetPos(100);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

void CReportCollector::CollectClassIds() {
    m_page.BeginTable();
    m_page.AddTitleRow(kClassIdTitle, 1, Rule::Yes);
    // This section has a range of 200 where its neighbours use 100; the final SetPos must name the
    // same number to fill the bar.
    m_progress.SetRange(0, 200);
    m_progress.SetPos(0);
    m_progress.SetStep(1);
    for (const auto& id : SubkeyNames(m_registry, registry::Root::ClassesRoot, "CLSID")) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        const std::string key = "CLSID\\" + id;
        auto server = ReadString(m_registry, registry::Root::ClassesRoot, key + "\\InprocServer32", "");
        if (!server)
            continue;
        const std::string company = GetVersionString(*server, "CompanyName");
        // Unlike the module list, this one drops files without a company name, so a class is shown
        // only when another maker is known.
        if (company.empty() || IsMicrosoftCompany(company))
            continue;
        Row({Bold(id)});
        Row({k3 + HtmlText("InprocServer32=" + *server)});
        for (std::string_view name : {"ProgID", "VersionIndependentProgID", "TypeLib"})
            if (auto value =
                    ReadString(m_registry, registry::Root::ClassesRoot, key + "\\" + std::string(name), ""))
                Row({k3 + HtmlText(std::string(name) + "=" + *value)});
    }
    m_progress.SetPos(200);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

void CReportCollector::CollectOtherRegistry() {
    m_page.BeginTable();
    m_page.AddTitleRow(kOtherRegistryTitle, 1, Rule::Yes);
    // Each pair holds the value name first and its key second; the loop below unpacks them in that
    // order.
    constexpr std::pair<std::string_view, std::string_view> values[] = {
        {"AppInit_DLLs", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows"},
        {"Userinit", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"}};
    for (const auto& [name, path] : values) {
        // The same path is read below both roots, and each one that holds the value gets its own
        // heading, so the reader sees which root it came from.
        for (registry::Root root : {registry::Root::LocalMachine, registry::Root::CurrentUser}) {
            auto value = ReadString(m_registry, root, path, name);
            if (!value)
                continue;
            Row({Bold(std::string(registry::root_short_name(root)) + "\\" + std::string(path))});
            Row({HtmlText(std::string(name) + "=" + *value)});
        }
    }
    m_page.EndTable(Break::Yes);
}

void CReportCollector::CollectRegistry() {
    m_progress.SetStatus(kRegistryStatus);
    CollectSoftwareSubkeys();
    if (!Cancelled())
        CollectClassIds();
    if (!Cancelled())
        CollectOtherRegistry();
}

// Fixes the order of the sections on the page. It returns false once a cancel is seen, and the
// caller then ends the run without a mail.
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
    // No cancel test stands between the plug-ins and this call. After a cancel, CollectServices
    // leaves its own loop at the first service, and the test below ends the run.
    CollectServices();
    if (Cancelled())
        return false;
    CollectRegistry();
    return !Cancelled();
}

// Runs one report from form to mail. Only a failure to make the archive or a cancel during
// collection ends it early; other failures clear ok, the mail is still tried, and the result is
// Failed.
ReportOutcome CReportCollector::CollectAndSendReport(const CReportForm& form, const CReportMailSettings& mail,
                                                     const std::filesystem::path& temp_folder,
                                                     const std::filesystem::path& program_folder,
                                                     std::optional<std::tm> now) {
    bool ok = true;
    // Mailed as typed when there is no consent; otherwise the line breaks are changed below.
    std::string details = form.details;
    std::unique_ptr<CReportArchive> archive;
    // Whatever way the run ends, the archive and the pointers into this run's objects go with it.
    CReportExceptList except;
    // Declared after the archive and the exception list, so it is destroyed before them: both
    // still exist while the pointers are cleared and the archive is removed.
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
        (void)except.Load(program_folder); // a list that cannot be read excepts nothing
        m_except = &except;
        // One time is used for the archive's name and the date row, so the two agree. A caller can
        // pass its own time instead of the clock's.
        const std::tm local = now.value_or(LocalNow());
        auto created = CReportArchive::Create(temp_folder, local);
        if (!created)
            return ReportOutcome::Failed;
        archive = std::move(*created);
        m_archive = archive.get();
        // Results of an earlier run with the same collector are dropped. The version cache goes
        // too, since files may have changed since then.
        m_samples.clear();
        m_versionCache.clear();

        m_page.Clear();
        m_page.SetTitle(kPageTitle);
        m_page.SetStyle();
        m_page.SetBody("#FFFFFF");
        m_page.BeginTable();
        m_page.AddTitleRow(kPageTitle, 1, Rule::Yes);
        char date[128];
        std::snprintf(date, sizeof date, kDateFormat, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec);
        Row({date});
        Row({std::string(kNameLabel) + HtmlText(form.name)});
        Row({std::string(kMailLabel) + HtmlText(form.email)});
        Row({std::string(kSubjectLabel) + HtmlText(form.title)});
        // The mail carries the details with "<br/>" line breaks, as the analysts read them; the page gets
        // the same text with its mark-up characters escaped.
        details = ReplaceAll(details, "\r\n", "<br/>");
        // Escaping comes first and the line breaks second; the other way round the break tags
        // would be escaped and shown as text.
        Row({std::string(kDetailsLabel) + ReplaceAll(HtmlText(form.details), "\r\n", "<br/>")});
        m_page.EndTable(Break::Yes);

        if (!CollectSections())
            return ReportOutcome::Cancelled;

        // Added after the sections because only then is the page whole. A page or attachment that
        // cannot be added fails the report but does not stop it.
        if (!archive->AddPage(m_page.Page()))
            ok = false;
        if (!form.attachment.empty() && !archive->AddAttachment(form.attachment))
            ok = false;
        if (!archive->Close()) {
            // A broken archive is not sent; the form's texts still are.
            ok = false;
            archive->Remove();
            // A null archive makes the mail below go out without an attachment and leaves the
            // clean-up nothing to remove.
            archive.reset();
        }
        // The archive takes no more files from here on, so the sample filter must not reach it any
        // more.
        m_archive = nullptr;
    }

    m_progress.SetStatus(kReportMailStatus);
    CSMTPConnection smtp;
    smtp.SetReplyTimeout(mail.reply_timeout);
    if (smtp.Connect(mail.host, mail.port)) {
        m_progress.SetRange(0, 100);
        m_progress.SetStep(1);
        CMailMessage message;
        message.m_from = {form.name, form.email};
        message.AddRecipient({"Report", mail.mailbox}, CMailMessage::kTo);
        message.m_subject = form.title;
        message.SetBody(details);
        // The message keeps only a pointer to the attachment, so this object stands outside the
        // test and lives until SendMail has returned.
        CMailAttachment attachment;
        // Attach fails if the file is unreadable or above its size limit. The mail then goes out
        // with the texts alone and the result is Failed.
        if (archive && attachment.Attach(archive->Path()))
            message.AddAttachment(&attachment);
        else if (archive)
            ok = false;
        if (!smtp.SendMail(message))
            ok = false;
        smtp.Disconnect();
    } else {
        ok = false;
    }
    // Tested after the mail step as well: a cancel noticed here is reported as Cancelled, whatever
    // ok says.
    if (Cancelled())
        return ReportOutcome::Cancelled;
    return ok ? ReportOutcome::Sent : ReportOutcome::Failed;
}
