#pragma once

// The window's receiver of other programs' codes (100, 101, 200): opened under the window's title, drained
// by a timer of the window every 50 ms, each code handed to CFileSecretFrame::OnCode on the window's own
// turn, so the sender's synchronous call returns at once.
//
//     auto receiver = CCodeReceiver::Open(*frame);   // the program, and tests with their own window
//     if (!receiver) say(receiver.error().message());

#include "support/result.h"

#include <memory>

class CFileSecretFrame;

class CCodeReceiver {
public:
    static qv::Result<std::unique_ptr<CCodeReceiver>> Open(CFileSecretFrame& frame);
    ~CCodeReceiver();
    CCodeReceiver(const CCodeReceiver&) = delete;
    CCodeReceiver& operator=(const CCodeReceiver&) = delete;

private:
    struct State;
    explicit CCodeReceiver(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
