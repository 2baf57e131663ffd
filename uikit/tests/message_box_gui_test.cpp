// The suite's message boxes in a real window under Xvfb: their buttons read Korean words whatever the
// desktop's language (the stock ones read "Yes", "No" and "OK" here), and the answer is the button pressed.
#include "gui_support.h"
#include "uikit/message_box.h"
#include "uikit/modal_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>

namespace {

// Waits for the modal box, reads its buttons and takes its picture, then presses the button whose label
// starts with `press`.
struct BoxReader {
    std::vector<std::string> labels;
    std::string picture;
    std::string press;
    wxTimer timer;

    explicit BoxReader(std::string pressLabel, std::string pictureName) : press(std::move(pressLabel)) {
        timer.Bind(wxEVT_TIMER, [this, pictureName](wxTimerEvent&) {
            for (wxWindow* top : wxTopLevelWindows) {
                auto* box = wxDynamicCast(top, wxDialog);
                if (box == nullptr || !box->IsModal() || !box->IsShownOnScreen())
                    continue;
                timer.Stop();
                Pump(200);
                wxButton* target = nullptr;
                std::vector<wxWindow*> todo{box};
                while (!todo.empty()) {
                    wxWindow* w = todo.back();
                    todo.pop_back();
                    for (wxWindow* child : w->GetChildren())
                        todo.push_back(child);
                    if (auto* button = wxDynamicCast(w, wxButton)) {
                        labels.push_back(button->GetLabelText().utf8_string());
                        if (labels.back().starts_with(press))
                            target = button;
                    }
                }
                picture =
                    WriteImage(pictureName, ScreenRegion(wxRect(box->GetScreenPosition(), box->GetSize())));
                if (target != nullptr) {
                    wxCommandEvent click(wxEVT_BUTTON, target->GetId());
                    click.SetEventObject(target);
                    target->GetEventHandler()->ProcessEvent(click);
                }
                return;
            }
        });
        timer.Start(50);
    }
};

TEST(MessageBox, TheQuestionAndTheNoticeSpeakKoreanAndReturnTheButtonPressed) {
    uikit::WatchModalDialogs();
    const wxString caption = wxString::FromUTF8("MORVA 파일보안");
    for (const char* answer : {"예", "아니요"}) {
        BoxReader reader(answer, std::string("message-box-ask.png"));
        const bool yes =
            uikit::AskYesNo(nullptr, wxString::FromUTF8("파일 2개를 삭제합니다. 계속하시겠습니까?"), caption);
        EXPECT_EQ(yes, std::string(answer) == "예");
        std::sort(reader.labels.begin(), reader.labels.end());
        EXPECT_EQ(reader.labels, (std::vector<std::string>{"아니요", "예"}));
        std::printf("screenshot: %s\n", reader.picture.c_str());
    }
    BoxReader reader("확인", "message-box-tell.png");
    uikit::Tell(nullptr, wxString::FromUTF8("완료되었습니다."), caption);
    EXPECT_EQ(reader.labels, std::vector<std::string>{"확인"});
    std::printf("screenshot: %s\n", reader.picture.c_str());
}

} // namespace
