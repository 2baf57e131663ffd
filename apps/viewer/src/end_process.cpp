#include "viewer/end_process.h"

#include "platform/path.h"
#include "platform/process.h"

#include <charconv>

namespace viewer {

namespace process = qv::platform::process;
using qv::platform::path::Resolver;

std::optional<EndProcessPlan> PlanEndProcess(const PageTable& processes, int row) {
    if (row < 0 || row >= static_cast<int>(processes.rows.size()))
        return std::nullopt;
    EndProcessPlan plan;
    const std::string pid = processes.Text(row, 5);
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
    if (handle)
        (void)process::close_handle(*handle);
    return ended;
}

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
