#pragma once

// Ending the process of the selected row of the process page (`ProcessContent`, process_page.h): a
// question, then the process ended only when its pid still names the image the row showed.
//
//     if (viewer::EndSelectedProcess(asker, resolver, content.lists[0], row) == viewer::EndOutcome::Ended)
//         delete the row, empty the module list

#include "support/result.h"
#include "viewer/asker.h"
#include "viewer/page_table.h"

#include <optional>
#include <string>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

// What ending the selected row would do: the process (pid of column 5, image path of column 1); nothing
// without a selection.
struct EndProcessPlan {
    int pid = 0;
    std::string name;
    std::string path;
};
std::optional<EndProcessPlan> PlanEndProcess(const PageTable& processes, int row);

// Ends the process of the plan only when the pid still names a process of the target with the plan's image
// (common::KillProcessByImage): a pid taken by another program meanwhile, or a process outside the target,
// is never ended (NotFound).
qv::Result<void> EndProcess(qv::platform::path::Resolver& resolver, const EndProcessPlan& plan);

enum class EndOutcome { NoSelection, Declined, Ended, Failed };

// The toolbar command: notice without a selection, question, then EndProcess; the failure text names the
// process. With Ended the caller deletes the row and empties the module list.
EndOutcome EndSelectedProcess(Asker& asker, qv::platform::path::Resolver& resolver,
                              const PageTable& processes, int row);

} // namespace viewer
