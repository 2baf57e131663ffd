#pragma once
// Acting on modal dialogs from inside their own loops, as a person would: each step waits for the innermost
// modal dialog on screen to carry the step's name, then runs on it from a timer. A press is posted, so a
// question it opens runs its loop outside the timer (whose next ticks then reach that question), and the
// next step waits until every posted press has been delivered.
//
//     ModalSteps steps({{uikit::kChooserName, [&](wxDialog& d) { labels = ButtonLabels(d);
//                                                                 steps.Press(d, "취소"); }}});
//     uikit::ChooseFolder(nullptr, title);

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

// Every window under `top` (itself included), depth first.
inline std::vector<wxWindow*> WindowsUnder(wxWindow& top) {
    std::vector<wxWindow*> all;
    std::vector<wxWindow*> todo{&top};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        all.push_back(w);
        for (wxWindow* child : w->GetChildren())
            todo.push_back(child);
    }
    return all;
}

// The labels of the buttons under `top`, sorted (UTF-8, mnemonics taken out).
inline std::vector<std::string> ButtonLabels(wxWindow& top) {
    std::vector<std::string> labels;
    for (wxWindow* w : WindowsUnder(top))
        if (auto* button = wxDynamicCast(w, wxButton))
            labels.push_back(button->GetLabelText().utf8_string());
    std::sort(labels.begin(), labels.end());
    return labels;
}

inline wxButton* ButtonLabelled(wxWindow& top, const std::string& label) {
    for (wxWindow* w : WindowsUnder(top))
        if (auto* button = wxDynamicCast(w, wxButton);
            button && button->GetLabelText().utf8_string() == label)
            return button;
    return nullptr;
}

template <typename T>
T* FindUnder(wxWindow& top) {
    for (wxWindow* w : WindowsUnder(top))
        if (auto* found = dynamic_cast<T*>(w))
            return found;
    return nullptr;
}

class ModalSteps : public wxModalDialogHook {
public:
    struct Step {
        std::string dialogName; // wxWindow::GetName() of the dialog the step acts on
        std::function<void(wxDialog&)> act;
    };

    explicit ModalSteps(std::vector<Step> steps) : m_steps(std::move(steps)) {
        Register();
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(30);
    }
    ~ModalSteps() override {
        m_timer.Stop();
        Unregister();
    }

    // Presses the button labelled `label` (UTF-8) of `dialog`, posted; false when there is none.
    bool Press(wxDialog& dialog, const std::string& label) {
        wxButton* button = ButtonLabelled(dialog, label);
        if (button == nullptr)
            return false;
        ++m_posted;
        wxTheApp->CallAfter([this, button] {
            ++m_delivered;
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
        });
        return true;
    }

    // Every step has run.
    bool Done() const { return m_next == m_steps.size(); }

protected:
    int Enter(wxDialog* dialog) override {
        m_open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        if (auto it = std::find(m_open.rbegin(), m_open.rend(), dialog); it != m_open.rend())
            m_open.erase(std::next(it).base());
    }

private:
    void Tick() {
        if (Done() || m_posted != m_delivered || m_open.empty())
            return;
        wxDialog* innermost = m_open.back();
        if (!innermost->IsModal() || !innermost->IsShownOnScreen() ||
            innermost->GetName() != m_steps[m_next].dialogName)
            return;
        m_steps[m_next++].act(*innermost);
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    std::vector<wxDialog*> m_open;
    int m_posted = 0;
    int m_delivered = 0;
    wxTimer m_timer;
};
