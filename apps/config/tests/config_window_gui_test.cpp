// QvCfg's window under Xvfb on a target of its own (a copy of the build's wineboot prefix when there is
// one, so that Wine reads what OK wrote), with the real libViZiv.so and stand-ins for the monitor's and the
// task program's windows. Buttons and check boxes are pressed with real clicks; no modal window opens: the
// entry dialog and the messages go through the options' ports.

#include "common/settings.h"
#include "config/config_window.h"
#include "gui_support.h"
#include "platform/registry.h"
#include "qv_paths.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "uikit/date_picker.h"
#include "uikit/program_resource.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <set>
#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/generic/calctrlg.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using Lines = std::vector<std::string>;
using Root = registry::Root;

// Returns what the command wrote to standard output, line ends included, which is why callers
// compare with "1\n". The exit status is dropped and a pipe that cannot be opened gives an empty
// string, so a failed command shows up as missing text.
std::string RunShell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A target, a program folder with libViZiv.so and an empty QvCfg.ini, the window's options with stand-ins.
class ConfigWindowTest : public ::testing::Test {
protected:
    // Builds a private target and program folder before each test. WINEPREFIX has to be set before
    // a window or the library is created, and the names and the start page have to be in the
    // registry before a test reads them. A failed ASSERT here keeps gtest from running the test
    // body.
    void SetUp() override {
        m_prefix = m_folder.path() / "wine";
        const char* fixture = std::getenv("QV_WINE_PREFIX");
        // A variable that names a folder without system.reg counts as no fixture; the tests then
        // run on a bare target and the reading through Wine is skipped.
        m_wine = fixture != nullptr && stdfs::exists(stdfs::path(fixture) / "system.reg");
        if (m_wine) {
            // Our copies of the hives; the rest of the prefix linked to the fixture.
            stdfs::create_directories(m_prefix);
            // These are copied because the tests write to the hives and the fixture must stay as
            // it was. The time stamp goes along since Wine compares it to decide whether a prefix
            // needs an update.
            for (const char* name : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
                if (stdfs::exists(stdfs::path(fixture) / name))
                    stdfs::copy_file(stdfs::path(fixture) / name, m_prefix / name);
            // The links are copied as links: dosdevices normally holds one to the root of the file
            // system, and following it would copy the whole disk.
            stdfs::copy(stdfs::path(fixture) / "dosdevices", m_prefix / "dosdevices",
                        stdfs::copy_options::copy_symlinks | stdfs::copy_options::recursive);
            stdfs::create_directory_symlink(stdfs::path(fixture) / "drive_c", m_prefix / "drive_c");
        } else {
            auto parsed = targetgen::parse_description("[HKCU\\Software\\MORVA]\n");
            ASSERT_TRUE(parsed);
            targetgen::Options options;
            options.bare = true;
            ASSERT_TRUE(targetgen::build_target(*parsed, m_prefix.string(), options));
        }
        ::setenv("WINEPREFIX", m_prefix.c_str(), 1);
        auto reg = Open();
        ASSERT_TRUE(reg);
        m_registry = std::make_unique<registry::Registry>(std::move(*reg));
        const std::string except = "Software\\MORVA\\EXCEPT";
        for (const char* name : {"Adware.One", "Adware.Two", "Spyware.Three"})
            ASSERT_TRUE(common::WriteRegistryDword(*m_registry, Root::CurrentUser, except, name, 0));
        ASSERT_TRUE(common::WriteRegistryString(*m_registry, Root::CurrentUser,
                                                "Software\\Microsoft\\Internet Explorer\\Main", "Start Page",
                                                "http://home.example.com/"));

        m_bin = m_folder.path() / "bin";
        stdfs::create_directories(m_bin);
        stdfs::copy_file(std::string(QV_BIN_DIR) + "/libViZiv.so", m_bin / "libViZiv.so");
        std::ofstream(m_bin / "QvCfg.ini") << "[CFG]\nSCAN_EXCEPT=0\n";
        SetProgramResourceFolder(Picture(""));
    }
    // The prefix variable and the picture folder are process-wide and would otherwise reach into
    // the next test.
    void TearDown() override {
        ::unsetenv("WINEPREFIX");
        SetProgramResourceFolder("");
    }
    // The program's picture files as the build writes them.
    static std::string Picture(const std::string& name) {
        return std::string(QV_BIN_DIR) + "/res/QvCfg/" + name;
    }

    // Reads the hive files from the disk at each call, so a check through it sees what was saved
    // and not the state m_registry carries in memory. It needs m_prefix, which SetUp sets first.
    qv::Result<registry::Registry> Open() const {
        return registry::Registry::open({(m_prefix / "system.reg").string(), (m_prefix / "user.reg").string(),
                                         (m_prefix / "userdef.reg").string()});
    }

    // The functions capture the fixture and the registry goes in as a plain pointer, so a dialog
    // must be gone before the fixture is. Codes, starts, questions and messages all land in
    // m_journal, in the order they happen.
    ConfigWindowOptions Options(int startPage = 0) {
        ConfigWindowOptions o;
        o.registry = m_registry.get();
        o.programFolder = m_bin.string() + "/";
        o.configFile = (m_bin / "QvCfg.ini").string();
        o.langFile = std::string(QV_BIN_DIR) + "/Lang/KR.INI";
        o.startPage = startPage;
        o.ports.windowExists = [this](const std::string& t) { return m_windows.contains(t); };
        o.ports.send = [this](const std::string& t, std::uint32_t code) {
            m_journal.push_back(t + " " + std::to_string(code));
        };
        o.ports.run = [this](const std::string& file, std::string_view params) -> qv::Result<void> {
            m_journal.push_back("run " + stdfs::path(file).filename().string() + " " + std::string(params));
            return {};
        };
        // Plays the entry dialog from a queue: each question is journaled with the name it was
        // offered and takes the first answer left. An empty queue gives nullopt, the answer
        // without a name.
        o.askName = [this](const std::string&, const std::string& name) -> std::optional<std::string> {
            m_journal.push_back("ask " + name);
            if (m_answers.empty())
                return std::nullopt;
            std::string answer = m_answers.front();
            m_answers.erase(m_answers.begin());
            return answer;
        };
        o.inform = [this](const std::string& text, const std::string&) {
            m_journal.push_back("inform " + text);
        };
        o.showError = [this](const std::string& text) { m_journal.push_back("error " + text); };
        return o;
    }

    std::unique_ptr<CConfigDialog> Show(int startPage = 0) {
        auto dialog = std::make_unique<CConfigDialog>(nullptr, Options(startPage));
        dialog->Show();
        EXPECT_TRUE(WaitUntil([&] { return dialog->IsShownOnScreen(); }, 10000));
        Pump(200);
        return dialog;
    }

    // The ASSERT leaves just this helper, not the test that called it. It fails for a control on a
    // page that is not shown, so tests call ShowPage before they click there.
    static void Click(wxWindow* control) {
        ASSERT_TRUE(control->IsShownOnScreen());
        ClickControl(control);
    }
    // Drops the picker's calendar down and clicks the day's cell (found by the calendar's own hit test).
    static void ClickDay(CDatePicker* picker, const wxDateTime& day) {
        picker->Popup();
        ASSERT_TRUE(WaitUntil([&] { return picker->Calendar() && picker->Calendar()->IsShownOnScreen(); }));
        Pump(200);
        wxGenericCalendarCtrl* calendar = picker->Calendar();
        const wxSize size = calendar->GetClientSize();
        std::optional<wxPoint> cell;
        // Probes the client area from 2,2 in steps of 3 pixels and stops at the first point inside
        // the day's cell. As the rows are scanned from the top, that point lies close to the
        // cell's upper left corner; 4 pixels further in each direction move the click off the
        // edge. A hit at 50,80 is clicked at 54,84.
        for (int y = 2; y < size.y && !cell; y += 3)
            for (int x = 2; x < size.x && !cell; x += 3) {
                wxDateTime at;
                if (calendar->HitTest(wxPoint(x, y), &at) == wxCAL_HITTEST_DAY && at.IsSameDate(day))
                    cell = wxPoint(x + 4, y + 4);
            }
        ASSERT_TRUE(cell) << "no cell for the day";
        wxUIActionSimulator sim;
        sim.MouseMove(calendar->ClientToScreen(*cell));
        Pump(50);
        sim.MouseClick();
        ASSERT_TRUE(WaitUntil([&] { return !picker->IsPopupShown(); }));
    }
    static bool Checked(wxCheckBox* box, bool want) {
        return WaitUntil([&] { return box->GetValue() == want; });
    }

    // nullopt stands both for hives that cannot be opened and for a value that is not there; the
    // Cancel test relies on the second meaning.
    std::optional<std::uint32_t> Dword(std::string_view name) const {
        auto fresh = Open();
        return fresh ? common::ReadRegistryDword(*fresh, Root::CurrentUser, "Software\\MORVA", name)
                     : std::nullopt;
    }
    std::optional<std::string> Text(std::string_view name) const {
        auto fresh = Open();
        return fresh ? common::ReadRegistryText(*fresh, Root::CurrentUser, "Software\\MORVA", name)
                     : std::nullopt;
    }
    // Python's configparser reads QvCfg.ini.
    std::string ConfigValue(const std::string& section, const std::string& key) const {
        // print adds the line end that callers compare with. optionxform=str keeps the parser from
        // lowering the key names, so SCAN_EXCEPT has to be in the file in capitals, and a key or
        // section not found gives "missing" instead of an exception.
        return RunShell(
            "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
            "c.read(sys.argv[1]); print(c.get('" +
            section + "','" + key + "',fallback='missing'))\" '" + (m_bin / "QvCfg.ini").string() + "'");
    }
    // The names the library keeps now (a fresh load of its stored list).
    std::set<std::string> StoredNames() const {
        // Binds the library anew, apart from the binding a window may have open, and so sees the
        // stored list and not the window's pending edits. The set takes the order of the names out
        // of the comparison.
        common::CExceptionLibrary viziv(m_bin.string());
        config::CAllowedList list;
        list.Load(config::BindAllowedListLibrary(viziv));
        return {list.Names().begin(), list.Names().end()};
    }

    qv_test::TempFolder m_folder{"qv-config-gui"};
    stdfs::path m_prefix, m_bin;
    bool m_wine = false;
    std::unique_ptr<registry::Registry> m_registry;
    std::set<std::string> m_windows;
    Lines m_journal;
    Lines m_answers;
};

TEST_F(ConfigWindowTest, OpensOnThePageOfItsSwitch) {
    struct Row {
        const char* line;
        int page;
        long selected;
    };
    // The real-time page is the list's fourth row, selected when a switch opens it.
    const Row rows[] = {
        {"", 0, -1}, {"/scan", 1, 1}, {"/RESERVATION", 2, 2}, {"/realtime", 3, 3}, {"/REPORT", 3, 3}};
    // Tabs 3 and 4 of SelectStartTab both show page 3, so "/REPORT" and "/realtime" end in the
    // same place. Without a switch page 0 is shown and no row is selected, hence -1.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        auto dialog = Show(config::SelectStartTab(row.line));
        EXPECT_EQ(dialog->ShownPage(), row.page);
        Pump(300);
        EXPECT_EQ(dialog->SelectedCategory(), row.selected);
        if (row.page == 0) {
            // A click on a row shows its page; the real-time page is reached from its row as well, named
            // by the language file.
            wxListCtrl* list = dialog->Ctrls().categories;
            ASSERT_EQ(list->GetItemCount(), 4);
            EXPECT_EQ(
                SkinTextCp949(list->GetItemText(3)),
                common::GetLangText("LANG", "ID_CFG_REALTIME", std::string(QV_BIN_DIR) + "/Lang/KR.INI"));
            EXPECT_FALSE(list->GetItemText(3).empty());
            for (int target : {2, 3}) {
                wxRect rect;
                ASSERT_TRUE(list->GetItemRect(target, rect));
                wxUIActionSimulator sim;
                sim.MouseMove(list->ClientToScreen(rect.GetPosition() + wxPoint(10, rect.height / 2)));
                Pump(50);
                sim.MouseClick();
                EXPECT_TRUE(WaitUntil([&] { return dialog->ShownPage() == target; })) << target;
            }
            EXPECT_TRUE(dialog->Ctrls().regmon->IsShownOnScreen());
        }
        dialog->Cancel();
    }
}

TEST_F(ConfigWindowTest, OkWritesEveryPageThenTellsTheMonitorAndTheTaskProgram) {
    // Titles are compared byte by byte, so the Korean one is given in CP949, the same bytes the
    // journal check expects below. With both windows there, no program has to be started.
    m_windows = {"Qv \xBD\xC7\xBD\xC3\xB0\xA3 \xB0\xA8\xBD\xC3", "RuVevo"}; // ID_QVMON_TITLE, ID_TASK_TITLE
    auto dialog = Show();
    const auto& c = dialog->Ctrls();
    // General: a number typed above the top turns into it; one below the bottom is written as the bottom.
    c.keepDays->SetValue("99");
    EXPECT_EQ(c.keepDays->GetValue(), "90");
    // Below the bottom the field is left alone and the correction waits for the write: 1 stays 1
    // here, and REPORT_SIZE is read back as 3.
    c.reportSize->SetValue("1");
    EXPECT_EQ(c.reportSize->GetValue(), "1");
    Click(c.updateAfterView);
    ASSERT_TRUE(Checked(c.updateAfterView, true));
    Click(c.currentPage);
    EXPECT_EQ(c.startPageUrl->GetValue(), "http://home.example.com/");
    EXPECT_FALSE(c.shutdown.hour->IsEnabled()) << "shutdown off: its controls are off";
    Click(c.shutdown.feature);
    ASSERT_TRUE(Checked(c.shutdown.feature, true));
    EXPECT_TRUE(c.shutdown.hour->IsEnabled());
    EXPECT_FALSE(c.shutdown.week->IsEnabled()) << "daily: no weekday";
    // The index of the radio button is the type that is stored: kinds[2] ends as
    // AUTO_SHUTDOWN_TYPE 2, and kinds[3] on the schedule page as RESERVATION_SCAN_TYPE 3.
    Click(c.shutdown.kinds[2]);
    ASSERT_TRUE(WaitUntil([&] { return c.shutdown.kinds[2]->GetValue(); }));
    EXPECT_TRUE(c.shutdown.week->IsEnabled());
    EXPECT_FALSE(c.shutdown.date->IsEnabled());
    c.shutdown.week->SetSelection(3);
    // The half of the day and the hour are stored apart: selection 1 with hour 7 is written as
    // AM_PM 1 and HOUR 7, not as 19.
    c.shutdown.amPm->SetSelection(1);
    c.shutdown.hour->SetValue(7);
    c.shutdown.minute->SetValue(45);
    // Scan.
    dialog->ShowPage(1);
    Pump(100);
    Click(c.autoRepair);
    ASSERT_TRUE(Checked(c.autoRepair, true));
    Click(c.allFileScan);
    ASSERT_TRUE(Checked(c.allFileScan, false));
    Click(c.scanExcept);
    ASSERT_TRUE(Checked(c.scanExcept, true));
    // Schedule: monthly on a date.
    dialog->ShowPage(2);
    Pump(100);
    Click(c.schedule.feature);
    ASSERT_TRUE(Checked(c.schedule.feature, true));
    Click(c.schedule.kinds[3]);
    ASSERT_TRUE(WaitUntil([&] { return c.schedule.kinds[3]->GetValue(); }));
    EXPECT_TRUE(c.schedule.date->IsEnabled());
    // The date taken by a click on its day in the drop-down calendar, shown as "yyyy-MM-dd".
    c.schedule.date->SetDate(wxDateTime(1, wxDateTime::Mar, 2027));
    EXPECT_EQ(c.schedule.date->Text(), "2027-03-01");
    ClickDay(c.schedule.date, wxDateTime(14, wxDateTime::Mar, 2027));
    EXPECT_EQ(c.schedule.date->Text(), "2027-03-14");

    Click(c.ok);
    ASSERT_TRUE(WaitUntil([&] { return dialog->IsEnded(); }));
    EXPECT_EQ(dialog->EndCode(), wxID_OK);
    // The monitor first, then the task program: a shutdown is on, so it is told to start its work.
    EXPECT_EQ(m_journal, (Lines{"Qv \xBD\xC7\xBD\xC3\xB0\xA3 \xB0\xA8\xBD\xC3 208", "RuVevo 209"}));
    EXPECT_EQ(ConfigValue("CFG", "SCAN_EXCEPT"), "1\n");

    struct Expected {
        const char* name;
        std::uint32_t value;
    };
    // QUARANTINE was not touched above: OK writes values left alone as well. The picked date is
    // split into YEAR, MONTH and DAY, with the month counted from 1, so March is stored as 3
    // although wxDateTime::Mar is 2.
    const Expected dwords[] = {{"UPDATE_AFTER_VIEW", 1},
                               {"AUTO_SHUTDOWN", 1},
                               {"AUTO_SHUTDOWN_TYPE", 2},
                               {"AUTO_SHUTDOWN_WEEK", 3},
                               {"AUTO_SHUTDOWN_AM_PM", 1},
                               {"AUTO_SHUTDOWN_HOUR", 7},
                               {"AUTO_SHUTDOWN_MINUTE", 45},
                               {"AUTO_REPAIR", 1},
                               {"ALL_FILE_SCAN", 0},
                               {"SCAN_EXCEPT", 1},
                               {"QUARANTINE", 1},
                               {"RESERVATION_SCAN", 1},
                               {"RESERVATION_SCAN_TYPE", 3},
                               {"RESERVATION_SCAN_YEAR", 2027},
                               {"RESERVATION_SCAN_MONTH", 3},
                               {"RESERVATION_SCAN_DAY", 14}};
    for (const auto& d : dwords)
        EXPECT_EQ(Dword(d.name), d.value) << d.name;
    EXPECT_EQ(Text("QUARANTIN_KEEP_DAY"), "90");
    EXPECT_EQ(Text("REPORT_SIZE"), "3");
    EXPECT_EQ(Text("START_PAGE_URL"), "http://home.example.com/");

    if (!m_wine)
        GTEST_SKIP() << "no wineboot prefix (QV_WINE_PREFIX): Wine's reading left out";
    const std::string env = "WINEPREFIX='" + m_prefix.string() + "' WINEDEBUG=-all LANG=C.UTF-8 ";
    // wineserver -w waits until the server for this prefix has ended, so Wine is no longer at work
    // in the folder when the test ends. WINEDEBUG=-all and 2>/dev/null keep messages out of the
    // text that is searched.
    const std::string out =
        RunShell("cd '" + m_prefix.string() + "' && " + env +
                 "wine reg query 'HKCU\\Software\\MORVA' 2>/dev/null; " + env + "wineserver -w");
    for (const auto& d : dwords) {
        char hex[16];
        // reg query prints a DWORD in lower-case hexadecimal: 45 is looked for as 0x2d and 2027 as
        // 0x7eb. The line end in the pattern keeps 0x1 from matching the start of 0x12.
        std::snprintf(hex, sizeof hex, "0x%x", d.value);
        EXPECT_NE(out.find("    " + std::string(d.name) + "    REG_DWORD    " + hex + "\r\n"),
                  std::string::npos)
            << d.name << "\n"
            << out;
    }
    for (const char* line :
         {"    QUARANTIN_KEEP_DAY    REG_SZ    90\r\n", "    REPORT_SIZE    REG_SZ    3\r\n",
          "    START_PAGE_URL    REG_SZ    http://home.example.com/\r\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST_F(ConfigWindowTest, CancelKeepsOnlyTheWritesMadeAtOnce) {
    // Both values start at 1, so each click below clears a box, and a 0 read back can come from
    // that click alone.
    ASSERT_TRUE(
        common::WriteRegistryDword(*m_registry, Root::CurrentUser, "Software\\MORVA", "PROTECT_IE", 1));
    ASSERT_TRUE(common::WriteRegistryDword(*m_registry, Root::CurrentUser, "Software\\MORVA", "REGMON", 1));
    auto dialog = Show(1);
    const auto& c = dialog->Ctrls();
    Click(c.scanExcept);
    ASSERT_TRUE(Checked(c.scanExcept, true));
    Click(c.autoRepair);
    ASSERT_TRUE(Checked(c.autoRepair, true));
    dialog->ShowPage(3);
    Pump(100);
    // Has to come before the click on regmon: once the guard is off, the boxes of this sub-page
    // are disabled and a click would change nothing.
    Click(c.protect[2]);
    ASSERT_TRUE(Checked(c.protect[2], false));
    Click(c.regmon);
    ASSERT_TRUE(Checked(c.regmon, false));
    EXPECT_FALSE(c.protect[0]->IsEnabled()) << "the registry guard off: its sub-page is off";
    Click(c.cancel);
    ASSERT_TRUE(WaitUntil([&] { return dialog->IsEnded(); }));
    EXPECT_EQ(dialog->EndCode(), wxID_CANCEL);

    EXPECT_EQ(ConfigValue("CFG", "SCAN_EXCEPT"), "1\n") << "QvCfg.ini is written at the click";
    EXPECT_EQ(Dword("PROTECT_IE"), 0u) << "a real-time check is written at the click";
    EXPECT_EQ(Dword("REGMON"), 0u);
    EXPECT_EQ(Dword("SCAN_EXCEPT"), std::nullopt) << "the registry waits for OK";
    EXPECT_EQ(Dword("AUTO_REPAIR"), std::nullopt);
    EXPECT_TRUE(m_journal.empty());
}

TEST_F(ConfigWindowTest, TheAllowedListShowsTheLibrarysNamesAndReachesItOnlyAtOk) {
    const std::set<std::string> original{"Adware.One", "Adware.Two", "Spyware.Three"};
    ASSERT_EQ(StoredNames(), original);
    // Cancel has to go first: it leaves the library's three names in place, so the second pass
    // starts from the same list. The second pass also requires that the window does not take the
    // check box from QvCfg.ini, since the first pass's click leaves a 1 there and the list is
    // still expected to be disabled.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        m_journal.clear();
        auto dialog = Show(1);
        const auto& c = dialog->Ctrls();
        CAllowMalwarePanel* allowed = c.allowed;
        wxListCtrl* list = allowed->ListCtrl();
        ASSERT_EQ(list->GetItemCount(), 3);
        EXPECT_FALSE(list->IsEnabled()) << "SCAN_EXCEPT off: the list is off";
        {
            // Its three buttons are greyed: their strips have no disabled frame, and the normal one looked
            // live while a click did nothing.
            CSkinButton* add = allowed->AddButton();
            // Two rows at the top of the button, above its caption, so the text drawn over the
            // picture does not disturb the comparison.
            const wxRect rows(0, 0, add->GetButtonWidth(), 2);
            Pump(200);
            for (CSkinButton* b : {add, allowed->ChangeButton(), allowed->DeleteButton()}) {
                EXPECT_TRUE(b->IsDisabledLook());
                EXPECT_TRUE(b->IsDrawnGreyed());
            }
            EXPECT_GT(CompareScreenWithPicture(add, rows, Picture("141.bmp"), {0, 0}, "add-greyed"), 0);
            const wxImage face = ScreenRegion(add->GetScreenRect());
            long coloured = 0;
            for (int y = 0; y < face.GetHeight(); ++y)
                for (int x = 0; x < face.GetWidth(); ++x) {
                    const int r = face.GetRed(x, y), g = face.GetGreen(x, y), b = face.GetBlue(x, y);
                    // The spread between the strongest and the weakest channel measures colour:
                    // 120,120,120 gives 0, while 200,150,150 gives 50 and is counted. A spread of
                    // up to 24 still passes as grey.
                    if (std::max({r, g, b}) - std::min({r, g, b}) > 24)
                        ++coloured;
                }
            EXPECT_EQ(coloured, 0) << "a greyed face holds no colour of the strip";
        }
        Click(c.scanExcept);
        ASSERT_TRUE(WaitUntil([&] { return list->IsEnabled(); }));
        if (!ok) {
            // The buttons are their pictures' frames (the rows above the caption): normal, then hover.
            CSkinButton* add = allowed->AddButton();
            ASSERT_TRUE(add->IsImageLoaded());
            const wxRect rows(0, 0, add->GetButtonWidth(), 2);
            wxUIActionSimulator away;
            // The pointer is parked in the lower left corner of the window, off the buttons;
            // resting on one, it would bring up the hover frame where the normal one is compared.
            away.MouseMove(dialog->GetScreenPosition() + wxPoint(5, dialog->GetSize().y - 5));
            Pump(200);
            EXPECT_FALSE(add->IsDrawnGreyed());
            EXPECT_EQ(CompareScreenWithPicture(add, rows, Picture("141.bmp"), {0, 0}, "add-normal"), 0);
            away.MouseMove(add->GetScreenPosition() + wxPoint(add->GetSize().x / 2, add->GetSize().y / 2));
            ASSERT_TRUE(WaitUntil([&] { return add->CurrentFrame() == 1; }));
            Pump(200);
            // The frames lie side by side in the picture, so frame 1 starts one button width to
            // the right.
            EXPECT_EQ(CompareScreenWithPicture(add, rows, Picture("141.bmp"), {add->GetButtonWidth(), 0},
                                               "add-hover"),
                      0);
        }

        // Change with nothing selected: the message, nothing asked.
        Click(allowed->ChangeButton());
        ASSERT_EQ(m_journal.size(), 1u);
        EXPECT_EQ(m_journal[0].rfind("inform ", 0), 0u);
        EXPECT_NE(m_journal[0].find("\xBC\xB1\xC5\xC3"), std::string::npos) << "ID_CFG_NO_SELECT"; // 선택

        // Select the first row and delete it; add one; change the new last one.
        wxRect rect;
        ASSERT_TRUE(list->GetItemRect(0, rect));
        wxUIActionSimulator sim;
        sim.MouseMove(list->ClientToScreen(rect.GetPosition() + wxPoint(20, rect.height / 2)));
        Pump(50);
        sim.MouseClick();
        ASSERT_TRUE(WaitUntil([&] { return list->GetSelectedItemCount() == 1; }));
        // Read before the deletion, because the name in row 0 depends on the order in which the
        // library gives its names; the expected set at the end is built from it.
        const std::string first = SkinTextCp949(list->GetItemText(0));
        Click(allowed->DeleteButton());
        ASSERT_TRUE(WaitUntil([&] { return list->GetItemCount() == 2; }));
        // Must be queued before the click: with no answer left askName gives nullopt, and the wait
        // for a third row would fail.
        m_answers = {"Spyware.Added"};
        Click(allowed->AddButton());
        ASSERT_TRUE(WaitUntil([&] { return list->GetItemCount() == 3; }));
        EXPECT_EQ(SkinTextCp949(list->GetItemText(2)), "Spyware.Added");
        EXPECT_EQ(m_journal.back(), "ask ");
        EXPECT_EQ(StoredNames(), original) << "nothing reaches the library before OK";

        Click(ok ? c.ok : c.cancel);
        ASSERT_TRUE(WaitUntil([&] { return dialog->IsEnded(); }));
        if (!ok) {
            EXPECT_EQ(StoredNames(), original)
                << "Cancel: the deleted name stays, the added one is not there";
        } else {
            std::set<std::string> expected = original;
            expected.erase(first);
            expected.insert("Spyware.Added");
            EXPECT_EQ(StoredNames(), expected);
        }
    }
}

TEST_F(ConfigWindowTest, DefaultResetsThePagesButNotTheRealtimeValues) {
    // These values differ from the defaults expected below, so each reset is visible. PROTECT_BHO
    // is a real-time value and has to keep its 0.
    ASSERT_TRUE(
        common::WriteRegistryDword(*m_registry, Root::CurrentUser, "Software\\MORVA", "AUTO_SHUTDOWN", 1));
    ASSERT_TRUE(
        common::WriteRegistryDword(*m_registry, Root::CurrentUser, "Software\\MORVA", "QUARANTINE", 0));
    ASSERT_TRUE(
        common::WriteRegistryDword(*m_registry, Root::CurrentUser, "Software\\MORVA", "PROTECT_BHO", 0));
    auto dialog = Show();
    const auto& c = dialog->Ctrls();
    EXPECT_TRUE(c.shutdown.feature->GetValue());
    EXPECT_TRUE(c.shutdown.hour->IsEnabled());
    Click(c.defaults);
    ASSERT_TRUE(WaitUntil([&] { return !c.shutdown.feature->GetValue(); }));
    EXPECT_FALSE(c.shutdown.hour->IsEnabled());
    EXPECT_TRUE(c.quarantine->GetValue());
    EXPECT_FALSE(dialog->IsEnded()) << "Default keeps the window";
    EXPECT_EQ(Dword("AUTO_SHUTDOWN"), 0u);
    EXPECT_EQ(Dword("QUARANTINE"), 1u);
    EXPECT_EQ(Dword("PROTECT_BHO"), 0u);
    EXPECT_TRUE(m_journal.empty()) << "nobody is told";

    // One look at the general and the scan page for the record.
    const wxRect rect(dialog->GetScreenPosition(), dialog->GetSize());
    std::printf("screenshot: %s\n", WriteImage("qvcfg-general.png", ScreenRegion(rect)).c_str());
    dialog->ShowPage(1);
    Pump(300);
    std::printf("screenshot: %s\n", WriteImage("qvcfg-scan.png", ScreenRegion(rect)).c_str());
    dialog->Cancel();
}

// Every wxStaticBox among the descendants of `parent` by its label (UTF-8).
const wxStaticBox* FindStaticBox(const wxWindow* parent, const std::string& label) {
    // Depth first: a child is tested before its own descendants, and the first box with the label
    // wins. The whole label is compared, as UTF-8. nullptr reports that none was found, and the
    // caller has to check for it before use.
    for (const wxWindow* child : parent->GetChildren()) {
        if (auto* box = dynamic_cast<const wxStaticBox*>(child);
            box && box->GetLabel().utf8_string() == label)
            return box;
        if (const wxStaticBox* found = FindStaticBox(child, label))
            return found;
    }
    return nullptr;
}

// The general page's captions as a person reads them, read back by Korean OCR: the four categories from the
// language file (right of their marks), the group headings, the check boxes and the four buttons.
TEST_F(ConfigWindowTest, TheCaptionsReadBackFromTheScreen) {
    auto dialog = Show(0);
    // The caption rectangles below are screen coordinates, so the window gets its final place
    // before they are taken; moved later, they would point beside the text.
    dialog->Move(0, 0);
    Pump(300);
    const auto& c = dialog->Ctrls();
    std::vector<ScreenCaption> captions;
    for (long row = 0; row < c.categories->GetItemCount(); ++row) {
        wxRect item;
        ASSERT_TRUE(c.categories->GetItemRect(row, item));
        const wxPoint at = c.categories->ClientToScreen(item.GetTopLeft());
        const std::string text = c.categories->GetItemText(row).utf8_string();
        ASSERT_FALSE(text.empty()) << "row " << row;
        // Skips the 24 pixels of the mark and takes them off the width too, so the right edge
        // stays: an item 150 wide at x 10 gives a strip 126 wide from x 34.
        captions.push_back({wxRect(at.x + 24, at.y, item.width - 24, item.height), text});
    }
    // A group's heading stands above its frame (GTK's frame places its children below the label).
    for (const char* heading : {"일반", "시작페이지", "컴퓨터 자동 종료"}) {
        const wxStaticBox* box = FindStaticBox(dialog.get(), heading);
        ASSERT_NE(box, nullptr) << heading;
        const wxRect r = box->GetScreenRect();
        // A strip 19 pixels high that ends where the box's rectangle begins: for a box at y 100 it
        // covers 81 to 100. The width is capped at 160, so a wide group does not bring in what
        // stands further right.
        captions.push_back({wxRect(r.x, r.y - 19, std::min(r.width, 160), 19), heading});
    }
    // Inside the frame a button draws around its caption (the default button's is thick): OCR would read it
    // as a letter.
    for (wxWindow* control : std::initializer_list<wxWindow*>{c.updateAfterView, c.startPageUse, c.defaults,
                                                              c.ok, c.cancel, c.apply}) {
        const wxRect r = control->GetScreenRect();
        captions.push_back(
            {wxRect(r.x + 3, r.y + 3, r.width - 6, r.height - 6), control->GetLabel().utf8_string()});
    }
    EXPECT_EQ(UnreadCaptions(dialog.get(), captions, std::string(QV_CONFIG_ARTEFACTS) + "/general.png",
                             "config-caption"),
              std::vector<std::string>{});
}

TEST(AllowEntryDialog, OkOnlyWithANameOfAtMostThirtyCharacters) {
    CAllowEntryDialog entry(nullptr, "text", "");
    entry.Show();
    ASSERT_TRUE(WaitUntil([&] { return entry.IsShownOnScreen(); }, 10000));
    // The dialog's own title, as the X server has it.
    const std::string title =
        "\"\xEA\xB2\x80\xEC\x82\xAC \xEC\xA0\x9C\xEC\x99\xB8 \xEB\x93\xB1\xEB\xA1\x9D\"";
    // Each try runs xwininfo anew, as the title may reach the X server some time after the window
    // shows. The title is searched with its quotes, so a longer one does not match.
    ASSERT_TRUE(WaitUntil([&] { return RunShell("xwininfo -root -tree").find(title) != std::string::npos; }));
    EXPECT_FALSE(entry.OkButton()->IsEnabled());
    // Simulated keys go to the window with the focus, so the field has to have it before the text
    // is typed.
    entry.NameCtrl()->SetFocus();
    Pump(100);
    wxUIActionSimulator sim;
    // 36 characters are typed and 30 stay: the 26 letters and then 0 to 3. The wait ends at 30,
    // and the pause after it lets the remaining six arrive, so a field that took them would fail
    // the check.
    sim.Text("abcdefghijklmnopqrstuvwxyz0123456789");
    ASSERT_TRUE(WaitUntil([&] { return entry.NameCtrl()->GetValue().size() >= 30; }));
    Pump(200);
    EXPECT_EQ(entry.Name(), "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_TRUE(entry.OkButton()->IsEnabled());
    entry.NameCtrl()->SetValue("");
    EXPECT_FALSE(entry.OkButton()->IsEnabled());
    entry.Hide();
}

} // namespace
