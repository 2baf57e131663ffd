// taskstandin: a stand-in for the outside task program (the scheduler that runs scheduled scans and the
// automatic shutdown). It opens a window under the task program's title, writes each code it gets to a
// record file, one line each ("/s" for its start with that switch), and ends on code 200.
//
//     taskstandin [--title TITLE] [--record FILE] [/s]
//
// Without --title the title is ID_TASK_TITLE of the language file in the program folder; without --record
// the record is "task-record.txt" in the program folder. Installed as the program the language file's
// ID_TASK_EXE names, it is what the settings tool starts.

#include "common/files.h"
#include "common/settings.h"
#include "platform/ipc.h"
#include "platform/registry.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace ipc = qv::platform::ipc;

int main(int argc, char** argv) {
    std::string title, record, start;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--record" && i + 1 < argc) {
            record = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: taskstandin [--title TITLE] [--record FILE] [/s]\n"
                "Opens a window under the task program's title, records each code it gets and ends on "
                "200.\n");
            return 0;
        } else {
            start = arg;
        }
    }
    const std::string folder = common::GetProgramFolder();
    if (title.empty()) {
        auto registry = common::OpenTargetRegistry();
        const std::string lang = common::GetLanguageFilePath(registry ? &*registry : nullptr, folder);
        title = common::LangText(lang, "ID_TASK_TITLE");
    }
    if (title.empty()) {
        std::fprintf(stderr, "taskstandin: no title (ID_TASK_TITLE is missing)\n");
        return 2;
    }
    if (record.empty())
        record = folder + "task-record.txt";
    const auto note = [&](const std::string& line) { std::ofstream(record, std::ios::app) << line << "\n"; };
    bool done = false;
    auto window = ipc::Window::open(title, [&](const ipc::Message& m) -> std::int64_t {
        note(std::to_string(m.code));
        if (m.code == ipc::COPYDATA_CLOSE)
            done = true;
        return 0;
    });
    if (!window) {
        std::fprintf(stderr, "taskstandin: %s\n", window.error().message().c_str());
        return 1;
    }
    // The start is recorded once the window is open, so a reader of the record finds the window.
    note(start.empty() ? "start" : start);
    while (!done)
        (*window)->wait(std::chrono::milliseconds(500));
    return 0;
}
