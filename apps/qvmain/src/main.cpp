// QvMain: the main program. One copy at a time; refuses a Windows it does not support and a missing skin;
// lets the settings tool write the defaults on the first start; then runs the main window.
//
//     QvMain                    the main window; the updater checks quietly 10 ms after it opens
//     QvMain /SCAN              a scan at once, no update check
//     QvMain "/LOG REALTIME"    the report page, no update check
#include "common/files.h"
#include "common/launch.h"
#include "common/program_place.h"
#include "common/settings.h"
#include "platform/path.h"
#include "platform/shell_open.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qvmain/main_frame.h"
#include "qvmain/startup_facts.h"
#include "qvmain/system_helper.h"
#include "qvmain/texts.h"
#include "support/version_stamp.h"
#include "uikit/message_box.h"
#include "uikit/program_start.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"

#include <cstdio>
#include <string>
#include <wx/app.h>
#include <wx/msgdlg.h>

QV_VERSION_STAMP(QV_PRODUCT_VERSION, QV_SPECIAL_BUILD);

namespace {

void Message(const std::string& text_cp949, const std::string& caption_cp949, long icon) {
    uikit::ShowMessage(nullptr, SkinText(text_cp949), SkinText(caption_cp949), wxOK | icon);
}

const char kUsage[] =
    "usage: QvMain [/SCAN | \"/LOG REALTIME\"]\n"
    "The main program of the suite, for the target in $WINEPREFIX (else ~/.wine).\n"
    "/SCAN starts a scan at once; /LOG REALTIME opens the real-time log. Exit code 0 when the\n"
    "window ran or another copy runs, 1 when the target's Windows or the skin was refused.\n";

} // namespace

int main(int argc, char** argv) {
    if (uikit::AnswerHelp(argc, argv, kUsage))
        return 0;
    uikit::CSingleInstance instance("QvMain", qvmain::kMutexName);
    if (instance.OtherCopyRuns())
        return 0; // another copy runs: leave it alone

    const std::string arguments = qv::platform::shell::command_line(argc, argv);
    common::ProgramPlace place = common::OpenProgramPlace();
    const std::string& folder = place.folder;
    auto& registry = place.registry;

    // Code 200 ends the program whatever dialog is open.
    uikit::CWindowToolkit toolkit("QvMain", argv[0],
                                  {.caption = SkinText(qvmain::LangTextOr(place.languageFile, "ID_APP_TITLE",
                                                                          qvmain::TextKey::AppTitle)),
                                   .watchModalDialogs = true,
                                   .imageHandlers = true,
                                   .languageFile = place.languageFile});
    if (!toolkit)
        return 2;

    CSkinManager skin(LoadSkinBitmap);
    const qvmain::StartupFacts facts =
        qvmain::GatherStartupFacts(folder, place.Registry(), instance.Held(), skin);
    const qvmain::StartupDecision decision = qvmain::DecideStartup(facts);
    int exit_code = 0;
    if (!decision.language_notice.empty())
        std::fprintf(stderr, "QvMain: %s\n",
                     qv::platform::text::cp949_to_utf8(decision.language_notice).value_or("").c_str());
    switch (decision.action) {
    case qvmain::StartupAction::QuitSilently:
        break;
    case qvmain::StartupAction::RefuseWindows:
        std::fprintf(stderr, "QvMain: the target's Windows is not supported\n");
        Message(decision.message, decision.caption, wxICON_EXCLAMATION);
        exit_code = 1;
        break;
    case qvmain::StartupAction::RefuseSkin:
        std::fprintf(stderr, "QvMain: the skin %s cannot be read\n", qvmain::SkinFolder(folder).c_str());
        Message(decision.message, decision.caption, wxICON_INFORMATION);
        exit_code = 1;
        break;
    case qvmain::StartupAction::Run: {
        // vara.exe into the target's system folder when it has none (no message either way).
        if (registry)
            if (auto target = qv::platform::target::Target::open_default()) {
                qv::platform::path::Resolver resolver(std::move(*target));
                (void)qvmain::CopySystemHelper(resolver, *registry, folder);
            }
        if (decision.run_config_defaults)
            if (auto config = common::ProgramFolderFile(folder, "QvCfg"); config)
                (void)common::RunProgram(*config, "/default");
        if (!decision.language_notice.empty())
            Message(decision.language_notice, qvmain::BuiltInText(qvmain::TextKey::AppTitle), wxICON_WARNING);
        MainFrameOptions options;
        options.program_folder = folder;
        options.lang_file = facts.language_file;
        options.command_line = qvmain::ParseCommandLine(arguments);
        if (registry)
            options.registry = std::make_shared<const qv::platform::registry::Registry>(std::move(*registry));
        auto* frame = new CQvMainFrame(skin, options);
        frame->Show();
        toolkit.Run();
        break;
    }
    }
    return exit_code;
}
