// The report's start-up section: the Run values of HKLM and HKCU, each named file a sample.

#include "collector_parts.h"
#include "common/html_builder.h"
#include "platform/windows_keys.h"

using namespace collector;

void CReportCollector::CollectStartupEntries() {
    m_progress.SetStatus(text::cp949("시작프로그램을 분석중입니다"));
    BeginSection(text::cp949("시작프로그램"), 100, 50);
    const std::pair<registry::Root, std::string_view> places[] = {
        {registry::Root::LocalMachine, "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {registry::Root::CurrentUser, "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"}};
    for (const auto& [root, heading] : places) {
        if (Cancelled())
            break;
        Row({Bold(heading)});
        auto key = m_registry.open_key(root, qv::platform::windows_keys::kRun);
        m_progress.StepIt();
        if (!key)
            continue;
        for (const std::string& name : key->value_names().value_or(std::vector<std::string>{})) {
            if (Cancelled())
                break;
            // Data that is no text (a number) or longer than the buffer is listed empty.
            const std::string data = ReadString(*key, name).value_or("");
            if (auto sample = RunValueSampleFile(data, m_systemFolder))
                AddSampleFile(*sample);
            Row({Quoted(name, data)});
        }
    }
    m_page.EndTable(Break::Yes);
}
