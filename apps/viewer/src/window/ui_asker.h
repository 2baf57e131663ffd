#pragma once

// CUiAsker: the removals' questions and notices (viewer/asker.h) as message boxes, asked from a worker. The
// worker posts the box to the interface thread and waits for the answer; Close (the frame shutting down)
// answers every waiting and later question with no, so a worker never waits on a window that is gone.
//
//     auto asker = std::make_shared<CUiAsker>(frame);
//     worker: if (asker->Ask(text, caption)) ...
//     frame shutdown: asker->Close(); join the worker

#include "viewer/asker.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class wxWindow;

class CUiAsker : public viewer::Asker {
public:
    explicit CUiAsker(wxWindow* parent);

    bool Ask(const std::string& text, const std::string& caption) override;
    void Tell(const std::string& text, const std::string& caption) override;
    // No further box is shown; a worker waiting for an answer gets no.
    void Close();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable answered;
        bool closed = false;
    };
    // Shows the box on the interface thread and waits; false when closed first.
    bool Show(const std::string& text, const std::string& caption, long style);

    wxWindow* m_parent;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
