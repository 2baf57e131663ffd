// The scan page on a real screen (Xvfb), skinned from the generated default skin with the built Korean
// language file, driving the scan run with a scripted engine on a target made by targetgen: the loading
// dialog closes by itself, the detections appear checked and expanded with their traces, pause, resume and
// stop move the buttons as the state table says, an exception goes to the list and to SCAN_EXCEPT, and the
// repair of the checked rows marks them. Screenshots mid-run and after it are kept for a person to look at.
#include "gui_support.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qv_paths.h"
#include "qvmain/report_log.h"
#include "qvmain/scan_page.h"
#include "qvmain/texts.h"
#include "scan_run_fixture.h"
#include "uikit/result_list.h"
#include "uikit/skin_header.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/skinned_page.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

namespace {

namespace stdfs = std::filesystem;
using qvmain::ScanState;
using scan_run_test::Step;

class RecordingRepairEngine : public repair::IRepairEngine {
public:
    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void QuarantineCreate() override { Note("create"); }
    int Quarantine(const std::string& name) override { return Note("quarantine " + name), 0; }
    int QuarantineClose() override {
        Note("close");
        return 0;
    }
    void SetNotifier(repair::RepairNotifier notify) override {
        std::lock_guard lock(m_mutex);
        m_notify = std::move(notify);
    }
    void SetDisableAlert(int) override {}
    // The first repair of a run ends the processes that hold detected files and says so, as the engine does.
    int AdRepair(const std::string& name) override {
        repair::RepairNotifier notify;
        {
            std::lock_guard lock(m_mutex);
            notify = std::exchange(m_notify, nullptr);
        }
        if (notify)
            notify("Notice", "Ending these programs:\r\n\r\nC:\\Glimmerbar\\glimupd.exe\r\n");
        return Note("repair " + name), 0;
    }
    int Repair(const std::string& path) override { return Note("file " + path), 0; }
    int AdFailedRepair() override { return 0; }
    int RestoreInit(const std::string&) override { return 0; }
    int RestoreCount() override { return 0; }
    int RestoreNext() override { return -1; }
    std::optional<std::string> View(const std::string&) override { return std::nullopt; }

private:
    void Note(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    repair::RepairNotifier m_notify;
};

class AddingExceptions : public scan_run::IExceptionList {
public:
    bool CanCheck() const override { return true; }
    bool Checkup(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        return std::find(added.begin(), added.end(), text) != added.end();
    }
    bool CanAdd() const override { return true; }
    int Add(const std::string& name) override {
        std::lock_guard lock(m_mutex);
        if (std::find(added.begin(), added.end(), name) != added.end())
            return -1;
        added.push_back(name);
        return 0;
    }
    std::vector<std::string> added;

private:
    std::mutex m_mutex;
};

class ScanPageGui : public ::testing::Test {
protected:
    scan_run_test::ScanSetup setup{"", false};
    CSkinManager skin{LoadSkinBitmap};
    scan_run_test::ScriptedEngine engine;
    RecordingRepairEngine repairEngine;
    AddingExceptions exceptions;
    scan_run_test::Gate gate;
    std::string lang;
    wxWeakRef<wxFrame> frame;
    CSkinnedPage* page = nullptr;
    std::unique_ptr<qvmain::CScanPage> scan;
    std::vector<std::string> questions, told;
    bool answer = true;
    bool navigation = true;

    void SetUp() override {
        ASSERT_EQ(skin.LoadSkin(CSkinManager::GetProgramFolder() + "SKIN/default"), 0);
        // The built Korean language file; its database names find the one file of data/.
        lang = (setup.Program() / "Lang" / "KR.INI").string();
        stdfs::copy_file(CSkinManager::GetProgramFolder() + "Lang/KR.INI", lang,
                         stdfs::copy_options::overwrite_existing);
        setup.Database("qvpattern.dat");
        engine.steps = {
            {0, "Adware.Glimmerbar", "adware", 3, 2,
             "HKLM\\software\\glimmerbar\r\nHKCU\\software\\glimmerbar",
             "C:\\Program Files\\Glimmerbar\\glimupd.exe", "", 40},
            {1, "", "", 0, 0, "", "", "", 60},
            {0, "Adware.Glimmerbar.Updater", "adware", 2, 1, "", "C:\\windows\\glimsvc.exe", "", 80},
        };
        engine.inside = [this](const std::string& kind) {
            if (kind == "scan")
                gate.Pass();
        };
        frame = new wxFrame(nullptr, wxID_ANY, "scan", wxPoint(0, 0), wxSize(640, 460));
        page = new CSkinnedPage(frame, skin, SkinDialog::Scan);
        frame->Show();
        qvmain::ScanPageOptions options;
        options.programFolder = setup.Program().string() + "/";
        options.languageFile = lang;
        options.targetFolder = setup.Prefix().string();
        options.notifyMonitor = false;
        options.endSteps = false;
        options.ask = [this](const std::string& text) {
            questions.push_back(text);
            return answer;
        };
        options.inform = [this](const std::string& text) { told.push_back(text); };
        // The loading dialog without a modal loop: it closes itself once the databases are ready.
        options.showProgress = [](wxDialog& dialog) { dialog.Show(); };
        options.setNavigation = [this](bool enabled) { navigation = enabled; };
        scan = std::make_unique<qvmain::CScanPage>(
            page, skin, qvmain::ScanEngines{engine, repairEngine, &exceptions}, options);
        Pump(100);
    }
    void TearDown() override {
        gate.Hold(false);
        scan.reset();
        if (frame)
            frame->Destroy();
        Pump(50);
    }

    std::string Text(const char* key) const { return qvmain::LangText(lang, key); }
    wxButton* Button(SkinControlKey key) const { return page->PushButton(key); }
    void Click(SkinControlKey key) {
        wxButton* b = Button(key);
        ASSERT_NE(b, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, b->GetId());
        click.SetEventObject(b);
        b->ProcessWindowEvent(click);
    }
    // The enabled buttons as the page shows them, in the order of ScanButtons.
    std::vector<bool> Shown() const {
        std::vector<bool> on;
        for (SkinControlKey key :
             {SkinControlKey::IDC_BTN_VACCINE_REPAIR, SkinControlKey::IDC_BTN_VACCINE_ALL_SELECT,
              SkinControlKey::IDC_BTN_VACCINE_ALL_RELASE, SkinControlKey::IDC_BTN_VACCINE_PAUSE,
              SkinControlKey::IDC_BTN_VACCINE_PRE})
            on.push_back(Button(key)->IsEnabled());
        return on;
    }
    std::vector<bool> Expected(ScanState state) const {
        const qvmain::ScanButtons b = qvmain::ButtonsOf(state, scan->List()->GetItemCount() > 0);
        return {b.repair, b.check_all, b.uncheck_all, b.pause, b.back};
    }
    void Shot(const std::string& name) {
        Pump(300);
        stdfs::create_directories(QV_QVMAIN_ARTEFACTS);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        ScreenRegion(frame->GetScreenRect())
            .SaveFile(std::string(QV_QVMAIN_ARTEFACTS) + "/" + name, wxBITMAP_TYPE_PNG);
    }
    bool WaitState(ScanState state, int ms = 20000) {
        return WaitUntil([&] { return scan->State() == state; }, ms);
    }
};

TEST_F(ScanPageGui, RowsAppearCheckedAndExpandedAndTheButtonsFollowTheRun) {
    EXPECT_EQ(Shown(), Expected(ScanState::Idle));
    gate.Hold(true);
    scan->PrepareScan(false);
    EXPECT_EQ(scan->State(), ScanState::Loading);
    EXPECT_EQ(Shown(), Expected(ScanState::Loading)) << "nothing can be pressed while the databases load";
    // The dialog closes by itself once the databases are loaded; the run waits in its first rule record.
    ASSERT_TRUE(WaitState(ScanState::Running));
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting(); }, 20000));
    EXPECT_EQ(Shown(), Expected(ScanState::Running));
    EXPECT_EQ(scan->LabelText(SkinLabelKey::IDC_ST_VACCINE_SCANING_DETECTED_CATEGORY), "0");

    // Pause answered No: nothing changes; Yes: paused, and the pause button says "go on".
    answer = false;
    Click(SkinControlKey::IDC_BTN_VACCINE_PAUSE);
    EXPECT_EQ(questions.back(), Text("ID_ERROR_SCANING_PAUSE"));
    EXPECT_EQ(scan->State(), ScanState::Running);
    answer = true;
    Click(SkinControlKey::IDC_BTN_VACCINE_PAUSE);
    EXPECT_EQ(scan->State(), ScanState::Paused);
    EXPECT_EQ(Shown(), Expected(ScanState::Paused));
    EXPECT_EQ(Button(SkinControlKey::IDC_BTN_VACCINE_PAUSE)->GetLabel().utf8_string(),
              qv::platform::text::cp949_to_utf8(Text("ID_SCANING_BTN_START")).value_or(""));
    // The paused run parks after the engine call under way: no row arrives while paused.
    gate.Hold(false);
    ASSERT_TRUE(scan->WaitRunParked(std::chrono::seconds(30)));
    Pump(300);
    scan->List()->FlushQueued();
    const int whilePaused = scan->List()->GetItemCount();
    Pump(300);
    scan->List()->FlushQueued();
    EXPECT_EQ(scan->List()->GetItemCount(), whilePaused);
    Shot("scan_page_paused.png");

    // Resume: the run ends; two detections, each checked and expanded with its traces.
    Click(SkinControlKey::IDC_BTN_VACCINE_PAUSE);
    EXPECT_EQ(questions.back(), Text("ID_ERROR_SCANING_START"));
    ASSERT_TRUE(WaitState(ScanState::Finished));
    ASSERT_TRUE(scan->LastSummary());
    EXPECT_EQ(scan->LastSummary()->end, scan_run::RunEnd::Complete);
    ResultTree& tree = scan->List()->Tree();
    ASSERT_EQ(tree.Roots().size(), 2u);
    ASSERT_EQ(tree.ShownCount(), 6u) << "2 top-level rows, 3 and 1 traces";
    for (std::size_t i = 0; i < tree.ShownCount(); ++i)
        EXPECT_TRUE(tree.ItemChecked(i)) << i;
    EXPECT_EQ(tree.ShownNode(0).row.text, "Adware.Glimmerbar");
    EXPECT_EQ(tree.ShownNode(1).row.text, "HKLM\\software\\glimmerbar");
    EXPECT_EQ(tree.ShownNode(4).row.text, "Adware.Glimmerbar.Updater");
    EXPECT_EQ(scan->LabelText(SkinLabelKey::IDC_ST_VACCINE_SCANING_DETECTED_OBJECT), "3");
    EXPECT_EQ(Shown(), Expected(ScanState::Finished));
    EXPECT_TRUE(Button(SkinControlKey::IDC_BTN_VACCINE_REPAIR)->IsEnabled());
    Shot("scan_page_finished.png");

    // Uncheck every row and check the second detection alone (its check box): only it is repaired.
    Click(SkinControlKey::IDC_BTN_VACCINE_ALL_RELASE);
    scan->List()->FlushQueued();
    tree.InvertCheck(4);
    Click(SkinControlKey::IDC_BTN_VACCINE_REPAIR);
    EXPECT_EQ(scan->State(), ScanState::Repairing);
    EXPECT_FALSE(Button(SkinControlKey::IDC_BTN_VACCINE_PRE)->IsEnabled());
    ASSERT_TRUE(WaitState(ScanState::Repaired));
    EXPECT_TRUE(navigation) << "the navigation buttons come back after the repair";
    const std::vector<std::string> calls = repairEngine.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "repair Adware.Glimmerbar.Updater"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "repair Adware.Glimmerbar"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "quarantine Adware.Glimmerbar"), calls.end());
    scan->List()->FlushQueued();
    ASSERT_GE(tree.Roots()[1]->row.subItems.size(), 4u);
    EXPECT_EQ(tree.Roots()[1]->row.subItems[3], Text("ID_REPAIR_SUCCESS"));
    EXPECT_NE(tree.Roots()[0]->row.subItems[3], Text("ID_REPAIR_SUCCESS"));
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), Text("ID_REPAIR_SUCC"));
    // The scan log, as the report page reads it, ends with the repaired detection and how it went; the
    // unchecked one has no repair line.
    const qvmain::LogReading log = qvmain::ReadLogRows(
        (setup.Program() / "Log" / Text("ID_REPORT_SCAN_FILE")).string(), nullptr, nullptr);
    ASSERT_FALSE(log.rows.empty());
    EXPECT_EQ(log.rows.back().kind, Text("ID_REPORT_TYPE"));
    EXPECT_EQ(log.rows.back().message, "Adware.Glimmerbar.Updater " + Text("ID_REPAIR_OK"));
    for (const qvmain::LogRow& row : log.rows)
        for (const char* outcome : {"ID_REPAIR_OK", "ID_REPAIR_FAIL"})
            EXPECT_NE(row.message, "Adware.Glimmerbar " + Text(outcome));
    // The notice that programs are ended stands in a window of its own, with the engine's caption.
    wxWindow* notice = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            notice = wxWindow::FindWindowByName("repair_notice");
            return notice != nullptr && notice->IsShown();
        },
        20000));
    EXPECT_EQ(notice->GetLabel(), "Notice");
    // Its button reads the program's Korean word, not the desktop's stock "OK".
    auto* ok = wxDynamicCast(notice->FindWindow(wxID_OK), wxButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel().utf8_string(), "확인");
    Shot("scan_page_repaired.png");
    notice->Close();
}

// Texts the result list's columns are too narrow for: the repair's sentence in the state column shows whole
// (it was cut to "고른 항목을 ..."), a trace path cut in the name column shows whole as the pointer's tip,
// and dragging the header's edge widens the column until the tip is no longer needed.
TEST_F(ScanPageGui, CutTextsShowWholeOrInATipAndTheNameColumnWidensByDrag) {
    scan->PrepareScan(false);
    ASSERT_TRUE(WaitState(ScanState::Finished));
    CResultListCtrl* list = scan->List();
    list->FlushQueued();
    ResultTree& tree = list->Tree();
    ASSERT_EQ(tree.ShownCount(), 6u);
    Click(SkinControlKey::IDC_BTN_VACCINE_ALL_RELASE);
    list->FlushQueued();
    tree.InvertCheck(4);
    Click(SkinControlKey::IDC_BTN_VACCINE_REPAIR);
    ASSERT_TRUE(WaitState(ScanState::Repaired));
    if (wxWindow* notice = wxWindow::FindWindowByName("repair_notice"))
        notice->Close();
    list->FlushQueued();
    ASSERT_EQ(tree.Roots()[1]->row.subItems[3], Text("ID_REPAIR_SUCCESS"));
    wxWindow* body = list->Body();
    wxUIActionSimulator sim;
    auto pointAt = [&](wxPoint at) {
        sim.MouseMove(body->ClientToScreen(at));
        Pump(60);
    };

    // The state column: its cell, brought into view by the keyboard's column steps, reads whole.
    pointAt(list->ItemRect(4).GetTopLeft() + wxPoint(60, 9));
    sim.MouseClick();
    Pump(60);
    for (int i = 0; i < 4; ++i) {
        sim.Char(WXK_RIGHT);
        Pump(60);
    }
    Pump(300);
    const std::vector<int32_t> widths = list->Header()->ColumnWidths();
    int left = 0;
    for (int c = 0; c < 4; ++c)
        left += widths[static_cast<std::size_t>(c)];
    const wxRect row = list->ItemRect(4); // in the body's client coordinates, scrolled
    const wxRect cell(body->ClientToScreen(row.GetTopLeft() + wxPoint(left, 0)),
                      wxSize(widths[4], row.height));
    Shot("scan_page_state_column.png");
    const std::string sentence = qv::platform::text::cp949_to_utf8(Text("ID_REPAIR_SUCCESS")).value_or("");
    const std::string read =
        ReadScreenText(cell.Intersect(body->GetScreenRect()), TextInk::DarkOnLight, "scan-state-cell");
    EXPECT_TRUE(ReadTextHolds(read, sentence)) << "read: " << read;

    // A trace path cut in the name column: the pointer over it shows the whole path as its tip.
    for (int i = 0; i < 4; ++i) {
        sim.Char(WXK_LEFT);
        Pump(60);
    }
    Pump(100);
    const int trace = 3; // "C:\Program Files\Glimmerbar\glimupd.exe", under the first detection
    ASSERT_EQ(tree.ShownNode(trace).row.text, "C:\\Program Files\\Glimmerbar\\glimupd.exe");
    const int nameWidth = list->Header()->ColumnWidth(0);
    pointAt(list->ItemRect(trace).GetTopLeft() + wxPoint(nameWidth - 30, 9));
    pointAt(list->ItemRect(trace).GetTopLeft() + wxPoint(nameWidth - 20, 9));
    EXPECT_EQ(body->GetToolTipText().utf8_string(), tree.ShownNode(trace).row.text);

    // A drag of the name column's edge in the header widens it by as much; the path then fits, and the tip
    // goes.
    CSkinHeaderCtrl* header = list->Header();
    const wxPoint edge = header->ClientToScreen(wxPoint(nameWidth - 1, header->GetClientSize().y / 2));
    sim.MouseMove(edge);
    Pump(60);
    sim.MouseDown();
    Pump(60);
    for (int step = 1; step <= 4; ++step) {
        sim.MouseMove(edge + wxPoint(step * 40, 0));
        Pump(60);
    }
    sim.MouseUp();
    Pump(100);
    EXPECT_EQ(header->ColumnWidth(0), nameWidth + 160);
    pointAt(list->ItemRect(trace).GetTopLeft() + wxPoint(40, 9));
    pointAt(list->ItemRect(trace).GetTopLeft() + wxPoint(50, 9));
    EXPECT_EQ(body->GetToolTipText(), wxString()) << "the path shows whole";
    Shot("scan_page_widened.png");
}

TEST_F(ScanPageGui, StopEndsTheRunAndAnExceptionIsAddedFromATopLevelRowOnly) {
    gate.Hold(true);
    scan->PrepareScan(false);
    ASSERT_TRUE(WaitState(ScanState::Running));
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting(); }, 20000));
    scan->StopScan();
    EXPECT_EQ(scan->State(), ScanState::Stopped);
    EXPECT_EQ(Shown(), Expected(ScanState::Stopped));
    gate.Hold(false);
    ASSERT_TRUE(WaitUntil([&] { return scan->LastSummary().has_value(); }, 20000));
    EXPECT_EQ(scan->LastSummary()->end, scan_run::RunEnd::Stopped);
    EXPECT_EQ(scan->State(), ScanState::Stopped);

    // A full run, then the first detection's name goes to the exceptions.
    scan->PrepareScan(false);
    ASSERT_TRUE(WaitState(ScanState::Finished));
    CResultListCtrl* list = scan->List();
    list->FlushQueued();
    ASSERT_EQ(list->GetItemCount(), 6);
    auto select = [&](int item) {
        const wxRect row = list->ItemRect(item);
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetPosition(wxPoint(row.x + 200, row.y + row.height / 2));
        list->Body()->ProcessWindowEvent(down);
        return list->GetSelectedIndex() == item;
    };
    // A trace row is never selected: nothing is asked or added.
    EXPECT_FALSE(select(1));
    const std::size_t asked = questions.size();
    scan->OnAddException();
    EXPECT_EQ(questions.size(), asked);
    EXPECT_TRUE(exceptions.added.empty());
    // The top-level row: asked, added, SCAN_EXCEPT set on the target, the user told.
    ASSERT_TRUE(select(0));
    scan->OnAddException();
    ASSERT_EQ(questions.size(), asked + 1);
    EXPECT_EQ(questions.back(), "Adware.Glimmerbar" + Text("ID_SCAN_EXCEPT_ADD_CHECK"));
    EXPECT_EQ(exceptions.added, std::vector<std::string>{"Adware.Glimmerbar"});
    EXPECT_EQ(told.back(), Text("ID_SCAN_EXCEPT_ADD_OK"));
    auto target = qv::platform::target::Target::open(setup.Prefix().string());
    ASSERT_TRUE(target);
    auto registry = qv::platform::registry::Registry::open(*target);
    ASSERT_TRUE(registry);
    auto key = registry->open_key(qv::platform::registry::Root::CurrentUser, "Software\\MORVA");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->query_dword("SCAN_EXCEPT").value_or(0), 1u);
    // Again: already there, said so.
    scan->OnAddException();
    EXPECT_EQ(told.back(), Text("ID_SCAN_EXCEPT_ALREADY_ADD"));

    // The next scan skips it.
    scan->PrepareScan(false);
    ASSERT_TRUE(WaitState(ScanState::Finished));
    list->FlushQueued();
    ASSERT_EQ(list->Tree().Roots().size(), 1u);
    EXPECT_EQ(list->Tree().Roots()[0]->row.text, "Adware.Glimmerbar.Updater");
}

} // namespace
