#pragma once

// The start of a window program, written once: the usage on "--help", the single-instance claim keyed by
// the target, and the toolkit for the program's life with the one text said when it cannot start.
//
//     int main(int argc, char** argv) {
//         if (uikit::AnswerHelp(argc, argv, kUsage))
//             return 0;
//         uikit::CSingleInstance instance("QvCleaner", kInstanceName);
//         if (instance.OtherCopyRuns())
//             return 1;
//         uikit::CWindowToolkit toolkit("QvCleaner", argv[0], {.caption = SkinText(texts.title)});
//         if (!toolkit)
//             return 2;
//         ... the program's window ...
//     }                                       // the toolkit ends with the program (OnExit, cleanup)
//
// The toolkit sees only the program's name, never its switches: GTK would take "--display" and the like,
// and the switches are the program's own (the Windows forms "/S", "/SCAN").

#include "platform/ipc.h"

#include <optional>
#include <string>
#include <string_view>
#include <wx/string.h>

namespace uikit {

// True when the whole command line asks for the usage: "--help", "-h" or "/?" as the one argument.
bool AsksForHelp(int argc, const char* const* argv);

// When the command line asks for the usage, prints `usage` on standard output and returns true: the
// program then ends with 0 before it claims its instance, opens its target or a window.
bool AnswerHelp(int argc, const char* const* argv, std::string_view usage);

// The program's single-instance name claimed for its life. Only "Exists" means another copy of this
// target runs; any other failure is said on standard error under the program's name, and the program
// decides whether it goes on without the claim.
class CSingleInstance {
public:
    enum class Claim { Held, OtherCopyRuns, Failed };

    CSingleInstance(std::string_view program, std::string_view name);

    Claim State() const { return m_state; }
    bool Held() const { return m_state == Claim::Held; }
    bool OtherCopyRuns() const { return m_state == Claim::OtherCopyRuns; }
    bool Failed() const { return m_state == Claim::Failed; }

private:
    std::optional<qv::platform::ipc::NamedMutex> m_mutex;
    Claim m_state = Claim::Failed;
};

struct ToolkitOptions {
    // The program's caption as a person sees it (its main window's title, from the language file where that
    // has one; screen text, SkinText). GTK titles the windows it makes of its own accord (the client leader
    // the window manager groups a program's windows by, hidden helper windows) with the application's name,
    // which is the executable's bare name unless the program gives one; each window program gives its
    // caption. Empty: GTK's default.
    wxString caption;
    // The program ends on its close code whatever dialog is open (uikit/modal_dialogs.h).
    bool watchModalDialogs = false;
    // Pictures of every format the toolkit reads (skins, icons).
    bool imageHandlers = false;
    // The toolkit's own log lines go to standard error instead of a message box.
    bool logToStandardError = false;
    // The language file whose texts the toolkit's own dialogs show (the choosers' buttons and titles,
    // uikit/toolkit_texts.h); empty: the toolkit's built-in Korean words.
    std::string languageFile = {};
};

// The toolkit from construction to destruction. When the window system cannot be reached (or the
// application refuses to start) it says "<program>: the window system cannot be reached" on standard
// error and converts to false; the program then ends with its failure code.
class CWindowToolkit {
public:
    CWindowToolkit(std::string_view program, const char* argv0, ToolkitOptions options = {});
    ~CWindowToolkit();
    CWindowToolkit(const CWindowToolkit&) = delete;
    CWindowToolkit& operator=(const CWindowToolkit&) = delete;

    explicit operator bool() const { return m_started; }

    // The main loop until it ends (the last top window closed, or ExitMainLoop).
    void Run();

private:
    bool m_entered = false; // wxEntryStart succeeded: cleanup is owed
    bool m_started = false; // and the application initialised
};

} // namespace uikit
