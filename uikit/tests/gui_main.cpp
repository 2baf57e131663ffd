// GoogleTest under a real wxWidgets GUI application (run under Xvfb). No test opens a modal dialog.
#include <cstdlib>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Classic scroll bars: GTK's overlay bars appear only while the pointer moves over them.
    setenv("GTK_OVERLAY_SCROLLING", "0", 0);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "uikit_gui_test: the GUI toolkit does not start (no display?)\n");
        return 1;
    }
    int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
