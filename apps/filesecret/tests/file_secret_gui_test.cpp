// QvFileSecret's window under Xvfb: files dropped on the encryption page are packed through the progress
// dialog and come back byte for byte from the stub run on a pseudo-terminal (sha256sum); the hand-over list
// with "/E" and with "/D" (asked once, then destroyed; the window closes unless it lives in the tray); the
// start checks; the settings dialog's apply (QvFileSecret.ini by Python's configparser, the tray icon, the
// App Paths key). No modal window opens: the progress dialog is shown modeless and waited for.

#include "filesecret/about_box.h"
#include "filesecret/code_receiver.h"
#include "filesecret/file_secret_window.h"
#include "gui_support.h"
#include "platform/ipc.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "qv_paths.h"
#include "sfx_oracle.h"
#include "targetgen/targetgen.h"
#include "uikit/link_static.h"
#include "uikit/program_resource.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_list.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using Lines = std::vector<std::string>;
using sfx_test::Capture;
using sfx_test::TreeDigest;
using sfx_test::WriteFile;

class FileSecretWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = stdfs::path(m_dir.path());
        m_prefix = m_root / "prefix";
        auto parsed = targetgen::parse_description("");
        ASSERT_TRUE(parsed);
        targetgen::Options options;
        options.bare = true;
        ASSERT_TRUE(targetgen::build_target(*parsed, m_prefix.string(), options));
        auto target = qv::platform::target::Target::open(m_prefix.string());
        ASSERT_TRUE(target) << target.error().message();
        m_resolver = std::make_unique<qv::platform::path::Resolver>(std::move(*target));
        auto reg =
            registry::Registry::open({(m_prefix / "system.reg").string(), (m_prefix / "user.reg").string(),
                                      (m_prefix / "userdef.reg").string()});
        ASSERT_TRUE(reg) << reg.error().message();
        m_registry = std::make_unique<registry::Registry>(std::move(*reg));
        m_bin = m_root / "bin";
        stdfs::create_directories(m_bin);
        SetProgramResourceFolder(Picture(""));
    }
    // The program's picture files as the build writes them.
    static std::string Picture(const std::string& name) {
        return std::string(QV_BIN_DIR) + "/res/QvFileSecret/" + name;
    }

    FileSecretOptions Options() {
        FileSecretOptions o;
        o.programFolder = m_bin.string() + "/";
        o.registry = m_registry.get();
        o.resolver = m_resolver.get();
        o.programFolderWindows = "C:\\Program Files\\Morva\\";
        o.ask = [this](const std::string& text) {
            m_journal.push_back("ask " + text);
            return m_answer;
        };
        o.inform = [this](const std::string& text) { m_journal.push_back("inform " + text); };
        o.runDialog = [this](CRunDialog& dialog) {
            dialog.Show();
            EXPECT_TRUE(WaitUntil([&] { return dialog.IsDone(); }, 60000)) << dialog.StatusText();
            m_states = dialog.States();
            m_status = dialog.StatusText();
            EXPECT_EQ(dialog.ButtonText(), "닫기");
            if (!m_shot.empty()) {
                Pump(200);
                const wxRect rect(dialog.GetScreenPosition(), dialog.GetSize());
                std::printf("screenshot: %s\n", WriteImage(m_shot, ScreenRegion(rect)).c_str());
                m_shot.clear();
            }
            dialog.PressButton();
            EXPECT_TRUE(WaitUntil([&] { return dialog.IsClosed(); }));
        };
        o.passByte = [] { return uint8_t{0x5A}; };
        return o;
    }

    CFileSecretFrame* Open() {
        auto* frame = new CFileSecretFrame(Options());
        frame->Show();
        EXPECT_TRUE(WaitUntil([&] { return frame->IsShownOnScreen(); }, 10000));
        Pump(200);
        return frame;
    }
    static void Close(CFileSecretFrame* frame) {
        wxWeakRef<CFileSecretFrame> ref(frame);
        if (ref) {
            ref->Exit();
            WaitUntil([&] { return !ref; });
        }
    }
    static void Click(wxWindow* control) { ClickControl(control); }

    // The program copied into the program folder, run with a private runtime folder (so its title is this
    // test's alone) on the test's prefix; TearDown puts the environment back.
    void UseProgram() {
        stdfs::copy_file(std::string(QV_BIN_DIR) + "/QvFileSecret", m_bin / "QvFileSecret");
        const stdfs::path runtime = m_root / "run";
        stdfs::create_directories(runtime);
        stdfs::permissions(runtime, stdfs::perms::owner_all);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_savedRuntime = old;
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("WINEPREFIX", m_prefix.c_str(), 1);
        m_program = (m_bin / "QvFileSecret").string();
    }
    void TearDown() override {
        SetProgramResourceFolder("");
        if (m_program.empty())
            return;
        ::unsetenv("WINEPREFIX");
        if (m_savedRuntime.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", m_savedRuntime.c_str(), 1);
    }
    pid_t StartProgram(const char* option) {
        pid_t pid = -1;
        char* argv[] = {m_program.data(), const_cast<char*>(option), nullptr};
        EXPECT_EQ(::posix_spawn(&pid, m_program.c_str(), nullptr, nullptr, argv, environ), 0);
        return pid;
    }
    // The program's exit status; -2 (and the program killed) when it did not end in time. This process's
    // window keeps answering meanwhile: a copy may be sending it a code.
    static int WaitExit(pid_t pid, int seconds) {
        int status = 0;
        bool reaped = false;
        if (WaitUntil([&] { return reaped = reaped || ::waitpid(pid, &status, WNOHANG) == pid; },
                      seconds * 1000))
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -2;
    }

    sfx_test::TempDir m_dir;
    stdfs::path m_root, m_prefix, m_bin;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    std::unique_ptr<registry::Registry> m_registry;
    Lines m_journal;
    Lines m_states;
    std::string m_status;
    bool m_answer = true;
    std::string m_shot; // the next progress dialog's screenshot
    std::string m_program, m_savedRuntime;
};

TEST_F(FileSecretWindowTest, DroppedItemsArePackedAndTheStubGivesThemBackByteForByte) {
    WriteFile(m_root / "src" / "note.txt", "a note\n");
    WriteFile(m_root / "src" / "Folder" / "a.bin", std::string(70000, '\x7f'));
    WriteFile(m_root / "src" / "Folder" / "sub" / "b.txt", "bee");
    const std::string before = TreeDigest(m_root / "src");

    CFileSecretFrame* frame = Open();
    CItemsPage* page = frame->EncryptPage();
    ASSERT_EQ(frame->ShownPage(), page);
    auto* drop = dynamic_cast<wxFileDropTarget*>(page->List()->GetDropTarget());
    ASSERT_NE(drop, nullptr);
    wxArrayString names;
    for (const char* item : {"src/note.txt", "src/Folder", "src/missing", "src/NOTE.TXT"})
        names.Add(wxString::FromUTF8((m_root / item).string()));
    drop->OnDropFiles(0, 0, names);
    EXPECT_EQ(page->Rows(), (Lines{(m_root / "src/note.txt").string(), (m_root / "src/Folder").string()}))
        << "a missing path is not added, a path named twice once";

    // The start checks: no output, then passwords that differ.
    Click(page->StartButton());
    ASSERT_EQ(m_journal.size(), 1u);
    EXPECT_NE(m_journal[0].find("저장할 파일이름"), std::string::npos) << m_journal[0];
    page->Output()->SetValue(wxString::FromUTF8((m_root / "packed.exe").string()));
    page->Password()->SetValue("secret1");
    page->Confirmation()->SetValue("secret2");
    Click(page->StartButton());
    ASSERT_EQ(m_journal.size(), 2u);
    EXPECT_NE(m_journal[1].find("일치하지"), std::string::npos) << m_journal[1];
    EXPECT_TRUE(page->Password()->GetValue().empty());
    EXPECT_TRUE(page->Confirmation()->GetValue().empty());

    page->Password()->SetValue("secret1");
    page->Confirmation()->SetValue("secret1");
    m_shot = "qvfilesecret-run.png";
    Click(page->StartButton());
    ASSERT_TRUE(WaitUntil([&] { return !m_status.empty(); }, 60000));
    EXPECT_EQ(m_status, "완료되었습니다.");
    EXPECT_EQ(m_states, (Lines{"완료", "완료", "완료"}));
    EXPECT_TRUE(page->Rows().empty()) << "a finished run empties the page";
    // Nor are the passwords and the output left for the next person at the window.
    EXPECT_TRUE(page->Output()->GetValue().empty());
    EXPECT_TRUE(page->Password()->GetValue().empty());
    EXPECT_TRUE(page->Confirmation()->GetValue().empty());
    EXPECT_TRUE(stdfs::exists(m_root / "src" / "note.txt")) << "DELETE_AFTER_ENCRYPT is off";

    // The stub on a terminal, as a person would run it.
    stdfs::permissions(m_root / "packed.exe", stdfs::perms::owner_exec, stdfs::perm_options::add);
    stdfs::create_directories(m_root / "out");
    {
        sfx_test::PtySession session((m_root / "packed.exe").string());
        ASSERT_TRUE(session.Expect("]: ")) << session.Output();
        session.Send((m_root / "out").string() + "\n");
        ASSERT_TRUE(session.Expect(": ")) << session.Output();
        session.Send("secret1\n");
        EXPECT_EQ(session.Wait(), 0) << session.Output();
        // Where and how many files went.
        EXPECT_NE(session.Output().find("파일 3개를 풀었습니다: " + (m_root / "out").string() + "/"),
                  std::string::npos)
            << session.Output();
    }
    // The folder comes back under its own name, the file beside it.
    stdfs::create_directories(m_root / "expected");
    stdfs::copy(m_root / "src" / "Folder", m_root / "expected" / "Folder", stdfs::copy_options::recursive);
    stdfs::copy_file(m_root / "src" / "note.txt", m_root / "expected" / "note.txt");
    EXPECT_EQ(TreeDigest(m_root / "out"), TreeDigest(m_root / "expected"));
    EXPECT_EQ(TreeDigest(m_root / "src"), before);
    Close(frame);
}

TEST_F(FileSecretWindowTest, HandOverListsWithEAndD) {
    WriteFile(m_prefix / "drive_c" / "Docs" / "one.txt", "1");
    WriteFile(m_prefix / "drive_c" / "Docs" / "two.txt", "2");
    WriteFile(m_prefix / "drive_c" / "Old" / "three.txt", "3");
    WriteFile(m_prefix / "drive_c" / "Docs" / "four.txt", "4");
    const std::string drive = stdfs::canonical(m_prefix / "drive_c").string();
    CFileSecretFrame* frame = Open();

    // "/E": each item once, the list file gone.
    WriteFile(m_bin / "QvFileSecret.lst", "C:\\Docs\\one.txt\r\nc:\\docs\\ONE.TXT\r\nC:\\Docs\\two.txt\r\n");
    frame->HandOver(filesecret::StartSwitch::Encrypt);
    EXPECT_EQ(frame->ShownPage(), frame->EncryptPage());
    EXPECT_EQ(frame->EncryptPage()->Rows(), (Lines{drive + "/Docs/one.txt", drive + "/Docs/two.txt"}));
    EXPECT_FALSE(stdfs::exists(m_bin / "QvFileSecret.lst"));

    // "/D" answered No: shown, asked once, nothing destroyed.
    WriteFile(m_bin / "QvFileSecret.lst", "C:\\Docs\\two.txt\r\nC:\\Old\r\n");
    m_answer = false;
    frame->OnCode(101);
    EXPECT_EQ(frame->ShownPage(), frame->DeletePage());
    ASSERT_EQ(m_journal.size(), 1u);
    EXPECT_NE(m_journal[0].find(drive + "/Old"), std::string::npos) << m_journal[0];
    EXPECT_NE(m_journal[0].find("파일 2개와 폴더 1개"), std::string::npos) << m_journal[0];
    EXPECT_TRUE(stdfs::exists(m_prefix / "drive_c" / "Docs" / "two.txt"));
    EXPECT_FALSE(frame->IsEnded());

    // Code 101 again, answered Yes: the items listed before and now are destroyed; without the tray the
    // window closes after the run.
    WriteFile(m_bin / "QvFileSecret.lst", "C:\\Docs\\four.txt\r\n");
    m_answer = true;
    wxWeakRef<CFileSecretFrame> ref(frame);
    frame->OnCode(101);
    EXPECT_EQ(m_states, (Lines{"완료", "완료", "완료"})); // two.txt, Old's three.txt, four.txt
    EXPECT_EQ(m_status, "완료되었습니다.");
    EXPECT_FALSE(stdfs::exists(m_prefix / "drive_c" / "Docs" / "two.txt"));
    EXPECT_FALSE(stdfs::exists(m_prefix / "drive_c" / "Docs" / "four.txt"));
    EXPECT_FALSE(stdfs::exists(m_prefix / "drive_c" / "Old"));
    EXPECT_TRUE(stdfs::exists(m_prefix / "drive_c" / "Docs" / "one.txt"));
    EXPECT_TRUE(WaitUntil([&] { return !ref; })) << "TRAY=0: the window closes after a /D run";

    // With the tray on, the window stays after the run.
    std::ofstream(m_bin / "QvFileSecret.ini") << "[SETUP]\nTRAY=1\n";
    frame = Open();
    WriteFile(m_bin / "QvFileSecret.lst", "C:\\Docs\\one.txt\r\n");
    frame->HandOver(filesecret::StartSwitch::Delete);
    EXPECT_FALSE(stdfs::exists(m_prefix / "drive_c" / "Docs" / "one.txt"));
    EXPECT_FALSE(frame->IsEnded());
    EXPECT_TRUE(frame->DeletePage()->Rows().empty());
    Close(frame);
}

// The delete page's button asks once, naming how many files and folders go, before anything is shredded:
// No leaves every item, Yes destroys them. An encryption that destroys its originals afterwards asks too.
TEST_F(FileSecretWindowTest, NothingIsShreddedUnaskedFromTheButton) {
    WriteFile(m_root / "doomed" / "a.txt", "a");
    WriteFile(m_root / "doomed" / "b.txt", "b");
    WriteFile(m_root / "doomed" / "sub" / "c.txt", "c");
    stdfs::create_directories(m_root / "doomed" / "empty");
    WriteFile(m_root / "single.txt", "s");
    CFileSecretFrame* frame = Open();
    frame->ShowPage(CItemsPage::Kind::Delete);
    CItemsPage* page = frame->DeletePage();
    page->AddPaths({(m_root / "doomed").string(), (m_root / "single.txt").string()});

    m_answer = false;
    Click(page->StartButton());
    ASSERT_EQ(m_journal.size(), 1u);
    EXPECT_TRUE(m_journal[0].starts_with("ask ")) << m_journal[0];
    // Four files (a, b, c, single) and three folders (doomed, sub, empty).
    EXPECT_NE(m_journal[0].find("파일 4개와 폴더 3개를 복구불가능하게 삭제합니다."), std::string::npos)
        << m_journal[0];
    EXPECT_NE(m_journal[0].find((m_root / "doomed").string()), std::string::npos) << m_journal[0];
    EXPECT_TRUE(m_status.empty()) << "no run was started";
    EXPECT_EQ(sfx_test::ReadFile(m_root / "doomed" / "sub" / "c.txt"), "c");
    EXPECT_TRUE(stdfs::exists(m_root / "single.txt"));
    EXPECT_EQ(page->Rows().size(), 2u) << "the items stay for another try";

    m_answer = true;
    Click(page->StartButton());
    EXPECT_EQ(m_journal.size(), 2u) << "asked once for the run";
    EXPECT_EQ(m_status, "완료되었습니다.");
    EXPECT_FALSE(stdfs::exists(m_root / "doomed"));
    EXPECT_FALSE(stdfs::exists(m_root / "single.txt"));

    // An encryption with DELETE_AFTER_ENCRYPT: asked before anything is written; No writes nothing.
    frame->ShowPage(CItemsPage::Kind::Encrypt);
    page = frame->EncryptPage();
    WriteFile(m_root / "keep" / "k.txt", "k");
    Click(page->DeleteAfter());
    ASSERT_TRUE(page->DeleteAfter()->GetValue());
    page->AddPaths({(m_root / "keep").string()});
    page->Output()->SetValue(wxString::FromUTF8((m_root / "k.exe").string()));
    page->Password()->SetValue("pw");
    page->Confirmation()->SetValue("pw");
    m_answer = false;
    m_status.clear();
    Click(page->StartButton());
    ASSERT_EQ(m_journal.size(), 3u);
    EXPECT_NE(m_journal[2].find("암호화를 마친 뒤 원본 파일 1개와 폴더 1개를"), std::string::npos)
        << m_journal[2];
    EXPECT_TRUE(m_status.empty());
    EXPECT_FALSE(stdfs::exists(m_root / "k.exe"));
    EXPECT_TRUE(stdfs::exists(m_root / "keep" / "k.txt"));
    Close(frame);
}

// The page's choosers of items carry the page's own titles (the encryption page's folder chooser was titled
// as the stub's chooser of where to unpack); a real click on "폴더 추가" opens it, and the folder is listed.
TEST_F(FileSecretWindowTest, TheChoosersOfItemsAreTitledForTheirPage) {
    stdfs::create_directories(m_root / "chosen");
    Lines titles;
    FileSecretOptions options = Options();
    options.chooseFolder = [&](const std::string& title) {
        titles.push_back("folder " + title);
        return (m_root / "chosen").string();
    };
    options.chooseFiles = [&](const std::string& title) {
        titles.push_back("files " + title);
        return std::vector<std::string>{};
    };
    auto* frame = new CFileSecretFrame(options);
    frame->Show();
    ASSERT_TRUE(WaitUntil([&] { return frame->IsShownOnScreen(); }, 10000));
    Pump(200);
    for (CItemsPage* page : {frame->EncryptPage(), frame->DeletePage()}) {
        frame->ShowPage(page->PageKind());
        Pump(100);
        Click(page->ListButtons()[0]);
        Click(page->ListButtons()[1]);
        EXPECT_EQ(page->Rows(), Lines{(m_root / "chosen").string()});
    }
    EXPECT_EQ(titles,
              (Lines{"folder 암호화할 폴더 선택", "files 암호화할 파일 선택",
                     "folder 복구불가능하게 삭제할 폴더 선택", "files 복구불가능하게 삭제할 파일 선택"}));
    Close(frame);
}

TEST_F(FileSecretWindowTest, SettingsApplyWritesTheFileShowsTheTrayAndTheMenuKey) {
    std::ofstream(m_bin / "QvFileSecret.ini") << "[SETUP]\nOVERWRITE=7\n";
    CFileSecretFrame* frame = Open();
    EXPECT_FALSE(frame->TrayIconShown());
    CSettingsDialog* settings = frame->OpenSettings();
    ASSERT_TRUE(WaitUntil([&] { return settings->IsShownOnScreen(); }, 10000));
    EXPECT_EQ(settings->Slider()->GetValue(), 3);
    EXPECT_EQ(settings->CountText(), "7");
    settings->Slider()->SetValue(1);
    wxCommandEvent moved(wxEVT_SLIDER, settings->Slider()->GetId());
    moved.SetInt(1);
    settings->Slider()->GetEventHandler()->ProcessEvent(moved);
    EXPECT_EQ(settings->CountText(), "15");
    // Real clicks on the slider's ends: further right is more passes, as its scale reads.
    wxSlider* slider = settings->Slider();
    const wxRect track(slider->GetScreenPosition(), slider->GetSize());
    for (const auto& [x, count] :
         {std::pair{track.GetRight() - 15, "20"}, std::pair{track.GetLeft() + 15, "1"},
          std::pair{track.GetRight() - 15, "20"}}) {
        wxUIActionSimulator sim;
        sim.MouseMove(x, track.GetTop() + track.GetHeight() / 2);
        Pump(50);
        sim.MouseClick();
        EXPECT_TRUE(WaitUntil([&] { return settings->CountText() == count; }, 5000))
            << "clicked at " << x - track.GetLeft() << " of " << track.GetWidth() << ": "
            << settings->CountText();
    }
    std::printf("screenshot: %s\n",
                WriteImage("qvfilesecret-settings.png",
                           ScreenRegion(wxRect(settings->GetScreenPosition(), settings->GetSize())))
                    .c_str());
    settings->Slider()->SetValue(1);
    settings->Slider()->GetEventHandler()->ProcessEvent(moved);
    ASSERT_EQ(settings->CountText(), "15");
    Click(settings->Tray());
    Click(settings->ContextMenu());
    ASSERT_TRUE(settings->Tray()->GetValue() && settings->ContextMenu()->GetValue());
    settings->Apply();

    const std::string ini = (m_bin / "QvFileSecret.ini").string();
    const std::string read =
        Capture(m_root, "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                        "c.optionxform=str; c.read(sys.argv[1]); "
                        "print(c['SETUP']['TRAY'], c['SETUP']['CONTEXTMENU'], "
                        "c['SETUP']['OVERWRITE'])\" '" +
                            ini + "'");
    EXPECT_EQ(read, "1 1 15\n");
    EXPECT_TRUE(frame->TrayIconShown());
    EXPECT_TRUE(m_registry->key_exists(registry::Root::LocalMachine, filesecret::kAppPathsKey));
    Click(settings->ContextMenu());
    settings->Apply();
    EXPECT_FALSE(m_registry->key_exists(registry::Root::LocalMachine, filesecret::kAppPathsKey));

    // One look at the window for the record.
    frame->Raise();
    Pump(300);
    const wxRect rect(frame->GetScreenPosition(), frame->GetSize());
    std::printf("screenshot: %s\n", WriteImage("qvfilesecret.png", ScreenRegion(rect)).c_str());
    settings->Destroy();
    Close(frame);
}

// The window is drawn from the program's pictures: ImageMagick finds the background's corner and the tab
// buttons' frames on the screen as the picture files hold them, the shown page's tab on its pressed frame;
// a real click on the other tab moves the pages and the pressed look together. The lists mark folders and
// files with their own images.
TEST_F(FileSecretWindowTest, TheFaceAndTheTabsAreDrawnFromThePictures) {
    WriteFile(m_root / "pick" / "file.txt", "x");
    CFileSecretFrame* frame = Open();
    CSkinButton* encrypt = frame->EncryptTab();
    CSkinButton* remove = frame->DeleteTab();
    ASSERT_TRUE(encrypt->IsImageLoaded() && remove->IsImageLoaded());
    EXPECT_EQ(encrypt->GetSize(), wxSize(86, 26));
    EXPECT_EQ(remove->GetSize(), wxSize(134, 26));
    wxUIActionSimulator sim;
    sim.MouseMove(frame->GetScreenPosition() + wxPoint(frame->GetSize().x / 2, frame->GetSize().y - 10));
    Pump(300);

    // The band left of the tab strip is the background's corner, copied as it is.
    EXPECT_EQ(
        CompareScreenWithPicture(frame->Face(), wxRect(0, 0, 120, 48), Picture("130.bmp"), {0, 0}, "face"),
        0);
    // Rows above the captions: the shown page's tab on frame 1, the other on frame 0.
    const auto tabRows = [](CSkinButton* tab, const std::string& picture, int shown,
                            const std::string& name) {
        const int w = tab->GetButtonWidth();
        return CompareScreenWithPicture(tab, wxRect(1, 2, w - 2, 3), picture, {shown * w + 1, 2}, name);
    };
    EXPECT_EQ(frame->ShownPage(), frame->EncryptPage());
    EXPECT_EQ(encrypt->CurrentFrame(), 1);
    EXPECT_EQ(tabRows(encrypt, Picture("BMP/144"), 1, "encrypt-shown"), 0);
    EXPECT_EQ(tabRows(remove, Picture("BMP/145"), 0, "delete-hidden"), 0);
    EXPECT_NE(tabRows(remove, Picture("BMP/145"), 1, "delete-not-pressed"), 0) << "the two frames differ";

    ClickControl(remove);
    ASSERT_TRUE(WaitUntil([&] { return frame->ShownPage() == frame->DeletePage(); }));
    sim.MouseMove(frame->GetScreenPosition() + wxPoint(frame->GetSize().x / 2, frame->GetSize().y - 10));
    Pump(300);
    EXPECT_TRUE(remove->GetActivation());
    EXPECT_FALSE(encrypt->GetActivation());
    EXPECT_EQ(tabRows(remove, Picture("BMP/145"), 1, "delete-shown"), 0);
    EXPECT_EQ(tabRows(encrypt, Picture("BMP/144"), 0, "encrypt-hidden"), 0);

    // A folder and a file: each row with its mark.
    CItemsPage* page = frame->DeletePage();
    page->AddPaths({(m_root / "pick").string(), (m_root / "pick" / "file.txt").string()});
    ASSERT_EQ(page->List()->GetItemCount(), 2);
    for (long row : {0L, 1L}) {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        ASSERT_TRUE(page->List()->GetItem(item));
        EXPECT_EQ(item.GetImage(), row == 0 ? 1 : 0) << "folder 1, file 0";
    }
    EXPECT_TRUE(page->SkinList()->HasSkinnedHeader());
    std::printf("screenshot: %s\n",
                WriteImage("qvfilesecret-delete.png",
                           ScreenRegion(wxRect(frame->GetScreenPosition(), frame->GetSize())))
                    .c_str());
    Close(frame);
}

// The help menu's About command: the box with its caption, the links opening the web page and the mail
// address through the shell's starter, and "확인" closing it.
TEST_F(FileSecretWindowTest, AboutBoxShowsItsLinksAndCloses) {
    FileSecretOptions options = Options();
    wxWeakRef<CAboutBox> about;
    options.showAbout = [&about](wxWindow* parent) {
        about = new CAboutBox(parent, filesecret::AboutContent());
        about->Show();
    };
    std::vector<std::string> opened;
    const CLinkStatic::Starter previous = CLinkStatic::SetStarter([&opened](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    auto* frame = new CFileSecretFrame(options);
    frame->Show();
    ASSERT_TRUE(WaitUntil([&] { return frame->IsShownOnScreen(); }, 10000));
    ASSERT_NE(frame->GetMenuBar()->FindItem(CFileSecretFrame::kAboutCommand), nullptr);
    EXPECT_EQ(frame->GetMenuBar()->FindItem(CFileSecretFrame::kAboutCommand)->GetItemLabel().utf8_string(),
              "QvFileSecret 정보(&A)...");
    frame->ProcessCommand(CFileSecretFrame::kAboutCommand);
    ASSERT_TRUE(about);
    ASSERT_TRUE(WaitUntil([&] { return about->IsShownOnScreen(); }, 10000));
    EXPECT_EQ(about->GetTitle().utf8_string(), "MORVA 파일보안 정보");

    for (CLinkStatic* link : {about->WebLink(), about->MailLink()}) {
        EXPECT_FALSE(link->IsVisited());
        Click(link);
        EXPECT_TRUE(WaitUntil([&] { return link->IsVisited(); })) << link->GetTarget();
    }
    EXPECT_EQ(opened, (Lines{filesecret::kAboutWebTarget, filesecret::kAboutMailTarget}));
    Pump(200);
    const wxRect rect(about->GetScreenPosition(), about->GetSize());
    std::printf("screenshot: %s\n", WriteImage("qvfilesecret-about.png", ScreenRegion(rect)).c_str());

    Click(about->OkButton());
    EXPECT_TRUE(WaitUntil([&] { return !about->IsShown(); }));
    CLinkStatic::SetStarter(previous);
    if (about)
        about->Destroy();
    Close(frame);
}

// The progress dialog's button while the run lasts: the run stops between blocks, the dialog says so and
// offers "닫기", the page keeps its items and the file stays (overwritten in part, not deleted). Pressed
// before the dialog's start timer fired, the run never starts and the file keeps every byte.
TEST_F(FileSecretWindowTest, CancellingADeleteRunKeepsTheItems) {
    for (const bool beforeTheStart : {false, true}) {
        SCOPED_TRACE(beforeTheStart ? "pressed before the start" : "pressed in the first pass");
        const std::string original(4 * 1024 * 1024, 'v');
        WriteFile(m_root / "victim.bin", original);
        std::atomic<bool> passStarted{false}, cancelPressed{false};
        FileSecretOptions options = Options();
        // The first pass waits for the button, so that the cancel lands inside the run whatever the
        // machine's speed.
        options.passByte = [&] {
            passStarted = true;
            for (int i = 0; i < 3000 && !cancelPressed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return uint8_t{0x5A};
        };
        options.runDialog = [&](CRunDialog& dialog) {
            if (beforeTheStart) {
                cancelPressed = true;
                dialog.PressButton();
                dialog.Show();
                Pump(300); // the start timer's time, and more
                EXPECT_FALSE(passStarted.load());
            } else {
                dialog.Show();
                ASSERT_TRUE(WaitUntil([&] { return passStarted.load(); }, 30000));
                EXPECT_EQ(dialog.ButtonText(), "취소");
                cancelPressed = true;
                dialog.PressButton();
            }
            EXPECT_TRUE(dialog.IsDone());
            EXPECT_TRUE(dialog.WasCancelled());
            EXPECT_EQ(dialog.StatusText(), "사용자에 의해 중지되었습니다.");
            EXPECT_EQ(dialog.ButtonText(), "닫기");
            dialog.PressButton();
            EXPECT_TRUE(WaitUntil([&] { return dialog.IsClosed(); }));
        };
        auto* frame = new CFileSecretFrame(options);
        frame->Show();
        ASSERT_TRUE(WaitUntil([&] { return frame->IsShownOnScreen(); }, 10000));
        frame->ShowPage(CItemsPage::Kind::Delete);
        CItemsPage* page = frame->DeletePage();
        page->AddPaths({(m_root / "victim.bin").string()});
        page->Start();
        EXPECT_EQ(page->Rows(), Lines{(m_root / "victim.bin").string()});
        ASSERT_TRUE(stdfs::exists(m_root / "victim.bin"));
        if (beforeTheStart) {
            EXPECT_TRUE(sfx_test::ReadFile(m_root / "victim.bin") == original) << "nothing was overwritten";
        }
        Close(frame);
    }
}

// The program itself: started with "/E" it takes the list; a second copy started with "/E" ends at once and
// the running window takes the new list; 200 ends the program.
TEST_F(FileSecretWindowTest, ASecondCopyPassesItsItemsToTheRunningWindow) {
    WriteFile(m_prefix / "drive_c" / "Docs" / "one.txt", "1");
    WriteFile(m_prefix / "drive_c" / "Docs" / "two.txt", "2");
    UseProgram();
    const std::string title(filesecret::kWindowTitle);
    const stdfs::path list = m_bin / "QvFileSecret.lst";

    WriteFile(list, "C:\\Docs\\one.txt\r\n");
    const pid_t first = StartProgram("/e");
    EXPECT_TRUE(
        WaitUntil([&] { return qv::platform::ipc::window_exists(title) && !stdfs::exists(list); }, 30000))
        << "the first copy takes its list";
    WriteFile(list, "C:\\Docs\\two.txt\r\n");
    EXPECT_EQ(WaitExit(StartProgram("/E"), 30), 0) << "the second copy ends at once";
    EXPECT_TRUE(WaitUntil([&] { return !stdfs::exists(list); }, 30000)) << "the running window took the list";
    EXPECT_TRUE(qv::platform::ipc::send_message(title, 200));
    EXPECT_EQ(WaitExit(first, 30), 0) << "200 ends the program";
}

// A second copy started with "/D" while a window runs (this test's, so that its question is answered here):
// the copy ends at once, and the window takes the list, asks once, destroys the item and, without the tray,
// closes after the run.
TEST_F(FileSecretWindowTest, ASecondCopyWithDHandsItsItemsToTheRunningWindow) {
    WriteFile(m_prefix / "drive_c" / "Docs" / "one.txt", "1");
    WriteFile(m_prefix / "drive_c" / "Docs" / "two.txt", "2");
    const std::string drive = stdfs::canonical(m_prefix / "drive_c").string();
    UseProgram();
    auto instance = qv::platform::ipc::NamedMutex::create(filesecret::kWindowTitle);
    ASSERT_TRUE(instance) << instance.error().message();
    wxWeakRef<CFileSecretFrame> frame(Open());
    auto receiver = CCodeReceiver::Open(*frame);
    ASSERT_TRUE(receiver) << receiver.error().message();

    WriteFile(m_bin / "QvFileSecret.lst", "C:\\Docs\\one.txt\r\n");
    EXPECT_EQ(WaitExit(StartProgram("/d"), 30), 0) << "the second copy ends at once";
    EXPECT_TRUE(WaitUntil([&] { return !stdfs::exists(m_prefix / "drive_c" / "Docs" / "one.txt"); }, 30000))
        << "the running window destroys the handed-over item";
    ASSERT_EQ(m_journal.size(), 1u);
    EXPECT_TRUE(m_journal[0].starts_with("ask ")) << m_journal[0];
    EXPECT_NE(m_journal[0].find(drive + "/Docs/one.txt"), std::string::npos) << m_journal[0];
    EXPECT_EQ(m_states, Lines{"완료"});
    EXPECT_FALSE(stdfs::exists(m_bin / "QvFileSecret.lst"));
    EXPECT_TRUE(stdfs::exists(m_prefix / "drive_c" / "Docs" / "two.txt"));
    EXPECT_TRUE(WaitUntil([&] { return !frame; })) << "TRAY=0: the window closes after the run";
    receiver->reset();
}

// The encryption page's captions as a person reads them, read back by Korean OCR: the two tabs and the
// settings button on their pictures, the list's four buttons, its heading (white on blue), the names of the
// fields, the check box and the start button.
TEST_F(FileSecretWindowTest, TheCaptionsReadBackFromTheScreen) {
    CFileSecretFrame* frame = Open();
    ASSERT_EQ(frame->ShownPage(), frame->EncryptPage());
    wxUIActionSimulator sim; // the pointer away from every button: no hover face
    sim.MouseMove(frame->GetScreenPosition() + wxPoint(frame->GetSize().x / 2, frame->GetSize().y - 10));
    Pump(300);
    CItemsPage* page = frame->EncryptPage();
    // Inside the frame a tab draws around its caption, and right of a list button's icon: OCR would read
    // either as letters.
    const auto inside = [](wxWindow* control, int left, int border) {
        const wxRect r = control->GetScreenRect();
        return wxRect(r.x + left, r.y + border, r.width - left - border, r.height - 2 * border);
    };
    std::vector<ScreenCaption> captions = {
        {inside(frame->EncryptTab(), 3, 3), "파일 암호화"},
        {inside(frame->DeleteTab(), 3, 3), "복구불가능한 파일삭제"},
        {inside(frame->SettingsButton(), 3, 3), "설정"},
    };
    const char* listButtons[4] = {"폴더 추가", "파일 추가", "선택 항목 빼기", "모두 빼기"};
    for (int i = 0; i < 4; ++i)
        captions.push_back({inside(page->ListButtons()[i], 24, 2), listButtons[i]});
    const wxRect list = page->SkinList()->GetScreenRect();
    captions.push_back(
        {wxRect(list.x + 2, list.y + 2, list.width - 60, 16), "암호화 대상", TextInk::LightOnDark});
    for (const char* name : {"저장할 파일", "패스워드", "패스워드 확인"}) {
        const wxWindow* label = nullptr;
        for (const wxWindow* child : page->GetChildren())
            if (dynamic_cast<const wxStaticText*>(child) && child->GetLabel().utf8_string() == name)
                label = child;
        ASSERT_NE(label, nullptr) << name;
        captions.push_back({label->GetScreenRect(), name});
    }
    captions.push_back({page->DeleteAfter()->GetScreenRect(), "암호화 완료후 복구 불가능하게 파일삭제"});
    captions.push_back({page->StartButton()->GetScreenRect(), "암호화 시작"});
    EXPECT_EQ(UnreadCaptions(frame, captions, std::string(QV_FILESECRET_ARTEFACTS) + "/window.png",
                             "filesecret-caption"),
              std::vector<std::string>{});
    Close(frame);
}

} // namespace
