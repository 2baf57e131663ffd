// The report's registry section: the Software sub-keys, the classes not made by Microsoft, and the
// AppInit_DLLs and Userinit values.

#include "collector_parts.h"
#include "common/html_builder.h"

using namespace collector;

// Names the three parts as member pointers, in the order their tables belong on the page. Each
// part ends its own table, so leaving one out never leaves a table open.
void CReportCollector::CollectRegistry() {
    CollectGroup(text::cp949("레지스트리 분석중입니다"),
                 {&CReportCollector::CollectSoftwareSubkeys, &CReportCollector::CollectClassIds,
                  &CReportCollector::CollectOtherRegistry});
}

void CReportCollector::CollectSoftwareSubkeys() {
    BeginSection(text::cp949("소프트웨어 서브키"), 100, 1);
    Row({Bold("HKCU\\SOFTWARE")});
    for (const auto& name : SubkeyNames(m_registry, registry::Root::CurrentUser, "SOFTWARE")) {
        // A cancel ends only the loop. The closing rows and EndTable still run, so the page stays
        // well formed.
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
    // The loops step once per sub-key, however many there are, so the bar is put at its end here.
    m_progress.SetPos(100);
    Row({"<br/>"});
    m_page.EndTable(Break::Yes);
}

void CReportCollector::CollectClassIds() {
    BeginSection(text::cp949("클래스아이디"), 200, 1);
    for (const auto& id : SubkeyNames(m_registry, registry::Root::ClassesRoot, "CLSID")) {
        if (Cancelled())
            break;
        m_progress.StepIt();
        const std::string key = "CLSID\\" + id;
        auto server = ReadString(m_registry, registry::Root::ClassesRoot, key + "\\InprocServer32", "");
        // Without a readable InprocServer32 text there is no file whose maker could be looked up.
        if (!server)
            continue;
        const std::string company = GetVersionString(*server, "CompanyName");
        // An empty company means the version text could not be read. Such classes are left out
        // together with Microsoft's, so only classes with a known other maker are listed.
        if (company.empty() || IsMicrosoftCompany(company))
            continue;
        Row({Bold(id)});
        Row({k3 + HtmlText("InprocServer32=" + *server)});
        // These are sub-keys of the class, not values beside InprocServer32, so each path is built
        // from the class key. One that cannot be read gives no row.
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
    m_page.AddTitleRow(text::cp949("기타 레지스트리 정보"), 1, Rule::Yes);
    constexpr std::pair<std::string_view, std::string_view> values[] = {
        {"AppInit_DLLs", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows"},
        {"Userinit", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"}};
    for (const auto& [name, path] : values) {
        // Two values in two roots give at most four pairs of rows. A root without the value adds
        // nothing, not even its heading.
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
