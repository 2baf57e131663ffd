// The close code (uikit::EndModalDialogsThen) in a real window under Xvfb, in a program of its own since the
// ending is for the process: it ends the open chooser, answers a worker waiting on a shown question "no",
// and from then on answers every worker's question "no" without running it.
#include "gui_support.h"
#include "modal_steps.h"
#include "uikit/chooser.h"
#include "uikit/modal_dialogs.h"
#include "uikit/ui_asker.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <wx/frame.h>

namespace {

TEST(CloseCode, EndsTheChooserAndReleasesTheWaitingWorkerAsNo) {
    uikit::WatchModalDialogs();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "close code");
    frame->Show();
    uikit::CUiAsker asker(*frame);
    std::atomic<int> answer{-1};
    std::thread worker;
    bool ended = false;
    ModalSteps steps({// The chooser is open: a worker asks, and its box opens on top of the chooser.
                      {uikit::kChooserName,
                       [&](wxDialog&) {
                           worker = std::thread([&] {
                               answer = asker.AskYesNo(wxString::FromUTF8("계속하시겠습니까?"), "QvMain");
                           });
                       }},
                      // The close code arrives while both wait for a person.
                      {"dialog", [&](wxDialog&) { uikit::EndModalDialogsThen([&] { ended = true; }); }}});
    const wxString chosen = uikit::ChooseFolder(frame, wxString(), wxString());
    EXPECT_TRUE(steps.Done());
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(WaitUntil([&] { return answer.load() != -1 && ended; }));
    if (worker.joinable())
        worker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(uikit::OpenModalDialogs(), 0);

    // From now on a question is "no" at once and never runs, from this asker or one made later.
    std::atomic<int> ran{0};
    for (const uikit::CUiAsker& each : {asker, uikit::CUiAsker(*frame)}) {
        std::atomic<int> late{-1};
        std::thread after([&] { late = each.Ask([&] { return ++ran, 1; }, 0); });
        after.join();
        EXPECT_EQ(late.load(), 0);
    }
    Pump(100);
    EXPECT_EQ(ran.load(), 0);
    // And a chooser opened now ends at once, having chosen nothing.
    EXPECT_TRUE(uikit::ChooseFiles(frame, wxString(), wxString(), uikit::FileChoice::Open).empty());
    frame->Destroy();
}

} // namespace
