#pragma once

// An asker that answers the viewer's questions from a script and keeps what it was asked and told.

#include "viewer/asker.h"

#include <deque>
#include <string>
#include <vector>

namespace qv_viewer_test {

class ScriptedAsker : public viewer::Asker {
public:
    explicit ScriptedAsker(std::deque<bool> answers = {}) : m_answers(std::move(answers)) {}
    bool Ask(const std::string& text, const std::string& caption) override {
        asked.push_back(caption + "|" + text);
        if (m_answers.empty())
            return false;
        const bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    void Tell(const std::string& text, const std::string& caption) override {
        told.push_back(caption + "|" + text);
    }
    std::vector<std::string> asked;
    std::vector<std::string> told;

private:
    std::deque<bool> m_answers;
};

} // namespace qv_viewer_test
