// QvSysInfo: the system information viewer. One copy runs at a time; a target whose Windows is older than
// NT 5 is refused with a message.
#include "common/settings.h"
#include "common/system.h"
#include "platform/ipc.h"
#include "uikit/skin_draw.h"
#include "viewer/page_table.h"
#include "viewer_frame.h"

#include <cstdio>
#include <cstring>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

namespace {

const char kTitle[] = "Morva System Information - 2007";

void Usage() {
    std::printf(
        "Usage: QvSysInfo\n"
        "Shows the system information of the target (WINEPREFIX, else ~/.wine) and of this computer.\n"
        "A second copy started while one runs ends at once.\n");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "/?")) {
            Usage();
            return 0;
        }
    auto instance = qv::platform::ipc::NamedMutex::create(kTitle);
    if (!instance && instance.error().code() == qv::ErrorCode::Exists)
        return 0;

    wxApp::SetInstance(new wxApp);
    int no_args = 1;
    char* name[] = {argv[0], nullptr};
    if (!wxEntryStart(no_args, name)) {
        std::fprintf(stderr, "QvSysInfo: the window system cannot be reached\n");
        return 2;
    }
    wxTheApp->CallOnInit();

    // The system check reads the target's version values; a target whose registry cannot be read is shown
    // anyway, its operating-system page saying why it is empty.
    if (auto registry = common::OpenTargetRegistry(); registry && !common::IsNT5OrLater(*registry)) {
        wxMessageBox(SkinText(viewer::Cp949("지원하지 않는 OS 이므로 프로그램을 종료합니다.")), kTitle,
                     wxOK | wxICON_EXCLAMATION);
        wxTheApp->OnExit();
        wxEntryCleanup();
        return 1;
    }

    auto* frame = new CViewerFrame(ViewerOptions{});
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
