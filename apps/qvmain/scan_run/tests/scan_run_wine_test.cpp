// The scan run on a real Wine prefix (made by wineboot), with Wine itself as the judge: the programs the
// run hands to the module check from the Run values and services are those `wine reg query` lists (each
// read as the run reads it, kept when its file exists), and a running `wine notepad` has its image and its
// libraries checked by the module scan.

#include "common/command_line.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "scan_run/autostart_paths.h"
#include "scan_run_fixture.h"
#include "wine_prefix_copy.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

namespace scan_run_test {
namespace {

namespace registry = qv::platform::registry;
namespace fs = qv::platform::fs;

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The lower-cased file names of what /proc/<pid>/maps shows mapped, e.g. "user32.dll" of
// "7bc30000-7bc31000 r--p 00000000 08:01 1234   /usr/lib/wine/i386-windows/user32.dll".
std::set<std::string> MappedFileNames(int pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos)
            continue;
        std::string name = line.substr(slash + 1);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        names.insert(name);
    }
    return names;
}

TEST(ScanRunWine, AutostartFilesAreWhatWineListsAndARunningNotepadIsChecked) {
    const char* wine = std::getenv("QV_WINE_PREFIX");
    if (wine == nullptr || !stdfs::exists(stdfs::path(wine) / ".qv-ready"))
        GTEST_SKIP() << "no Wine prefix made by wineboot (the make_wine_prefix test makes it)";
    CPrefixCopy prefix(wine);
    // Another prefix beside the target, whose running notepad is none of the target's programs.
    CPrefixCopy other(wine);
    // Windows draw nowhere (no display here).
    for (const CPrefixCopy* copy : {&prefix, &other}) {
        auto reg = registry::Registry::open(
            {copy->Folder() + "/system.reg", copy->Folder() + "/user.reg", copy->Folder() + "/userdef.reg"});
        ASSERT_TRUE(reg) << reg.error().message();
        auto drivers = reg->create_key(registry::Root::CurrentUser, "Software\\Wine\\Drivers");
        ASSERT_TRUE(drivers && drivers->set_string("Graphics", "null"));
    }
    {
        // A Run value of each form the run reads.
        auto reg = registry::Registry::open({prefix.Folder() + "/system.reg", prefix.Folder() + "/user.reg",
                                             prefix.Folder() + "/userdef.reg"});
        ASSERT_TRUE(reg) << reg.error().message();
        auto run =
            reg->create_key(registry::Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        ASSERT_TRUE(run && run->set_string("Editor", "\"C:\\windows\\notepad.exe\" /p x.txt"));
        auto machineRun = reg->create_key(registry::Root::LocalMachine,
                                          "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        ASSERT_TRUE(machineRun &&
                    machineRun->set_string("Panel",
                                           "rundll32.exe C:\\windows\\system32\\shell32.dll,Control_RunDLL"));
    }

    // Wine's own view of the places, in one start of Wine.
    const std::string listing = prefix.Wine(
        "wine cmd /c 'reg query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run & reg query "
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run & reg query "
        "HKLM\\System\\CurrentControlSet\\Services /s /v ImagePath'");
    prefix.Wine("wineserver -w");
    auto target = qv::platform::target::Target::open(prefix.Folder());
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    std::set<std::string> expected;
    std::istringstream lines(listing);
    bool services = false;
    for (std::string line; std::getline(lines, line);) {
        line = Trim(line);
        if (line.rfind("HKEY_", 0) == 0) {
            services = line.find("\\Services") != std::string::npos;
            continue;
        }
        // "    name    REG_SZ    data"
        const auto type = line.find("    REG_");
        if (type == std::string::npos)
            continue;
        const auto data = line.find("    ", type + 4);
        if (data == std::string::npos)
            continue;
        const std::string text = line.substr(data + 4);
        std::optional<std::string> file =
            services ? std::optional(scan_run::ServiceImagePath(text, "C:\\windows", "C:\\windows\\system32"))
                     : common::ProgramPathFromCommandLine(text);
        if (!file || file->empty())
            continue;
        auto info = fs::stat(resolver, *file);
        if (info && (info->attributes & fs::kDirectory) == 0)
            expected.insert(*file);
    }
    ASSERT_TRUE(expected.contains("C:\\windows\\notepad.exe")) << listing;
    ASSERT_TRUE(expected.contains("C:\\windows\\system32\\shell32.dll")) << listing;
    ASSERT_GT(expected.size(), 5u) << "Wine's services name programs of the prefix\n" << listing;

    ScanSetup setup("", true);
    setup.Database("ndb.dat");
    {
        ScriptedEngine engine;
        RecordingObserver observer;
        auto options = setup.Options();
        options.targetFolder = prefix.Folder();
        scan_run::CScanRun run(engine, nullptr, observer, options);
        const auto summary = run.Run();
        ASSERT_EQ(summary.end, scan_run::RunEnd::Complete) << summary.error;
        const auto examined = engine.CallsStartingWith("memory ");
        EXPECT_EQ(std::set<std::string>(examined.begin(), examined.end()), expected);
    }

    // A real Wine program running in the prefix: its image and libraries go to the module check. The
    // same program running in the other prefix, and this host program, do not. The server of each copy
    // ends its notepad with the copy; the timeout only bounds a test that is killed.
    for (const CPrefixCopy* copy : {&prefix, &other}) {
        const std::string start =
            "(WINEPREFIX='" + copy->Folder() + "' WINEDEBUG=-all timeout 600 wine notepad >/dev/null 2>&1 &)";
        ASSERT_EQ(std::system(start.c_str()), 0);
    }
    // Wine's process shows notepad's name before it maps notepad's image and libraries, and a loaded machine
    // can take long between the two: the scan runs once the kernel shows all three mapped in both.
    const std::string otherFolder = stdfs::canonical(other.Folder()).string();
    const std::vector<std::string> needed = {"notepad.exe", "kernel32.dll", "user32.dll"};
    std::set<std::string> mapped, otherMapped;
    const auto all = [&](const std::set<std::string>& names) {
        return std::all_of(needed.begin(), needed.end(), [&](const auto& n) { return names.contains(n); });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!(all(mapped) && all(otherMapped)) && std::chrono::steady_clock::now() < deadline) {
        auto processes = qv::platform::process::list_processes(resolver);
        if (processes)
            for (const auto& p : *processes) {
                if (!p.wine ||
                    !qv::platform::process::same_image(p.image_path, "C:\\windows\\system32\\notepad.exe"))
                    continue;
                if (p.in_target) {
                    mapped = MappedFileNames(p.pid);
                    continue;
                }
                // The other's: WINEPREFIX names it.
                std::ifstream environ("/proc/" + std::to_string(p.pid) + "/environ");
                const std::string variables((std::istreambuf_iterator<char>(environ)), {});
                if (variables.find("WINEPREFIX=" + other.Folder() + '\0') != std::string::npos ||
                    variables.find("WINEPREFIX=" + otherFolder + '\0') != std::string::npos)
                    otherMapped = MappedFileNames(p.pid);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const std::string& name : needed) {
        ASSERT_TRUE(mapped.contains(name)) << "wine notepad has not mapped " << name;
        ASSERT_TRUE(otherMapped.contains(name)) << "wine notepad of the other prefix has not mapped " << name;
    }
    ScriptedEngine engine;
    RecordingObserver observer;
    auto options = setup.Options();
    options.targetFolder = prefix.Folder();
    options.scanModules = true;
    options.scanAutostart = false;
    scan_run::CScanRun run(engine, nullptr, observer, options);
    ASSERT_EQ(run.Run().end, scan_run::RunEnd::Complete);
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    std::set<std::string> modules;
    std::size_t notepads = 0;
    for (const std::string& path : engine.CallsStartingWith("memory ")) {
        modules.insert(lower(path));
        notepads += lower(path) == "c:\\windows\\system32\\notepad.exe" ? 1 : 0;
    }
    EXPECT_TRUE(modules.contains("c:\\windows\\system32\\notepad.exe"));
    EXPECT_TRUE(modules.contains("c:\\windows\\system32\\kernel32.dll"));
    EXPECT_TRUE(modules.contains("c:\\windows\\system32\\user32.dll"));
    EXPECT_EQ(notepads, 1u) << "the other prefix's notepad is not the target's";
    const std::string self =
        lower(std::string(qv::platform::process::file_name(stdfs::read_symlink("/proc/self/exe").string())));
    for (const std::string& path : modules)
        EXPECT_FALSE(path.ends_with("\\" + self)) << "this host program is not the target's: " << path;
}

} // namespace
} // namespace scan_run_test
