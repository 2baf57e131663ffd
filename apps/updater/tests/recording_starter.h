#pragma once

// The updater tests' stand-in for the shell's "open": it notes what would be started instead of starting it.

#include "updater/program_control.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updater_test {

using Started = std::vector<std::pair<std::string, std::string>>; // host program, parameters

class RecordingStarter : public updater::IProgramStarter {
public:
    void Open(const std::string& hostProgram, std::string_view parameters) override {
        std::lock_guard lock(m_mutex);
        started.emplace_back(hostProgram, std::string(parameters));
    }
    Started started;

private:
    std::mutex m_mutex;
};

} // namespace updater_test
