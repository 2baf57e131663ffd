// The report's service section: every service not made by Microsoft.

#include "collector_parts.h"
#include "common/html_builder.h"
#include "platform/windows_keys.h"

using namespace collector;

void CReportCollector::CollectServices() {
    m_progress.SetStatus(text::cp949("서비스프로그램 분석중입니다"));
    BeginSection(text::cp949("서비스 프로그램"), 100, 1);
    if (auto services =
            m_registry.open_key(registry::Root::LocalMachine, qv::platform::windows_keys::kServices)) {
        for (const auto& name : services->subkey_names().value_or(std::vector<std::string>{})) {
            if (Cancelled())
                break;
            m_progress.StepIt();
            // The name row comes before the service is opened or its maker tested, so it appears
            // for each service reached; the tests below decide only about the detail row.
            Row({Bold(name)});
            auto service = services->open(name);
            if (!service)
                continue;
            const auto image = ReadString(*service, "ImagePath");
            // Without a readable ImagePath there is no maker to test, and the service is kept.
            if (image && IsMadeByMicrosoft(ServiceImageFile(*image, m_windowsFolder)))
                continue;
            // A service with neither value reads "NULL=", so a missing name stays visible.
            Row({HtmlText(ReadString(*service, "DisplayName").value_or("NULL")) + "=" +
                 HtmlText(image.value_or(""))});
        }
    }
    m_progress.SetPos(100);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}
