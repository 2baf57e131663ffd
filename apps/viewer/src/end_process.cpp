/*
 * Ends the process selected in the process table after asking the user. EndSelectedProcess has
 * PlanEndProcess turn the row into a pid, name and path, asks for confirmation, and lets
 * EndProcess act on that plan alone, so a table refreshed meanwhile does not change the target.
 */
#include "viewer/end_process.h"

#include "common/processes.h"
#include "platform/path.h"

#include <charconv>

namespace viewer {

using qv::platform::path::Resolver;

// Reads the pid from column 5, the name from column 0 and the path from column 1 of the process
// table. A row out of range, or a pid that does not parse or is not positive, gives no plan.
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
    // Path and pid together: a pid whose program ended and whose number another program took meanwhile is
    // never ended in its place, and only a process of the target is.
    if (!common::KillProcessByImage(resolver, plan.path, plan.pid))
        return qv::Error(qv::ErrorCode::NotFound, "no process " + std::to_string(plan.pid) +
                                                      " of the target runs " + plan.path +
                                                      ", or it could not be ended");
    return {};
}

// Each way out has its own outcome; a missing selection and a failure are also told to the user,
// while declining is silent.
EndOutcome EndSelectedProcess(Asker& asker, Resolver& resolver, const PageTable& processes, int row) {
    const std::string caption = cp949("프로세스 끝내기");
    auto plan = PlanEndProcess(processes, row);
    if (!plan) {
        asker.Tell(cp949("종료할 대상을 선택하십시요."), caption);
        return EndOutcome::NoSelection;
    }
    if (!asker.Ask(plan->name + cp949("을(를) 프로세스에서 강제종료 하시겠습니까?"), caption))
        return EndOutcome::Declined;
    if (!EndProcess(resolver, *plan)) {
        asker.Tell("(" + plan->name + cp949(") 종료실패."), caption);
        return EndOutcome::Failed;
    }
    return EndOutcome::Ended;
}

} // namespace viewer
