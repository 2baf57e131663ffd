// The link label in a real window under Xvfb (mouse by wxUIActionSimulator, colours read from the screen),
// and the worker wrapper's wait pumping the toolkit's event loop.
#include "common/worker_thread.h"
#include "gui_support.h"
#include "uikit/link_static.h"
#include "uikit/ui_thread.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

namespace {

const wxColour kFace(230, 230, 230);

// The starter is shared by the whole class, so the constructor swaps in one that only records
// targets and the destructor puts the former one back. The recorder captures `this`, which is why
// the order in the destructor matters: the frame goes first, the pump lets its deferred deletion
// run, and only then is the starter restored.
struct LinkWindow {
    wxFrame* frame;
    wxPanel* panel;
    CLinkStatic* link;
    std::vector<std::string> opened;
    CLinkStatic::Starter previous;
    LinkWindow() {
        previous = CLinkStatic::SetStarter([this](const std::string& target) {
            opened.push_back(target);
            return true;
        });
        frame = new wxFrame(nullptr, wxID_ANY, "link", wxPoint(0, 0), wxSize(300, 120), wxBORDER_NONE);
        panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 120));
        panel->SetBackgroundColour(kFace);
        link = new CLinkStatic(panel, 4711, "IIIIIIII||||||||", wxPoint(20, 20), wxSize(200, 20));
        link->SetTarget("http://www.example.com/");
        frame->Show();
        frame->Raise();
        Pump(50);
    }
    ~LinkWindow() {
        frame->Destroy();
        Pump(20);
        CLinkStatic::SetStarter(previous);
    }
    // Not the geometric middle: 30 pixels in from the left keeps the pointer near the start of the
    // text, inside the 200 x 20 label.
    wxPoint Centre() const { return link->GetScreenPosition() + wxPoint(30, 8); }
    wxPoint Outside() const { return frame->GetScreenPosition() + wxPoint(250, 100); }
    // Pixels of the label's area that stand out from the face and lie nearest to `colour` of the three
    // link colours (the strokes of the text, smoothed at their edges).
    int PixelsNear(const wxColour& colour) const {
        const wxImage region = ScreenRegion(wxRect(link->GetScreenPosition(), link->GetSize()));
        auto distance = [](int r, int g, int b, const wxColour& c) {
            return std::abs(r - c.Red()) + std::abs(g - c.Green()) + std::abs(b - c.Blue());
        };
        int count = 0;
        for (int y = 0; y < region.GetHeight(); ++y)
            for (int x = 0; x < region.GetWidth(); ++x) {
                const int r = region.GetRed(x, y), g = region.GetGreen(x, y), b = region.GetBlue(x, y);
                // The distance sums three channel differences, so it runs up to 765. A grey of 200
                // is 90 away from the face and is skipped as background or a faint edge; black is
                // 690 away and is kept.
                if (distance(r, g, b, kFace) < 150)
                    continue;
                const int own = distance(r, g, b, colour);
                bool nearest = true;
                for (const wxColour& other :
                     {CLinkStatic::kLinkColour, CLinkStatic::kHoverColour, CLinkStatic::kVisitedColour})
                    if (other != colour && distance(r, g, b, other) < own)
                        nearest = false;
                count += nearest;
            }
        return count;
    }
};

TEST(LinkStaticGui, HoverTurnsRedAndAClickOpensTheTargetOnceThenShowsVisited) {
    LinkWindow w;
    ASSERT_TRUE(WaitUntil([&] { return w.PixelsNear(CLinkStatic::kLinkColour) > 0; })) << "link blue";
    EXPECT_TRUE(NearColour(ScreenPixel(w.link->GetScreenPosition() + wxPoint(190, 2)), kFace))
        << "the parent's face behind the text";

    wxUIActionSimulator sim;
    sim.MouseMove(w.Centre());
    // The hover state and the repaint are waited for separately, because the flag can change
    // before the screen shows the new colour.
    ASSERT_TRUE(WaitUntil([&] { return w.link->IsHover(); }));
    EXPECT_TRUE(WaitUntil([&] { return w.PixelsNear(CLinkStatic::kHoverColour) > 0; })) << "hover red";
    EXPECT_EQ(w.link->TextColour(), CLinkStatic::kHoverColour);

    sim.MouseClick();
    ASSERT_TRUE(WaitUntil([&] { return w.link->IsVisited(); }));
    // Comparing the whole list checks the target and also that the starter ran just once.
    EXPECT_EQ(w.opened, std::vector<std::string>{"http://www.example.com/"});
    sim.MouseMove(w.Outside());
    ASSERT_TRUE(WaitUntil([&] { return !w.link->IsHover(); }));
    EXPECT_TRUE(WaitUntil([&] {
        return w.PixelsNear(CLinkStatic::kVisitedColour) > 0 && w.PixelsNear(CLinkStatic::kLinkColour) == 0;
    })) << "visited colour, not the link colour, after leaving";
}

TEST(LinkStaticGui, NotifyParentSendsTheIdAndNeverOpensButStillTurnsVisited) {
    LinkWindow w;
    w.link->SetNotifyParent(true);
    std::vector<int> ids;
    // Bound on the panel, the label's parent, since that is where the notification has to arrive.
    w.panel->Bind(wxEVT_LINK_STATIC_CLICKED, [&](wxCommandEvent& event) { ids.push_back(event.GetId()); });
    wxUIActionSimulator sim;
    sim.MouseMove(w.Centre());
    ASSERT_TRUE(WaitUntil([&] { return w.link->IsHover(); }));
    sim.MouseClick();
    ASSERT_TRUE(WaitUntil([&] { return ids.size() == 1; }));
    EXPECT_EQ(ids[0], 4711);
    EXPECT_TRUE(w.opened.empty());
    EXPECT_TRUE(w.link->IsVisited());
    // The pointer has not been moved off the label, so this expects the visited colour to win over
    // the hover colour.
    EXPECT_EQ(w.link->TextColour(), CLinkStatic::kVisitedColour);
}

TEST(LinkStaticGui, DefaultStarterRefusesWhatIsNoWebOrMailAddress) {
    LinkWindow w;
    // The recording starter accepts every target and so could not show a refusal. The destructor
    // sets this same starter again, so nothing needs undoing here.
    CLinkStatic::SetStarter(w.previous); // the real one; only refusals are tried, nothing opens
    for (const char* target : {"", "/bin/sh", "file:///etc/passwd", "calc.exe", "javascript:alert(1)"}) {
        w.link->SetTarget(target);
        EXPECT_FALSE(w.link->OpenTarget()) << target;
    }
}

// A job that hands each step to the UI thread and waits for it, while the UI thread waits for the job:
// the wait's pump must run the toolkit's posted calls.
class CPostingJob : public common::CWorkerThread {
public:
    explicit CPostingJob(wxEvtHandler& ui) : m_ui(ui) {}
    // The join belongs in this destructor: the thread runs this class's Run() and uses its
    // members, which would be gone by the time a base destructor ran.
    ~CPostingJob() override { Join(); }
    std::atomic<int> steps{0};

protected:
    int Run() override {
        for (int i = 0; i < 10; ++i) {
            std::promise<void> done;
            // The lambda holds `done` by reference, so the pass must not end before the posted
            // call has run; the wait below sees to that and also keeps the steps strictly one
            // after another.
            m_ui.CallAfter([&] {
                ++steps;
                done.set_value();
            });
            done.get_future().wait();
        }
        return 0;
    }

private:
    wxEvtHandler& m_ui;
};

TEST(WorkerThreadGui, WaitWithMessagesRunsTheJobsPostedCalls) {
    LinkWindow w;
    // Declared after the window, so it is destroyed, and joined, before the frame it posts to goes
    // away.
    CPostingJob job(*w.frame);
    job.Start();
    // A wait that blocked without pumping would deadlock at the first step, with the job waiting
    // for a call that this thread never runs.
    job.WaitWithMessages(PumpUiEvents, std::chrono::milliseconds(20));
    EXPECT_TRUE(job.HasEnded());
    EXPECT_EQ(job.steps.load(), 10);
}

} // namespace
