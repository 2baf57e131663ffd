// GoogleTest under a real wxWidgets GUI application (run under Xvfb). A modal dialog a test opens is read and
// answered from a timer inside its own loop (modal_steps.h, or a dialog hook of the test).
#include <cstdlib>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

// A failed wxWidgets check fails the running test instead of opening the toolkit's modal assert dialog.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line) << "wxWidgets check failed in " << func.utf8_string() << ": "
                                                 << cond.utf8_string() << " " << msg.utf8_string();
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Classic scroll bars: GTK's overlay bars appear only while the pointer moves over them.
    setenv("GTK_OVERLAY_SCROLLING", "0", 0);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "uikit_gui_test: the GUI toolkit does not start (no display?)\n");
        return 1;
    }
    // Logged errors go to the test's output: the toolkit's log window is a modal dialog, shown at the
    // latest at clean-up, and would wait for a click that never comes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
