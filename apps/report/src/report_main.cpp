// QvReport: the malware report form. The user fills it in and sends; the progress dialog collects the system
// report and sample files into an archive and mails it to the analysts. Takes no arguments; a second copy
// ends at once with 1.
#include "common/program_place.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "report/report_dialog.h"
#include "report/report_form.h"
#include "uikit/program_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform = qv::platform;

namespace {

const char kUsage[] = "usage: QvReport\n  the malware report form; it takes no arguments\n";

} // namespace

int main(int argc, char** argv) {
    if (uikit::AnswerHelp(argc, argv, kUsage))
        return 0;
    uikit::CSingleInstance instance("QvReport", "악성코드 신고하기 - Morva 2007");
    if (instance.OtherCopyRuns())
        return 1;
    auto target = platform::target::Target::open_default();
    if (!target) {
        std::fprintf(stderr, "QvReport: no target: %s\n", target.error().message().c_str());
        return 2;
    }
    platform::path::Resolver resolver(std::move(*target));
    common::ProgramPlace place = common::OpenProgramPlace();
    if (!place.registry) {
        std::fprintf(stderr, "QvReport: the target's registry: %s\n",
                     place.registry.error().message().c_str());
        return 2;
    }

    ReportDialogOptions options;
    options.resolver = &resolver;
    options.registry = place.Registry();
    options.programFolder = place.folder;
    const char* tmp = std::getenv("TMPDIR");
    options.tempFolder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    options.mailSettingsFile = place.folder + std::string(kReportSettingsFileName);
    options.mail = ReadReportMailSettings(options.mailSettingsFile.string());

    const std::string_view caption = ReportString(111); // the form's title
    uikit::CWindowToolkit toolkit(
        "QvReport", argv[0],
        {.caption = wxString::FromUTF8(caption.data(), caption.size()), .languageFile = place.languageFile});
    if (!toolkit)
        return 2;
    CReportDlg form(options);
    form.ShowModal();
    return 0;
}
