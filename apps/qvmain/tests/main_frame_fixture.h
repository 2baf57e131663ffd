#pragma once

// QvMain's window over a temporary program folder, for the window tests: a receiver of the test's own, the
// language files, stand-ins of the programs the buttons start, the default skin, and real clicks.

#include "gui_support.h"
#include "qv_paths.h"
#include "qvmain/main_frame.h"
#include "repair/repair_engine.h"
#include "scan_run/scan_engine.h"
#include "temp_folder.h"
#include "uikit/job_dialog.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skinned_page.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <wx/uiaction.h>
#include <wx/weakref.h>

namespace qvmain_test {

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MainFrameTest : public ::testing::Test {
protected:
    explicit MainFrameTest(const char* tempName) : dir(tempName) {}

    // A receiver of our own (parallel runs never share a title's endpoint) and the language files.
    void PrepareFolder() {
        std::filesystem::create_directories(dir.path() / "run");
        setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
        std::filesystem::create_directory_symlink(std::string(QV_BIN_DIR) + "/Lang", dir.path() / "Lang");
    }

    // A stand-in of a program the window starts; one that records appends its name and switches to
    // started.txt.
    void WriteStandIn(const std::string& program, bool records = true) {
        dir.Write(program, records ? "#!/bin/sh\necho \"" + program + " $*\" >> '" + folder + "started.txt'\n"
                                   : std::string("#!/bin/sh\n"));
        std::filesystem::permissions(dir.path() / program, std::filesystem::perms::owner_all);
    }

    // The window on the default skin, shown at the screen's top left; its questions are recorded and
    // answered with `answer`.
    void ShowFrame() {
        ASSERT_EQ(skin.LoadSkin(std::string(QV_BIN_DIR) + "/SKIN/default"), 0);
        MainFrameOptions options;
        options.program_folder = folder;
        options.lang_file = std::string(QV_BIN_DIR) + "/Lang/KR.INI";
        options.ask = [this](const std::string& text) {
            questions.push_back(text);
            if (onQuestion)
                onQuestion();
            return answer;
        };
        options.inform = [this](const std::string& text) { told.push_back(text); };
        options.see_job_dialog = [this](CJobProgressDialog& dialog) {
            if (seeDialog)
                seeDialog(dialog);
        };
        options.scan_engine = scanEngine;
        options.repair_engine = repairEngine;
        frame = new CQvMainFrame(skin, options);
        frame->SetPosition(wxPoint(0, 0));
        frame->Show();
        Pump(100);
    }

    void TearDown() override {
        if (frame)
            frame->Destroy();
        Pump(50);
    }

    // The pages of the screen container that are shown.
    std::vector<qvmain::Page> VisiblePages() const {
        std::vector<qvmain::Page> shown;
        for (int i = 0; i < qvmain::kPageCount; ++i)
            if (frame->PageWindow(static_cast<qvmain::Page>(i))->IsShown())
                shown.push_back(static_cast<qvmain::Page>(i));
        return shown;
    }

    // A real click in the middle of a window.
    void Click(wxWindow* w) {
        ASSERT_TRUE(w && w->IsShownOnScreen());
        wxUIActionSimulator sim;
        const wxRect r = w->GetScreenRect();
        sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
        Pump(30);
        sim.MouseClick();
        Pump(60);
    }

    qv_test::TempFolder dir;
    std::string folder = dir.path().string() + "/";
    CSkinManager skin{LoadSkinBitmap};
    wxWeakRef<CQvMainFrame> frame;
    std::vector<std::string> questions, told;
    bool answer = false;
    std::function<void()> onQuestion; // runs while a question is open, before it is answered
    // Set before ShowFrame: a test's engines (the engine library's otherwise).
    std::shared_ptr<scan_run::IScanEngine> scanEngine;
    std::shared_ptr<repair::IRepairEngine> repairEngine;
    // A look at each progress dialog of the report and quarantine pages just before it runs.
    std::function<void(CJobProgressDialog&)> seeDialog;
};

} // namespace qvmain_test
