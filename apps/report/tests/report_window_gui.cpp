// QvReport's form under Xvfb, filled in and sent by its button: the analysts' server is Debian's aiosmtpd on
// loopback taking 7-bit mail only, each message read back by Python's email package, the archive tested by
// Info-ZIP's unzip and 7-Zip with its password; misbehaving servers and a cancel end in the failure text
// with no archive left. Messages the form shows are recorded instead of opening a window.
#include "common/settings.h"
#include "gui_support.h"
#include "mail_test_support.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qv_paths.h"
#include "report/report_archive.h"
#include "report/report_dialog.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_static.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using report_test::Decode;
using report_test::TestServer;

using qv::platform::text::cp949;

// A target with two programs of one name that are samples: Run values name them and they carry no version
// information.
constexpr const char* kTarget = R"(
dir C:\windows\system32
[HKLM\Software\Microsoft\Windows\CurrentVersion\Run]
Sample = sz:C:\Glimmer\glimrun.exe
Clean = sz:C:\Clean\glimrun.exe
file C:\Glimmer\glimrun.exe = MZ sample program
file C:\Clean\glimrun.exe = MZ the clean program of that name
)";

// The Windows path the report page gives for an archive member (its row in the table of members).
std::string PagePathOf(const std::string& page, const std::string& member) {
    const std::size_t row = page.find("<b>" + member + "</b>");
    if (row == std::string::npos)
        return {};
    const std::size_t cell = page.find("<TD>", row);
    if (cell == std::string::npos)
        return {};
    return page.substr(cell + 4, page.find("&nbsp;", cell) - cell - 4);
}

class ReportWindow : public testing::Test {
protected:
    void TearDown() override { unsetenv("WINEPREFIX"); }
    void SetUp() override {
        if (!report_test::HaveAiosmtpd())
            GTEST_SKIP() << "python3-aiosmtpd is not installed";
        auto parsed = targetgen::parse_description(kTarget);
        ASSERT_TRUE(parsed) << parsed.error().message();
        const std::string prefix = (m_dir.path() / "prefix").string();
        ASSERT_TRUE(targetgen::build_target(*parsed, prefix, {}));
        // The target as the program opens it: $WINEPREFIX.
        setenv("WINEPREFIX", prefix.c_str(), 1);
        auto target = qv::platform::target::Target::open_default();
        ASSERT_TRUE(target);
        m_resolver.emplace(std::move(*target));
        auto reg = common::OpenTargetRegistry();
        ASSERT_TRUE(reg) << reg.error().message();
        m_registry.emplace(std::move(*reg));
        stdfs::create_directories(m_dir.path() / "program");
        stdfs::create_directories(m_dir.path() / "temp");
    }

    ReportDialogOptions Options(std::uint16_t port, const std::string& mailbox = "lab@example.org") {
        ReportDialogOptions options;
        options.resolver = &*m_resolver;
        options.registry = &*m_registry;
        options.programFolder = m_dir.path() / "program";
        options.tempFolder = m_dir.path() / "temp";
        options.mail = {"127.0.0.1", port, mailbox, std::chrono::milliseconds(500)};
        options.ask = [this](const std::string& text, long style) {
            m_asked.push_back(text);
            return (style & wxYES_NO) ? m_answer : wxOK;
        };
        return options;
    }

    // Fills the form as a user types, presses send and waits for the report's end.
    void Fill(CReportDlg& form, const std::string& title, const std::string& details, bool consent,
              const std::string& attachment = "") {
        form.NameEdit()->ChangeValue(wxString::FromUTF8("홍길동"));
        form.EmailEdit()->ChangeValue("hong@example.org");
        form.TitleEdit()->ChangeValue(wxString::FromUTF8(title));
        form.DetailsEdit()->ChangeValue(wxString::FromUTF8(details));
        form.AttachmentEdit()->ChangeValue(wxString::FromUTF8(attachment));
        form.ConsentBox()->SetValue(consent);
    }
    void Press(wxButton* button) {
        wxUIActionSimulator sim;
        sim.MouseMove(button->GetScreenPosition() +
                      wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
        Pump(50);
        sim.MouseClick();
    }
    bool WaitForEnd(CReportDlg& form) {
        const bool ended = WaitUntil([&] { return form.LastOutcome().has_value(); }, 30000);
        if (!ended && form.Progress() == nullptr)
            ADD_FAILURE() << "no report under way";
        if (!ended && form.Progress() != nullptr)
            ADD_FAILURE() << "still under way: " << form.Progress()->StatusHistory().size() << " texts, "
                          << qv::platform::text::cp949_to_utf8(form.Progress()->StatusText()).value_or("?");
        for (const std::string& asked : m_asked)
            if (!ended)
                ADD_FAILURE() << "not ended; asked: " << asked;
        return ended;
    }
    std::vector<std::string> TempEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::recursive_directory_iterator(m_dir.path() / "temp"))
            names.push_back(entry.path().string());
        return names;
    }

    qv_test::TempFolder m_dir{"qv-report-gui"};
    std::optional<qv::platform::path::Resolver> m_resolver;
    std::optional<registry::Registry> m_registry;
    std::vector<std::string> m_asked;
    int m_answer = wxYES;
};

TEST_F(ReportWindow, TheFormSendsTheArchiveAndTheTextsWholeToAStrictServer) {
    stdfs::create_directories(m_dir / "server");
    TestServer server("smtp_sink.py", m_dir / "server", "strict");
    ASSERT_NE(server.port(), 0);
    const std::string attachment = m_dir.Write("notes.txt", "what I saw\n");
    std::string korean;
    for (int i = 0; i < 1500; ++i)
        korean += i % 2 ? "가" : "힣"; // 1,500 characters: the details field's 3,000 bytes exactly

    auto* form = new CReportDlg(Options(server.port()));
    form->Move(0, 0);
    form->Show();
    form->Raise();
    Pump(200);

    // With consent: the survey, the archive with the page, the sample and the attachment.
    // A title of 195 bytes: its RFC 2047 words fold over several header lines.
    std::string title;
    for (int i = 0; i < 13; ++i)
        title += "툴바가 생겼어요";
    Fill(*form, title, korean, true, attachment);
    Press(form->SendButton());
    ASSERT_TRUE(WaitForEnd(*form));
    EXPECT_EQ(*form->LastOutcome(), ReportOutcome::Sent);
    EXPECT_EQ(m_asked, (std::vector<std::string>{std::string(ReportString(115))}));
    EXPECT_TRUE(TempEntries().empty()) << "the archive and its folder are gone";
    // The button is back for a next report; the sent one's own fields are empty, so a second press cannot
    // send the same report again.
    EXPECT_TRUE(form->SendButton()->IsEnabled());
    EXPECT_EQ(form->TitleEdit()->GetValue(), "");
    EXPECT_EQ(form->DetailsEdit()->GetValue(), "");
    EXPECT_EQ(form->AttachmentEdit()->GetValue(), "");
    EXPECT_EQ(form->NameEdit()->GetValue(), wxString::FromUTF8("홍길동"));
    m_asked.clear();
    Press(form->SendButton());
    ASSERT_TRUE(WaitUntil([&] { return !m_asked.empty(); }, 5000));
    EXPECT_EQ(m_asked, (std::vector<std::string>{std::string(ReportString(112))}))
        << "the title is asked for";

    // Without consent, after the question answered Yes: the texts alone; a body that begins with "." and
    // holds a line of a lone ".".
    m_asked.clear();
    Fill(*form, "점 하나", ".first line\n.\nlast line", false);
    form->Send();
    ASSERT_TRUE(WaitForEnd(*form));
    EXPECT_EQ(*form->LastOutcome(), ReportOutcome::Sent);
    EXPECT_EQ(m_asked,
              (std::vector<std::string>{std::string(ReportString(114)), std::string(ReportString(115))}));
    form->Destroy();
    Pump(20);
    server.Stop();

    const stdfs::path decoded = m_dir / "decoded-1";
    stdfs::create_directories(decoded);
    ASSERT_TRUE(Decode(m_dir / "server/message-1.eml", decoded));
    EXPECT_EQ(platform_test::read_text(decoded / "subject"), title);
    EXPECT_EQ(platform_test::read_text(decoded / "from"), "홍길동 <hong@example.org>");
    EXPECT_EQ(platform_test::read_text(decoded / "body"), cp949(korean) + "\n");
    const stdfs::path zip = decoded / platform_test::read_text(decoded / "attachment-1.name");
    stdfs::rename(decoded / "attachment-1", zip);
    const std::string pw = ReportArchivePassword();
    EXPECT_EQ(std::system(("unzip -qq -t -P '" + pw + "' '" + zip.string() + "' >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("7z t -p'" + pw + "' '" + zip.string() + "' >/dev/null").c_str()), 0);
    const std::string listing = platform_test::run_command("unzip -Z1 '" + zip.string() + "'");
    // Two samples of one name: two members of two names, so unpacking keeps both.
    EXPECT_EQ(listing, "glimrun.exe\nglimrun_2.exe\nqvreport.html\nnotes.txt\n");
    auto member = [&](const std::string& name) {
        return platform_test::run_command("unzip -p -P '" + pw + "' '" + zip.string() + "' " + name);
    };
    EXPECT_EQ(member("notes.txt"), "what I saw\n") << "the attachment's bytes";
    // The page names the file each member was, and the member holds that file's bytes.
    const std::string page = member("qvreport.html");
    std::vector<std::string> paths;
    for (const std::string name : {"glimrun.exe", "glimrun_2.exe"}) {
        const std::string path = PagePathOf(page, name);
        ASSERT_TRUE(path.starts_with("C:\\")) << name << ": " << path;
        std::string host = path.substr(3);
        std::replace(host.begin(), host.end(), '\\', '/');
        EXPECT_EQ(member(name), platform_test::read_text(m_dir / "prefix/drive_c" / host)) << name;
        paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"C:\\Clean\\glimrun.exe", "C:\\Glimmer\\glimrun.exe"}));

    const stdfs::path plain = m_dir / "decoded-2";
    stdfs::create_directories(plain);
    ASSERT_TRUE(Decode(m_dir / "server/message-2.eml", plain));
    EXPECT_EQ(platform_test::read_text(plain / "structure"), "text/plain quoted-printable euc-kr\n");
    EXPECT_EQ(platform_test::read_text(plain / "body"), ".first line\n.\nlast line\n");
    EXPECT_FALSE(stdfs::exists(m_dir / "server/message-3.eml"));
}

// Every failure, and a cancel, ends in the failure text with the form as it was and no archive left; a
// failure says why under it: the server by its address and port, its own words, where its settings are.
TEST_F(ReportWindow, FailuresAndACancelShowTheFailureTextAndLeaveNothing) {
    struct Case {
        const char* name;
        const char* script;
        const char* mode;
        const char* mailbox;
        bool cancel;
        ReportOutcome outcome;
        std::string reason; // "" for none; "PORT" stands for the server's port
        bool closedPort = false;
    };
    const std::string settings = "\nQvReport.ini의 [MAIL] 설정(SERVER, PORT)을 확인해 주십시오.";
    const std::vector<Case> cases{
        {"greeting 554", "scripted_smtp.py", "bad-greeting", "lab@example.org", false, ReportOutcome::Failed,
         "메일 서버 127.0.0.1:PORT가 접속을 받지 않았습니다: 554 no service here" + settings},
        {"silence", "scripted_smtp.py", "silent", "lab@example.org", false, ReportOutcome::Failed,
         "메일 서버 127.0.0.1:PORT가 제때 응답하지 않았습니다." + settings},
        {"RCPT 550", "smtp_sink.py", "strict", "reject@example.org", false, ReportOutcome::Failed,
         "메일 서버 127.0.0.1:PORT가 신고 메일을 받지 않았습니다: 550 5.1.1 no such user here"},
        {"refused connection", "smtp_sink.py", "strict", "lab@example.org", false, ReportOutcome::Failed,
         "메일 서버 127.0.0.1:PORT가 연결을 거부했습니다." + settings, true},
        {"cancel mid-collection", "smtp_sink.py", "strict", "lab@example.org", true, ReportOutcome::Cancelled,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const stdfs::path out = m_dir / (std::string("server-") + c.mode + c.mailbox);
        stdfs::create_directories(out);
        TestServer server(c.script, out, c.mode);
        ASSERT_NE(server.port(), 0);
        if (c.closedPort)
            server.Stop(); // nothing listens at its port any more
        m_asked.clear();
        auto* form = new CReportDlg(Options(server.port(), c.mailbox));
        form->Show();
        Fill(*form, "toolbar", "details", true);
        form->Send();
        if (c.cancel) {
            // The cancel button before the worker's first step: the run stops at its first look at the flag.
            ASSERT_NE(form->Progress(), nullptr);
            wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
            press.SetEventObject(form->Progress()->CancelButton());
            form->Progress()->CancelButton()->GetEventHandler()->ProcessEvent(press);
            EXPECT_TRUE(form->Progress()->IsCancelled());
            EXPECT_TRUE(form->Progress()->IsShown()) << "the dialog stays until the worker ends";
        }
        ASSERT_TRUE(WaitForEnd(*form));
        EXPECT_EQ(*form->LastOutcome(), c.outcome);
        std::string expected(ReportString(116));
        if (!c.reason.empty()) {
            std::string reason = c.reason;
            reason.replace(reason.find("PORT"), 4, std::to_string(server.port()));
            expected += "\n\n" + reason;
        }
        EXPECT_EQ(m_asked, (std::vector<std::string>{expected}));
        EXPECT_TRUE(form->SendButton()->IsEnabled()) << "the user may try again";
        EXPECT_EQ(form->NameEdit()->GetValue(), wxString::FromUTF8("홍길동"));
        EXPECT_TRUE(TempEntries().empty());
        form->Destroy();
        Pump(20);
        server.Stop();
        EXPECT_FALSE(stdfs::exists(out / "message-1.eml"));
    }
}

// QvReport.ini is read at every send: a report that failed on a wrong port goes out on the next press once
// the file names the right one, its details' line breaks as line breaks in the plain-text mail.
TEST_F(ReportWindow, ARetryAfterTheSettingsAreMendedUsesThem) {
    stdfs::create_directories(m_dir / "server");
    TestServer server("smtp_sink.py", m_dir / "server", "strict");
    ASSERT_NE(server.port(), 0);
    qv_test::TempFolder closed("qv-report-closed");
    std::uint16_t deadPort = 0;
    {
        TestServer gone("smtp_sink.py", closed.path(), "strict");
        deadPort = gone.port();
    }
    const stdfs::path ini = m_dir / "program" / "QvReport.ini";
    auto writeIni = [&](std::uint16_t port) {
        std::ofstream(ini, std::ios::binary | std::ios::trunc)
            << "[MAIL]\r\nSERVER=127.0.0.1\r\nPORT=" << port << "\r\nMAILBOX=lab@example.org\r\n";
    };
    writeIni(deadPort);
    ReportDialogOptions options = Options(server.port());
    options.mail = ReadReportMailSettings(ini.string()); // what the program read at its start
    options.mail.replyTimeout = std::chrono::milliseconds(500);
    options.mailSettingsFile = ini;
    auto* form = new CReportDlg(options);
    form->Move(0, 0);
    form->Show();
    form->Raise();
    Pump(200);

    Fill(*form, "toolbar", "첫 줄\n둘째 줄", true);
    Press(form->SendButton());
    ASSERT_TRUE(WaitForEnd(*form));
    EXPECT_EQ(*form->LastOutcome(), ReportOutcome::Failed);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_NE(m_asked[0].find("127.0.0.1:" + std::to_string(deadPort)), std::string::npos) << m_asked[0];

    writeIni(server.port());
    m_asked.clear();
    Press(form->SendButton());
    // Every end of a report says something: the first run's outcome is still there until then.
    ASSERT_TRUE(WaitUntil([&] { return !m_asked.empty(); }, 30000));
    EXPECT_EQ(*form->LastOutcome(), ReportOutcome::Sent);
    EXPECT_EQ(m_asked, (std::vector<std::string>{std::string(ReportString(115))}));
    EXPECT_EQ(form->MailSettings().port, server.port());
    form->Destroy();
    Pump(20);
    server.Stop();

    const stdfs::path decoded = m_dir / "decoded";
    stdfs::create_directories(decoded);
    ASSERT_TRUE(Decode(m_dir / "server/message-1.eml", decoded));
    EXPECT_EQ(platform_test::read_text(decoded / "body"), cp949("첫 줄\n둘째 줄\n"));
}

// The form's own message box, as the program shows it: the failure with its reason, and the button in the
// form's language. A timer reads it, takes its picture and ends it, as a user would press its button.
TEST_F(ReportWindow, TheFailureBoxShowsTheReasonWithAKoreanButton) {
    qv_test::TempFolder closed("qv-report-closed");
    std::uint16_t deadPort = 0;
    {
        TestServer gone("smtp_sink.py", closed.path(), "strict");
        deadPort = gone.port();
    }
    ReportDialogOptions options = Options(deadPort);
    options.ask = nullptr; // the program's own box
    auto* form = new CReportDlg(options);
    form->Move(0, 0);
    form->Show();
    Pump(200);
    Fill(*form, "toolbar", "details", true);

    std::string message;
    std::vector<std::string> labels;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* box = dynamic_cast<wxGenericMessageDialog*>(window);
            if (box == nullptr || !box->IsModal() || !box->IsShown())
                continue;
            watch.Stop();
            message = box->GetMessage().utf8_string();
            for (wxWindow* child : box->GetChildren())
                if (auto* button = dynamic_cast<wxButton*>(child))
                    labels.push_back(button->GetLabel().utf8_string());
            WriteImage("report-failed-box.png",
                       ScreenRegion(wxRect(box->ClientToScreen(wxPoint(0, 0)), box->GetClientSize())));
            box->EndModal(wxID_OK);
            return;
        }
    });
    watch.Start(100);
    form->Send();
    ASSERT_TRUE(WaitUntil([&] { return form->LastOutcome().has_value(); }, 30000));
    watch.Stop();
    EXPECT_EQ(*form->LastOutcome(), ReportOutcome::Failed);
    EXPECT_EQ(message,
              std::string(ReportString(116)) + "\n\n메일 서버 127.0.0.1:" + std::to_string(deadPort) +
                  "가 연결을 거부했습니다.\nQvReport.ini의 [MAIL] 설정(SERVER, PORT)을 확인해 주십시오.");
    EXPECT_EQ(labels, (std::vector<std::string>{"확인"}));
    form->Destroy();
    Pump(20);
}

// The "..." button: a file above the limit, a pipe or nothing chosen leave the field as it was.
TEST_F(ReportWindow, TheChooserTakesAPlainFileUpToTheLimitOnly) {
    const std::string exact = m_dir.Write("exact.bin", std::string(kMaxReportAttachment, 'x'));
    const std::string over = m_dir.Write("over.bin", std::string(kMaxReportAttachment + 1, 'x'));
    const std::string fifo = (m_dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ReportDialogOptions options = Options(1);
    std::string chosen;
    options.chooseFile = [&] { return chosen; };
    auto* form = new CReportDlg(options);
    form->Move(0, 0);
    form->Show();
    form->Raise();
    Pump(200);
    struct Case {
        std::string path;
        std::string field; // what the field shows after
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases{
        {exact, exact, {}},
        {over, exact, {std::string(ReportString(135))}},
        // A pipe is refused at once, and the message says why.
        {fifo,
         exact,
         {std::string(ReportString(136)) + "\n\n일반 파일이 아닙니다(폴더, 장치 또는 파이프): " + fifo}},
        {"", exact, {}}, // the chooser cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_asked.clear();
        chosen = c.path;
        Press(form->BrowseButton());
        // A message, or the field's new text, shows the click was handled; a cancelled chooser shows
        // nothing, so that case waits a while.
        WaitUntil(
            [&] { return !m_asked.empty() || form->AttachmentEdit()->GetValue().utf8_string() == c.path; },
            c.path.empty() ? 300 : 5000);
        EXPECT_EQ(form->AttachmentEdit()->GetValue().utf8_string(), c.field);
        EXPECT_EQ(m_asked, c.asked);
    }
    form->Destroy();
    Pump(20);
}

TEST(ReportFormChecks, TheSendButtonsChecksInTheirOrder) {
    auto check = [](AttachmentCheck result) { return [result](const std::string&) { return result; }; };
    const CReportForm good{"Hong", "a@b.c", "t", "d", "", true};
    struct Case {
        const char* name;
        CReportForm form;
        AttachmentCheck attachment;
        FormCheck expected;
    };
    auto with = [&](auto change) {
        CReportForm form = good;
        change(form);
        return form;
    };
    const std::vector<Case> cases{
        {"good", good, AttachmentCheck::Ok, {}},
        {"no name",
         with([](CReportForm& f) {
             f.name.clear();
             f.email.clear();
         }),
         AttachmentCheck::Ok,
         {107, kReportNameEdit, false}},
        {"no e-mail",
         with([](CReportForm& f) { f.email.clear(); }),
         AttachmentCheck::Ok,
         {108, kReportEmailEdit, false}},
        {"no dot",
         with([](CReportForm& f) { f.email = "a@b"; }),
         AttachmentCheck::Ok,
         {109, kReportEmailEdit, false}},
        {"no at",
         with([](CReportForm& f) { f.email = "a.b"; }),
         AttachmentCheck::Ok,
         {109, kReportEmailEdit, false}},
        {"dot before at passes", with([](CReportForm& f) { f.email = ".@"; }), AttachmentCheck::Ok, {}},
        {"no title",
         with([](CReportForm& f) {
             f.title.clear();
             f.details.clear();
         }),
         AttachmentCheck::Ok,
         {112, kReportTitleEdit, false}},
        {"no details",
         with([](CReportForm& f) { f.details.clear(); }),
         AttachmentCheck::Ok,
         {110, kReportDetailsEdit, false}},
        {"attachment gone",
         with([](CReportForm& f) { f.attachment = "/x"; }),
         AttachmentCheck::Missing,
         {113, kReportAttachmentEdit, true}},
        {"attachment a device",
         with([](CReportForm& f) { f.attachment = "/x"; }),
         AttachmentCheck::Unreadable,
         {136, kReportAttachmentEdit, false}},
        {"attachment too large",
         with([](CReportForm& f) { f.attachment = "/x"; }),
         AttachmentCheck::TooLarge,
         {135, kReportAttachmentEdit, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateReportForm(c.form, check(c.attachment)), c.expected) << c.name;
}

TEST(ReportFormChecks, AttachmentsAreRegularFilesOfAtMostTheLimit) {
    qv_test::TempFolder dir("qv-report-attach");
    const std::string exact = dir.Write("exact", std::string(kMaxReportAttachment, 'x'));
    const std::string over = dir.Write("over", std::string(kMaxReportAttachment + 1, 'x'));
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::string, AttachmentCheck>> cases{
        {exact, AttachmentCheck::Ok},
        {over, AttachmentCheck::TooLarge},
        {fifo, AttachmentCheck::Unreadable},
        {"/dev/zero", AttachmentCheck::Unreadable},
        {dir.path().string(), AttachmentCheck::Unreadable},
        {(dir / "missing").string(), AttachmentCheck::Missing}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(CheckAttachment(path), expected) << path;
}

TEST(ReportFormChecks, FieldsAreCutToTheirLimitsInCp949BytesAndHeaderFieldsLoseLineEnds) {
    CReportForm typed;
    typed.name = std::string(23, 'a');
    for (int i = 0; i < 14; ++i)
        typed.name += "\xB0\xA1"; // 51 bytes: the fourteenth character does not fit
    typed.email = "a\r\nBcc: x@y.z";
    typed.title = std::string(300, 'T');
    typed.details = std::string(2999, 'd') + "\xB0\xA1";
    const CReportForm limited = LimitReportForm(typed);
    EXPECT_EQ(limited.name, typed.name.substr(0, 49)) << "never half a character";
    EXPECT_EQ(limited.email, "aBcc: x@y.z");
    EXPECT_EQ(limited.title.size(), kReportTitleLimit);
    EXPECT_EQ(limited.details, std::string(2999, 'd')) << "the last character would need byte 3,001";
}

// The two sentences at the top of the form show whole at the skin's 12 pixels: each wraps within its
// label's frame, whose right border the screen shows as ImageMagick composes it (the lines ran over it and
// were cut at the label's edge), and Korean OCR of the label's lines, one band of the font's line height
// each, read together, holds the whole sentence.
TEST_F(ReportWindow, TheTopSentencesWrapWithinTheForm) {
    SetProgramResourceFolder(std::string(QV_BIN_DIR) + "/res/QvReport");
    auto* form = new CReportDlg(Options(1));
    form->Move(0, 0);
    form->Show();
    form->Raise();
    Pump(300);
    const wxFont font = MakeSkinFont("\xB1\xBC\xB8\xB2", 12, 0);
    const struct {
        int label, textX, textY, stringId, bitmap;
        NineSliceGaps gaps;
    } sentences[] = {{0, 65, 18, 102, 139, {66, 68, 5, 0}}, {1, 8, 3, 103, 140, {5, 5, 5, 8}}};
    for (const auto& s : sentences) {
        SCOPED_TRACE(s.stringId);
        CSkinStatic* label = form->Label(s.label);
        ASSERT_NE(label, nullptr);
        wxClientDC dc(label);
        dc.SetFont(font);
        const int line = dc.GetCharHeight();
        const wxRect area = label->GetScreenRect();
        EXPECT_LE(label->GetRect().GetRight(), form->GetClientSize().x - 1)
            << "the label stays within the form, " << label->GetRect().GetRight() << " of "
            << form->GetClientSize().x;
        const std::unique_ptr<SkinBitmap> frame = LoadSkinBitmap(ProgramResourcePath(s.bitmap));
        ASSERT_NE(frame, nullptr);
        const wxImage face =
            SkinToImage(NineSliceCompose(*frame, s.gaps, label->GetSize(), SkinRgb(255, 255, 255)));
        const wxRect border(area.width - s.gaps.right, 0, s.gaps.right, area.height);
        const std::string expected =
            WriteImage("border-" + std::to_string(s.stringId) + "-expected.png", face.GetSubImage(border));
        const std::string shown =
            WriteImage("border-" + std::to_string(s.stringId) + "-shown.png",
                       ScreenRegion(wxRect(area.GetTopLeft() + border.GetTopLeft(), border.GetSize())));
        EXPECT_EQ(CompareImages(expected, shown), 0) << "text over the frame's right border";
        std::string read;
        for (int k = 0; s.textY + (k + 1) * line <= area.height; ++k)
            read += ReadScreenText(
                wxRect(area.x + s.textX, area.y + s.textY + k * line, area.width - s.textX, line),
                TextInk::DarkOnLight, "sentence-" + std::to_string(s.stringId) + "-" + std::to_string(k));
        std::string wanted(ReportString(s.stringId));
        for (std::size_t at; (at = wanted.find_first_of("\r\n")) != std::string::npos;)
            wanted.erase(at, 1);
        EXPECT_TRUE(ReadTextHolds(read, wanted)) << "read: " << read;
    }
    WriteImage("report-sentences.png", ScreenRegion(form->GetScreenRect()));
    form->Destroy();
    Pump(50);
    SetProgramResourceFolder("");
}

// The form's face and its captions' pictures from the program's resources, as ImageMagick reads them from
// the screen: the frame (bitmap 129) left of every control, the bullet of the first section caption (141);
// the About command of the form's context menu, and the About box itself, shown modeless.
TEST_F(ReportWindow, TheFormAndItsAboutBoxShowTheirPictures) {
    SetProgramResourceFolder(std::string(QV_BIN_DIR) + "/res/QvReport");
    const std::unique_ptr<SkinBitmap> frame = LoadSkinBitmap(ProgramResourcePath(kReportBackgroundId));
    const std::unique_ptr<SkinBitmap> bullet = LoadSkinBitmap(ProgramResourcePath(141));
    ASSERT_NE(frame, nullptr) << "skingen writes the form's pictures";
    ASSERT_NE(bullet, nullptr);

    ReportDialogOptions options = Options(1);
    int abouts = 0;
    options.showAbout = [&] { ++abouts; };
    auto* form = new CReportDlg(options);
    form->Move(0, 0);
    form->Show();
    form->Raise();
    Pump(300);
    EXPECT_TRUE(form->GetIcon().IsOk());
    const wxPoint origin = form->ClientToScreen(wxPoint(0, 0));
    auto compare = [&](const std::string& name, const wxImage& expected, const wxRect& area) {
        const std::string a = WriteImage(name + "-expected.png", expected.GetSubImage(area));
        const std::string b =
            WriteImage(name + "-shown.png", ScreenRegion(wxRect(origin + area.GetTopLeft(), area.GetSize())));
        EXPECT_EQ(CompareImages(a, b), 0) << name;
    };
    const wxSize client = form->GetClientSize();
    compare("report-frame",
            SkinToImage(NineSliceCompose(*frame, kReportBackgroundGaps, client, SkinRgb(255, 255, 255))),
            wxRect(0, 0, 28, 160));
    CSkinStatic* caption = form->Label(2);
    EXPECT_TRUE(caption->HasBkBitmap());
    const wxImage captionFace =
        SkinToImage(NineSliceCompose(*bullet, {15, 15, 3, 5}, caption->GetSize(), SkinRgb(255, 255, 255)));
    wxImage expected(client.x, client.y);
    expected.Paste(captionFace, caption->GetPosition().x, caption->GetPosition().y);
    compare("report-caption", expected, wxRect(caption->GetPosition(), wxSize(14, caption->GetSize().y)));
    WriteImage("report-form.png", ScreenRegion(wxRect(origin, client))); // for a look by a person

    const std::unique_ptr<wxMenu> menu = form->MakeContextMenu();
    ASSERT_NE(menu->FindItem(kReportAboutCommand), nullptr);
    EXPECT_EQ(menu->FindItem(kReportAboutCommand)->GetItemLabel().utf8_string(), ReportString(101));
    wxCommandEvent command(wxEVT_MENU, kReportAboutCommand);
    form->ProcessWindowEvent(command);
    EXPECT_EQ(abouts, 1);

    auto* about = new CReportAboutDlg(form);
    about->Move(0, 0);
    about->Show();
    Pump(200);
    EXPECT_EQ(about->GetTitle().utf8_string(), "QvReport 정보");
    EXPECT_TRUE(about->GetIcon().IsOk());
    auto* ok = dynamic_cast<wxButton*>(about->FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel().utf8_string(), "확인");
    WriteImage("report-about.png",
               ScreenRegion(wxRect(about->ClientToScreen(wxPoint(0, 0)), about->GetClientSize())));
    about->Destroy();
    form->Destroy();
    Pump(20);
    SetProgramResourceFolder("");
}

// The form's captions as a person reads them, read back by Korean OCR: the three section headings (blue on
// their bullet picture), the edits' names, the consent and the two buttons.
TEST_F(ReportWindow, ItsCaptionsReadBackFromTheScreen) {
    SetProgramResourceFolder(std::string(QV_BIN_DIR) + "/res/QvReport");
    auto* form = new CReportDlg(Options(1));
    form->Move(0, 0);
    form->Show();
    form->Raise();
    ASSERT_TRUE(WaitUntil([&] { return form->IsShownOnScreen(); }, 10000));
    Pump(300);
    std::vector<ScreenCaption> captions;
    // A heading's text stands right of its 14 px bullet, which OCR would take for a letter.
    for (int heading = 2; heading <= 4; ++heading) {
        const wxRect rect = form->Label(heading)->GetScreenRect();
        captions.push_back({wxRect(rect.x + 14, rect.y, rect.width - 14, rect.height),
                            SkinText(form->Label(heading)->GetText()).utf8_string()});
    }
    for (const char* name : {"이름", "e 메일", "제목"}) {
        const wxWindow* label = nullptr;
        for (const wxWindow* child : form->GetChildren())
            if (dynamic_cast<const wxStaticText*>(child) && child->GetLabel().utf8_string() == name)
                label = child;
        ASSERT_NE(label, nullptr) << name;
        captions.push_back({label->GetScreenRect(), name});
    }
    captions.push_back({form->ConsentBox()->GetScreenRect(), form->ConsentBox()->GetLabel().utf8_string()});
    auto* close = dynamic_cast<wxButton*>(form->FindWindow(wxID_CANCEL));
    ASSERT_NE(close, nullptr);
    captions.push_back({close->GetScreenRect(), close->GetLabel().utf8_string()});
    captions.push_back({form->SendButton()->GetScreenRect(), form->SendButton()->GetLabel().utf8_string()});
    EXPECT_EQ(
        UnreadCaptions(form, captions, std::string(QV_REPORT_ARTEFACTS) + "/form.png", "report-caption"),
        std::vector<std::string>{});
    form->Destroy();
    Pump(20);
    SetProgramResourceFolder("");
}

} // namespace
