// QvKillProc: ends one process by its image name, or sends one command code to a window by its title.
// It has no window: the usage goes to standard output. The exit code is always 0; why nothing was done
// goes to standard error.

#include "killproc/process_terminator.h"
#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/shell_open.h"
#include "platform/target.h"
#include "platform/text.h"

#include <cstdio>
#include <string>

namespace ipc = qv::platform::ipc;
namespace path = qv::platform::path;
namespace process = qv::platform::process;
namespace target = qv::platform::target;

namespace {

void Fail(const std::string& why) {
    std::fprintf(stderr, "QvKillProc: %s\n", why.c_str());
}

} // namespace

int main(int argc, char** argv) {
    // Window titles and image names are the suite's inner text (code page 949); the host hands UTF-8.
    std::string line = qv::platform::shell::command_line(argc, argv);
    if (qv::platform::text::is_valid_utf8(line))
        line = qv::platform::text::utf8_to_cp949_lossy(line);
    auto command = killproc::ParseCommandLine(line);
    if (!command) {
        Fail(command.error().message());
        return 0;
    }
    if (!*command) {
        std::printf("%s\n", killproc::UsageText().c_str());
        return 0;
    }
    killproc::CProcessTerminator::EnableDebugPrivilege();

    const killproc::KillProcCommand& what = **command;
    if (what.codeText) {
        auto sent = ipc::send_message(what.name, killproc::CommandCode(*what.codeText));
        if (!sent)
            Fail(what.name + ": " + sent.error().message());
        return 0;
    }

    auto opened = target::Target::open_default();
    if (!opened) {
        Fail("no target: " + opened.error().message());
        return 0;
    }
    path::Resolver resolver(std::move(*opened));
    killproc::CProcessTerminator terminator(resolver);
    auto folder = process::program_folder();
    if (!folder) {
        Fail(folder.error().message());
        return 0;
    }
    if (!terminator.KillProcess(what.name, 0, *folder))
        Fail(what.name + ": no process of that name was ended");
    return 0;
}
