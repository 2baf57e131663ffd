// The main program's real-time switch against a stand-in qvmon: a window of this test under the monitor's
// title answering 206, or a stand-in program in the program folder that records how it was started.
// REALTIME is read back by Python's configparser.

#include "config_parser.h"
#include "platform/ipc.h"
#include "qvmon/monitor_client.h"
#include "temp_folder.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace stdfs = std::filesystem;
namespace ipc = qv::platform::ipc;

TEST(ProtectionSwitch, StopsResumesOrStartsTheMonitorAndStoresTheState) {
    qv_test::TempFolder folder("qv-tray-switch");
    stdfs::create_directories(folder.path() / "run");
    stdfs::permissions(folder.path() / "run", stdfs::perms::owner_all);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string oldRuntime = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", (folder.path() / "run").c_str(), 1);

    struct Row {
        const char* name;
        int monitorState;                 // the stand-in's answer to 206; -1: no monitor runs
        bool programThere;                // a qvmon in the program folder
        int switchState;                  // what the switch shows afterwards; -1: an error
        std::vector<std::uint32_t> codes; // what the monitor got
        const char* started;              // how the stand-in program was started ("" not at all)
        const char* realtime;
    };
    const Row rows[] = {
        {"protection runs: stop and exit", 1, true, 0, {206, 200}, "", "0"},
        {"protection paused: resume", 0, true, 1, {206, 203}, "", "1"},
        {"no monitor: start it with /s", -1, true, 1, {}, "/s", "1"},
        {"no monitor and none to start", -1, false, -1, {}, "", "0"},
    };
    std::vector<std::string> configs;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const std::string bin = (folder.path() / ("bin" + std::to_string(i))).string() + "/";
        const std::string title = "switch-test-" + std::to_string(::getpid()) + "-" + std::to_string(i);
        folder.Write("bin" + std::to_string(i) + "/Lang/KR.INI",
                     "[LANG]\r\nID_QVMON_TITLE=" + title + "\r\n");
        if (row.programThere) {
            folder.Write("bin" + std::to_string(i) + "/qvmon",
                         "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.tmp\"\n"
                         "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n");
            stdfs::permissions(bin + "qvmon", stdfs::perms::owner_all);
        }
        std::vector<std::uint32_t> codes;
        std::unique_ptr<ipc::Window> monitor;
        if (row.monitorState >= 0) {
            auto opened = ipc::Window::open(title, [&](const ipc::Message& m) -> std::int64_t {
                codes.push_back(m.code);
                return m.code == ipc::COPYDATA_QUERY_STATE ? row.monitorState : 0;
            });
            ASSERT_TRUE(opened);
            monitor = std::move(*opened);
        }
        auto state = qvmon::ToggleProtection(bin + "Lang/KR.INI", bin);
        EXPECT_EQ(state ? *state : -1, row.switchState);
        EXPECT_EQ(codes, row.codes);
        std::string started;
        if (*row.started) {
            for (int wait = 0; wait < 1000 && !stdfs::exists(bin + "started"); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::getline(std::ifstream(bin + "started"), started);
        }
        EXPECT_EQ(started, row.started);
        configs.push_back(bin + "QvCfg.ini");
    }
    const auto realtime = qv_test::ConfigParserValues(configs, "BASE", "REALTIME");
    ASSERT_EQ(realtime.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(realtime[i], rows[i].realtime) << rows[i].name;

    if (oldRuntime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
}

} // namespace
