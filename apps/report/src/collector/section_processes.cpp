// The report's first section: the target's processes and their modules.

#include "collector_parts.h"
#include "common/html_builder.h"
#include "platform/process.h"

namespace process = qv::platform::process;
using namespace collector;

namespace {

// 프로세스 / 프로세스를 분석중입니다
constexpr std::string_view kProcessTitle = "\xC7\xC1\xB7\xCE\xBC\xBC\xBD\xBA";
constexpr std::string_view kProcessStatus =
    "\xC7\xC1\xB7\xCE\xBC\xBC\xBD\xBA\xB8\xA6 \xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
// <B>파일경로 / <B>제작사 / <B>파일설명
constexpr std::string_view kPathHeading = "<B>\xC6\xC4\xC0\xCF\xB0\xE6\xB7\xCE";
constexpr std::string_view kCompanyHeading = "<B>\xC1\xA6\xC0\xDB\xBB\xE7";
constexpr std::string_view kDescriptionHeading = "<B>\xC6\xC4\xC0\xCF\xBC\xB3\xB8\xED";

} // namespace

void CReportCollector::CollectProcesses() {
    m_progress.SetStatus(kProcessStatus);
    auto processes = process::list_processes(m_resolver);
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
        if (!modules || modules->empty() || modules->front().path.empty())
            continue;
        const std::string image = NormalizeImagePath(modules->front().path, m_windowsFolder);
        Row({Bold(image), Bold(GetVersionString(image, "CompanyName")),
             Bold(GetVersionString(image, "FileDescription"))});
        AddSampleFile(image);
        for (std::size_t i = 1; i < modules->size() && !Cancelled(); ++i) {
            const std::string& module = (*modules)[i].path;
            const std::string company = GetVersionString(module, "CompanyName");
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
