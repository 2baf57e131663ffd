// QvCleaner: removes the usage traces chosen in Opt.ini from the target. "/S" runs at once and closes.
#include "cleaner/cleaner_dialog.h"
#include "common/program_place.h"
#include "platform/shell_open.h"
#include "uikit/program_start.h"
#include "uikit/skin_draw.h"

#include <string>

namespace {

const char kUsage[] = "usage: QvCleaner [/S]\n"
                      "Removes the traces of use chosen in Opt.ini of the program folder from the target\n"
                      "($WINEPREFIX, else ~/.wine). /S cleans at once and closes the window when done.\n"
                      "Exit code 0; 1 when another copy runs for this target, 2 without a window system.\n";

} // namespace

int main(int argc, char** argv) {
    // Help is answered first, so it needs neither the instance check nor a window system.
    if (uikit::AnswerHelp(argc, argv, kUsage))
        return 0;
    // Lives until main returns, so it covers the whole time the window is open.
    uikit::CSingleInstance instance("QvCleaner", "Morva 클리너");
    if (instance.OtherCopyRuns())
        return 1;
    const std::string arguments = qv::platform::shell::command_line(argc, argv);
    const common::ProgramPlace place = common::OpenProgramPlace();
    // The caption needs the language file, so the program's place is opened before the toolkit.
    // The toolkit is declared before the dialog and therefore outlives it.
    uikit::CWindowToolkit toolkit(
        "QvCleaner", argv[0], {.caption = SkinText(cleaner::ReadCleaningTexts(place.languageFile).title)});
    if (!toolkit)
        return 2;

    CleanerDialogOptions options;
    options.program_folder = place.folder;
    options.lang_file = place.languageFile;
    options.silent = cleaner::IsSilentStart(arguments);
    CCleanerDialog dialog(nullptr, options);
    // Returns once the window has closed. The exit code is 0 even when a cleaner failed or the run
    // was cut short.
    dialog.ShowModal();
    return 0;
}
