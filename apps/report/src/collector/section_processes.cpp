// The report's first section: the target's processes and their modules.

#include "collector_parts.h"
#include "common/html_builder.h"
#include "platform/process.h"

namespace process = qv::platform::process;
using namespace collector;

void CReportCollector::CollectProcesses() {
    m_progress.SetStatus(text::cp949("프로세스를 분석중입니다"));
    auto processes = process::list_processes(m_resolver);
    // Returns before a table is opened, so the page simply lacks this section when the processes
    // cannot be listed.
    if (!processes)
        return;
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    m_page.BeginTable();
    m_page.AddTitleRow(text::cp949("프로세스"), 2, Rule::Yes);
    Row({text::cp949("<B>파일경로"), text::cp949("<B>제작사"), text::cp949("<B>파일설명")});
    for (const auto& p : *processes) {
        if (Cancelled())
            break;
        // The target's processes only: the host's own programs are no part of the reported system.
        if (!p.in_target)
            continue;
        m_progress.StepIt();
        auto modules = process::list_modules(m_resolver, p.pid);
        // The first module is taken as the program itself, so a process without one, or with no
        // path for it, cannot be described and is skipped.
        if (!modules || modules->empty() || modules->front().path.empty())
            continue;
        const std::string image = NormalizeImagePath(modules->front().path, m_windowsFolder);
        Row({Bold(image), Bold(GetVersionString(image, "CompanyName")),
             Bold(GetVersionString(image, "FileDescription"))});
        // The program's row is printed whoever made it; AddSampleFile then turns away Microsoft's
        // files by itself.
        AddSampleFile(image);
        // Starts at 1 because module 0 is the program handled above.
        for (std::size_t i = 1; i < modules->size() && !Cancelled(); ++i) {
            const std::string& module = (*modules)[i].path;
            const std::string company = GetVersionString(module, "CompanyName");
            // Three cases: a Microsoft module is left out, one naming another company is listed
            // only, and one naming no company is listed and offered as a sample.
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
