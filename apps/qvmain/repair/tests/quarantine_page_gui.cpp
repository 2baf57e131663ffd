// The quarantine page on a real screen (Xvfb), skinned from the generated default skin: the archives of a
// Backup folder listed newest first, a name holding "*" deleted as that one file, a restore framed by codes
// 204 and 203 to the monitor and written to the scan log (done, or why not), each job behind its modal
// progress dialog with its own text and no stop it cannot honour, the detail dialog's tab with its facts and
// marked log, and screenshots for a person to look at.
#include "common/settings.h"
#include "gui_support.h"
#include "platform/text.h"
#include "repair/quarantine_page.h"
#include "temp_folder.h"
#include "uikit/dialog_table.h"
#include "uikit/program_resource.h"
#include "uikit/skin_button.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skinned_page.h"
#include "uikit/tab_ctrl.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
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

// The scan log's lines as their three tab-separated fields.
std::vector<std::vector<std::string>> LogLines(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

// What a progress dialog showed when it opened, and whether it then ran modally.
struct SeenDialog {
    std::string status;
    bool stopEnabled = false;
    bool modal = false; // it went through ShowModal
    const wxDialog* dialog = nullptr;
};

void Select(wxListCtrl* list, long row) {
    list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// Each cell's text of a column, measured in the list's font, within the column less the 8 pixels the list
// keeps beside a cell's text (it ends a text in "..." past that).
void ExpectColumnFits(wxListCtrl* list, int column) {
    const int width = list->GetColumnWidth(column);
    for (int item = 0; item < list->GetItemCount(); ++item) {
        const wxString text = list->GetItemText(item, column);
        EXPECT_LE(list->GetTextExtent(text).x + 8, width) << text.utf8_string();
    }
}

// The frame the page paints around its list shows its right border: the screen's column at the frame's
// right edge has the frame picture's right-edge colour (the list covered it).
void ExpectRightBorderShown(CSkinnedPage& page, const CSkinManager& skin) {
    const SkinListRecord& r = skin.List(SkinListKey::IDC_LT_QUARANTIN);
    const wxSize client = page.GetClientSize();
    const PixelRect frame =
        ListFrameRect(r.x, r.y, r.align, r.width, r.height, r.rightGap, r.bottomGap, client.x, client.y);
    wxImage picture(wxString::FromUTF8(SkinPathToHost(r.imagePath)));
    ASSERT_TRUE(picture.IsOk()) << r.imagePath;
    const wxColour border(picture.GetRed(picture.GetWidth() - 1, picture.GetHeight() / 2),
                          picture.GetGreen(picture.GetWidth() - 1, picture.GetHeight() / 2),
                          picture.GetBlue(picture.GetWidth() - 1, picture.GetHeight() / 2));
    const wxPoint left = page.ClientToScreen(wxPoint(frame.x, frame.y + frame.height / 2));
    const wxPoint right = page.ClientToScreen(wxPoint(frame.x + frame.width - 1, frame.y + frame.height / 2));
    EXPECT_TRUE(WaitForPixel(right, border, 5000))
        << "right border " << ScreenPixel(right).GetAsString().utf8_string() << ", left "
        << ScreenPixel(left).GetAsString().utf8_string() << ", picture "
        << border.GetAsString().utf8_string();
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
    options.programFolder = folder.path().string() + "/";
    // The suite's Korean language file, as the build writes it.
    options.languageFile = CSkinManager::GetProgramFolder() + "Lang/KR.INI";
    auto text = [&](const char* key) { return common::GetLangText("LANG", key, options.languageFile); };
    std::vector<std::shared_ptr<SeenDialog>> seen;
    // The page shows each dialog modally right after it was seen, or not at all.
    OnShowModal modal([&](wxDialog* dialog) {
        if (!seen.empty() && seen.back()->dialog == dialog)
            seen.back()->modal = true;
    });
    options.seeDialog = [&](CJobProgressDialog& dialog) {
        auto look = std::make_shared<SeenDialog>();
        look->status = dialog.StatusText();
        look->stopEnabled = dialog.StopButton() != nullptr && !dialog.StopButton()->IsDisabledLook();
        look->dialog = &dialog;
        seen.push_back(look);
    };
    options.inform = [&](const std::string& said) { told.push_back(said); };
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
        // The list was read behind the modal progress dialog, which says to wait and offers no stop.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]->status, text("ID_WAIT"));
        EXPECT_TRUE(seen[0]->modal);
        EXPECT_FALSE(seen[0]->stopEnabled);
        EXPECT_EQ(Cell(list, 0, 0), (backup / "2007041204153045-3-17-20480").string());
        // The name column ("이름") names the archive by the detections its log records, not by their count.
        wxListItem title;
        title.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(list->GetColumn(2, title));
        EXPECT_EQ(title.GetText().utf8_string(), "이름");
        EXPECT_EQ(Cell(list, 0, 2), "Adware.Glimmerbar, Adware.Glimmerbar.Updater");
        EXPECT_EQ(Cell(list, 0, 3), "17");
        EXPECT_TRUE(Cell(list, 0, 1).starts_with("2007년 04월 12일")) << Cell(list, 0, 1);
        EXPECT_EQ(Cell(list, 2, 1).substr(0, 4), "2006");
        EXPECT_EQ(Cell(list, 3, 0), (backup / "2007*").string()) << "a name that is no archive's comes last";

        // The dates in words fit their column (they were cut to "2007년 04월 12일 ..."), and the columns the
        // list.
        ExpectColumnFits(list, 1);
        int shown = 0;
        for (int column = 0; column < list->GetColumnCount(); ++column)
            shown += list->GetColumnWidth(column);
        EXPECT_LE(shown, list->GetClientSize().x) << "the skin's columns leave room for a date in words";
        ExpectRightBorderShown(*page, skin);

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
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1]->status, text("ID_QUARANTIN_DELETE_ING"));
        EXPECT_TRUE(seen[1]->modal);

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
        EXPECT_EQ(told[0], text("ID_QUARANTIN_RESTORE_OK"));
        EXPECT_NE(told[1].find("cannot be opened"), std::string::npos) << told[1];
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[2]->status, text("ID_QUARANTIN_RESTORE_ING"));
        EXPECT_TRUE(seen[2]->modal);
        EXPECT_FALSE(seen[2]->stopEnabled) << "a restore half done would leave the target half put back";
        // Both restores stand in the scan log, as the report page shows it: the archive's date and what
        // came of it.
        const auto lines = LogLines(folder.path() / "Log" / text("ID_REPORT_SCAN_FILE"));
        ASSERT_EQ(lines.size(), 2u);
        ASSERT_EQ(lines[0].size(), 3u);
        EXPECT_EQ(lines[0][1], text("ID_REPORT_TYPE"));
        const std::string date0 = qv::platform::text::utf8_to_cp949(Cell(list, 0, 1)).value_or("");
        EXPECT_EQ(lines[0][2], date0 + " " + text("ID_QUARANTIN_RESTORE_OK"));
        ASSERT_EQ(lines[1].size(), 3u);
        EXPECT_NE(lines[1][2].find("cannot be opened"), std::string::npos) << lines[1][2];

        // The detail: four facts, and the log's two headings and two content rows.
        list->SetItemState(2, 0, wxLIST_STATE_SELECTED);
        Select(list, 0);
        quarantine.ShowDetail();
        ASSERT_NE(detail, nullptr);
        auto* facts = static_cast<repair::CQuarantineDetailDialog*>(detail)->Facts();
        auto* log = static_cast<repair::CQuarantineDetailDialog*>(detail)->Log();
        ASSERT_EQ(facts->GetItemCount(), 4);
        EXPECT_EQ(Cell(facts, 0, 0), "격리한 날짜");
        EXPECT_EQ(Cell(facts, 1, 0), "악성 코드 이름");
        EXPECT_EQ(Cell(facts, 1, 1), "Adware.Glimmerbar, Adware.Glimmerbar.Updater");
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
        // The facts fit their columns, the date with its weekday and time and the detections' names too,
        // and the columns the list.
        ExpectColumnFits(facts, 0);
        ExpectColumnFits(facts, 1);
        EXPECT_TRUE(WaitUntil(
            [&] { return facts->GetColumnWidth(0) + facts->GetColumnWidth(1) <= facts->GetClientSize().x; },
            5000))
            << facts->GetColumnWidth(0) << " + " << facts->GetColumnWidth(1) << " in "
            << facts->GetClientSize().x;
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
