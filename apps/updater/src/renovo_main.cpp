// Renovo: brings the suite's programs, engine and databases up to date from the update servers. Exactly one
// switch, in exact case: "/s" (the window, the update on its button), "/b" (hidden until something is to be
// downloaded), "/reinstall" (every item again), "/x" (the main program started at the end), "/h" (hidden).
// No switch at all (a double-click) is "/s". Anything else, or a second copy, ends it with 1 before any
// window. The exit code tells the last update's
// outcome apart (updater::ExitCodeOf): a script or a scheduler must never read a failed update as done.
#include "common/files.h"
#include "common/program_place.h"
#include "common/settings.h"
#include "common/system.h"
#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/shell.h"
#include "platform/shell_open.h"
#include "platform/target.h"
#include "uikit/program_start.h"
#include "uikit/skin_draw.h"
#include "updater/update_dialog.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <wx/app.h>

namespace {

namespace platform = qv::platform;

// One of the target's special folders (its Windows path), or "" when the target does not give it.
std::string TargetFolder(const platform::shell::Shell* shell, platform::shell::Folder folder) {
    if (shell == nullptr)
        return {};
    auto windows = shell->folder(folder);
    return windows ? *windows : std::string();
}

const char kUsage[] = "usage: Renovo [/s | /b | /reinstall | /x | /h]\n"
                      "  /s          the window; the update starts on its button (also without a switch)\n"
                      "  /b          hidden until something is to be downloaded, then shown\n"
                      "  /reinstall  every item downloaded and installed again\n"
                      "  /x          the main program started at the end in any case\n"
                      "  /h          hidden throughout\n"
                      "\n"
                      "exit codes, by the last update the program ran:\n"
                      "  0  updated: the newer files were installed\n"
                      "  1  refused: an unknown switch, or another copy runs for this target\n"
                      "  2  failed: no update list, no server answered, a refused list, a download or the\n"
                      "     installation failed (the installed files are as they were), or no target or\n"
                      "     window system\n"
                      "  3  nothing newer on the server\n"
                      "  4  cancelled, or the window closed before an update ended\n";

} // namespace

int main(int argc, char** argv) {
    if (uikit::AnswerHelp(argc, argv, kUsage))
        return 0;
    uikit::CSingleInstance instance("Renovo", "Renovo 프로그램 2.0");
    if (instance.OtherCopyRuns())
        return updater::kExitRefusedStart;
    const std::string commandLine = platform::shell::command_line(argc, argv);
    // Started with no switch at all (a double-click on the program): the window with its update button, as
    // "/s" shows it. Ending without a word left the user no way to learn how to update.
    const std::string switchText = commandLine.empty() ? "/s" : commandLine;
    const int mode = updater::ModeOfSwitch(switchText);
    if (mode == 0) {
        std::fprintf(stderr, "Renovo: unknown switch \"%s\"; \"Renovo --help\" lists the switches\n",
                     commandLine.c_str());
        return updater::kExitRefusedStart;
    }

    auto target = platform::target::Target::open_default();
    if (!target) {
        std::fprintf(stderr, "Renovo: no target: %s\n", target.error().message().c_str());
        return updater::kExitFailed;
    }
    platform::path::Resolver resolver(std::move(*target));
    common::ProgramPlace place = common::OpenProgramPlace();
    auto& registry = place.registry;
    std::optional<platform::shell::Shell> shell;
    if (registry)
        if (auto opened = platform::shell::Shell::open(*registry))
            shell.emplace(std::move(*opened));

    UpdateDialogOptions options;
    std::error_code ec;
    const std::string folder = std::filesystem::canonical(place.folder, ec).string();
    const std::string language =
        updater::GetUpdaterLanguagePath(folder + "/", registry ? common::SystemCountryCode(*registry) : 0);
    options.texts.Load(language);
    options.texts.TakeSuiteTitles(place.languageFile);
    options.resolver = &resolver;
    updater::UpdateEnvironment& env = options.env;
    env.programFolder = folder + "/";
    env.folders.programFolder = folder;
    env.folders.programFilesFolder =
        TargetFolder(shell ? &*shell : nullptr, platform::shell::Folder::ProgramFiles);
    env.folders.systemFolder = TargetFolder(shell ? &*shell : nullptr, platform::shell::Folder::System);
    env.folders.windowsFolder = TargetFolder(shell ? &*shell : nullptr, platform::shell::Folder::Windows);
    env.resolver = &resolver;
    env.mode = mode;
    env.updaterSwitch = switchText;
    env.selfPath =
        updater::FindProgramFile(env.programFolder, options.texts.Get(updater::UpdaterText::UPDATE_EXE))
            .value_or(std::string());
    if (std::filesystem::exists(language, ec))
        env.configName = common::LangText(language, "CFG_FILE");
    env.showNotesAfter =
        registry && common::ReadRegistryDword(*registry, platform::registry::Root::CurrentUser,
                                              common::kSettingsKey, common::setting::kUpdateAfterView) == 1u;
    env.openNotes = [](const std::string& notes) { (void)platform::shell::open_with_desktop(notes); };
    // What the last self-update set aside goes now that the new copy runs.
    updater::RemoveSelfUpdateLeftover(env.programFolder, env.selfPath);

    uikit::CWindowToolkit toolkit(
        "Renovo", argv[0], {.caption = SkinText(options.texts.Get(updater::UpdaterText::UPDATE_HWND))});
    if (!toolkit)
        return updater::kExitFailed;
    options.onQuit = [] { wxTheApp->ExitMainLoop(); };
    int exitCode = updater::kExitCancelled; // the window closed before any update ended
    {
        auto* dialog = new CUpdateDlg(options);
        if (ShowsAtStart(mode))
            dialog->Show();
        wxTheApp->SetExitOnFrameDelete(false);
        toolkit.Run();
        if (const auto& result = dialog->LastResult()) {
            exitCode = updater::ExitCodeOf(result->outcome);
            if (exitCode == updater::kExitFailed)
                std::fprintf(stderr, "Renovo: the update failed: %s\n",
                             result->detail.empty() ? "see the window's status" : result->detail.c_str());
        }
        delete dialog;
    }
    return exitCode;
}
