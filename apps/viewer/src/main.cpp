// QvSysInfo: the system information viewer. One copy runs at a time; a target whose Windows is older than
// NT 5 is refused with a message.
#include "common/settings.h"
#include "common/system.h"
#include "uikit/message_box.h"
#include "uikit/program_start.h"
#include "uikit/skin_draw.h"
#include "viewer/page_table.h"
#include "viewer_frame.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

namespace {

const char kTitle[] = "Morva System Information - 2007";

const char kUsage[] =
    "Usage: QvSysInfo\n"
    "Shows the system information of the target (WINEPREFIX, else ~/.wine) and of this computer.\n"
    "A second copy started while one runs ends at once.\n";

} // namespace

int main(int argc, char** argv) {
    if (uikit::AnswerHelp(argc, argv, kUsage))
        return 0;
    uikit::CSingleInstance instance("QvSysInfo", kTitle);
    if (instance.OtherCopyRuns())
        return 0;
    uikit::CWindowToolkit toolkit("QvSysInfo", argv[0], {.caption = kTitle});
    if (!toolkit)
        return 2;

    // The system check reads the target's version values; a target whose registry cannot be read is shown
    // anyway, its operating-system page saying why it is empty.
    ViewerOptions options;
    if (options.sources.registry && !common::IsNT5OrLater(*options.sources.registry)) {
        uikit::ShowMessage(nullptr, SkinText(viewer::cp949("지원하지 않는 OS 이므로 프로그램을 종료합니다.")),
                           kTitle, wxOK | wxICON_EXCLAMATION);
        return 1;
    }

    auto* frame = new CViewerFrame(std::move(options));
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    toolkit.Run();
    return 0;
}
