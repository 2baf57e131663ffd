// QvCleaner: removes the usage traces chosen in Opt.ini from the target. "/S" runs at once and closes.
#include "cleaner/cleaner_dialog.h"
#include "common/files.h"
#include "common/settings.h"
#include "platform/ipc.h"
#include "platform/shell_open.h"

#include <cstdio>
#include <string>
#include <wx/app.h>
#include <wx/init.h>

int main(int argc, char** argv) {
    auto instance = qv::platform::ipc::NamedMutex::create("Morva 클리너");
    if (!instance && instance.error().code() == qv::ErrorCode::Exists)
        return 1;

    const std::string arguments = qv::platform::shell::command_line(argc, argv);

    wxApp::SetInstance(new wxApp);
    int no_args = 1;
    char* name[] = {argv[0], nullptr};
    if (!wxEntryStart(no_args, name)) {
        std::fprintf(stderr, "QvCleaner: the window system cannot be reached\n");
        return 2;
    }
    wxTheApp->CallOnInit();

    CleanerDialogOptions options;
    options.program_folder = common::GetProgramFolder();
    if (auto registry = common::OpenTargetRegistry())
        options.lang_file = common::GetLanguageFilePath(*registry, options.program_folder);
    else
        options.lang_file = common::GetLanguageFilePath(0, options.program_folder);
    options.silent = cleaner::IsSilentStart(arguments);
    {
        CCleanerDialog dialog(nullptr, options);
        dialog.ShowModal();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
