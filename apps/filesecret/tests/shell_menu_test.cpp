// The Explorer menu's command as its library ZoZuzeDa.dll runs it (loaded as the shell loads it): the chosen
// items land in QvFileSecret.lst beside the library, after any list the window has not taken yet, and
// then either the running window gets its code or the program is started with its switch.

#include "filesecret/shell_menu.h"
#include "platform/ipc.h"
#include "qv_paths.h"
#include "temp_folder.h"

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <thread>

namespace {

namespace stdfs = std::filesystem;
namespace ipc = qv::platform::ipc;

std::string Read(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A stand-in window of QvFileSecret on its own thread, recording the codes it gets.
class StandInWindow {
public:
    StandInWindow() {
        m_thread = std::thread([this] {
            auto window =
                ipc::Window::open(std::string(filesecret::kWindowTitle), [this](const ipc::Message& m) {
                    m_code = m.code;
                    return std::int64_t{0};
                });
            m_opened = window.has_value();
            m_ready = true;
            while (window && !m_stop)
                (*window)->wait(std::chrono::milliseconds(20));
        });
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~StandInWindow() {
        m_stop = true;
        m_thread.join();
    }
    bool Opened() const { return m_opened; }
    std::uint32_t Code() const { return m_code; }

private:
    std::atomic<bool> m_ready{false}, m_opened{false}, m_stop{false};
    std::atomic<std::uint32_t> m_code{0};
    std::thread m_thread;
};

TEST(ShellMenu, TheCommandListsTheItemsAndWakesTheProgram) {
    struct Row {
        const char* name;
        int command; // the library's: 0 encrypt, 1 delete
        bool windowRuns;
        const char* earlierList; // a list the window has not taken yet
        std::uint32_t code;      // what the running window gets
        const char* started;     // or the program's switch
        const char* list;        // the list left for the window
    };
    const Row rows[] = {
        {"encrypt, no window", 0, false, nullptr, 0, "/E", "C:\\a.txt\r\nC:\\B\r\n"},
        {"delete, no window", 1, false, nullptr, 0, "/D", "C:\\a.txt\r\nC:\\B\r\n"},
        {"encrypt, window", 0, true, nullptr, 100, nullptr, "C:\\a.txt\r\nC:\\B\r\n"},
        {"delete, window, a list pending", 1, true, "C:\\old.doc", 101, nullptr,
         "C:\\old.doc\r\nC:\\a.txt\r\nC:\\B\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qv_test::TempFolder folder("qv-shell-menu");
        const stdfs::path runtime = folder / "run";
        stdfs::create_directories(runtime);
        stdfs::permissions(runtime, stdfs::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        const std::string saved = old != nullptr ? old : "";
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

        stdfs::copy_file(QV_ZOZUZEDA_LIBRARY, folder / "ZoZuzeDa.dll");
        const std::string program =
            folder.Write("QvFileSecret", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.tmp\" && mv "
                                         "\"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n");
        stdfs::permissions(program, stdfs::perms::owner_all);
        if (row.earlierList != nullptr)
            folder.Write("QvFileSecret.lst", row.earlierList);
        std::optional<StandInWindow> window;
        if (row.windowRuns) {
            window.emplace();
            ASSERT_TRUE(window->Opened());
        }

        // Never closed: a program it started is reaped by a thread of the library's own.
        void* library = ::dlopen((folder / "ZoZuzeDa.dll").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(library, nullptr) << ::dlerror();
        using Invoke = std::int32_t (*)(std::int32_t, const char* const*, std::int32_t);
        auto invoke = reinterpret_cast<Invoke>(::dlsym(library, "ZoZuzeDa_Invoke"));
        ASSERT_NE(invoke, nullptr);
        const char* items[] = {"C:\\a.txt", "C:\\B"};
        EXPECT_EQ(invoke(row.command, items, 2), 0);
        EXPECT_NE(invoke(7, items, 2), 0) << "no such command";

        EXPECT_EQ(Read(folder / "QvFileSecret.lst"), row.list);
        if (row.started != nullptr) {
            for (int i = 0; i < 600 && !stdfs::exists(folder / "started"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(Read(folder / "started"), std::string(row.started) + "\n");
        } else {
            EXPECT_EQ(window->Code(), row.code);
            EXPECT_FALSE(stdfs::exists(folder / "started"));
        }
        window.reset();
        if (saved.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
}

} // namespace
