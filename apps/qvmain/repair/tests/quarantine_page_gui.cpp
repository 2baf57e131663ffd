// The quarantine page on a real screen (Xvfb), skinned from the generated default skin: the archives of a
// Backup folder listed newest first, a name holding "*" deleted as that one file, a restore framed by codes
// 204 and 203 to the monitor, the detail dialog's tab with its facts and marked log, and a screenshot for a
// person to look at.
#include "gui_support.h"
#include "repair/quarantine_page.h"
#include "temp_folder.h"
#include "uikit/program_resource.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skinned_page.h"
#include "uikit/tab_ctrl.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

namespace {

namespace stdfs = std::filesystem;

class ScriptedEngine : public repair::IRepairEngine {
public:
    std::vector<std::string> restored;
    void QuarantineCreate() override {}
    int Quarantine(const std::string&) override { return 0; }
    int QuarantineClose() override { return 0; }
    void SetDisableAlert(int) override {}
    int AdRepair(const std::string&) override { return 0; }
    int Repair(const std::string&) override { return 0; }
    int AdFailedRepair() override { return 0; }
    int RestoreInit(const std::string& archive) override {
        restored.push_back(archive);
        m_position = 0;
        return archive.find("foreign") == std::string::npos ? 3 : 0;
    }
    int RestoreCount() override { return 3; }
    int RestoreNext() override { return m_position < 3 ? ++m_position : -1; }
    std::optional<std::string> View(const std::string&) override {
        return std::string(
            "[Adware.Glimmerbar]\r\nC:\\Program Files\\Glimmerbar\\glimbar.exe\r\n"
            "HKLM\\software\\glimmerbar\r\nplain words\r\n\r\n[Adware.Glimmerbar.Updater]\r\n");
    }

private:
    int m_position = 0;
};

std::string Cell(wxListCtrl* list, long row, int column) {
    return list->GetItemText(row, column).utf8_string();
}

void Select(wxListCtrl* list, long row) {
    list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

TEST(QuarantinePageGui, ListDeleteRestoreAndDetail) {
    CSkinManager skin(LoadSkinBitmap);
    ASSERT_EQ(skin.LoadSkin(CSkinManager::GetProgramFolder() + "SKIN/default"), 0);
    SetProgramResourceFolder(CSkinManager::GetProgramFolder() + "res/QvMain/");
    qv_test::TempFolder folder("qv-quarantine-gui");
    const stdfs::path backup = folder.path() / "Backup";
    stdfs::create_directories(backup);
    for (const char* name : {"2007041204153045-3-17-20480", "2007041204080000-1-2-300", "2007*",
                             "2006123106235959-1-1-1536-foreign"})
        std::ofstream(backup / name) << "archive";

    auto* frame = new wxFrame(nullptr, wxID_ANY, "quarantine", wxPoint(0, 0), wxSize(640, 420));
    auto* page = new CSkinnedPage(frame, skin, SkinDialog::Quarantine);
    frame->Show();
    ScriptedEngine engine;
    std::vector<std::string> told;
    std::vector<std::uint32_t> codes;
    wxDialog* detail = nullptr;
    repair::QuarantinePageOptions options;
    options.backupFolder = backup.string();
    // The suite's Korean language file, as the build writes it.
    options.languageFile = CSkinManager::GetProgramFolder() + "Lang/KR.INI";
    options.inform = [&](const std::string& text) { told.push_back(text); };
    options.notifyMonitor = [&](std::uint32_t code) { codes.push_back(code); };
    options.showDetail = [&](wxDialog& dialog) {
        detail = &dialog;
        dialog.Show();
    };
    {
        repair::CQuarantinePage quarantine(page, engine, options);
        wxListCtrl* list = quarantine.List();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetColumnCount(), 5);

        quarantine.Reload();
        ASSERT_TRUE(WaitUntil([&] { return !quarantine.Busy() && list->GetItemCount() == 4; }));
        EXPECT_EQ(Cell(list, 0, 0), (backup / "2007041204153045-3-17-20480").string());
        EXPECT_EQ(Cell(list, 0, 2), "3");
        EXPECT_EQ(Cell(list, 0, 3), "17");
        EXPECT_TRUE(Cell(list, 0, 1).starts_with("2007년 04월 12일")) << Cell(list, 0, 1);
        EXPECT_EQ(Cell(list, 2, 1).substr(0, 4), "2006");
        EXPECT_EQ(Cell(list, 3, 0), (backup / "2007*").string()) << "a name that is no archive's comes last";

        // The page as a person sees it, for a look at the screenshot.
        WaitUntil([] { return false; }, 300);
        const wxRect area(frame->GetScreenPosition(), frame->GetSize());
        WriteImage("quarantine_page.png", ScreenRegion(area));

        // Delete the row whose name holds "*": that file only.
        Select(list, 3);
        wxButton* del = page->PushButton(SkinControlKey::IDC_BTN_QUARANTIN_DEL);
        ASSERT_NE(del, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, del->GetId());
        click.SetEventObject(del);
        del->ProcessWindowEvent(click);
        ASSERT_TRUE(WaitUntil([&] { return !quarantine.Busy() && list->GetItemCount() == 3; }));
        EXPECT_FALSE(stdfs::exists(backup / "2007*"));
        EXPECT_TRUE(stdfs::exists(backup / "2007041204153045-3-17-20480"));
        EXPECT_TRUE(stdfs::exists(backup / "2007041204080000-1-2-300"));

        // Restore: 204 before, 203 after; an archive the engine cannot open is said to have failed.
        Select(list, 0);
        quarantine.Restore();
        ASSERT_TRUE(WaitUntil([&] { return !quarantine.Busy() && codes.size() == 2; }));
        EXPECT_EQ(codes, (std::vector<std::uint32_t>{204, 203}));
        EXPECT_EQ(engine.restored,
                  std::vector<std::string>{(backup / "2007041204153045-3-17-20480").string()});
        Select(list, 0);
        list->SetItemState(0, 0, wxLIST_STATE_SELECTED);
        Select(list, 2);
        quarantine.Restore();
        ASSERT_TRUE(WaitUntil([&] { return !quarantine.Busy() && codes.size() == 4; }));
        ASSERT_EQ(told.size(), 2u);
        EXPECT_NE(told[1].find("cannot be opened"), std::string::npos) << told[1];

        // The detail: four facts, and the log's two headings and two content rows.
        list->SetItemState(2, 0, wxLIST_STATE_SELECTED);
        Select(list, 0);
        quarantine.ShowDetail();
        ASSERT_NE(detail, nullptr);
        auto* facts = static_cast<repair::CQuarantineDetailDialog*>(detail)->Facts();
        auto* log = static_cast<repair::CQuarantineDetailDialog*>(detail)->Log();
        ASSERT_EQ(facts->GetItemCount(), 4);
        EXPECT_EQ(Cell(facts, 0, 0), "격리한 날짜");
        EXPECT_EQ(Cell(facts, 1, 1), "3");
        EXPECT_EQ(Cell(facts, 2, 1), "17");
        ASSERT_EQ(log->GetItemCount(), 4);
        EXPECT_EQ(Cell(log, 0, 0), "Adware.Glimmerbar");
        EXPECT_EQ(Cell(log, 3, 0), "Adware.Glimmerbar.Updater");
        // Both lists sit on the one tab of the dialog's tab control; the log's rows carry their marks.
        auto* dialog = static_cast<repair::CQuarantineDetailDialog*>(detail);
        ASSERT_EQ(dialog->Tabs()->PageCount(), 1);
        EXPECT_EQ(dialog->Tabs()->GetPageText(0).utf8_string(), "항목");
        EXPECT_EQ(dialog->Tabs()->GetPage(0), dialog->Page());
        EXPECT_EQ(facts->GetParent()->GetParent(), dialog->Page()) << "the facts list is on the tab's page";
        EXPECT_EQ(log->GetParent(), dialog->Page());
        EXPECT_EQ(dialog->Page()->Marks().GetImageCount(), 2) << "bitmap 138 holds two 16 x 16 marks";
        const int images[] = {1, 0, 0, 1}; // heading, content, content, heading
        for (long row = 0; row < 4; ++row) {
            wxListItem item;
            item.SetId(row);
            item.SetMask(wxLIST_MASK_IMAGE);
            ASSERT_TRUE(log->GetItem(item));
            EXPECT_EQ(item.GetImage(), images[row]) << "row " << row;
        }
        Pump(200);
        WriteImage("quarantine_detail.png",
                   ScreenRegion(wxRect(detail->GetScreenPosition(), detail->GetSize())));
        detail->Destroy();

        // Delete all: every file goes, the list empties.
        quarantine.DeleteAll();
        ASSERT_TRUE(WaitUntil([&] { return !quarantine.Busy() && list->GetItemCount() == 0; }));
        EXPECT_TRUE(stdfs::is_empty(backup));
    }
    frame->Destroy();
    Pump(50);
    SetProgramResourceFolder("");
}

} // namespace
