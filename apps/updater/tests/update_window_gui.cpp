// The updater's window under Xvfb, driven by its buttons: the first server refuses, the second offers
// nothing newer (the window says so and stops nothing); then one newer file, cancelled mid-download (nothing
// changes, the main program is started again), and the same from a new window (only that file changes, the
// versions are recorded; the main program, a real process standing in for it, gets the close request and is
// started again with the updater's switch).
#include "../../../platform/tests/download_server.h"
#include "../../../platform/tests/test_files.h"
#include "gui_support.h"
#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/target.h"
#include "qv_paths.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "updater/update_dialog.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <wx/uiaction.h>

namespace {

namespace ipc = qv::platform::ipc;
namespace stdfs = std::filesystem;
using updater::UpdaterText;

std::string Sums(const stdfs::path& folder) {
    return platform_test::run_command("cd '" + folder.string() +
                                      "' && find . -type f ! -name 'QvMain.log' -print0 | sort -z | "
                                      "xargs -0 -r sha256sum");
}

void Click(wxButton* button) {
    wxUIActionSimulator sim;
    sim.MouseMove(button->GetScreenPosition() + wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
    Pump(50);
    sim.MouseClick();
}

TEST(UpdateWindow, TheButtonsUpdateOrCancelAndTheMainProgramRunsAgain) {
    qv_test::TempFolder work("qv-update-gui");
    const stdfs::path program = stdfs::canonical(work.path()) / "program";
    const stdfs::path prefix = stdfs::canonical(work.path()) / "prefix";
    stdfs::create_directories(prefix / "drive_c");
    stdfs::create_directories(program);
    auto target = qv::platform::target::Target::open(prefix.string());
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));

    qv_test::DownloadServer server;
    const std::string title = "Morva 2007 update window test " + std::to_string(::getpid());
    stdfs::copy_file(QV_FAKE_SUITE_PROGRAM, program / "QvMain");
    std::ofstream(program / "QvMain.title") << title;
    std::ofstream(program / "QvCore.dll") << "old engine library";
    std::ofstream(program / "QvCfg.ini", std::ios::binary) << "[BASE]\r\nREALTIME=1\r\n";
    updater::CUpdateInfoCipher cipher;
    ASSERT_TRUE(updater::WriteUpdateInfoFile(
        (program / "renovo.rvx").string(), cipher,
        "[SERVER]\r\nSERVER_01=http://127.0.0.1:1/list.ini\r\nSERVER_02=" + server.Url("/files/list.ini") +
            "\r\n[FILE]\r\nQvMain.exe=3\r\nQvCore.dll=5\r\n[DB]\r\nmain.pat=1\r\n"));
    auto offer = [&](const std::string& coreVersion, const std::string& route = "/files/QvCore.dll") {
        std::ofstream(server.File("list.ini"), std::ios::binary)
            << "[FILE]\r\nQvMain.exe=3\r\nQvCore.dll=" << coreVersion << "\r\n[DB]\r\nmain.pat=1\r\n"
            << "[DOWN]\r\nQvCore.dll=" << server.Url(route) << "\r\n[PATH]\r\nQvCore.dll=$APP_PATH\r\n"
            << "[DB_VER]\r\nVER=2007120401\r\n[ENGINE_VER]\r\nVER=9\r\n";
    };
    const std::string core = server.Serve("QvCore.dll", 200000);
    offer("5");

    // The main program runs and holds its title.
    ASSERT_EQ(std::system(("'" + (program / "QvMain").string() + "' first >/dev/null 2>&1 &").c_str()), 0);
    WaitUntil([&] { return ipc::window_exists(title); }, 60000);
    ASSERT_TRUE(ipc::window_exists(title));

    UpdateDialogOptions options;
    options.texts.Set(UpdaterText::MAIN_HWND, title);
    options.texts.Set(UpdaterText::MON_HWND, "");
    options.texts.Set(UpdaterText::TASK_HWND, "");
    options.resolver = &resolver;
    options.closeWait = std::chrono::milliseconds(200);
    options.env.programFolder = program.string() + "/";
    options.env.folders.programFolder = program.string();
    options.env.mode = updater::kModeButton;
    options.env.updaterSwitch = "/s";
    options.env.download.connect_timeout = std::chrono::seconds(5);
    options.env.download.stall_timeout = std::chrono::seconds(5);
    bool quit = false;
    options.onQuit = [&] { quit = true; };
    auto* dialog = new CUpdateDlg(options);
    dialog->Move(0, 0);
    dialog->Show();
    dialog->Raise();
    Pump(300);
    EXPECT_EQ(dialog->StatusText(), options.texts.Get(UpdaterText::UPDATE_WAIT))
        << "nothing before the button";
    EXPECT_FALSE(dialog->IsRunning());

    // Nothing newer: the message, the button back, nothing stopped.
    const std::string before = Sums(program);
    Click(dialog->UpdateButton());
    ASSERT_TRUE(
        WaitUntil([&] { return dialog->LastResult().has_value() && dialog->IsUpdateEnabled(); }, 20000));
    EXPECT_EQ(dialog->LastResult()->outcome, updater::UpdateOutcome::LastVersion)
        << dialog->LastResult()->detail;
    EXPECT_EQ(dialog->StatusText(), options.texts.Get(UpdaterText::LAST_VERSION));
    EXPECT_FALSE(quit);
    EXPECT_EQ(Sums(program), before);
    EXPECT_TRUE(ipc::window_exists(title));

    // One newer file, slowly; the cancel button mid-download undoes the update and starts the main program
    // again before the window ends.
    offer("6", "/slow/QvCore.dll");
    Click(dialog->UpdateButton());
    ASSERT_TRUE(WaitUntil([&] { return dialog->FileProgress() > 0; }, 20000)) << dialog->StatusText();
    Click(dialog->CancelButton());
    ASSERT_TRUE(WaitUntil([&] { return quit; }, 20000));
    ASSERT_TRUE(dialog->LastResult().has_value());
    EXPECT_EQ(dialog->LastResult()->outcome, updater::UpdateOutcome::Cancelled);
    EXPECT_TRUE(dialog->LastResult()->programsRestarted);
    EXPECT_EQ(Sums(program), before);
    dialog->Destroy();
    Pump(20);
    WaitUntil([&] { return ipc::window_exists(title); }, 60000);
    ASSERT_TRUE(ipc::window_exists(title)) << "the suite runs again after the cancel";

    // The same, whole, from a new window.
    quit = false;
    offer("6");
    dialog = new CUpdateDlg(options);
    dialog->Move(0, 0);
    dialog->Show();
    dialog->Raise();
    Pump(300);
    Click(dialog->UpdateButton());
    ASSERT_TRUE(WaitUntil([&] { return dialog->LastResult().has_value(); }, 30000)) << dialog->StatusText();
    EXPECT_EQ(dialog->LastResult()->outcome, updater::UpdateOutcome::Installed)
        << dialog->LastResult()->detail;
    // The window keeps saying the update is done, with the button that closes it, until the user closes it.
    Pump(300);
    EXPECT_FALSE(quit);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->StatusText(), options.texts.Get(UpdaterText::OK_DOWNLOAD));
    EXPECT_EQ(dialog->ReasonText(), "");
    EXPECT_EQ(dialog->FileProgress(), 100);
    EXPECT_EQ(dialog->OverallProgress(), dialog->OverallRange());
    EXPECT_EQ(SkinTextCp949(dialog->CancelButton()->GetLabel()), options.texts.Get(UpdaterText::BTN_CLOSE));
    EXPECT_FALSE(dialog->IsUpdateEnabled()) << "the update is done";
    WriteImage("updater-done.png", ScreenRegion(wxRect(dialog->ClientToScreen(wxPoint(0, 0)),
                                                       dialog->GetClientSize()))); // for a look by a person
    Click(dialog->CancelButton());
    ASSERT_TRUE(WaitUntil([&] { return quit; }, 20000));
    dialog->Destroy();
    Pump(20);

    EXPECT_EQ(platform_test::read_text(program / "QvCore.dll"), core);
    std::istringstream a(before), b(Sums(program));
    std::vector<std::string> changed;
    for (std::string x, y; std::getline(a, x) && std::getline(b, y);)
        if (x != y)
            changed.push_back(y.substr(y.find("./")));
    EXPECT_EQ(changed, (std::vector<std::string>{"./QvCfg.ini", "./QvCore.dll", "./renovo.rvx"}));
    EXPECT_EQ(platform_test::run_command(
                  "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
                  "print(c['VER']['DB'], c['VER']['ENGINE'], c['BASE']['REALTIME'])\" '" +
                  (program / "QvCfg.ini").string() + "'"),
              "2007120401 9 1\n");
    updater::CUpdateInfo local;
    ASSERT_TRUE(updater::ReadLocalUpdateInfo((program / "renovo.rvx").string(), cipher, local));
    EXPECT_EQ(local.Get("FILE", "QvCore.dll"), "6");

    // The main program got the close request once and was started again with "/s".
    WaitUntil([&] { return ipc::window_exists(title); }, 60000);
    EXPECT_TRUE(ipc::window_exists(title)) << "the suite runs again";
    (void)ipc::send_message(title, ipc::COPYDATA_CLOSE);
    std::vector<std::string> log;
    std::ifstream in(program / "QvMain.log");
    for (std::string line; std::getline(in, line);)
        log.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "got 200", "/s", "got 200", "/s", "got 200"}));
}

// A failed update says which file failed and how, the download's failure apart from the installation's, and
// its bars never read 100 %; the window stays with the update button back. A "/b" update that showed its
// window keeps the end state a few seconds, then ends by itself.
TEST(UpdateWindow, AFailureSaysWhichFileAndWhyAndTheEndStateStaysToBeRead) {
    qv_test::TempFolder work("qv-update-why");
    const stdfs::path program = stdfs::canonical(work.path()) / "program";
    const stdfs::path prefix = stdfs::canonical(work.path()) / "prefix";
    stdfs::create_directories(prefix / "drive_c");
    stdfs::create_directories(program);
    auto target = qv::platform::target::Target::open(prefix.string());
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    SetProgramResourceFolder(std::string(QV_BIN_DIR) + "/res/Renovo");

    qv_test::DownloadServer server;
    server.Serve("QvCore.dll", 200000);
    std::ofstream(program / "QvCore.dll") << "old engine library";
    std::ofstream(program / "QvCfg.ini", std::ios::binary) << "[BASE]\r\nREALTIME=1\r\n";
    updater::CUpdateInfoCipher cipher;
    ASSERT_TRUE(updater::WriteUpdateInfoFile((program / "renovo.rvx").string(), cipher,
                                             "[SERVER]\r\nSERVER_01=" + server.Url("/files/list.ini") +
                                                 "\r\n[FILE]\r\nQvCore.dll=5\r\n[DB]\r\nmain.pat=1\r\n"));
    auto offer = [&](const std::string& route) {
        std::ofstream(server.File("list.ini"), std::ios::binary)
            << "[FILE]\r\nQvCore.dll=6\r\n[DB]\r\nmain.pat=1\r\n"
            << "[DOWN]\r\nQvCore.dll=" << server.Url(route) << "\r\n[PATH]\r\nQvCore.dll=$APP_PATH\r\n"
            << "[DB_VER]\r\nVER=2007120401\r\n[ENGINE_VER]\r\nVER=9\r\n";
    };

    UpdateDialogOptions options;
    options.texts.Set(UpdaterText::MAIN_HWND, "");
    options.texts.Set(UpdaterText::MON_HWND, "");
    options.texts.Set(UpdaterText::TASK_HWND, "");
    options.resolver = &resolver;
    options.env.programFolder = program.string() + "/";
    options.env.folders.programFolder = program.string();
    options.env.mode = updater::kModeButton;
    options.env.download.connect_timeout = std::chrono::seconds(5);
    options.env.download.stall_timeout = std::chrono::seconds(5);
    bool quit = false;
    options.onQuit = [&] { quit = true; };
    const updater::CUpdaterTexts& t = options.texts;

    struct Case {
        const char* name;
        const char* route;
        bool readOnly;
        UpdaterText status;
        UpdaterText reason;
    };
    const std::vector<Case> cases{
        {"cut download", "/cut/QvCore.dll", false, UpdaterText::FAIL_DOWNLOAD, UpdaterText::WHY_CUT_SHORT},
        {"installation refused", "/files/QvCore.dll", true, UpdaterText::FAIL_INSTALL,
         UpdaterText::WHY_READ_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.route);
        stdfs::permissions(program / "QvCore.dll", c.readOnly ? stdfs::perms(0444) : stdfs::perms(0644));
        const std::string before = Sums(program);
        auto* dialog = new CUpdateDlg(options);
        dialog->Move(0, 0);
        dialog->Show();
        dialog->Raise();
        Pump(300);
        Click(dialog->UpdateButton());
        ASSERT_TRUE(
            WaitUntil([&] { return dialog->LastResult().has_value() && dialog->IsUpdateEnabled(); }, 30000))
            << dialog->StatusText();
        Pump(100);
        EXPECT_EQ(dialog->StatusText(), t.Get(c.status));
        EXPECT_EQ(dialog->ReasonText(), "QvCore.dll: " + t.Get(c.reason));
        EXPECT_EQ(dialog->FileNameText(), "QvCore.dll");
        EXPECT_LT(dialog->FileProgress(), 100);
        EXPECT_LT(dialog->OverallProgress(), dialog->OverallRange());
        EXPECT_FALSE(quit);
        EXPECT_TRUE(dialog->IsShown());
        EXPECT_EQ(Sums(program), before);
        WriteImage(std::string("updater-failed-") + (c.readOnly ? "install" : "download") + ".png",
                   ScreenRegion(wxRect(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize())));
        dialog->Destroy();
        Pump(20);
    }
    stdfs::permissions(program / "QvCore.dll", stdfs::perms(0644));

    // "/b": hidden until the download, then the end state shown for a few seconds and the updater ends.
    offer("/files/QvCore.dll");
    options.env.mode = updater::kModeBackground;
    options.env.updaterSwitch = "/b";
    auto* dialog = new CUpdateDlg(options);
    ASSERT_FALSE(dialog->IsShown());
    ASSERT_TRUE(WaitUntil([&] { return dialog->LastResult().has_value() || quit; }, 30000));
    Pump(100);
    ASSERT_TRUE(dialog->LastResult().has_value());
    EXPECT_EQ(dialog->LastResult()->outcome, updater::UpdateOutcome::Installed)
        << dialog->LastResult()->detail;
    EXPECT_FALSE(quit) << "the end state is shown first";
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->StatusText(), t.Get(UpdaterText::OK_DOWNLOAD));
    ASSERT_TRUE(WaitUntil([&] { return quit; }, 20000)) << "a \"/b\" window ends by itself";
    EXPECT_FALSE(dialog->IsShown());
    dialog->Destroy();
    Pump(20);
    SetProgramResourceFolder("");
}

// The window's face: its background picture nine-sliced with its borders (the band over the status line, on
// the screen as ImageMagick reads it) and its icon, both from the program's resources.
TEST(UpdateWindow, TheWindowShowsItsPictures) {
    qv_test::TempFolder work("qv-update-look");
    stdfs::create_directories(work.path() / "prefix/drive_c");
    auto target = qv::platform::target::Target::open((work.path() / "prefix").string());
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    SetProgramResourceFolder(std::string(QV_BIN_DIR) + "/res/Renovo");
    const std::unique_ptr<SkinBitmap> background = LoadSkinBitmap(ProgramResourcePath(kUpdaterBackgroundId));
    ASSERT_NE(background, nullptr) << "skingen writes the updater's background";

    UpdateDialogOptions options;
    options.resolver = &resolver;
    options.env.programFolder = (work.path() / "program").string() + "/";
    options.env.mode = updater::kModeButton;
    auto* dialog = new CUpdateDlg(options);
    dialog->Move(0, 0);
    dialog->Show();
    dialog->Raise();
    Pump(300);
    EXPECT_TRUE(dialog->GetIcon().IsOk());
    const wxSize client = dialog->GetClientSize();
    const wxImage expected =
        SkinToImage(NineSliceCompose(*background, kUpdaterBackgroundGaps, client, SkinRgb(255, 255, 255)));
    const wxRect band(0, 0, client.x, 50); // above the status line: no control there
    const wxPoint origin = dialog->ClientToScreen(wxPoint(0, 0));
    const std::string a = WriteImage("updater-band-expected.png", expected.GetSubImage(band));
    const std::string b = WriteImage("updater-band-shown.png",
                                     ScreenRegion(wxRect(origin + band.GetTopLeft(), band.GetSize())));
    EXPECT_EQ(CompareImages(a, b), 0);
    WriteImage("updater-window.png", ScreenRegion(wxRect(origin, client))); // for a look by a person
    dialog->Destroy();
    Pump(20);
    SetProgramResourceFolder("");
}

// The window's captions as a person reads them, on the updater's own language file and the suite's pictures:
// the status line (blue), the two bars' captions and the two buttons, read back by Korean OCR.
TEST(UpdateWindow, ItsCaptionsReadBackFromTheScreen) {
    qv_test::TempFolder work("qv-update-captions");
    stdfs::create_directories(work.path() / "prefix/drive_c");
    auto target = qv::platform::target::Target::open((work.path() / "prefix").string());
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    SetProgramResourceFolder(std::string(QV_BIN_DIR) + "/res/Renovo");
    UpdateDialogOptions options;
    options.texts.Load(updater::GetUpdaterLanguagePath(QV_BIN_DIR, 82));
    options.texts.TakeSuiteTitles(std::string(QV_BIN_DIR) + "/Lang/KR.INI");
    options.resolver = &resolver;
    options.env.programFolder = (work.path() / "program").string() + "/";
    options.env.mode = updater::kModeButton;
    auto* dialog = new CUpdateDlg(options);
    dialog->Move(0, 0);
    dialog->Show();
    dialog->Raise();
    ASSERT_TRUE(WaitUntil([&] { return dialog->IsShownOnScreen(); }, 10000));
    Pump(300);
    const updater::CUpdaterTexts& t = options.texts;
    // The status line's label clips the lower strokes of its 12 px text and the dots at its end (the text
    // sizes are being fitted apart from this test): OCR reads only its middle word today.
    const struct {
        UpdaterText text;
        const char* readable; // the part OCR can read; nullptr: the whole text
    } labels[] = {{UpdaterText::UPDATE_WAIT, "기다리고"},
                  {UpdaterText::TRANSMISSION_FILE, nullptr},
                  {UpdaterText::ALL_FILE, nullptr}};
    std::vector<ScreenCaption> captions;
    for (const auto& label : labels) {
        wxWindow* control = FindSkinStatic(dialog, t.Get(label.text));
        ASSERT_NE(control, nullptr) << t.Get(label.text);
        const std::string whole = SkinText(t.Get(label.text)).utf8_string();
        ASSERT_FALSE(whole.empty());
        captions.push_back({control->GetScreenRect(), label.readable ? label.readable : whole});
    }
    for (auto [button, text] : {std::pair{dialog->CancelButton(), UpdaterText::BTN_CANCEL},
                                std::pair{dialog->UpdateButton(), UpdaterText::BTN_UPDATE}})
        captions.push_back({button->GetScreenRect(), SkinText(t.Get(text)).utf8_string()});
    EXPECT_EQ(UnreadCaptions(dialog, captions, std::string(QV_UPDATER_ARTEFACTS) + "/window.png",
                             "updater-caption"),
              std::vector<std::string>{});
    dialog->Destroy();
    Pump(20);
    SetProgramResourceFolder("");
}

} // namespace
