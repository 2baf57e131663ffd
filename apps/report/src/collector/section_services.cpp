// The report's service section: every service not made by Microsoft.

#include "collector_parts.h"
#include "common/html_builder.h"
#include "platform/windows_keys.h"

using namespace collector;

namespace {

// 서비스프로그램 분석중입니다 / 서비스 프로그램
constexpr std::string_view kServiceStatus = "\xBC\xAD\xBA\xF1\xBD\xBA\xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5 "
                                            "\xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
constexpr std::string_view kServiceTitle = "\xBC\xAD\xBA\xF1\xBD\xBA \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5";

} // namespace

void CReportCollector::CollectServices() {
    m_progress.SetStatus(kServiceStatus);
    BeginSection(kServiceTitle, 100, 1);
    if (auto services =
            m_registry.open_key(registry::Root::LocalMachine, qv::platform::windows_keys::kServices)) {
        for (const auto& name : services->subkey_names().value_or(std::vector<std::string>{})) {
            if (Cancelled())
                break;
            m_progress.StepIt();
            Row({Bold(name)});
            auto service = services->open(name);
            if (!service)
                continue;
            const auto image = ReadString(*service, "ImagePath");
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
