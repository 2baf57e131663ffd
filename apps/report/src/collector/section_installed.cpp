// The report's installed-programs section: the Uninstall entries, the program folders (drive root, Start
// menu, program files, Windows and system folders) and the ActiveX controls.

#include "collector_parts.h"
#include "common/html_builder.h"
#include "common/settings.h"
#include "platform/fs.h"
#include "platform/windows_keys.h"
#include "support/text_string.h"

namespace fs = qv::platform::fs;
using namespace collector;

namespace {

// The progress range for all the folder listings together. It need not match the real number of
// entries, as the position is set to the end once the listings are done.
constexpr int kProgramFolderSteps = 4500;

} // namespace

void CReportCollector::CollectInstalledGroup() {
    CollectGroup(text::cp949("설치된 프로그램을 분석중입니다"),
                 {&CReportCollector::CollectUninstallEntries, &CReportCollector::CollectProgramFolders,
                  &CReportCollector::CollectActiveXControls});
}

// Lists each Uninstall sub-key by name, followed by its display name and uninstall command.
void CReportCollector::CollectUninstallEntries() {
    BeginSection(text::cp949("설치된 프로그램"), 100, 1);
    Row({Bold("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall")});
    if (auto key =
            m_registry.open_key(registry::Root::LocalMachine, qv::platform::windows_keys::kUninstall)) {
        for (const auto& name : key->subkey_names().value_or(std::vector<std::string>{})) {
            // Leaves only the loop, so the table is still closed properly after a cancel.
            if (Cancelled())
                break;
            m_progress.StepIt();
            Row({k4 + Bold(name)});
            // A key that cannot be opened keeps its name row and gets no value row. A missing
            // value is printed as empty text, so an entry without an uninstall command reads
            // "Name=".
            if (auto entry = key->open(name))
                Row({k6 + ("\"" + HtmlText(ReadString(*entry, "DisplayName").value_or("")) + "=" +
                           HtmlText(ReadString(*entry, "UninstallString").value_or("")) + "\"")});
        }
    }
    m_progress.SetPos(100);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

// Adds rows to a table that the caller has opened and will close. A folder that cannot be searched
// leaves just its heading.
void CReportCollector::ListFolderFiles(std::string_view folder) {
    // The Windows and system folders: sub-folders (but "$..." uninstall folders) and the program files
    // that are not Microsoft's.
    Row({Bold(folder)});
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
        // Takes the last three characters in lower case, so "SETUP.EXE" gives "exe". The length
        // check keeps substr from starting before the name; a shorter name gives empty text and is
        // skipped below.
        const std::string extension =
            CTextString::Lowered(entry.name.size() >= 3 ? entry.name.substr(entry.name.size() - 3) : "");
        if (extension != "exe" && extension != "com" && extension != "sys" && extension != "dll" &&
            extension != "ocx")
            continue;
        const std::string file = std::string(folder) + "\\" + entry.name;
        // The company is empty when the file's version data cannot be read. Empty text does not
        // count as Microsoft's, so such files are listed with a blank company.
        const std::string company = GetVersionString(file, "CompanyName");
        if (IsMicrosoftCompany(company))
            continue;
        Row({k6 + HtmlText(entry.name), HtmlText(company),
             HtmlText(GetVersionString(file, "FileDescription"))});
    }
}

// Writes three tables: the drive root, the Start menu's programs, and the program files folder
// together with the Windows and system folders. They share one progress range, which is why it is
// set here and not through BeginSection.
void CReportCollector::CollectProgramFolders() {
    m_progress.SetRange(0, kProgramFolderSteps);
    m_progress.SetPos(0);
    m_progress.SetStep(1);
    // A folder that cannot be searched is treated as an empty one, so the loops below need no
    // error handling.
    auto list = [&](const std::string& folder) {
        return fs::find(m_resolver, folder + "\\*.*").value_or(std::vector<fs::FileInfo>{});
    };

    // The root of the Windows drive.
    const std::string root = m_windowsFolder.substr(0, 2) + "\\";
    m_page.BeginTable();
    m_page.AddTitleRow("", 3, Rule::Yes);
    Row({Bold(root)});
    // list adds its own backslash, so it is given "C:" and searches "C:\\*.*".
    for (const auto& entry : list(root.substr(0, 2))) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        if (entry.attributes & fs::kDirectory) {
            Row({k6 + Bold(entry.name)});
            continue;
        }
        const std::string file = root + entry.name;
        // Files of any type are looked at here, unlike in ListFolderFiles, which goes by
        // extension; only Microsoft's are left out.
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
    // Without this test an unknown folder would be searched as "\\*.*", which names the root of a
    // drive and not the Start menu.
    if (!m_programsFolder.empty()) {
        for (const auto& entry : list(m_programsFolder)) {
            if (Cancelled())
                break;
            m_progress.StepIt();
            const std::string path = m_programsFolder + "\\" + entry.name;
            Row({k4 + Bold(path)});
            if (!(entry.attributes & fs::kDirectory))
                continue;
            for (const auto& inner : list(path)) {
                // Leaves the inner loop only; the outer loop makes the same check before its next
                // entry.
                if (Cancelled())
                    break;
                m_progress.StepIt();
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
        // Counts the files listed for this one program folder. Sub-folders do not count and are
        // still listed once the limit is reached, while further files only move the progress on.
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
                // Microsoft's files are not filtered out here, so the page shows what each program
                // folder holds up to the limit.
                Row({k10 + HtmlText(inner.name), HtmlText(GetVersionString(file, "CompanyName")),
                     HtmlText(GetVersionString(file, "FileDescription"))});
            }
        }
    }
    Row({"<br/>"});
    // Both folder listings print a heading before they check for a cancel, so they are not even
    // started after one.
    if (!Cancelled())
        ListFolderFiles(m_windowsFolder);
    Row({"<br/>"});
    if (!Cancelled())
        ListFolderFiles(m_systemFolder);
    m_progress.SetPos(kProgramFolderSteps);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

// Walks the downloaded controls by class id. The control's name comes from its CLSID key under
// ClassesRoot, the rest from its own key under LocalMachine.
void CReportCollector::CollectActiveXControls() {
    BeginSection("", 100, 1);
    Row({Bold("ActiveX Control")});
    for (const auto& id : SubkeyNames(m_registry, registry::Root::LocalMachine,
                                      qv::platform::windows_keys::kDownloadedControls)) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        // A control without a readable name gets no name row, but its id is printed in any case.
        if (auto name = ReadString(m_registry, registry::Root::ClassesRoot, "CLSID\\" + id, ""))
            Row({k6 + Bold(*name)});
        Row({std::string(k12) + "<b>CLSID</b>"});
        Row({k12 + HtmlText(id)});
        // The control's own key; its DownloadInformation and Contains\\Files sub-keys are read
        // below.
        const std::string unit = std::string(qv::platform::windows_keys::kDownloadedControls) + "\\" + id;
        for (std::string_view value : {"CODEBASE", "INF"}) {
            // The heading is printed along with the value, so a missing value leaves no empty
            // heading behind.
            if (auto text = ReadString(m_registry, registry::Root::LocalMachine,
                                       unit + "\\DownloadInformation", value)) {
                Row({std::string(k12) + "<b>" + std::string(value) + "</b>"});
                Row({k12 + HtmlText(*text)});
            }
        }
        // This heading is printed even when no files are recorded. The files are read as the names
        // of the key's values, not as their data.
        Row({std::string(k12) + "<b>Files</b>"});
        for (const auto& file :
             common::ReadValueNames(m_registry, registry::Root::LocalMachine, unit + "\\Contains\\Files"))
            Row({k12 + HtmlText(file)});
    }
    m_progress.SetPos(100);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}
