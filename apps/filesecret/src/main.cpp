// QvFileSecret: packs chosen files into an encrypted self-extracting program and destroys files beyond
// recovery. "/E" and "/D" take the hand-over list QvFileSecret.lst of the program folder onto the encryption
// or the delete page ("/D" then asks once and runs); a second copy passes its switch on to the running one.

#include "common/files.h"
#include "common/program_place.h"
#include "filesecret/about_box.h"
#include "filesecret/code_receiver.h"
#include "filesecret/file_secret_window.h"
#include "platform/com_server.h"
#include "platform/ipc.h"
#include "platform/shell_open.h"
#include "platform/target.h"
#include "uikit/chooser.h"
#include "uikit/message_box.h"
#include "uikit/program_start.h"
#include "uikit/skin_draw.h"

#include <cstdio>
#include <memory>
#include <string>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

namespace ipc = qv::platform::ipc;

namespace {

const char kUsage[] =
    "usage: QvFileSecret [/E | /D]\n"
    "Packs files into an encrypted self-extracting program, or destroys them beyond recovery.\n"
    "/E and /D take the list QvFileSecret.lst of the program folder onto the encryption or the\n"
    "delete page; /D asks once, then destroys the listed items.\n";

} // namespace

// Exit status 0 covers help, a start handed to the running copy and a normal end; 2 means a start
// that failed, with the reason on standard error where this function prints one.
int main(int argc, char** argv) {
    if (uikit::AnswerHelp(argc, argv, kUsage))
        return 0;
    // Parsed before the instance check because both ways need it: a second copy turns it into a
    // code to send, the first copy hands it to its own window.
    const filesecret::StartSwitch start =
        filesecret::ParseStartSwitch(qv::platform::shell::command_line(argc, argv));
    // The window title given here is also the address ipc::send_message uses below, so both must
    // stay the same constant.
    uikit::CSingleInstance instance("QvFileSecret", filesecret::kWindowTitle);
    if (instance.Failed())
        return 2;
    // A second copy ends here, before the target or the toolkit is opened. A start for which
    // CodeForSecondCopy gives no code sends nothing and still counts as success.
    if (instance.OtherCopyRuns()) {
        // The running copy takes the items of this start.
        if (auto code = filesecret::CodeForSecondCopy(start)) {
            auto sent = ipc::send_message(filesecret::kWindowTitle, *code);
            if (!sent) {
                std::fprintf(stderr, "QvFileSecret: the running window did not take the items: %s\n",
                             sent.error().message().c_str());
                return 2;
            }
        }
        return 0;
    }

    // No toolkit exists yet, so a failure can only be told on standard error.
    auto target = qv::platform::target::Target::open_default();
    if (!target) {
        std::fprintf(stderr, "QvFileSecret: the target cannot be opened: %s\n",
                     target.error().message().c_str());
        return 2;
    }
    // The resolver takes over the target, which must not be used afterwards. The options keep a
    // plain pointer to the resolver and one callback a reference, so it has to outlive the window;
    // being declared ahead of the toolkit and the window block ensures that.
    qv::platform::path::Resolver resolver(std::move(*target));
    common::ProgramPlace place = common::OpenProgramPlace();

    // Code 200 ends the program whatever dialog is open.
    uikit::CWindowToolkit toolkit("QvFileSecret", argv[0],
                                  {.caption = SkinText(filesecret::kWindowTitle),
                                   .watchModalDialogs = true,
                                   .logToStandardError = true,
                                   .languageFile = place.languageFile});
    if (!toolkit)
        return 2;

    FileSecretOptions options;
    options.programFolder = place.folder;
    options.registry = place.Registry();
    options.resolver = &resolver;
    // If the folder has no Windows form, programFolderWindows keeps its default and the start goes
    // on.
    if (auto folder = resolver.to_windows(options.programFolder))
        options.programFolderWindows = common::AppendPathSeparator(*folder);
    const wxString caption = SkinText(filesecret::kWindowTitle);
    // The caption is captured by value, so the callback stays valid in whatever copy of the
    // options holds it. Texts cross this border as UTF-8 and become wxString only here.
    options.ask = [caption](const std::string& text) {
        return uikit::AskYesNo(nullptr, wxString::FromUTF8(text), caption);
    };
    options.inform = [caption](const std::string& text) {
        uikit::Tell(nullptr, wxString::FromUTF8(text), caption);
    };
    options.chooseFiles = [](const std::string& title) {
        std::vector<std::string> paths;
        for (const wxString& p :
             uikit::ChooseFiles(nullptr, wxString::FromUTF8(title), wxString::FromUTF8("모든파일|*"),
                                uikit::FileChoice::OpenMany))
            paths.push_back(p.utf8_string());
        return paths;
    };
    options.chooseFolder = [](const std::string& title) {
        return uikit::ChooseFolder(nullptr, wxString::FromUTF8(title)).utf8_string();
    };
    // A dialog closed without a choice gives an empty string, which CheckPackStart reports as
    // NoOutput.
    options.chooseOutput = [] {
        const auto chosen = uikit::ChooseFiles(nullptr, wxString::FromUTF8("암호화 저장..."),
                                               wxString::FromUTF8("실행파일|*.exe"),
                                               uikit::FileChoice::Output, wxString(), "QvSfx.exe");
        return chosen.empty() ? std::string() : chosen.front().utf8_string();
    };
    options.runDialog = [](CRunDialog& dialog) { dialog.ShowModal(); };
    options.showAbout = [](wxWindow* parent) {
        CAboutBox about(parent, filesecret::AboutContent());
        about.ShowModal();
    };
    // The tool's result is not looked at beyond a line on standard error: the settings are written anyway.
    options.registerShellMenu = [&resolver](const std::string& parameters) -> qv::Result<void> {
        if (auto done = qv::platform::com::run_registration_tool(resolver, parameters); !done)
            std::fprintf(stderr, "QvFileSecret: regsvr32 %s: %s\n", parameters.c_str(),
                         done.error().message().c_str());
        return {};
    };

    {
        // The frame is not deleted here, since wxWidgets top-level windows destroy themselves when
        // closed. The weak reference turns null at that moment, where a plain pointer would
        // dangle.
        wxWeakRef<CFileSecretFrame> frame(new CFileSecretFrame(options));
        frame->Show();
        // Other programs' codes are answered on the window's turn.
        auto receiver = CCodeReceiver::Open(*frame);
        // Not fatal: the window works without the receiver, only codes from other programs do not
        // arrive.
        if (!receiver)
            std::fprintf(stderr, "QvFileSecret: other programs cannot reach the window: %s\n",
                         receiver.error().message().c_str());
        // CallAfter puts the hand-over off until the event loop runs, so a question asked by "/D"
        // comes up over a working window. The frame may be gone by then, hence the test; capturing
        // the weak reference by reference is fine because it outlives Run.
        frame->CallAfter([&frame, start] {
            if (frame)
                frame->HandOver(start);
        });
        // Blocks until the event loop ends. The enclosing block then drops the receiver and the
        // weak reference while the toolkit and resolver still exist.
        toolkit.Run();
    }
    return 0;
}
