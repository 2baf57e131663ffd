// A stand-in for one of the suite's programs in the updater's tests: copied into a program folder under a
// program's name, it holds the window title written in "<its file>.title" on the ipc layer, appends
// "<pid> <switches>" to "<its file>.log" when it starts and "<pid> got <code>" for each message, and ends
// on the close request (200), or by itself after a minute so that no test leaves it behind.
#include "platform/ipc.h"

#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>

namespace ipc = qv::platform::ipc;

int main(int argc, char** argv) {
    const std::string self = argv[0];
    std::string title;
    std::getline(std::ifstream(self + ".title"), title);
    std::string line = std::to_string(::getpid());
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    std::ofstream(self + ".log", std::ios::app) << line << "\n" << std::flush;
    bool closing = false;
    auto window = ipc::Window::open(title, [&](const ipc::Message& m) -> std::int64_t {
        std::ofstream(self + ".log", std::ios::app) << ::getpid() << " got " << m.code << "\n" << std::flush;
        closing |= m.code == ipc::COPYDATA_CLOSE;
        return 0;
    });
    if (!window)
        return 3;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!closing && std::chrono::steady_clock::now() < end)
        (*window)->wait(std::chrono::milliseconds(100));
    return 0;
}
