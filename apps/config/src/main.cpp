// QvCfg: with "/DEFAULT" (any case) it writes the default settings into the target's registry and ends
// with exit code 1, without a window. The settings window is not built yet.

#include "common/settings.h"
#include "config/settings_table.h"
#include "platform/ipc.h"
#include "platform/shell_open.h"
#include "support/ascii.h"

#include <cstdio>
#include <string>

namespace {

// The whole command line after the program's name, as the Windows program sees it, upper-cased.
std::string CommandLine(int argc, char** argv) {
    std::string line = qv::platform::shell::command_line(argc, argv);
    for (char& c : line)
        c = ascii::ToUpper(c);
    return line;
}

} // namespace

int main(int argc, char** argv) {
    // "Morva 2007 환경설정", the settings window's title, in code page 949.
    auto instance = qv::platform::ipc::NamedMutex::create("Morva 2007 \xC8\xAF\xB0\xE6\xBC\xB3\xC1\xA4");
    if (!instance) {
        if (instance.error().code() == qv::ErrorCode::Exists)
            return 1;
        std::fprintf(stderr, "QvCfg: %s\n", instance.error().message().c_str());
        return 2;
    }
    if (CommandLine(argc, argv) != "/DEFAULT") {
        std::fprintf(stderr, "QvCfg: the settings window is not built yet; only /DEFAULT works.\n");
        return 2;
    }
    auto registry = common::OpenTargetRegistry();
    auto written = registry ? config::WriteDefaultSettings(*registry) : qv::Result<void>(registry.error());
    if (!written) {
        std::fprintf(stderr, "QvCfg: the default settings were not written: %s\n",
                     written.error().message().c_str());
        return 2;
    }
    return 1;
}
