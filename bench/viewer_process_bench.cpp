// The viewer's process page over every process of the host: the process table and the module table of
// each listed process (`ProcessContent`, `ModuleContent`, with sizes, descriptions and dates of their
// files), beside `ps -eo pid,args` plus a read of every /proc/<pid>/maps file. Rounds alternate the two;
// prints each side's median wall time and the ratio viewer / ps.
//
// usage: viewer_process_bench [--rounds N] [PREFIX]
//        PREFIX: the target whose drive names the files (default $QV_WINE_PREFIX, else
//        build/default/wine-prefix).

#include "platform/path.h"
#include "platform/target.h"
#include "viewer/process_page.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::string prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "-h" || arg == "--help") {
            std::printf("usage: viewer_process_bench [--rounds N] [PREFIX]\n");
            return 0;
        } else {
            prefix = arg;
        }
    }
    if (prefix.empty()) {
        const char* env = std::getenv("QV_WINE_PREFIX");
        prefix = env != nullptr && *env != '\0' ? env : "build/default/wine-prefix";
    }
    auto target = qv::platform::target::Target::open(prefix);
    if (!target) {
        std::fprintf(stderr, "viewer_process_bench: %s: %s\n", prefix.c_str(),
                     target.error().message().c_str());
        return 1;
    }
    qv::platform::path::Resolver resolver(std::move(*target));
    const std::string ps = "{ ps -eo pid,args; cat /proc/[0-9]*/maps; } >/dev/null 2>&1";
    std::vector<double> ours, theirs;
    size_t processes = 0, modules = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const viewer::PageContent page = viewer::ProcessContent(resolver);
        processes = page.lists[0].rows.size();
        modules = 0;
        for (int row = 0; row < static_cast<int>(processes); ++row) {
            const int pid = std::atoi(page.lists[0].Text(row, viewer::kPidColumn).c_str());
            const viewer::PageContent m = viewer::ModuleContent(resolver, pid);
            modules += m.lists.empty() ? 0 : m.lists[0].rows.size();
        }
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        if (std::system(ps.c_str()) == -1)
            return 1;
        theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double a = Median(ours), b = Median(theirs);
    std::printf(
        "processes %zu, modules %zu\nviewer tables  %.3f s\nps + maps      %.3f s\nratio          %.1f\n",
        processes, modules, a, b, b > 0 ? a / b : 0.0);
    return 0;
}
