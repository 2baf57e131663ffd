// qvmon: the tray program of real-time protection. It needs a switch: "/s" (the main program) and "/h"
// (the updater) start protection and keep qvmon in the Run value, "/R" is the start at log-on. With a
// display it shows its tray icon; without one it runs the same protection in a poll loop.
#include "common/files.h"
#include "common/program_place.h"
#include "common/settings.h"
#include "common/system.h"
#include "platform/path.h"
#include "platform/shell_open.h"
#include "platform/target.h"
#include "program.h"
#include "uikit/program_start.h"

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: qvmon /s | /h | /R\n"
    "  /s, /h  start real-time protection (as the main program and the updater do) and\n"
    "          keep qvmon in the target's Run value\n"
    "  /R      the start at log-on from that Run value; the updater runs once online\n"
    "Without a switch qvmon ends at once. The target is $WINEPREFIX, else ~/.wine; with no\n"
    "display qvmon runs without its tray icon.\n";

} // namespace

int main(int argc, char** argv) {
    if (uikit::AnswerHelp(argc, argv, kUsage))
        return 0;
    // A second qvmon of this target ends at once and touches nothing. Any other failure (a message folder
    // someone else made, or one others may enter) is no second qvmon: it is said, and qvmon ends with 1.
    uikit::CSingleInstance instance("qvmon", "qvmon");
    if (instance.OtherCopyRuns())
        return 0;
    if (instance.Failed())
        return 1;

    qvmon::ProgramParts parts;
    common::ProgramPlace place = common::OpenProgramPlace();
    parts.env.programFolder = place.folder;
    parts.env.configFile = place.configFile;
    parts.env.langFile = place.languageFile;
    if (place.registry) {
        parts.env.registry = std::make_shared<qv::platform::registry::Registry>(std::move(*place.registry));
        if (!common::IsNT5OrLater(*parts.env.registry)) {
            const std::string text = common::LangText(parts.env.langFile, "ID_QVMON_NOT_SUPPORT");
            std::fprintf(stderr, "qvmon: %s\n",
                         text.empty() ? "the target's Windows is too old" : text.c_str());
            // The user who switched protection on is told in a window too, not only on standard error.
            if (!text.empty())
                (void)qvmon::TellWithWindows(text, common::LangText(parts.env.langFile, "ID_APP_TITLE"), argc,
                                             argv);
            return 1;
        }
    } else {
        std::fprintf(stderr, "qvmon: no target registry (%s): settings of the registry are not kept\n",
                     place.registry.error().message().c_str());
    }

    const std::string commandLine = qv::platform::shell::command_line(argc, argv);
    const auto mode = qvmon::ParseStartSwitch(commandLine);
    if (!mode)
        return 0;
    parts.mode = *mode;

    // The Run value names qvmon as the target's shell would start it.
    parts.env.executable = parts.env.programFolder + "qvmon";
    if (auto target = qv::platform::target::Target::open_default()) {
        qv::platform::path::Resolver resolver(std::move(*target));
        if (auto folder = common::GetProgramFolderWindows(resolver))
            parts.env.executable = *folder + "qvmon";
    }

    if (auto code = qvmon::RunWithWindows(parts, argc, argv))
        return *code;
    return qvmon::RunHeadless(parts);
}
