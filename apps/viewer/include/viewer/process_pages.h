#pragma once

// The process page: every process of the host with its Windows image path (Wine's programs show their
// C:\windows\system32\... paths), and below it the modules of the selected process; ending the selected
// process after a question.
//
//     auto all = QV_TRY(process::list_processes(resolver));
//     PageTable processes = viewer::ProcessTable(all, windows, facts);
//     PageTable modules = viewer::ModuleTable(QV_TRY(process::list_modules(resolver, pid)), windows, facts);
//     if (viewer::EndSelectedProcess(asker, resolver, processes, row) == viewer::EndOutcome::Ended) ...

#include "platform/process.h"
#include "viewer/asker.h"
#include "viewer/page_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

// What a row shows of a file: its size text, its "FileDescription" and its creation time text.
struct FileCells {
    std::string size;
    std::string description;
    std::string created;
};
using FileCellsOf = std::function<FileCells(const std::string& windows_path)>;

// The cells of a file of the target read through the resolver (empty cells for what cannot be read).
FileCells ReadFileCells(qv::platform::path::Resolver& resolver, const std::string& windows_path);

// The process table: a row per process with a non-empty image path; column 5 is the pid.
PageTable ProcessTable(const std::vector<qv::platform::process::ProcessInfo>& processes,
                       std::string_view windows_folder, const FileCellsOf& facts);

// The module table of one process, its image first.
PageTable ModuleTable(const std::vector<qv::platform::process::ModuleInfo>& modules,
                      std::string_view windows_folder, const FileCellsOf& facts);

// The page from the host: the process table and the module table of its first row; false for other pages.
bool FillProcessPage(int page, PageContent& content);

// What ending the selected row would do: the process (pid, image path) or, without a selection, the notice.
struct EndProcessPlan {
    int pid = 0;
    std::string name;
    std::string path;
};
std::optional<EndProcessPlan> PlanEndProcess(const PageTable& processes, int row);

// Ends the process of the plan only when the pid still names a process with the plan's image: a pid taken
// by another program meanwhile is never ended (NotFound). Processes outside the target are refused (Denied).
qv::Result<void> EndProcess(qv::platform::path::Resolver& resolver, const EndProcessPlan& plan);

enum class EndOutcome { NoSelection, Declined, Ended, Failed };

// The toolbar command: notice without a selection, question, then EndProcess; the failure text names the
// process. With Ended the caller deletes the row and empties the module list.
EndOutcome EndSelectedProcess(Asker& asker, qv::platform::path::Resolver& resolver,
                              const PageTable& processes, int row);

} // namespace viewer
