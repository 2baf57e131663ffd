/*
 * Brings a wxWidgets program up and down from a plain main function. A help request can be
 * answered on standard output with no display opened, and a named mutex tells a first copy of the
 * program from a second. The toolkit object then creates the application, applies the caller's
 * options and, when destroyed, undoes as much of the start as succeeded. Run enters the event loop
 * and needs a toolkit that started.
 */
#include "uikit/program_start.h"

#include "common/settings.h"
#include "uikit/modal_dialogs.h"
#include "uikit/skin_draw.h"
#include "uikit/toolkit_texts.h"

#include <cstdio>
#include <cstring>
#include <glib.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

namespace uikit {

bool AsksForHelp(int argc, const char* const* argv) {
    if (argc != 2 || argv[1] == nullptr)
        return false;
    // Reached only with exactly one argument that is not null, since a string_view cannot be built
    // from null; "--help" followed by another word is not taken as a help request.
    const std::string_view word = argv[1];
    return word == "--help" || word == "-h" || word == "/?";
}

bool AnswerHelp(int argc, const char* const* argv, std::string_view usage) {
    if (!AsksForHelp(argc, argv))
        return false;
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    if (!usage.empty() && usage.back() != '\n')
        std::fputc('\n', stdout);
    std::fflush(stdout);
    return true;
}

CSingleInstance::CSingleInstance(std::string_view program, std::string_view name) {
    auto mutex = qv::platform::ipc::NamedMutex::create(name);
    if (mutex) {
        // The mutex moves into the member, so the claim lasts as long as this object does.
        m_mutex.emplace(std::move(*mutex));
        m_state = Claim::Held;
    } else if (mutex.error().code() == qv::ErrorCode::Exists) {
        m_state = Claim::OtherCopyRuns;
    } else {
        std::fprintf(stderr, "%.*s: the single-instance check failed: %s\n", static_cast<int>(program.size()),
                     program.data(), mutex.error().message().c_str());
        m_state = Claim::Failed;
    }
}

CWindowToolkit::CWindowToolkit(std::string_view program, const char* argv0, ToolkitOptions options) {
    // Before the display opens: GDK titles the client leader with the first title it sets, which is the
    // default title of the first top-level window, the application's name.
    if (!options.caption.empty())
        g_set_application_name(options.caption.utf8_str());
    // wxEntryStart takes up the application object already set, so this comes first.
    wxApp::SetInstance(new wxApp);
    int count = 1;
    char* name[] = {const_cast<char*>(argv0), nullptr};
    m_entered = wxEntryStart(count, name);
    m_started = m_entered && wxTheApp->CallOnInit();
    if (!m_started) {
        std::fprintf(stderr, "%.*s: the window system cannot be reached\n", static_cast<int>(program.size()),
                     program.data());
        return;
    }
    // SetActiveTarget returns the target it replaces, which then belongs to the caller, hence the
    // delete.
    if (options.logToStandardError)
        delete wxLog::SetActiveTarget(new wxLogStderr);
    if (options.imageHandlers)
        wxInitAllImageHandlers();
    if (options.watchModalDialogs)
        WatchModalDialogs();
    if (!options.languageFile.empty())
        SetToolkitTextLookup([file = std::move(options.languageFile)](const char* key) {
            return SkinText(common::LangText(file, key));
        });
}

CWindowToolkit::~CWindowToolkit() {
    if (m_started)
        wxTheApp->OnExit();
    // Tested apart from m_started: when wxEntryStart succeeded but OnInit refused, the library
    // still has to be cleaned up, without OnExit.
    if (m_entered)
        wxEntryCleanup();
}

void CWindowToolkit::Run() {
    wxTheApp->OnRun();
}

} // namespace uikit
