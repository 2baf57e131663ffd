// The one asker a worker calls, in a real window under Xvfb: the worker's question is shown on the
// interface thread and the worker gets the button pressed; a window that went answers "no" without
// running the question.
#include "gui_support.h"
#include "modal_steps.h"
#include "uikit/ui_asker.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <wx/frame.h>
#include <wx/thread.h>
#include <wx/weakref.h>

namespace {

TEST(UiAsker, AWorkersQuestionIsShownOnTheInterfaceThreadAndAnswered) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "asker");
    frame->Show();
    uikit::CUiAsker asker(*frame);
    for (const char* press : {"예", "아니요"}) {
        std::vector<std::string> labels;
        ModalSteps* self = nullptr;
        ModalSteps steps({{"dialog", [&](wxDialog& d) {
                               labels = ButtonLabels(d);
                               self->Press(d, press);
                           }}});
        self = &steps;
        std::atomic<int> answer{-1};
        std::thread worker([&, copy = asker] {
            answer =
                copy.AskYesNo(wxString::FromUTF8("항목을 삭제하시겠습니까?"), wxString::FromUTF8("삭제"));
        });
        EXPECT_TRUE(WaitUntil([&] { return answer.load() != -1; }));
        worker.join();
        EXPECT_EQ(answer.load(), std::string(press) == "예" ? 1 : 0);
        EXPECT_EQ(labels, (std::vector<std::string>{"아니요", "예"}));
    }
    // Any question of the program's own, run where widgets may be touched.
    std::atomic<int> where{-1};
    std::thread worker([&] { where = asker.Ask([] { return wxThread::IsMain() ? 1 : 2; }, 0); });
    EXPECT_TRUE(WaitUntil([&] { return where.load() != -1; }));
    worker.join();
    EXPECT_EQ(where.load(), 1);

    // The window goes: a later question is answered with its "no" and never runs.
    wxWeakRef<wxFrame> gone(frame);
    frame->Destroy();
    EXPECT_TRUE(WaitUntil([&] { return !gone; }));
    std::atomic<int> ran{0};
    std::atomic<int> late{-1};
    std::thread after([&] { late = asker.Ask([&] { return ++ran, 1; }, 7); });
    after.join();
    EXPECT_EQ(late.load(), 7);
    Pump(100);
    EXPECT_EQ(ran.load(), 0);
}

} // namespace
