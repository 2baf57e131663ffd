/*
 * Builds the process and module tables and ends a selected process. FillProcessPage opens the
 * target, lists the processes and adds the modules of the first one; ProcessTable and ModuleTable
 * turn ready-made lists into rows, with the file facts supplied by a callback. EndSelectedProcess
 * makes a plan from the row, asks the user and hands the plan to EndProcess, which checks the
 * process again before ending it. All of this relies on the column order: name 0, path 1 and PID
 * 5.
 */
#include "viewer/process_pages.h"

#include "common/settings.h"
#include "platform/path.h"
#include "platform/target.h"
#include "viewer/file_facts.h"
#include "viewer/service_pages.h"
#include "viewer/text_forms.h"

#include <charconv>
#include <memory>

namespace viewer {

namespace {

namespace process = qv::platform::process;
using qv::platform::path::Resolver;

std::vector<Column> Columns(bool modules) {
    // The module list's description and date headers end with a blank, as the page always showed them.
    return {{Cp949("파일 이름"), 145},
            {Cp949("파일 경로"), 185},
            {Cp949("사이즈"), 75},
            {Cp949(modules ? "파일 설명 " : "파일 설명"), 210},
            {Cp949(modules ? "만든 날짜 " : "만든 날짜"), 150}};
}

// Without a facts callback the name and path are still filled, and size, description and date stay
// empty.
std::vector<Cell> FileRow(const std::string& path, const FileCellsOf& facts) {
    const FileCells cells = facts ? facts(path) : FileCells{};
    return {Cell{std::string(process::file_name(path)), {}}, Cell{path, {}}, Cell{cells.size, {}},
            Cell{cells.description, {}}, Cell{cells.created, {}}};
}

// Borrows the path rules the service pages use for drivers. The folder may be empty, since
// WindowsFolder returns that when the registry gives no answer.
std::string Normalised(std::string_view path, std::string_view windows_folder) {
    return ResolveImagePath(path, ServiceKind::Driver, windows_folder);
}

std::string WindowsFolder() {
    auto registry = common::OpenTargetRegistry();
    if (!registry)
        return {};
    return common::ReadRegistryText(*registry, qv::platform::registry::Root::LocalMachine,
                                    "Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot")
        .value_or("");
}

} // namespace

FileCells ReadFileCells(Resolver& resolver, const std::string& windows_path) {
    return {FormatSize(GetFileSizeOf(resolver, windows_path)),
            GetFileVersionString(resolver, windows_path, "FileDescription").value_or(""),
            GetFileCreationTimeText(resolver, windows_path).value_or("")};
}

PageTable ProcessTable(const std::vector<process::ProcessInfo>& processes, std::string_view windows_folder,
                       const FileCellsOf& facts) {
    PageTable t;
    t.columns = Columns(false);
    t.columns.push_back({"PID", 50});
    for (const auto& p : processes) {
        // Entries without an image path have no file to show and are left out.
        if (p.image_path.empty())
            continue;
        auto cells = FileRow(Normalised(p.image_path, windows_folder), facts);
        cells.push_back(Cell{std::to_string(p.pid), {}});
        // The key is the PID with a prefix, such as pid:1234, so a process can be found whatever
        // its row.
        t.Add("pid:" + std::to_string(p.pid), 0, std::move(cells));
    }
    return t;
}

PageTable ModuleTable(const std::vector<process::ModuleInfo>& modules, std::string_view windows_folder,
                      const FileCellsOf& facts) {
    PageTable t;
    t.columns = Columns(true);
    for (const auto& m : modules)
        if (!m.path.empty())
            t.Add({}, 0, FileRow(Normalised(m.path, windows_folder), facts));
    return t;
}

bool FillProcessPage(int page, PageContent& content) {
    if (page != 1)
        return false;
    content = {};
    auto target = qv::platform::target::Target::open_default();
    if (!target) {
        // Empty tables still carry their column headers.
        content.lists = {ProcessTable({}, {}, nullptr), ModuleTable({}, {}, nullptr)};
        content.status = Cp949("대상 시스템을 열지 못해 목록이 비어 있습니다.");
        return true;
    }
    Resolver resolver(std::move(*target));
    const std::string windows = WindowsFolder();
    // Captures the resolver by reference, so it must not outlive this function.
    const FileCellsOf facts = [&](const std::string& path) { return ReadFileCells(resolver, path); };
    auto all = process::list_processes(resolver);
    // A failed listing is shown as an empty table, without a status text.
    content.lists.push_back(ProcessTable(all ? *all : std::vector<process::ProcessInfo>{}, windows, facts));
    std::vector<process::ModuleInfo> modules;
    if (!content.lists[0].rows.empty()) {
        const std::string pid = content.lists[0].Text(0, 5);
        // Remains 0 if the PID text cannot be parsed.
        int first = 0;
        std::from_chars(pid.data(), pid.data() + pid.size(), first);
        // The module table stays empty when the modules of that process cannot be listed.
        if (auto listed = process::list_modules(resolver, first))
            modules = std::move(*listed);
    }
    content.lists.push_back(ModuleTable(modules, windows, facts));
    return true;
}

// Copies name, path and PID out of the row, so later steps no longer depend on the table. A row
// outside the table gives no plan.
std::optional<EndProcessPlan> PlanEndProcess(const PageTable& processes, int row) {
    if (row < 0 || row >= static_cast<int>(processes.rows.size()))
        return std::nullopt;
    EndProcessPlan plan;
    const std::string pid = processes.Text(row, 5);
    // Zero and negative numbers are refused because POSIX signal calls take them as process
    // groups, not as single processes.
    if (std::from_chars(pid.data(), pid.data() + pid.size(), plan.pid).ec != std::errc() || plan.pid <= 0)
        return std::nullopt;
    plan.name = processes.Text(row, 0);
    plan.path = processes.Text(row, 1);
    return plan;
}

qv::Result<void> EndProcess(Resolver& resolver, const EndProcessPlan& plan) {
    // The pid is held first and the image asked afterwards: what is then ended is the process whose image
    // was checked, even when the one listed ended and its pid was given to another program.
    auto handle = process::open_handle(resolver, plan.pid);
    // Unsupported is the one error let through: the process is then ended by its PID further down.
    // Any other error stops here, before there is a handle to close.
    if (!handle && handle.error().code() != qv::ErrorCode::Unsupported)
        return handle.error();
    auto info = process::process_info(resolver, plan.pid);
    qv::Result<void> ended = {};
    if (!info)
        ended = info.error();
    else if (!process::same_image(info->image_path, plan.path))
        ended = qv::Error(qv::ErrorCode::NotFound, "process " + std::to_string(plan.pid) + " now runs " +
                                                       info->image_path + ", not " + plan.path);
    else if (handle)
        ended = process::terminate_handle(*handle);
    else
        ended = process::terminate(resolver, plan.pid);
    // Reached after a failed check as well as after ending the process, so an open handle is
    // closed either way. The result of closing is dropped so that it cannot replace the outcome in
    // ended.
    if (handle)
        (void)process::close_handle(*handle);
    return ended;
}

// Reports a missing selection and a failure to the user itself, so the caller need not repeat
// them. Declining gives no message.
EndOutcome EndSelectedProcess(Asker& asker, Resolver& resolver, const PageTable& processes, int row) {
    const std::string caption = Cp949("프로세스 끝내기");
    auto plan = PlanEndProcess(processes, row);
    if (!plan) {
        asker.Tell(Cp949("종료할 대상을 선택하십시요."), caption);
        return EndOutcome::NoSelection;
    }
    if (!asker.Ask(plan->name + Cp949("을(를) 프로세스에서 강제종료 하시겠습니까?"), caption))
        return EndOutcome::Declined;
    if (!EndProcess(resolver, *plan)) {
        asker.Tell("(" + plan->name + Cp949(") 종료실패."), caption);
        return EndOutcome::Failed;
    }
    return EndOutcome::Ended;
}

} // namespace viewer
