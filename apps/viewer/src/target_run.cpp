/*
 * Runs a Windows program under Wine with the target's folder as its prefix, then waits for that
 * prefix's wineserver to finish before returning the program's result.
 */
#include "viewer/target_run.h"

#include "platform/path.h"
#include "platform/shell_open.h"
#include "platform/target.h"

namespace viewer {

qv::Result<int> RunWithWine(qv::platform::path::Resolver& resolver, const std::string& program,
                            const std::vector<std::string>& arguments) {
    namespace shell = qv::platform::shell;
    // Shared by both runs: wineserver -w must see the same WINEPREFIX to wait for the right
    // server.
    const std::vector<std::string> environment{"WINEPREFIX=" + resolver.target().folder(), "WINEDEBUG=-all"};
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    auto code = shell::run_and_wait("wine", args, environment);
    if (!code) {
        if (code.error().code() == qv::ErrorCode::NotFound)
            return qv::Error(qv::ErrorCode::NotFound, "Wine is not installed: " + program + " cannot run");
        return code.error();
    }
    (void)shell::run_and_wait("wineserver", {"-w"}, environment);
    // The wineserver result is dropped on purpose and cannot replace this code.
    return *code;
}

} // namespace viewer
