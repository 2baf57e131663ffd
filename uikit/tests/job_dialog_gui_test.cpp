// The progress dialog shown modally on the generated default skin: it stays while its job runs, whatever
// asks it to end, shows the job's text and measure, and ends by itself when the job has ended; its stop
// button reaches a job that can stop and is disabled for one that cannot.
#include "gui_support.h"
#include "platform/text.h"
#include "uikit/job_dialog.h"
#include "uikit/skin_button.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <wx/frame.h>
#include <wx/timer.h>

namespace {

const JobDialogKeys kKeys{SkinDialog::QuarantineProcess, SkinLabelKey::IDC_ST_QUARANTIN_PROCESS_TITLE,
                          SkinControlKey::IDC_PROGRESS_QUARANTIN_PROCESS,
                          SkinButtonKey::IDC_BTN_QUARANTIN_PROCESS_STOP};

class JobDialogGui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(skin.LoadSkin(CSkinManager::GetProgramFolder() + "SKIN/default"), 0);
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(400, 300));
        frame->Show();
    }
    void TearDown() override {
        frame->Destroy();
        Pump(30);
    }
    // Runs `look` every 20 ms inside the dialog's modal loop until it returns true.
    void Watch(std::function<bool()> look) {
        watcher.Bind(wxEVT_TIMER, [look = std::move(look), this](wxTimerEvent&) {
            if (look())
                watcher.Stop();
        });
        watcher.Start(20);
    }

    CSkinManager skin{LoadSkinBitmap};
    wxFrame* frame = nullptr;
    wxTimer watcher;
};

// A latch the job waits on, released by the test.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [this] { return open; });
    }
};

TEST_F(JobDialogGui, StaysUntilItsJobEndsWhateverAsksItToEnd) {
    Latch latch;
    // The Korean texts the main program gives it (code page 949).
    const std::string title = qv::platform::text::utf8_to_cp949("Qv 보안 센터").value_or("");
    const std::string restoring =
        qv::platform::text::utf8_to_cp949("격리한 항목을 되살리고 있습니다.").value_or("");
    CJobProgressDialog dialog(frame, skin, kKeys, title, "wait", JobProgress::Stop::NotAllowed,
                              [&](JobProgress& progress) {
                                  progress.SetStatus(restoring);
                                  progress.SetMeasure(50, 200);
                                  latch.Wait();
                              });
    bool sawJob = false, stayedAfterClose = false, stayedAfterEnd = false, stopDisabled = false;
    std::string firstText;
    int looksAtJob = 0;
    Watch([&] {
        if (firstText.empty())
            firstText = dialog.StatusText();
        if (!dialog.JobStarted() || dialog.BarPosition() != 25 || dialog.StatusText() != restoring)
            return false;
        // A few looks later the dialog has been drawn: a picture for a person to look at.
        if (++looksAtJob < 5)
            return false;
        WriteImage("job_dialog.png", ScreenRegion(dialog.GetScreenRect()));
        sawJob = dialog.IsModal();
        stopDisabled = dialog.StopButton() != nullptr && dialog.StopButton()->IsDisabledLook();
        // The close box, then an end from outside (a close code): the job cannot stop, so the dialog stays.
        dialog.Close();
        stayedAfterClose = dialog.IsModal() && !dialog.StopRequested();
        dialog.EndModal(wxID_CANCEL);
        stayedAfterEnd = dialog.IsModal();
        latch.Open();
        return true;
    });
    const int result = dialog.ShowModal();
    EXPECT_EQ(firstText, "wait");
    EXPECT_TRUE(sawJob) << "the job's text and its measure (50 of 200 is 25) were shown while it ran";
    EXPECT_TRUE(stopDisabled);
    EXPECT_TRUE(stayedAfterClose);
    EXPECT_TRUE(stayedAfterEnd);
    EXPECT_TRUE(dialog.JobEnded());
    EXPECT_EQ(result, wxID_CANCEL) << "the end asked for, once the job had ended";
}

TEST_F(JobDialogGui, TheStopButtonEndsAJobThatCanStop) {
    int linesRead = 0;
    CJobProgressDialog dialog(
        frame, skin, kKeys, "title", "wait", JobProgress::Stop::Allowed, [&](JobProgress& progress) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!progress.StopRequested() && std::chrono::steady_clock::now() < deadline) {
                ++linesRead;
                std::this_thread::yield();
            }
        });
    bool enabledBefore = false, disabledAfter = false;
    Watch([&] {
        CSkinButton* stop = dialog.StopButton();
        if (stop == nullptr || !dialog.JobStarted())
            return false;
        enabledBefore = !stop->IsDisabledLook();
        wxCommandEvent click(wxEVT_BUTTON, stop->GetId());
        click.SetEventObject(stop);
        stop->ProcessWindowEvent(click);
        disabledAfter = stop->IsDisabledLook();
        return true;
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(enabledBefore);
    EXPECT_TRUE(disabledAfter) << "a stop asked for cannot be asked again";
    EXPECT_TRUE(dialog.StopRequested());
    EXPECT_TRUE(dialog.JobEnded());
    EXPECT_GT(linesRead, 0);
}

} // namespace
