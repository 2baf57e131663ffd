// QvCfg: the settings window. "/DEFAULT" (any case) writes the default settings into the target's registry
// and ends with exit code 1, without a window; "/SCAN", "/RESERVATION", "/REPORT" and "/REALTIME" choose the
// page it opens with.

#include "common/files.h"
#include "common/launch.h"
#include "common/program_place.h"
#include "common/settings.h"
#include "config/config_window.h"
#include "config/settings_table.h"
#include "platform/ipc.h"
#include "platform/shell_open.h"
#include "platform/text.h"
#include "support/ascii.h"
#include "uikit/message_box.h"
#include "uikit/program_start.h"
#include "uikit/skin_draw.h"

#include <cstdio>
#include <string>
#include <wx/app.h>
#include <wx/msgdlg.h>

namespace {

// The whole command line after the program's name, as the Windows program sees it, upper-cased.
std::string CommandLine(int argc, char** argv) {
    // Only the case changes here. The switches stay joined in one string, which main compares as a
    // whole and also hands to SelectStartTab.
    std::string line = qv::platform::shell::command_line(argc, argv);
    for (char& c : line)
        c = ascii::ToUpper(c);
    return line;
}

// Success is 1 and failure is 2, so a caller that runs "/DEFAULT" must not take a nonzero exit
// code as an error.
int WriteDefaults() {
    auto registry = common::OpenTargetRegistry();
    // A registry that did not open passes its error into the same Result, so the single check
    // below reports both kinds of failure.
    auto written = registry ? config::WriteDefaultSettings(*registry) : qv::Result<void>(registry.error());
    if (!written) {
        std::fprintf(stderr, "QvCfg: the default settings were not written: %s\n",
                     written.error().message().c_str());
        return 2;
    }
    return 1;
}

const char kUsage[] = "usage: QvCfg [/DEFAULT | /SCAN | /RESERVATION | /REPORT | /REALTIME]\n"
                      "Edits the suite's settings in the target's registry ($WINEPREFIX, else ~/.wine).\n"
                      "/DEFAULT writes the default settings without a window and ends with exit code 1.\n";

} // namespace

int main(int argc, char** argv) {
    // Help is answered before the single-instance check, so it works while a settings window is
    // open.
    if (uikit::AnswerHelp(argc, argv, kUsage))
        return 0;
    const std::string line = CommandLine(argc, argv);
    // The settings window's title.
    uikit::CSingleInstance instance("QvCfg", qv::platform::text::cp949("Morva 2007 환경설정"));
    // This comes before the "/DEFAULT" branch, so the defaults are not written while another copy
    // runs.
    if (instance.OtherCopyRuns())
        return 1;
    if (instance.Failed())
        return 2;
    // The whole line must match: "/default" does after upper-casing, but "/DEFAULT /SCAN" does not
    // and goes on to the window.
    if (line == "/DEFAULT")
        return WriteDefaults();

    common::ProgramPlace place = common::OpenProgramPlace();
    // The window toolkit does not exist yet at this point, so the failure is reported on standard
    // error alone.
    if (!place.registry) {
        std::fprintf(stderr, "QvCfg: the target's registry cannot be opened: %s\n",
                     place.registry.error().message().c_str());
        return 2;
    }
    // It has to exist before a dialog or message box is made, and it needs the language file found
    // by OpenProgramPlace above.
    uikit::CWindowToolkit toolkit("QvCfg", argv[0],
                                  {.caption = wxString::FromUTF8("Morva 2007 환경설정"),
                                   .logToStandardError = true,
                                   .languageFile = place.languageFile});
    if (!toolkit)
        return 2;

    ConfigWindowOptions options;
    options.registry = place.Registry();
    options.programFolder = place.folder;
    options.configFile = place.configFile;
    options.langFile = place.languageFile;
    options.startPage = config::SelectStartTab(line);
    options.ports.windowExists = [](const std::string& title) {
        return qv::platform::ipc::window_exists(title);
    };
    // The result is dropped on purpose: the window is not told whether the message arrived.
    options.ports.send = [](const std::string& title, std::uint32_t code) {
        (void)qv::platform::ipc::send_message(title, code);
    };
    options.ports.run = [](const std::string& file, std::string_view parameters) {
        return common::RunProgram(file, parameters);
    };
    options.inform = [](const std::string& text, const std::string& caption) {
        uikit::Tell(nullptr, SkinText(text), SkinText(caption));
    };
    options.showError = [](const std::string& text) {
        std::fprintf(stderr, "QvCfg: %s\n", text.c_str());
        uikit::ShowMessage(nullptr, SkinText(text), wxString::FromUTF8("Morva 2007 환경설정"),
                           wxOK | wxICON_ERROR);
    };
    {
        // The callback must be in options before the window is built, yet it needs that window as
        // its parent. It therefore captures this pointer by reference, and the pointer is filled
        // in once the window exists. Declared first, it also outlives the window that holds the
        // callback.
        CConfigDialog* dialog = nullptr;
        options.askName = [&dialog](const std::string& text,
                                    const std::string& name) -> std::optional<std::string> {
            // Cancelling gives nullopt, which keeps it distinct from an entry confirmed with an
            // empty name.
            CAllowEntryDialog entry(dialog, text, name);
            if (entry.ShowModal() != wxID_OK)
                return std::nullopt;
            return entry.Name();
        };
        CConfigDialog window(nullptr, std::move(options));
        dialog = &window;
        window.ShowModal();
    }
    return 0;
}
