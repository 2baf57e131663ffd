// The report wizard under Xvfb, shown without a modal loop: the check boxes of its tree by real clicks
// (the model decides what a click changes), a run that writes the memory section and is saved, and a run
// cancelled at once that offers nothing to save. A screenshot of each page is kept beside the test.
#include "gui_support.h"
#include "qv_paths.h"
#include "report_wizard.h"
#include "temp_folder.h"
#include "viewer/navigation.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <wx/image.h>
#include <wx/uiaction.h>

namespace {

using viewer::cp949;
namespace stdfs = std::filesystem;

// A click on the check box of the tree's item: the point found by the tree's own hit test.
void ClickBox(CReportWizardDlg* wizard, size_t entry) {
    wxTreeCtrl* tree = wizard->Tree();
    const wxTreeItemId item = wizard->TreeItem(entry);
    tree->EnsureVisible(item);
    Pump(50);
    wxRect rect;
    ASSERT_TRUE(tree->GetBoundingRect(item, rect, true));
    const int y = rect.y + rect.height / 2;
    for (int x = 0; x < rect.x + rect.width; ++x) {
        int flags = 0;
        if (tree->HitTest(wxPoint(x, y), flags) == item && (flags & wxTREE_HITTEST_ONITEMSTATEICON) != 0) {
            wxUIActionSimulator sim;
            sim.MouseMove(tree->ClientToScreen(wxPoint(x + 3, y)));
            Pump(30);
            sim.MouseClick();
            Pump(100);
            return;
        }
    }
    FAIL() << "no check box on tree entry " << entry;
}

void Screenshot(CReportWizardDlg* wizard, const std::string& name) {
    stdfs::create_directories(QV_VIEWER_ARTEFACTS);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    Pump(300);
    EXPECT_TRUE(ScreenRegion(wizard->GetScreenRect())
                    .SaveFile(std::string(QV_VIEWER_ARTEFACTS) + "/" + name + ".png", wxBITMAP_TYPE_PNG));
}

TEST(ReportWizard, ChecksByClickWritesSavesAndCancels) {
    qv_test::TempFolder folder{"qv-viewer-wizard"};
    setenv("WINEPREFIX", folder.path().c_str(), 1); // no target: the basic table says what is missing
    viewer::HardwareSources sources = viewer::LibrarySources();
    sources.reverse_lookup = nullptr; // the network page asks no name server
    auto* wizard = new CReportWizardDlg(nullptr, sources);
    wizard->SetPosition(wxPoint(0, 0));
    wizard->Show();
    Pump(300);
    const viewer::ReportTree& model = wizard->Model();
    auto checkedBox = [&](size_t i) { return wizard->Tree()->GetItemState(wizard->TreeItem(i)) == 1; };
    for (size_t i = 0; i < model.Items().size(); ++i)
        EXPECT_EQ(checkedBox(i), model.Items()[i].checked) << i;
    Screenshot(wizard, "report_wizard");

    // The operating-system group unchecks its five leaves; checking one leaf checks the group again.
    const int os = model.Find(cp949("운영체제"));
    ClickBox(wizard, static_cast<size_t>(os));
    for (const auto& item : model.Items()) {
        if (item.parent == os) {
            EXPECT_FALSE(item.checked) << item.text;
        }
    }
    EXPECT_FALSE(checkedBox(static_cast<size_t>(os)));
    const int process = model.Find(cp949("프로세스"));
    ClickBox(wizard, static_cast<size_t>(process));
    EXPECT_TRUE(model.Items()[static_cast<size_t>(os)].checked);
    EXPECT_TRUE(checkedBox(static_cast<size_t>(process)));
    ClickBox(wizard, static_cast<size_t>(process));
    EXPECT_FALSE(model.Items()[static_cast<size_t>(os)].checked);

    // Only the memory category left checked.
    for (const char* leaf : {"CPU", "디스플레이", "멀티미디어", "네트워크", "저장장치"})
        ClickBox(wizard, static_cast<size_t>(model.Find(cp949(leaf))));
    std::vector<bool> only_memory(viewer::kPageCount, false);
    only_memory[viewer::kMemoryPage] = true;
    ASSERT_EQ(model.CheckedPages(), only_memory);

    wizard->Start();
    EXPECT_FALSE(wizard->SelectionShown());
    EXPECT_TRUE(wizard->ButtonShown(CReportWizardDlg::kCancel));
    ASSERT_TRUE(WaitUntil([&] { return wizard->Runs() == 1; }, 30000));
    EXPECT_EQ(wizard->Status(), cp949("보고서 분석이 완료되었습니다."));
    EXPECT_EQ(wizard->Position(), 100);
    EXPECT_TRUE(wizard->ButtonShown(CReportWizardDlg::kSave));
    EXPECT_TRUE(wizard->ButtonShown(CReportWizardDlg::kBack));
    EXPECT_FALSE(wizard->ButtonShown(CReportWizardDlg::kStart));
    EXPECT_FALSE(wizard->ButtonShown(CReportWizardDlg::kCancel));
    Screenshot(wizard, "report_wizard_done");
    const stdfs::path saved = folder.path() / "Report.html";
    ASSERT_TRUE(wizard->SaveTo(saved.string()));
    std::ostringstream text;
    text << std::ifstream(saved, std::ios::binary).rdbuf();
    EXPECT_NE(text.str().find(cp949("메모리")), std::string::npos);
    EXPECT_EQ(text.str().find(cp949("프로세스")), std::string::npos);

    // Back to the selection, then a run cancelled before it could end: nothing to save.
    wizard->Back();
    EXPECT_TRUE(wizard->SelectionShown());
    EXPECT_TRUE(wizard->ButtonShown(CReportWizardDlg::kStart));
    wizard->Start();
    wizard->Cancel();
    EXPECT_EQ(wizard->Status(), cp949("보고서 분석이 취소되었습니다."));
    ASSERT_TRUE(WaitUntil([&] { return wizard->Runs() == 2; }, 30000));
    Pump(100);
    EXPECT_FALSE(wizard->ButtonShown(CReportWizardDlg::kSave));
    EXPECT_TRUE(wizard->ButtonShown(CReportWizardDlg::kBack));
    EXPECT_FALSE(wizard->SaveTo((folder.path() / "Cancelled.html").string()));
    wizard->Destroy();
    Pump(50);
}

} // namespace
