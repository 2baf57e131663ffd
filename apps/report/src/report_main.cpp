// QvReport: the malware report form. The user fills it in and sends; the progress dialog collects the system
// report and sample files into an archive and mails it to the analysts. Takes no arguments; a second copy
// ends at once with 1.
#include "common/files.h"
#include "common/settings.h"
#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell_open.h"
#include "platform/target.h"
#include "report/report_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <wx/app.h>
#include <wx/init.h>

namespace platform = qv::platform;

int main(int argc, char** argv) {
    auto instance = platform::ipc::NamedMutex::create("악성코드 신고하기 - Morva 2007");
    if (!instance && instance.error().code() == qv::ErrorCode::Exists)
        return 1;
    if (platform::shell::command_line(argc, argv) == "--help") {
        std::printf("usage: QvReport\n  the malware report form; it takes no arguments\n");
        return 0;
    }
    auto target = platform::target::Target::open_default();
    if (!target) {
        std::fprintf(stderr, "QvReport: no target: %s\n", target.error().message().c_str());
        return 2;
    }
    platform::path::Resolver resolver(std::move(*target));
    auto registry = common::OpenTargetRegistry();
    if (!registry) {
        std::fprintf(stderr, "QvReport: the target's registry: %s\n", registry.error().message().c_str());
        return 2;
    }

    ReportDialogOptions options;
    options.resolver = &resolver;
    options.registry = &*registry;
    options.programFolder = common::GetProgramFolder();
    const char* tmp = std::getenv("TMPDIR");
    options.tempFolder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    options.mailSettingsFile = common::GetProgramFolder() + std::string(kReportSettingsFileName);
    options.mail = ReadReportMailSettings(options.mailSettingsFile.string());

    wxApp::SetInstance(new wxApp);
    int noArgs = 1;
    char* name[] = {argv[0], nullptr};
    if (!wxEntryStart(noArgs, name)) {
        std::fprintf(stderr, "QvReport: the window system cannot be reached\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    {
        CReportDlg form(options);
        form.ShowModal();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
