// The stub's window (libQvSfxWindow.so, carried inside the stub): the entry page (the folder to write to,
// the password, three tries) and the progress page (two bars, cancel, then "종료"). The extraction runs on
// a worker thread of this window; everything it reports is posted to the window's thread.

#include "sfx_window.h"

#include "common/worker_thread.h"
#include "uikit/chooser.h"
#include "uikit/message_box.h"
#include "uikit/ui_asker.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Lets a user unpack the program's packed files through a wxWidgets dialog, using a table of
// callbacks that the host program supplies. QvSfxWindowRun starts the toolkit, shows CSfxDialog
// modally and hands its code back as the process exit code. Start checks the password through the
// host on the window's thread, then Work calls the host's extract on the worker. Reports come back
// through CallAfter in the order they were posted, ending with Finished, which joins the worker.
// Two things bypass that queue: the overwrite question, which blocks the worker until it is
// answered, and the atomic m_cancel, which the worker polls.
wxString U(const char* utf8) {
    return wxString::FromUTF8(utf8);
}
wxString U(const std::string& utf8) {
    return wxString::FromUTF8(utf8);
}

const char kCaption[] = "MORVA 파일보안 - 압축풀기";

void Tell(wxWindow* parent, const char* text) {
    uikit::Tell(parent, U(text), U(kCaption));
}

// "/home/a/b.txt" gives "b.txt"; a path without a slash comes back whole.
std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The overwrite question's four answers.
int AskOverwrite(wxWindow* parent, const std::string& hostPath) {
    wxDialog dialog(parent, wxID_ANY, U(kCaption));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(&dialog, wxID_ANY,
                                 U(LastPart(hostPath) + "파일이 존재합니다.\n기존 파일에 덮어쓰시겠습니까?")),
                0, wxALL, 12);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const char* labels[4] = {"예(&Y)", "모두 예(&A)", "아니요(&N)", "취소(&C)"};
    // Button i ends the dialog with wxID_HIGHEST + 1 + i, and the subtraction below turns that
    // back into 0 to 3: "아니요" is i = 2, so the answer is 2. The host casts this number straight to
    // OverwriteAnswer, so the order of the labels must agree with that enum.
    for (int i = 0; i < 4; ++i) {
        auto* b = new wxButton(&dialog, wxID_HIGHEST + 1 + i, U(labels[i]));
        b->Bind(wxEVT_BUTTON, [&dialog, i](wxCommandEvent&) { dialog.EndModal(wxID_HIGHEST + 1 + i); });
        buttons->Add(b, 0, wxRIGHT, 4);
    }
    column->Add(buttons, 0, wxALL, 8);
    dialog.SetSizerAndFit(column);
    // Esc and the title bar's close button act as the fourth button, so dismissing the question
    // means cancel.
    dialog.SetEscapeId(wxID_HIGHEST + 4);
    const int answer = dialog.ShowModal() - wxID_HIGHEST - 1;
    return answer >= 0 && answer <= 3 ? answer : kQvSfxCancel;
}

// Everything here runs on the window's thread except Work and the callbacks it hands to the host.
// Those may touch only m_host, m_asker, m_cancel and CallAfter; controls and the plain counters
// belong to the window's thread.
class CSfxDialog : public wxDialog {
public:
    explicit CSfxDialog(const QvSfxHost& host)
        : wxDialog(nullptr, wxID_ANY, U(kCaption), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_host(host), m_asker(*this) {
        m_book = new wxSimplebook(this);
        auto* entry = new wxPanel(m_book);
        auto* e = new wxBoxSizer(wxVERTICAL);
        e->Add(new wxStaticText(entry, wxID_ANY, U("압축을 풀 위치")), 0, wxLEFT | wxTOP, 8);
        auto* targetRow = new wxBoxSizer(wxHORIZONTAL);
        m_target = new wxTextCtrl(entry, wxID_ANY, U(host.defaultTarget), wxDefaultPosition, wxSize(320, -1));
        auto* browse = new wxButton(entry, wxID_ANY, "...", wxDefaultPosition, wxSize(40, -1));
        targetRow->Add(m_target, 1, wxRIGHT, 4);
        targetRow->Add(browse);
        e->Add(targetRow, 0, wxEXPAND | wxALL, 8);
        e->Add(new wxStaticText(entry, wxID_ANY, U("패스워드")), 0, wxLEFT, 8);
        // Without wxTE_PROCESS_ENTER the field would not send the wxEVT_TEXT_ENTER that is bound
        // to Start below.
        m_password = new wxTextCtrl(entry, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_PASSWORD | wxTE_PROCESS_ENTER);
        m_password->SetMaxLength(30);
        e->Add(m_password, 0, wxEXPAND | wxALL, 8);
        auto* start = new wxButton(entry, wxID_ANY, U("시작하기"));
        e->Add(start, 0, wxALIGN_RIGHT | wxALL, 8);
        entry->SetSizer(e);

        auto* progress = new wxPanel(m_book);
        auto* p = new wxBoxSizer(wxVERTICAL);
        // The fixed size keeps the layout still while paths of different lengths pass through; a
        // path too wide for it loses its middle, so the file name at the end stays readable.
        m_status = new wxStaticText(progress, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(360, 55),
                                    wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
        m_overall = new wxGauge(progress, wxID_ANY, 100);
        m_file = new wxGauge(progress, wxID_ANY, 100);
        m_button = new wxButton(progress, wxID_ANY, U("취소"));
        p->Add(m_status, 0, wxEXPAND | wxALL, 8);
        p->Add(m_overall, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
        p->Add(m_file, 0, wxEXPAND | wxALL, 8);
        p->Add(m_button, 0, wxALIGN_RIGHT | wxALL, 8);
        progress->SetSizer(p);

        // The order sets the page numbers: 0 is the entry page, 1 the progress page that Start
        // selects. A simplebook has no tabs, so the user cannot switch pages.
        m_book->AddPage(entry, wxString());
        m_book->AddPage(progress, wxString());
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(m_book, 1, wxEXPAND);
        SetSizerAndFit(column);

        browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            wxString folder = uikit::ChooseFolder(this, U("암호를 풀어 저장할 위치 "), m_target->GetValue());
            if (folder.empty())
                return;
            if (!folder.EndsWith("/"))
                folder += "/";
            m_target->ChangeValue(folder);
        });
        start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Start(); });
        m_password->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Start(); });
        m_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Press(); });
        // The event is not skipped, so the dialog closes only through End. During extraction,
        // closing counts as a press of cancel and the window stays until Finished has run; on the
        // entry page it ends with m_code still 2, stopped by the user.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            if (m_running)
                Press();
            else
                End(m_code);
        });
        // The password is what a person types first; the field takes the keys once the window is shown.
        CallAfter([this] { m_password->SetFocus(); });
    }

    ~CSfxDialog() override {
        // The order matters: the flag stops the extraction at its next poll, and closing the asker
        // frees a worker waiting for an answer that this thread, blocked in Join, could no longer
        // give. The join must come before the members go, because the worker uses them through
        // this.
        m_cancel = true;
        m_asker.Close(); // an overwrite question the worker waits on is answered "cancel"
        m_worker.Join();
    }

    int Code() const { return m_code; }

private:
    // The result travels in m_code, which QvSfxWindowRun reads through Code(); the value given to
    // EndModal is not used.
    void End(int code) {
        m_code = code;
        EndModal(wxID_OK);
    }

    // Leaves the entry page only when the folder and password are filled in and the host accepts
    // the password. Empty fields do not count as tries.
    void Start() {
        const std::string target = m_target->GetValue().utf8_string();
        if (target.empty()) {
            Tell(this, "저장할 파일경로를 지정하십시요.");
            m_target->SetFocus();
            return;
        }
        const std::string password = m_password->GetValue().utf8_string();
        if (password.empty()) {
            Tell(this, "패스워드를 입력하십시요");
            m_password->SetFocus();
            return;
        }
        if (m_host.checkPassword(m_host.context, password.c_str()) != 1) {
            // m_wrong counts earlier failures: the first two raise it to 1 and 2, and the third
            // finds 2 and ends with exit code 3.
            if (m_wrong == 2) {
                Tell(this, "패스워드 3회 오류로 인해 프로그램을 종료합니다.");
                End(3);
                return;
            }
            Tell(this, "패스워드가 일치하지 않습니다.");
            m_password->Clear();
            m_password->SetFocus();
            ++m_wrong;
            return;
        }
        m_book->ChangeSelection(1);
        m_button->SetFocus();
        m_running = true;
        m_code = 1;
        // The host gets a folder that ends in a slash: "/tmp/out" becomes "/tmp/out/", while
        // "/tmp/out/" stays as it is. The lambda below copies the string, since Start returns
        // while the worker still needs it.
        const std::string folder = target.back() == '/' ? target : target + "/";
        m_worker.Start([this, folder] {
            Work(folder);
            return 0;
        });
    }

    // On the worker thread.
    void Work(const std::string& folder) {
        // The host sees plain function pointers, so these lambdas capture nothing and get the
        // dialog back through self. The initializers are positional and must follow the field
        // order of QvSfxProgress. The struct lives on this stack, which suffices because extract
        // uses it only until it returns.
        QvSfxProgress progress{
            this,
            [](void* self, const char* path, std::uint64_t stored) {
                auto* d = static_cast<CSfxDialog*>(self);
                // The host's pointer is good only during this call, while the posted lambda runs
                // later, so the text is copied.
                const std::string p = path;
                d->CallAfter([d, p, stored] { d->FileStarted(p, stored); });
            },
            [](void* self, std::uint64_t done, std::uint64_t stored) {
                auto* d = static_cast<CSfxDialog*>(self);
                d->CallAfter([d, done, stored] { d->BytesDone(done, stored); });
            },
            [](void* self, const char* path) {
                // The question is asked on the window's thread; the worker waits for it.
                auto* d = static_cast<CSfxDialog*>(self);
                return d->m_asker.Ask([d, p = std::string(path)] { return AskOverwrite(d, p); },
                                      kQvSfxCancel);
            },
            [](void* self) { return static_cast<CSfxDialog*>(self)->m_cancel.load() ? 1 : 0; }};
        // The host fills this with the error or the closing text, cut to 511 bytes and a
        // terminator. After a cancelled extraction it stays empty.
        char why[512] = {};
        const int result = m_host.extract(m_host.context, folder.c_str(), &progress, why, sizeof why);
        const std::string reason = why;
        // Posted last, so the progress reports queued before it are handled first. It cannot be
        // called directly, because Finished joins this very thread.
        CallAfter([this, result, reason] { Finished(result, reason); });
    }

    void FileStarted(const std::string& path, std::uint64_t stored) {
        if (!m_cancelled)
            m_status->SetLabel(U(path));
        m_stored = stored;
        m_current = 0;
        m_file->SetRange(100);
        m_file->SetValue(0);
        ShowOverall();
    }
    void BytesDone(std::uint64_t done, std::uint64_t stored) {
        // The report that completes a file moves its whole size into m_finished and clears
        // m_current, so those bytes are not counted twice. With 300 bytes finished, 150 of the
        // next file done and a total of 1000, the overall bar shows 45.
        if (done >= stored) {
            m_finished += stored;
            m_current = 0;
        } else {
            m_current = done;
        }
        // An empty file counts as complete, which also avoids dividing by zero.
        m_file->SetValue(stored == 0 ? 100
                                     : static_cast<int>(std::min<std::uint64_t>(done * 100 / stored, 100)));
        ShowOverall();
    }
    // In bytes of the entries' stored sizes, not the file's size less a constant.
    void ShowOverall() {
        const std::uint64_t total = m_host.totalStored;
        m_overall->SetValue(total == 0 ? 100
                                       : static_cast<int>(std::min<std::uint64_t>(
                                             (m_finished + m_current) * 100 / total, 100)));
    }

    void Finished(int result, const std::string& why) {
        m_worker.JoinAndClose();
        m_running = false;
        // A press of cancel wins over the result: if the extraction ended before it saw the flag,
        // the outcome is still reported as stopped, with code 2.
        if (result == 2 || m_cancelled) {
            m_status->SetLabel(U("사용자에 의해 중단되었습니다."));
            m_code = 2;
            // A Cancel in the overwrite question ends the program at once.
            if (!m_cancelled) {
                End(2);
                return;
            }
        } else if (result == 0) {
            // Where and how many files went; also on standard output, for whoever started it from a shell.
            m_status->SetLabel(U(why.empty() ? std::string("정상적으로 완료되었습니다.") : why));
            std::printf("%s\n", why.c_str());
            // The window stays open until the user presses the button; without the flush, output
            // to a pipe could sit in the buffer until then.
            std::fflush(stdout);
            m_code = 0;
        } else {
            m_status->SetLabel(U("알수없는 에러가 발생했습니다.\n") + U(why));
            m_code = 1;
        }
        // The bar is filled for every outcome that stays on this page, so it marks the end of the
        // work, not success; m_code holds the result.
        m_overall->SetValue(100);
        m_button->SetLabel(U("종료"));
    }

    // One button with two meanings, chosen by m_running. While the worker runs, it only raises the
    // flags and returns; Finished follows once the host has stopped. Afterwards it closes the
    // dialog with the code Finished set.
    void Press() {
        if (m_running) {
            m_cancelled = true;
            m_cancel = true;
            return;
        }
        End(m_code);
    }

    // A reference, so the host table and the strings it points to must outlive the dialog.
    const QvSfxHost& m_host;
    uikit::CUiAsker m_asker;
    wxSimplebook* m_book = nullptr;
    wxTextCtrl* m_target = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxStaticText* m_status = nullptr;
    wxGauge* m_overall = nullptr;
    wxGauge* m_file = nullptr;
    wxButton* m_button = nullptr;
    common::CFunctionWorker m_worker;
    // Read by the worker, hence atomic. m_cancelled below is set only by Press and used only on
    // the window's thread, which lets Finished tell the cancel button from a cancel in the
    // overwrite question.
    std::atomic<bool> m_cancel{false};
    int m_wrong = 0;
    // Starts as "stopped by the user", for a window closed before extraction begins; Start sets it
    // to 1 until Finished knows better.
    int m_code = 2;
    bool m_running = false;
    bool m_cancelled = false;
    std::uint64_t m_stored = 0, m_current = 0, m_finished = 0;
};

} // namespace

// The host looks this up by name with dlsym, so it needs C linkage and default visibility.
// Returning kQvSfxNoWindow sends the host on to its terminal dialogue; other values become the
// exit code.
extern "C" __attribute__((visibility("default"))) int QvSfxWindowRun(const QvSfxHost* host) {
    // No wxWidgets main macro creates an application object here, so one is set by hand before
    // wxEntryStart, which takes it over.
    wxApp::SetInstance(new wxApp);
    int argc = 1;
    char name[] = "QvFileSecretSfx";
    char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv))
        return kQvSfxNoWindow;
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return kQvSfxNoWindow;
    }
    // Toolkit messages go to standard error instead of popping up as dialogs. SetActiveTarget
    // returns the previous target, which the caller must delete.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int code = 4;
    if (host->error != nullptr) {
        uikit::Tell(nullptr, U("이 파일에는 암호화된 데이터가 없거나 손상되었습니다.\n") + U(host->error),
                    U(kCaption));
    } else {
        // The dialog is scoped to this block so that its destructor, which joins the worker and
        // frees the controls, runs before the toolkit is shut down below.
        CSfxDialog dialog(*host);
        dialog.ShowModal();
        code = dialog.Code();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return code;
}
