/*
 * Carries out a removal on the selected row and reports back what the page must change, as a
 * RemovalEffect: rows to delete, a refill or a status text. RemoveOnPage picks the handler for the
 * page. The handlers for programs, ActiveX controls and plug-ins open the target's registry, find
 * the entry again by its identity, make a plan, ask the user and then act, in that order. The
 * table passed in is not modified; WithoutRows makes a copy without the deleted rows.
 */
#include "viewer/page_removal.h"

#include "common/file_facts.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/removal_rule.h"
#include "platform/target.h"
#include "qvopt/privacy_cleaner.h"
#include "viewer/activex_pages.h"
#include "viewer/end_process.h"
#include "viewer/installed_programs.h"
#include "viewer/internet_pages.h"
#include "viewer/navigation.h"
#include "viewer/startup_entries.h"

#include <algorithm>

namespace viewer {

namespace {

using qv::platform::path::Resolver;
using qv::platform::registry::Registry;

std::string NoSelectionText() {
    return cp949("제거 할 대상을 선택하십시요.");
}

// A row of -1 means no selection. The size is cast to int because comparing -1 with an unsigned
// size would turn it into a huge number.
bool Selected(const PageTable& table, int row) {
    return row >= 0 && row < static_cast<int>(table.rows.size());
}

// Sets a status and nothing else, so the rows stay as they are.
RemovalEffect Refused(const std::string& why, const qv::Error& error) {
    RemovalEffect effect;
    effect.status = why + " (" + error.message() + ")";
    return effect;
}

RemovalEffect EndProcessRow(const PageTable& table, int row, Asker& asker, Resolver& resolver) {
    RemovalEffect effect;
    if (EndSelectedProcess(asker, resolver, table, row) == EndOutcome::Ended) {
        effect.delete_rows = {row};
        // The module list may still describe the process that has just ended, so it goes together
        // with the row.
        effect.clear_modules = true;
    }
    return effect;
}

RemovalEffect RemoveStartupRow(const PageTable& table, int row, Asker& asker, Resolver& resolver) {
    RemovalEffect effect;
    auto registry = Registry::open(resolver.target());
    if (!registry)
        return Refused(cp949("대상 시스템의 레지스트리를 열지 못했습니다."), registry.error());
    switch (RemoveSelectedStartupEntry(asker, *registry, resolver, table, row)) {
    case StartupOutcome::Removed:
        effect.delete_rows = {row};
        break;
    case StartupOutcome::Failed:
        // The entry is still there: its row stays.
        effect.status = cp949("시작프로그램을 제거하지 못했습니다.");
        break;
    // The remaining outcomes changed nothing and return an empty effect.
    default:
        break;
    }
    return effect;
}

// The uninstaller runs only after a question, inside the target, on this (worker) thread; the row goes only
// when the entry's key is gone afterwards.
RemovalEffect UninstallRow(const PageTable& table, int row, Asker& asker, Resolver& resolver) {
    const std::string caption = cp949("프로그램 제거");
    if (!Selected(table, row)) {
        asker.Tell(NoSelectionText(), caption);
        return {};
    }
    // The table may be older than the registry, so the entry is looked up by its key and not by
    // its position.
    const std::string key = table.rows[static_cast<size_t>(row)].key;
    auto registry = Registry::open(resolver.target());
    if (!registry)
        return Refused(cp949("대상 시스템의 레지스트리를 열지 못했습니다."), registry.error());
    const auto entries = ReadInstalledPrograms(*registry);
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [&](const InstalledEntry& e) { return e.key == key; });
    // Something else removed the entry since the page was filled. That is no error, but the list
    // is out of date and has to be read again.
    if (entry == entries.end()) {
        RemovalEffect effect;
        effect.refill = true;
        effect.status = cp949("이 프로그램은 이미 목록에서 사라졌습니다.");
        return effect;
    }
    // Planning comes before the question, so the user is not asked about an uninstaller that would
    // be refused anyway.
    auto plan = PlanUninstall(resolver, *entry);
    if (!plan)
        return Refused(cp949("제거 프로그램을 실행하지 않았습니다."), plan.error());
    if (!asker.Ask(entry->display_name + cp949("을(를) 제거하시겠습니까?"), caption))
        return {};
    // An error here means the uninstaller could not be run. Its exit code is not consulted; the
    // registry decides below whether the program is gone.
    auto code = RunUninstall(resolver, *plan);
    if (!code)
        return Refused(cp949("제거 프로그램을 실행하지 못했습니다."), code.error());
    // Opened again to see what the uninstaller changed. If this fails, the entry counts as still
    // present and its row stays.
    auto after = Registry::open(resolver.target());
    RemovalEffect effect;
    if (after && !EntryRemains(*after, key))
        effect.delete_rows = {row};
    else
        effect.status = cp949("제거 프로그램이 끝났지만 프로그램이 목록에 남아 있습니다.");
    return effect;
}

// What carrying a component's removal out left behind, for the status line; empty when nothing.
std::string LeftOver(const RemovalReport& report) {
    std::string text;
    // The two cases exclude each other: an error text takes precedence, and otherwise an exit code
    // other than 0 counts as a failure.
    if (!report.unregister_error.empty())
        text += "regsvr32: " + report.unregister_error + ". ";
    else if (report.unregister_code && *report.unregister_code != 0)
        text += "regsvr32 /u: " + cp949("실패 코드 ") + std::to_string(*report.unregister_code) + ". ";
    if (report.keys_failed > 0)
        text += cp949("지우지 못한 레지스트리 키 ") + std::to_string(report.keys_failed) + cp949("개. ");
    for (const auto& file : report.files_left)
        text += cp949("남은 파일: ") + file + ". ";
    // Each piece ends with a period and a blank; this removes the last blank.
    if (!text.empty())
        text.pop_back();
    return text;
}

// The rule of what a removal may take, over the target's registry as it is now.
qv::Result<qv::platform::removal_rule::Rule> OpenRule(Resolver& resolver, const Registry& registry) {
    return qv::platform::removal_rule::Rule::open(resolver, registry);
}

RemovalEffect RemoveActiveXRow(const PageTable& table, int row, Asker& asker, Resolver& resolver) {
    if (!Selected(table, row)) {
        asker.Tell(NoSelectionText(), cp949("ActiveX 제거"));
        return {};
    }
    // The selection may be a file row below a control, so it is first mapped to the control's own
    // row. Column 5 holds the class id there and is empty on the file rows.
    const int control_row = ControlRowOf(table, row);
    if (control_row < 0)
        return {};
    const std::string clsid = table.Text(control_row, 5);
    auto registry = Registry::open(resolver.target());
    if (!registry)
        return Refused(cp949("대상 시스템의 레지스트리를 열지 못했습니다."), registry.error());
    // The plan is made from the registry as it is now, not from the rows the page read earlier, and
    // before the question: the question names what the plan takes.
    const auto controls = ReadActiveXControls(*registry, FileLookups{});
    const auto control = std::find_if(controls.begin(), controls.end(),
                                      [&](const ActiveXControl& c) { return c.clsid == clsid; });
    RemovalEffect effect;
    if (control == controls.end()) {
        effect.refill = true;
        effect.status = cp949("이 ActiveX는 이미 목록에서 사라졌습니다.");
        return effect;
    }
    auto rule = OpenRule(resolver, *registry);
    if (!rule)
        return Refused(cp949("ActiveX를 삭제하지 않았습니다."), rule.error());
    // The planner receives the company name of a file through this callback, which reads it by way
    // of the target's resolver.
    auto plan = PlanActiveXRemoval(*registry, *rule, *control, [&](const std::string& file) {
        return common::GetFileVersionString(resolver, file, "CompanyName");
    });
    if (!plan)
        return Refused(cp949("ActiveX를 삭제하지 않았습니다."), plan.error());
    // Up to this point the function has only read and planned, so a refusal returns an empty
    // effect and the page stays as it is.
    if (!asker.Ask(RemovalQuestion(*plan, table.Text(control_row, 0) + cp949("을(를) 삭제하시겠습니까?")),
                   cp949("ActiveX 삭제")))
        return {};
    // CarryOut gets a function that opens the registry, not the handle from above, so it can
    // obtain a fresh view while it works. The rule is the same one the plan was made under.
    const RemovalReport report = CarryOut(
        resolver, *rule, [&] { return Registry::open(resolver.target()); }, *plan, asker);
    effect.status = LeftOver(report);
    // These are the same conditions under which LeftOver writes something, so a status text and a
    // refill go together.
    if (!report.unregister_error.empty() || (report.unregister_code && *report.unregister_code != 0) ||
        report.keys_failed > 0 || !report.files_left.empty()) {
        effect.refill = true; // the page shows what is left
        return effect;
    }
    // The control's row and the file rows below it.
    effect.delete_rows.push_back(control_row);
    // The file rows end at the next row with a class id or at the end of the table. A control at
    // row 3 with files at 4 and 5 and another control at 6 gives 3, 4, 5. The bound on r is needed
    // because Text returns an empty string past the last row as well.
    for (int r = control_row + 1; r < static_cast<int>(table.rows.size()) && table.Text(r, 5).empty(); ++r)
        effect.delete_rows.push_back(r);
    return effect;
}

RemovalEffect RemovePluginRow(const PageTable& table, int row, Asker& asker, Resolver& resolver) {
    const std::string caption = cp949("브라우저 플러그인 제거");
    if (!Selected(table, row)) {
        asker.Tell(NoSelectionText(), caption);
        return {};
    }
    const std::string clsid = table.Text(row, 4);
    const std::string kind = table.Text(row, 1);
    auto registry = Registry::open(resolver.target());
    if (!registry)
        return Refused(cp949("대상 시스템의 레지스트리를 열지 못했습니다."), registry.error());
    const auto plugins = ReadPlugins(*registry, FileLookups{});
    // Class id and kind must both match, since one class id may be listed under more than one
    // kind.
    const auto plugin = std::find_if(plugins.begin(), plugins.end(),
                                     [&](const Plugin& p) { return p.clsid == clsid && p.kind == kind; });
    RemovalEffect effect;
    effect.refill = true; // the list is read again whatever happened
    if (plugin == plugins.end())
        return effect;
    auto rule = OpenRule(resolver, *registry);
    // A failed rule is turned into a failed plan, so the one check below covers both. Past that
    // check the rule is known to hold a value and can be dereferenced.
    auto plan = rule ? PlanPluginRemoval(*registry, *rule, *plugin) : qv::Result<ComponentPlan>(rule.error());
    if (!plan) {
        effect.status = cp949("플러그인을 제거하지 않았습니다.") + " (" + plan.error().message() + ")";
        return effect;
    }
    if (!asker.Ask(RemovalQuestion(*plan, table.Text(row, 0) + cp949("을(를) 삭제하시겠습니까?")), caption)) {
        // Nothing was removed, so the list need not be read again.
        effect.refill = false;
        return effect;
    }
    effect.status = LeftOver(CarryOut(
        resolver, *rule, [&] { return Registry::open(resolver.target()); }, *plan, asker));
    return effect;
}

// All cookies or the whole history, after the question; the page is filled again to show what stayed.
RemovalEffect RemoveTraces(int page, Asker& asker, Resolver& resolver) {
    auto target = CCleanerTarget::Open(resolver.target().folder());
    if (!target)
        return Refused(cp949("대상 시스템을 열지 못했습니다."), target.error());
    // Any page other than the cookie page is taken as the history page; RemoveOnPage passes just
    // these two.
    const TraceRemoval done =
        page == kCookiePage ? RemoveCookies(asker, **target) : RemoveHistory(asker, **target);
    RemovalEffect effect;
    effect.refill = done.asked;
    effect.status = done.status;
    return effect;
}

} // namespace

// Must name the same pages as the switch in RemoveOnPage: a page listed here but not there would
// offer a removal that does nothing.
bool HasRemoval(int page) {
    return page == kProcessPage || page == kStartupPage || page == kInstalledPage || page == kActiveXPage ||
           page == kPluginPage || page == kCookiePage || page == kHistoryPage;
}

std::string RemovalProgressText(int page) {
    switch (page) {
    case kCookiePage:
        return cp949("인터넷 쿠기를 삭제중입니다.\r\n잠시만 기다려 주십시요.");
    case kHistoryPage:
        return cp949("인터넷 사이트 방문기록을 삭제중입니다.\r\n잠시만 기다려 주십시요.");
    default:
        return cp949("제거중입니다. 잠시만 기다려 주십시요.");
    }
}

// The handlers put their own questions through the asker, so the caller need not confirm first. A
// page without a handler returns an empty effect.
RemovalEffect RemoveOnPage(int page, const PageTable& table, int row, Asker& asker, Resolver& resolver) {
    switch (page) {
    case kProcessPage:
        return EndProcessRow(table, row, asker, resolver);
    case kStartupPage:
        return RemoveStartupRow(table, row, asker, resolver);
    case kInstalledPage:
        return UninstallRow(table, row, asker, resolver);
    case kActiveXPage:
        return RemoveActiveXRow(table, row, asker, resolver);
    case kPluginPage:
        return RemovePluginRow(table, row, asker, resolver);
    case kCookiePage:
    case kHistoryPage:
        return RemoveTraces(page, asker, resolver);
    default:
        return {};
    }
}

// Takes the table by value and returns the shortened copy. Row numbers outside the table are
// ignored.
PageTable WithoutRows(PageTable table, const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    // A repeated number would otherwise erase the neighbour that has moved into the gap.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Erasing from the bottom keeps the smaller numbers valid: 2, 1, 2 becomes 1, 2, and row 2
    // goes before row 1.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        if (*it >= 0 && *it < static_cast<int>(table.rows.size()))
            table.rows.erase(table.rows.begin() + *it);
    return table;
}

} // namespace viewer
