// The cleaner's window under Xvfb: a "/S" start cleans a target made by targetgen with the real cleaners of
// libqvopt.so, and a start by the button with every switch off only moves the bar.
#include "cleaner/cleaner_dialog.h"
#include "gui_support.h"
#include "qv_paths.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "uikit/link_static.h"
#include "uikit/program_resource.h"
#include "uikit/skin_image.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

namespace stdfs = std::filesystem;

namespace {

// Every trace carries "trace" in its name or value, so the expected tree is the planted one without those
// lines (and without the keys the cleaners delete whole, and the Run list's order value).
const char kTraces[] = R"(
file C:\users\user\AppData\Local\Microsoft\Windows\INetCache\trace-cache.htm = x
file C:\users\user\AppData\Local\Microsoft\Windows\INetCache\trace-dir\trace-page.htm = x
file C:\users\user\AppData\Local\Microsoft\Windows\INetCookies\trace-cookie.txt = x
file C:\users\user\AppData\Local\Microsoft\Windows\History\trace-history.dat = x
file C:\users\user\Temp\trace-temp.tmp = x
file C:\windows\temp\trace-wintemp.tmp = x
file C:\users\user\AppData\Roaming\Microsoft\Windows\Recent\trace-recent.lnk = x
file C:\RECYCLER\trace-deleted.txt = x
file C:\users\user\keep.txt = kept
file C:\windows\keep.ini = kept
[HKCU\Software\Microsoft\Internet Explorer\TypedURLs]
url1 = sz:http://trace.example/
[HKCU\Software\Microsoft\Internet Explorer\IntelliForms\SPW]
trace1 = hex:01,02
[HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\RunMRU]
a = sz:trace-notepad\1
MRUList = sz:a
[HKCU\Software\Microsoft\Telnet]
Machine1 = sz:trace-host
LastMachine = sz:trace-host
[HKCU\Software\Microsoft\Search Assistant\ACMru\5603]
000 = sz:trace-file
[HKCU\Software\Microsoft\Search Assistant\ACMru\5647]
000 = sz:trace-person
[HKCU\Software\Microsoft\MediaPlayer\Player\RecentFileList]
File0 = sz:C:\trace.mp3
[HKCU\Software\Microsoft\Windows\CurrentVersion\Applets\Paint\Recent File List]
File1 = sz:C:\trace.bmp
[HKCU\Software\Microsoft\Windows\CurrentVersion\Applets\Wordpad\Recent File List]
File1 = sz:C:\trace.rtf
[HKCU\Software\RealNetworks\RealPlayer\6.0\Preferences\MostRecentClips1]
@ = sz:C:\trace.rm
[HKCU\Software\Keep]
Value = sz:keep
)";

// Key lines of user.reg that go with everything in them.
const std::vector<std::string> kRemovedKeys = {
    "[Software\\\\Microsoft\\\\Internet Explorer\\\\TypedURLs]",
    "[Software\\\\Microsoft\\\\Internet Explorer\\\\IntelliForms]",
    "[Software\\\\Microsoft\\\\Internet Explorer\\\\IntelliForms\\\\SPW]",
    "[Software\\\\Microsoft\\\\Search Assistant\\\\ACMru\\\\5603]",
    "[Software\\\\Microsoft\\\\Search Assistant\\\\ACMru\\\\5647]",
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Applets\\\\Paint\\\\Recent File List]",
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Applets\\\\Wordpad\\\\Recent File List]",
    "[Software\\\\RealNetworks\\\\RealPlayer\\\\6.0\\\\Preferences\\\\MostRecentClips1]",
};

// The tree as sorted lines: every file and folder under drive_c, then every key and value line of
// user.reg (the keys' time stamps left out). A key's parents count as keys too, whether the file lists
// them or leaves them implied.
std::vector<std::string> TreeLines(const stdfs::path& prefix) {
    std::set<std::string> lines;
    for (const auto& entry : stdfs::recursive_directory_iterator(prefix / "drive_c"))
        lines.insert("file " + stdfs::relative(entry.path(), prefix / "drive_c").string() +
                     (entry.is_directory() ? "/" : ""));
    std::ifstream reg(prefix / "user.reg");
    for (std::string line; std::getline(reg, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';' || line.starts_with("WINE REGISTRY"))
            continue;
        if (line[0] == '[') {
            line = line.substr(0, line.find("] ") == std::string::npos ? line.size() : line.find("] ") + 1);
            for (size_t at = line.find("\\\\"); at != std::string::npos; at = line.find("\\\\", at + 2))
                lines.insert("reg " + line.substr(0, at) + "]");
        }
        lines.insert("reg " + line);
    }
    return {lines.begin(), lines.end()};
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

class CleanerWindow : public testing::Test {
protected:
    void SetUp() override {
        stdfs::create_directories(m_program / "Lang");
        std::ofstream(m_program / "Lang" / "KR.INI", std::ios::binary)
            << "[LANG]\r\nID_CLEANER_TITLE=cleaner\r\nID_CLEANER_ING=...\r\nID_CLEANER_OK=finished\r\n"
               "ID_OPT_INTERNET_EXPLORER_COOKIE=cookies\r\nID_OPT_WIN_TEMP=temp\r\n";
    }
    void WriteOpt(const std::string& text) { std::ofstream(m_program / "Opt.ini", std::ios::binary) << text; }
    CleanerDialogOptions Options(bool silent) const {
        CleanerDialogOptions options;
        options.program_folder = m_program.string() + "/";
        options.lang_file = (m_program / "Lang" / "KR.INI").string();
        options.silent = silent;
        return options;
    }

    qv_test::TempFolder m_folder{"qv-cleaner-gui"};
    stdfs::path m_program = m_folder.path() / "program";
};

TEST_F(CleanerWindow, SlashSCleansEveryTraceOfTheTargetAndClosesWithTheBarAtTheEnd) {
    const stdfs::path prefix = m_folder.path() / "prefix";
    auto description = targetgen::parse_description(kTraces);
    ASSERT_TRUE(description) << description.error().message();
    auto built = targetgen::build_target(*description, prefix.string(), {});
    ASSERT_TRUE(built) << built.error().message();
    setenv("WINEPREFIX", prefix.c_str(), 1);

    WriteOpt("[INTERNET]\r\nTEMP=1\r\nCOOKIE=1\r\nVISITED=1\r\nAUTO_FORM_PASS=1\r\nHISTORY=1\r\n"
             "[WINDOW]\r\nTEMP=1\r\nRECYCLEBIN=1\r\nRECENT=1\r\n"
             "[OPENED]\r\nMEDIAPLAYER=1\r\nWORDPAD=1\r\nPAINT=1\r\nREALPLAYER=1\r\n"
             "[SEARCH]\r\nEXCUTE=1\r\nFILE=1\r\nCOMPUTER=1\r\nTELNET=1\r\n");

    const auto before = TreeLines(prefix);
    std::vector<std::string> expected;
    for (const auto& line : before) {
        const bool removed_key =
            std::find(kRemovedKeys.begin(), kRemovedKeys.end(), line.substr(4)) != kRemovedKeys.end();
        if (line.find("trace") == std::string::npos && line != "reg \"MRUList\"=\"a\"" && !removed_key)
            expected.push_back(line);
    }
    ASSERT_GT(before.size(), expected.size() + 20) << "the traces were not planted";

    auto* dialog = new CCleanerDialog(nullptr, Options(true));
    EXPECT_EQ(dialog->GetTitle(), "cleaner");
    dialog->Show();
    const bool closed = WaitUntil([&] { return dialog->IsClosed(); }, 30000);
    EXPECT_TRUE(closed) << "the window did not close after the run";
    EXPECT_TRUE(dialog->IsRunFinished());
    EXPECT_EQ(dialog->Progress(), 100);
    EXPECT_EQ(dialog->StatusText(), "finished");
    EXPECT_FALSE(dialog->IsStartEnabled());
    const auto& shown = dialog->StatusHistory();
    ASSERT_EQ(shown.size(), 18u) << "the start text, sixteen items, the finished text";
    EXPECT_EQ(shown[2], "cookies...");
    EXPECT_EQ(shown[6], "temp...");
    EXPECT_EQ(shown[1], "...") << "an item without a text shows the suffix alone";
    // What each cleaner removed, as planted above: files and folders, keys and their values.
    std::vector<std::string> results;
    for (const auto& row : dialog->ResultRows())
        results.push_back(row.item + ": " + row.result);
    EXPECT_EQ(results, (std::vector<std::string>{
                           "ID_OPT_INTERNET_EXPLORER_TEMP: 3개 지움",    // a file, a folder and its file
                           "cookies: 1개 지움",                          // the cookie file
                           "ID_OPT_INTERNET_EXPLORER_VISITED: 2개 지움", // TypedURLs and url1
                           "ID_OPT_INTERNET_EXPLORER_AUTO_FORM_PASS: 3개 지움", // IntelliForms, SPW, trace1
                           "ID_OPT_INTERNET_EXPLORER_HISTORY: 1개 지움",
                           "temp: 2개 지움", // the Windows folder's temp file and the user's
                           "ID_OPT_WIN_RECYCLEBIN: 1개 지움", "ID_OPT_WIN_RECENT: 1개 지움",
                           "ID_OPT_OPENED_LIST_MEDIAPLAY: 1개 지움", // File0; the key comes back empty
                           "ID_OPT_OPENED_LIST_WORDPADE: 2개 지움", "ID_OPT_OPENED_LIST_PAINT: 2개 지움",
                           "ID_OPT_OPENED_LIST_REALPLAY: 2개 지움", // MostRecentClips1 and its default value
                           "ID_OPT_EXCUTE_OR_SEARCH_EXCUTE: 2개 지움", // a and MRUList
                           "ID_OPT_EXCUTE_OR_SEARCH_FILE: 2개 지움", "ID_OPT_EXCUTE_OR_SEARCH_COM: 2개 지움",
                           "ID_OPT_EXCUTE_OR_SEARCH_TELNET: 2개 지움", // Machine1 and LastMachine
                       }));
    dialog->Show();
    Pump(200);
    WriteImage("cleaner-results.png", // for a look by a person
               ScreenRegion(wxRect(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize())));
    dialog->Destroy();
    Pump(20);
    unsetenv("WINEPREFIX");

    EXPECT_EQ(Joined(TreeLines(prefix)), Joined(expected));
}

// A fresh program folder has no Opt.ini: nothing is chosen. The window says so and where to choose, runs
// nothing (not even with "/S", which would close the window over its message) and never claims a clean.
TEST_F(CleanerWindow, WithNothingChosenTheWindowSaysWhereToChooseAndRunsNothing) {
    struct Row {
        const char* what;
        const char* opt_ini; // nullptr: no file
        bool silent;
    };
    for (const Row& row : {Row{"fresh program folder, /S", nullptr, true},
                           Row{"every switch off, the start button", "[INTERNET]\r\nTEMP=0\r\n", false}}) {
        SCOPED_TRACE(row.what);
        stdfs::remove(m_program / "Opt.ini");
        if (row.opt_ini)
            WriteOpt(row.opt_ini);
        CleanerDialogOptions options = Options(row.silent);
        std::vector<cleaner::Cleaner> called;
        options.call = [&](cleaner::Cleaner c) {
            called.push_back(c);
            return cleaner::CleanerResult{};
        };
        auto* dialog = new CCleanerDialog(nullptr, options);
        dialog->Move(0, 0);
        dialog->Show();
        dialog->Raise();
        Pump(300);
        if (!row.silent) {
            // A real click on the start button does nothing either.
            wxUIActionSimulator sim;
            sim.MouseMove(dialog->StartButton()->GetScreenPosition() + wxPoint(50, 12));
            Pump(50);
            sim.MouseClick();
            Pump(300);
        }
        EXPECT_FALSE(dialog->IsClosed()) << "the message stays to be read";
        EXPECT_FALSE(dialog->IsRunFinished());
        EXPECT_EQ(dialog->Progress(), 0);
        EXPECT_FALSE(dialog->IsStartEnabled());
        EXPECT_TRUE(called.empty());
        const std::string shown = SkinText(dialog->StatusText()).utf8_string();
        EXPECT_NE(shown, "finished");
        EXPECT_NE(shown.find("선택되지 않았습니다"), std::string::npos) << shown;
        EXPECT_NE(shown.find("최적화 화면"), std::string::npos) << "where to choose: " << shown;
        EXPECT_TRUE(dialog->ResultRows().empty());
        if (row.silent)
            WriteImage("cleaner-nothing-chosen.png",
                       ScreenRegion(wxRect(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize())));
        dialog->Close();
        EXPECT_TRUE(dialog->IsClosed());
        dialog->Destroy();
        Pump(20);
    }
}

// Closing during a run lets the cleaner under way finish, skips the rest and never leaves the job
// posting to a window that is gone.
TEST_F(CleanerWindow, CloseDuringARunFinishesTheCurrentCleanerAndSkipsTheRest) {
    WriteOpt("[INTERNET]\r\nTEMP=1\r\nCOOKIE=1\r\n[SEARCH]\r\nTELNET=1\r\n");
    CleanerDialogOptions options = Options(true);
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    options.call = [&](cleaner::Cleaner) {
        ++calls;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return cleaner::CleanerResult{};
    };
    auto* dialog = new CCleanerDialog(nullptr, options);
    dialog->Show();
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }, 30000));
    // The close waits for the first cleaner; let it go a moment after the close began.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    dialog->Close();
    releaser.join();
    EXPECT_TRUE(dialog->IsClosed());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_NE(dialog->Progress(), 100);
    dialog->Destroy();
    Pump(20);
}

// The window's face is its background picture from the program's resources: the window takes the picture's
// width, and the band above the status label shows the picture as ImageMagick reads the screen. The icon
// comes from there too.
TEST_F(CleanerWindow, TheWindowShowsItsBackgroundAtThePicturesSize) {
    SetProgramResourceFolder(std::string(QV_BIN_DIR) + "/res/QvCleaner");
    const std::unique_ptr<SkinBitmap> background = LoadSkinBitmap(ProgramResourcePath(kCleanerBackgroundId));
    ASSERT_NE(background, nullptr) << "skingen draws the cleaner's background";
    auto* dialog = new CCleanerDialog(nullptr, Options(false));
    dialog->Move(0, 0);
    dialog->Show();
    dialog->Raise();
    Pump(300);
    const wxSize client = dialog->GetClientSize();
    // As wide as the picture, and taller by the list of results.
    EXPECT_EQ(client, wxSize(background->width, background->height + kCleanerResultsHeight));
    EXPECT_TRUE(dialog->GetIcon().IsOk());
    const wxImage expected =
        SkinToImage(NineSliceCompose(*background, kCleanerBackgroundGaps, client, SkinRgb(255, 255, 255)));
    const wxRect band(0, 0, client.x, 50); // above the status label: no control there
    const wxPoint origin = dialog->ClientToScreen(wxPoint(0, 0));
    const std::string a = WriteImage("cleaner-band-expected.png", expected.GetSubImage(band));
    const std::string b = WriteImage("cleaner-band-shown.png",
                                     ScreenRegion(wxRect(origin + band.GetTopLeft(), band.GetSize())));
    EXPECT_EQ(CompareImages(a, b), 0);
    WriteImage("cleaner-window.png", ScreenRegion(wxRect(origin, client))); // for a look by a person
    dialog->Destroy();
    Pump(20);
    SetProgramResourceFolder("");
}

// The window's context menu holds the About item (string 101); its command opens the About box, whose two
// links open the maker's web page and mail address through the shell's starter, and "확인" closes it.
TEST_F(CleanerWindow, TheAboutItemOpensTheAboutBoxWithItsLinks) {
    CleanerDialogOptions options = Options(false);
    wxWeakRef<CAboutBox> about;
    options.showAbout = [&about](wxWindow* parent) {
        about = new CAboutBox(parent, CleanerAboutContent());
        about->Show();
    };
    std::vector<std::string> opened;
    const CLinkStatic::Starter previous = CLinkStatic::SetStarter([&opened](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    auto* dialog = new CCleanerDialog(nullptr, options);
    dialog->Move(0, 0);
    dialog->Show();
    ASSERT_TRUE(WaitUntil([&] { return dialog->IsShownOnScreen(); }, 10000));
    const std::unique_ptr<wxMenu> menu = dialog->MakeContextMenu();
    ASSERT_NE(menu->FindItem(kCleanerAboutCommand), nullptr);
    EXPECT_EQ(menu->FindItem(kCleanerAboutCommand)->GetItemLabel().utf8_string(), "QvCleaner 정보(&A)...");
    wxCommandEvent command(wxEVT_MENU, kCleanerAboutCommand);
    dialog->GetEventHandler()->ProcessEvent(command);
    ASSERT_TRUE(about);
    ASSERT_TRUE(WaitUntil([&] { return about->IsShownOnScreen(); }, 10000));
    EXPECT_EQ(about->GetTitle().utf8_string(), "Morva 클리너");

    wxUIActionSimulator sim;
    for (CLinkStatic* link : {about->WebLink(), about->MailLink()}) {
        const wxRect r = link->GetScreenRect();
        sim.MouseMove(r.x + 10, r.y + r.height / 2);
        Pump(50);
        sim.MouseClick();
        EXPECT_TRUE(WaitUntil([&] { return link->IsVisited(); })) << link->GetTarget();
    }
    EXPECT_EQ(opened, (std::vector<std::string>{kMakerWebAddress, kMakerMailAddress}));
    Pump(200);
    std::printf(
        "screenshot: %s\n",
        WriteImage("cleaner-about.png", ScreenRegion(wxRect(about->GetScreenPosition(), about->GetSize())))
            .c_str());
    const wxRect ok = about->OkButton()->GetScreenRect();
    sim.MouseMove(ok.x + ok.width / 2, ok.y + ok.height / 2);
    Pump(50);
    sim.MouseClick();
    EXPECT_TRUE(WaitUntil([&] { return !about || !about->IsShown(); }));
    CLinkStatic::SetStarter(previous);
    if (about)
        about->Destroy();
    dialog->Destroy();
    Pump(20);
}

// The window's captions as a person reads them, on the suite's own language file and pictures: the status
// line from the language file, the list's two headings and the two buttons, read back by Korean OCR.
TEST_F(CleanerWindow, ItsCaptionsReadBackFromTheScreen) {
    SetProgramResourceFolder(std::string(QV_BIN_DIR) + "/res/QvCleaner");
    WriteOpt("[INTERNET]\r\nCOOKIE=1\r\n");
    CleanerDialogOptions options = Options(false);
    options.lang_file = std::string(QV_BIN_DIR) + "/Lang/KR.INI";
    auto* dialog = new CCleanerDialog(nullptr, options);
    dialog->Move(0, 0);
    dialog->Show();
    dialog->Raise();
    ASSERT_TRUE(WaitUntil([&] { return dialog->IsShownOnScreen(); }, 10000));
    Pump(300);
    const std::string start =
        SkinText(cleaner::ReadCleaningTexts(options.lang_file).display_start).utf8_string();
    ASSERT_EQ(SkinText(dialog->StatusText()).utf8_string(), start);
    wxListCtrl* list = dialog->Results();
    const wxRect top = list->GetScreenRect();
    const int first = list->GetColumnWidth(0);
    const wxRect heading0(top.x, top.y, first, 24),
        heading1(top.x + first, top.y, list->GetColumnWidth(1), 24);
    const std::vector<ScreenCaption> captions = {
        {wxRect(dialog->ClientToScreen(wxPoint(95, 55)), wxSize(dialog->GetClientSize().x - 120, 18)), start},
        {heading0, "지울 항목"},
        {heading1, "결과"},
        {dialog->CloseButton()->GetScreenRect(), "닫기"},
        {dialog->StartButton()->GetScreenRect(), "시작"},
    };
    EXPECT_EQ(UnreadCaptions(dialog, captions, std::string(QV_CLEANER_ARTEFACTS) + "/window.png",
                             "cleaner-caption"),
              std::vector<std::string>{});
    dialog->Destroy();
    Pump(20);
    SetProgramResourceFolder("");
}

} // namespace
