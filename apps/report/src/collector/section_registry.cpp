// The report's registry section: the Software sub-keys, the classes not made by Microsoft, and the
// AppInit_DLLs and Userinit values.

#include "collector_parts.h"
#include "common/html_builder.h"

using namespace collector;

namespace {

// 레지스트리 분석중입니다 / 소프트웨어 서브키 / 클래스아이디 / 기타 레지스트리 정보
constexpr std::string_view kRegistryStatus = "\xB7\xB9\xC1\xF6\xBD\xBA\xC6\xAE\xB8\xAE "
                                             "\xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9";
constexpr std::string_view kSoftwareTitle =
    "\xBC\xD2\xC7\xC1\xC6\xAE\xBF\xFE\xBE\xEE \xBC\xAD\xBA\xEA\xC5\xB0";
constexpr std::string_view kClassIdTitle = "\xC5\xAC\xB7\xA1\xBD\xBA\xBE\xC6\xC0\xCC\xB5\xF0";
constexpr std::string_view kOtherRegistryTitle = "\xB1\xE2\xC5\xB8 \xB7\xB9\xC1\xF6\xBD\xBA\xC6\xAE\xB8\xAE "
                                                 "\xC1\xA4\xBA\xB8";
} // namespace

void CReportCollector::CollectRegistry() {
    CollectGroup(kRegistryStatus,
                 {&CReportCollector::CollectSoftwareSubkeys, &CReportCollector::CollectClassIds,
                  &CReportCollector::CollectOtherRegistry});
}

void CReportCollector::CollectSoftwareSubkeys() {
    BeginSection(kSoftwareTitle, 100, 1);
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
    BeginSection(kClassIdTitle, 200, 1);
    for (const auto& id : SubkeyNames(m_registry, registry::Root::ClassesRoot, "CLSID")) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        const std::string key = "CLSID\\" + id;
        auto server = ReadString(m_registry, registry::Root::ClassesRoot, key + "\\InprocServer32", "");
        if (!server)
            continue;
        const std::string company = GetVersionString(*server, "CompanyName");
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
    constexpr std::pair<std::string_view, std::string_view> values[] = {
        {"AppInit_DLLs", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows"},
        {"Userinit", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"}};
    for (const auto& [name, path] : values) {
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
