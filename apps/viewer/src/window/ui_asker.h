#pragma once

// The removals' questions and notices (viewer/asker.h, code page 949 texts) through the toolkit's one asker
// (uikit/ui_asker.h): a message box on the interface thread while the removal's worker waits. Close (the
// frame shutting down), the frame's end and a close code answer every waiting and later question with no.
//
//     auto asker = std::make_shared<CUiAsker>(*frame);
//     worker: if (asker->Ask(text, caption)) ...

#include "uikit/skin_draw.h"
#include "uikit/ui_asker.h"
#include "viewer/asker.h"

class CUiAsker : public viewer::Asker {
public:
    explicit CUiAsker(wxWindow& frame) : m_asker(frame) {}

    bool Ask(const std::string& text, const std::string& caption) override {
        return m_asker.AskYesNo(SkinText(text), SkinText(caption));
    }
    void Tell(const std::string& text, const std::string& caption) override {
        m_asker.Tell(SkinText(text), SkinText(caption));
    }
    void Close() { m_asker.Close(); }

private:
    uikit::CUiAsker m_asker;
};
