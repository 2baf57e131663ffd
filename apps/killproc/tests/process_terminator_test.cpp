#include "../../../platform/tests/temp_target.h"
#include "killproc/process_terminator.h"
#include "platform/ipc.h"
#include "qv_paths.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ipc = qv::platform::ipc;
namespace stdfs = std::filesystem;
using killproc::CommandCode;
using killproc::CProcessTerminator;
using killproc::ParseCommandLine;
using qv_test::TempTarget;

struct RunResult {
    int exitCode = -1;
    std::string output; // standard output and error together
};

// Runs a QvKillProc binary with the arguments as given to a shell, on the target.
RunResult RunKillProc(const stdfs::path& program, const std::string& arguments, const stdfs::path& prefix) {
    const std::string command =
        "WINEPREFIX='" + prefix.string() + "' '" + program.string() + "' " + arguments + " 2>&1";
    RunResult run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.output += buffer;
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const stdfs::path kKillProc = stdfs::path(QV_BIN_DIR) / "QvKillProc";

TEST(KillProcCommandLine, SplitsAtBarsAndRefusesWhatItsBuffersCannotHold) {
    struct Case {
        std::string line;
        bool refused;
        std::optional<std::string> name;
        std::optional<std::string> code;
    };
    const std::string longest(killproc::kMaxToken, 'n');
    const std::vector<Case> cases{
        {"", false, std::nullopt, std::nullopt},
        {"|||", false, std::nullopt, std::nullopt},
        {"qvmon.exe", false, "qvmon.exe", std::nullopt},
        {"|208", false, "208", std::nullopt}, // a lone number after a bar is a process name
        {"MORVA qvmon|200", false, "MORVA qvmon", "200"},
        {"a||b|c|d", false, "a", "b"},
        {"|a|b|", false, "a", "b"},
        {longest, false, longest, std::nullopt},
        {longest + "n", true, std::nullopt, std::nullopt},
        {"title|" + longest + "7", true, std::nullopt, std::nullopt},
        {"a|b|" + longest + "7", false, "a", "b"}, // an ignored token may be long
        {std::string(killproc::kMaxCommandLine + 1, 'x'), true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = ParseCommandLine(c.line);
        ASSERT_EQ(!parsed, c.refused);
        if (c.refused) {
            EXPECT_EQ(parsed.error().code(), qv::ErrorCode::Format);
            continue;
        }
        ASSERT_EQ(parsed->has_value(), c.name.has_value());
        if (!c.name)
            continue;
        EXPECT_EQ((*parsed)->name, *c.name);
        EXPECT_EQ((*parsed)->codeText, c.code);
    }
}

TEST(KillProcCommandLine, CommandCodesReadLeadingDigits) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases{{"200", 200}, {"12x", 12}, {"  7", 7},
                                                                   {"x", 0},     {"", 0},     {"x12", 0}};
    for (const auto& [text, code] : cases)
        EXPECT_EQ(CommandCode(text), code) << text;
}

TEST(KillProcNames, ExeBaseNameNamesTheSuitesProgramsAsWindowsDoes) {
    EXPECT_EQ(CProcessTerminator::GetExeBaseName("C:\\Program Files\\Glim\\GLIMBAR.EXE", false),
              "GLIMBAR.EXE");
    EXPECT_EQ(CProcessTerminator::GetExeBaseName("Z:\\opt\\qv\\qvmon", true), "qvmon.exe");
    EXPECT_EQ(CProcessTerminator::GetExeBaseName("Z:\\usr\\lib\\libx.so.6", true), "libx.so.6");
    EXPECT_EQ(CProcessTerminator::GetExeBaseName("C:\\windows\\noext", false), "noext");
}

TEST(KillProcProgram, WithoutArgumentsShowsTheUsage) {
    TempTarget target;
    const RunResult run = RunKillProc(kKillProc, "", target.Root());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("QvKillProc Version 1.01"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SendMessage : [WINDOW NAME]|[int]"), std::string::npos);
}

TEST(KillProcProgram, EndsTheFirstTargetProcessOfThatNameInAnyCase) {
    TempTarget target;
    constexpr const char* kAdware = "C:\\Program Files\\Glimmerbar\\glimbar.exe";
    target.Copy(kAdware);
    // A namesake outside the target, started first, is no process of the target's system: it neither
    // stops the search nor is ended.
    qv_test::TempFolder elsewhere;
    stdfs::copy_file("/bin/sleep", elsewhere.path() / "glimbar.exe");
    const int outside =
        host_program::Start(elsewhere.path() / "glimbar.exe", "300", elsewhere.path() / "pid");
    int first = target.Start(kAdware);
    int second = target.Start(kAdware);
    if (second < first)
        std::swap(first, second); // processes are searched in process-id order

    const RunResult run = RunKillProc(kKillProc, "GLIMBAR.EXE", target.Root());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(TempTarget::Gone(first)) << run.output;
    EXPECT_TRUE(TempTarget::Running(second));

    // Without its extension the name is no image's name.
    const RunResult bare = RunKillProc(kKillProc, "glimbar", target.Root());
    EXPECT_EQ(bare.exitCode, 0);
    EXPECT_TRUE(TempTarget::Running(second));
    EXPECT_NE(bare.output.find("no process"), std::string::npos) << bare.output;
    EXPECT_TRUE(TempTarget::Running(outside));
    std::system(("kill -9 " + std::to_string(outside) + " 2>/dev/null").c_str());
}

TEST(KillProcProgram, EndsTheSuitesOwnProgramsButNothingElseOfTheHost) {
    TempTarget target;
    qv_test::TempFolder programs;
    const stdfs::path folder = stdfs::canonical(programs.path());
    // The program folder is the killer's own: a copy of it beside a program of the suite (a copy of sleep
    // under an extension-less name, as the suite's programs are named here).
    stdfs::copy_file(kKillProc, folder / "QvKillProc");
    stdfs::copy_file("/bin/sleep", folder / "qvfakemon");
    qv_test::TempFolder elsewhere;
    const stdfs::path hostFolder = stdfs::canonical(elsewhere.path());
    stdfs::copy_file("/bin/sleep", hostFolder / "qvhostonly");

    const int monitor = host_program::Start(folder / "qvfakemon", "300", folder / "pid-mon");
    const int hostOnly = host_program::Start(hostFolder / "qvhostonly", "300", hostFolder / "pid-host");

    EXPECT_EQ(RunKillProc(folder / "QvKillProc", "qvhostonly.exe", target.Root()).exitCode, 0);
    EXPECT_TRUE(TempTarget::Running(hostOnly)) << "a host program outside the target and the program folder";
    EXPECT_EQ(RunKillProc(folder / "QvKillProc", "qvfakemon", target.Root()).exitCode, 0);
    EXPECT_TRUE(TempTarget::Running(monitor)) << "the name without .exe names nothing";
    EXPECT_EQ(RunKillProc(folder / "QvKillProc", "QVFAKEMON.EXE", target.Root()).exitCode, 0);
    EXPECT_TRUE(TempTarget::Gone(monitor));

    std::system(("kill -9 " + std::to_string(hostOnly) + " 2>/dev/null").c_str());
}

// The suite installed inside the target's own drive: its programs are the target's processes and the
// suite's at once, and are ended as the suite's programs.
TEST(KillProcProgram, EndsTheSuitesProgramsInAProgramFolderInsideTheTarget) {
    TempTarget target;
    const stdfs::path folder = target.Host("C:\\Program Files\\Morva\\QvKillProc").parent_path();
    stdfs::create_directories(folder);
    stdfs::copy_file(kKillProc, folder / "QvKillProc");
    target.Copy("C:\\Program Files\\Morva\\qvfakemon");
    const int monitor = target.Start("C:\\Program Files\\Morva\\qvfakemon");
    const RunResult run = RunKillProc(folder / "QvKillProc", "QVFAKEMON.EXE", target.Root());
    EXPECT_TRUE(TempTarget::Gone(monitor)) << run.output;
}

// Sets WINEPREFIX while it lives: a window opened meanwhile belongs to that target.
class PrefixScope {
public:
    explicit PrefixScope(const stdfs::path& prefix) {
        if (const char* old = std::getenv("WINEPREFIX"))
            m_old = old;
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    ~PrefixScope() {
        if (m_old)
            ::setenv("WINEPREFIX", m_old->c_str(), 1);
        else
            ::unsetenv("WINEPREFIX");
    }

private:
    std::optional<std::string> m_old;
};

using Received = std::vector<std::pair<std::uint32_t, std::size_t>>;

// A window of that title on the target, as the target's program would open it.
std::unique_ptr<ipc::Window> OpenWindowOf(const TempTarget& target, const std::string& title,
                                          Received& received) {
    PrefixScope scope(target.Root());
    auto window = ipc::Window::open(title, [&](const ipc::Message& m) -> std::int64_t {
        received.emplace_back(m.code, m.data.size());
        return 1;
    });
    EXPECT_TRUE(window) << (window ? "" : window.error().message());
    return window ? std::move(*window) : nullptr;
}

// Sends through the program while this thread answers the window, as the window's program would.
Received SendThrough(const std::string& title, const std::string& arguments) {
    Received received;
    TempTarget target;
    auto window = OpenWindowOf(target, title, received);
    if (!window)
        return received;
    std::atomic<bool> done{false};
    RunResult run;
    std::thread sender([&] {
        run = RunKillProc(kKillProc, arguments, target.Root());
        done = true;
    });
    while (!done)
        window->wait(std::chrono::milliseconds(20));
    sender.join();
    window->dispatch_pending();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return received;
}

TEST(KillProcProgram, SendsTheCommandCodeToTheWindowOfThatTitle) {
    const std::string title = "QvKillProc test window " + std::to_string(getpid());
    EXPECT_EQ(SendThrough(title, "'" + title + "|200'"), (Received{{200u, 0u}}));
    EXPECT_EQ(SendThrough(title, "'" + title + "|12x'"), (Received{{12u, 0u}}));
    EXPECT_EQ(SendThrough(title, "'" + title + "|abc'"), (Received{{0u, 0u}})) << "no digits: code 0";
    EXPECT_EQ(SendThrough(title, "'|" + title + "'"), Received{}) << "one token is a process name";
    // No window of that title: nothing happens, and the program still ends with 0.
    TempTarget target;
    EXPECT_EQ(RunKillProc(kKillProc, "'no such window here|200'", target.Root()).exitCode, 0);
}

TEST(KillProcProgram, ACodeForOneTargetsWindowNeverReachesAnotherTargetsWindowOfThatTitle) {
    // Two targets under this account, each with its main program's window of the same title.
    const std::string title = "QvKillProc main " + std::to_string(getpid());
    TempTarget first, second;
    Received firstGot, secondGot;
    auto firstWindow = OpenWindowOf(first, title, firstGot);
    auto secondWindow = OpenWindowOf(second, title, secondGot);
    ASSERT_TRUE(firstWindow && secondWindow);

    std::atomic<bool> done{false};
    RunResult run;
    std::thread sender([&] {
        run = RunKillProc(kKillProc, "'" + title + "|200'", second.Root());
        done = true;
    });
    while (!done) {
        firstWindow->wait(std::chrono::milliseconds(10));
        secondWindow->dispatch_pending();
    }
    sender.join();
    firstWindow->dispatch_pending();
    secondWindow->dispatch_pending();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(secondGot, (Received{{200u, 0u}}));
    EXPECT_EQ(firstGot, Received{}) << "the other target's window was steered";
}

} // namespace
