#pragma once

// A file of the tree swapped for a FIFO while a reader works on it. A FIFO that no one writes to hangs
// whoever opens it for reading and waits; a reader that looks at the name first and opens it afterwards
// is caught between the two by a swap.
//
//     EXPECT_TRUE(fifo_swap::ReadsReturn(folder.path(), [](const std::string& path) { Md5File(path...); }));
//
// Each case runs in a child process with an alarm as its guard: a reader that hangs fails the test instead
// of stopping the run. The alarm only ends a hung child; a reader that never waits returns long before it.

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fifo_swap {

// Seconds a child may take before it counts as hung. Far beyond what the reads take on a loaded machine.
inline constexpr unsigned kHangSeconds = 120;

// Runs `body` in a child process; true when it returned (exit status 0) before the alarm.
inline bool ReturnsInChild(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(kHangSeconds);
        body();
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A regular file and a FIFO under folder; `path` is one, `other` the other. `content` is the regular
// file's bytes.
struct SwapPair {
    std::string path;
    std::string other;
};

inline SwapPair MakePair(const std::filesystem::path& folder, const std::string& content) {
    std::filesystem::create_directories(folder);
    SwapPair pair{(folder / "swapped").string(), (folder / "other").string()};
    std::filesystem::remove(pair.path);
    std::filesystem::remove(pair.other);
    std::ofstream(pair.path, std::ios::binary) << content;
    ::mkfifo(pair.other.c_str(), 0600);
    return pair;
}

// Calls read(path) `rounds` times while another thread exchanges path with a FIFO (renameat2 with
// RENAME_EXCHANGE: the name is always one or the other, never missing). True when every call came back.
inline bool ReadsReturn(const std::filesystem::path& folder,
                        const std::function<void(const std::string&)>& read,
                        const std::string& content = std::string("MZ") + std::string(4094, 'x'),
                        int rounds = 4000) {
    const SwapPair pair = MakePair(folder, content);
    return ReturnsInChild([&] {
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop.load(std::memory_order_relaxed))
                ::renameat2(AT_FDCWD, pair.path.c_str(), AT_FDCWD, pair.other.c_str(), RENAME_EXCHANGE);
        });
        for (int i = 0; i < rounds; ++i)
            read(pair.path);
        stop = true;
        swapper.join();
    });
}

// Calls read(path) once where path is a FIFO no one writes to. True when it came back.
inline bool ReadOfFifoReturns(const std::filesystem::path& folder,
                              const std::function<void(const std::string&)>& read) {
    std::filesystem::create_directories(folder);
    const std::string fifo = (folder / "fifo").string();
    std::filesystem::remove(fifo);
    ::mkfifo(fifo.c_str(), 0600);
    return ReturnsInChild([&] { read(fifo); });
}

} // namespace fifo_swap
