/*
 * Receives numeric codes sent to the program's window title and passes each to the frame's OnCode.
 * A 50 ms timer dispatches pending messages on the window's thread, and CallAfter then defers the
 * action to a later turn of the event loop.
 */
#include "filesecret/code_receiver.h"

#include "filesecret/file_secret_window.h"
#include "platform/ipc.h"

#include <wx/timer.h>
#include <wx/weakref.h>

namespace ipc = qv::platform::ipc;

struct CCodeReceiver::State {
    wxWeakRef<CFileSecretFrame> frame;
    std::unique_ptr<ipc::Window> window;
    wxTimer pump;
};

qv::Result<std::unique_ptr<CCodeReceiver>> CCodeReceiver::Open(CFileSecretFrame& frame) {
    auto state = std::make_unique<State>();
    state->frame = &frame;
    // The handler and the timer keep this raw pointer. It stays valid because only the unique_ptr
    // is moved into the receiver, never the State itself.
    State* s = state.get();
    // The handler only posts: the window acts on its own turn, and a frame gone meanwhile is skipped.
    auto window =
        ipc::Window::open(std::string(filesecret::kWindowTitle), [s](const ipc::Message& m) -> std::int64_t {
            const std::uint32_t code = m.code;
            if (s->frame)
                s->frame->CallAfter([frame = s->frame, code]() mutable {
                    if (frame)
                        frame->OnCode(code);
                });
            return 0;
        });
    if (!window)
        return window.error();
    state->window = std::move(*window);
    state->pump.Bind(wxEVT_TIMER, [s](wxTimerEvent&) { s->window->dispatch_pending(); });
    state->pump.Start(50);
    return std::unique_ptr<CCodeReceiver>(new CCodeReceiver(std::move(state)));
}

CCodeReceiver::CCodeReceiver(std::unique_ptr<State> state) : m_state(std::move(state)) {}

CCodeReceiver::~CCodeReceiver() {
    m_state->pump.Stop();
}
