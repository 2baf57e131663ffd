// The repair and the quarantine page's jobs on the demo target with the real engine (libqvCore.so): a scan
// and a repair mark the rows and leave one archive whose members 7z lists, the family's program ended and
// the clean control still running; the archive's detail shows its files, keys and log; the restore gives
// back the tree (diff -r) and the registry; deleting removes that archive only.
//
// The engine takes its target from $WINEPREFIX when the library is loaded, so each job runs in a child
// process of this program (the same binary, QV_REPAIR_DEMO naming the job) and prints what it did.

#include "../../../../qvcore/tests/host_program.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "repair/quarantine_list.h"
#include "repair/qvcore_repair_engine.h"
#include "repair/repair_run.h"
#include "scan_run/qvcore_engine.h"
#include "scan_run/scan_run.h"
#include "temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace stdfs = std::filesystem;
const stdfs::path kDemo = QV_DEMO_DIR;

class SilentPorts : public repair::IRepairPorts {
public:
    bool AskYesNo(std::string_view text) override {
        std::cout << "asked\t" << text << "\n";
        return false;
    }
    void Inform(std::string_view text) override { std::cout << "told\t" << text << "\n"; }
    bool MonitorRunning() override { return false; }
    void StartMonitor() override {}
    void WriteStartPage(const std::string&) override {}
    void RestartTarget() override { std::cout << "restart\n"; }
};

std::string Backup() {
    return (stdfs::path(qv::platform::process::required_program_folder()) / "Backup").string();
}

// One job in this process, on the target of $WINEPREFIX.
int RunJob(const std::string& job) {
    repair::CQvCoreRepairEngine engine;
    if (job == "scan") {
        scan_run::CQvCoreEngine scanEngine;
        scan_run::IScanObserver quiet;
        scan_run::ScanRunOptions options;
        options.databases = {{(kDemo / "data" / "qvpattern.dat").string(), scan_run::DatabaseCall::Patterns,
                              0, scan_run::FailureRule::ResultOne, true},
                             {(kDemo / "data" / "qvhash.dat").string(), scan_run::DatabaseCall::Patterns, 1,
                              scan_run::FailureRule::ResultOne, true}};
        options.endSteps = false;
        options.writeScanLog = false;
        options.notifyMonitor = false;
        scan_run::CScanRun run(scanEngine, nullptr, quiet, options);
        const auto summary = run.Run();
        if (summary.end != scan_run::RunEnd::Complete) {
            std::cout << "error\t" << summary.error << "\n";
            return 2;
        }
        std::set<std::string> before;
        std::error_code ec;
        for (const auto& entry : stdfs::directory_iterator(Backup(), ec))
            before.insert(entry.path().string());
        auto registry =
            qv::platform::registry::Registry::open({std::string(std::getenv("WINEPREFIX")) + "/system.reg",
                                                    std::string(std::getenv("WINEPREFIX")) + "/user.reg",
                                                    std::string(std::getenv("WINEPREFIX")) + "/userdef.reg"});
        if (!registry)
            return 2;
        SilentPorts ports;
        repair::RepairDetections(engine, run.Rows(), repair::ReadRepairSettings(*registry, ""), ports);
        for (const auto& row : run.Rows().Snapshot())
            if (row.parent)
                std::cout << "row\t" << row.columns[scan_run::kColumnName] << "\t"
                          << row.columns[scan_run::kColumnRepair] << "\n";
        for (const auto& entry : stdfs::directory_iterator(Backup(), ec))
            if (!before.contains(entry.path().string()))
                std::cout << "archive\t" << entry.path().string() << "\n";
        return 0;
    }
    const std::string archive = std::getenv("QV_REPAIR_ARCHIVE");
    if (job == "detail") {
        for (const auto& row : repair::ListArchives(Backup(), repair::ArchiveDateWords{}))
            if (row.path == archive)
                std::cout << "listed\t" << row.items << "\t" << row.entries << "\n";
        for (const auto& row : repair::ParseArchiveLog(engine.View(archive).value_or("")))
            std::cout << (row.heading ? "heading\t" : "content\t") << row.text << "\n";
        return 0;
    }
    if (job == "restore") {
        auto restored = repair::RestoreArchive(engine, archive, nullptr);
        std::cout << "restored\t" << (restored ? std::to_string(*restored) : restored.error().message())
                  << "\n";
        return restored ? 0 : 1;
    }
    return 2;
}

std::string Child(const std::string& job, const stdfs::path& prefix, const std::string& archive = "") {
    const std::string command = "QV_REPAIR_DEMO=" + job + " QV_REPAIR_ARCHIVE='" + archive +
                                "' WINEPREFIX='" + prefix.string() + "' '" +
                                stdfs::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=RepairDemo.Job 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr)
        if (std::strchr(line, '\t') != nullptr || std::strncmp(line, "restart", 7) == 0)
            out += line;
    if (pipe != nullptr)
        pclose(pipe);
    return out;
}

std::string Registry(const stdfs::path& prefix) {
    std::string lines;
    static const std::regex keyTime(R"(^(\[.*\]) \d+$)");
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
        std::ifstream in(prefix / hive);
        for (std::string line; std::getline(in, line);) {
            // The suite's own settings and the search hook the repair sets stay after a restore.
            if (line.empty() || line.starts_with("#time=") || line.find("MORVA]") != std::string::npos ||
                line.starts_with("\"QUARANTIN_KEEP_DAY\"") ||
                line.find("URLSearchHooks]") != std::string::npos ||
                line.starts_with("\"{CFBFAE00-17A6-11D0-99CB-00C04FD64497}\""))
                continue;
            lines += std::string(hive) + " " + std::regex_replace(line, keyTime, "$1") + "\n";
        }
    }
    return lines;
}

TEST(RepairDemo, Job) {
    const char* job = std::getenv("QV_REPAIR_DEMO");
    if (job == nullptr)
        GTEST_SKIP() << "a job of RepairDemo.OnTheDemoTarget, run in a process of its own";
    const int code = RunJob(job);
    std::cout.flush();
    std::_Exit(code);
}

TEST(RepairDemo, OnTheDemoTarget) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    qv_test::TempFolder folder("qv-repair-demo");
    const stdfs::path prefix = folder.path() / "prefix";
    const stdfs::path original = folder.path() / "original";
    for (const stdfs::path& to : {prefix, original})
        stdfs::copy(kDemo / "target", to,
                    stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    std::vector<int> pids;
    for (const char* program :
         {"Program Files/Glimmerbar/glimbar.exe", "Program Files/Notepad Lite/glimbar.exe"}) {
        const stdfs::path file = prefix / "drive_c" / program;
        stdfs::permissions(file, stdfs::perms::owner_exec, stdfs::perm_options::add);
        pids.push_back(host_program::Start(file, pids.empty() ? "600" : "-f /dev/null",
                                           folder.path() / ("pid" + std::to_string(pids.size()))));
    }
    struct EndAll {
        std::vector<int>& pids;
        ~EndAll() {
            for (int pid : pids)
                std::system(("kill -9 " + std::to_string(pid) + " 2>/dev/null").c_str());
        }
    } endAll{pids};

    // Scan and repair: every row marked repaired, one new archive.
    const std::string scan = Child("scan", prefix);
    EXPECT_NE(scan.find("row\tAdware.Glimmerbar\t"), std::string::npos) << scan;
    EXPECT_EQ(scan.find("asked\t"), std::string::npos) << "nothing left to ask about\n" << scan;
    std::smatch archiveLine;
    ASSERT_TRUE(std::regex_search(scan, archiveLine, std::regex("archive\t([^\n]+)"))) << scan;
    const std::string archive = archiveLine[1];
    std::istringstream rows(scan);
    int repaired = 0;
    for (std::string line; std::getline(rows, line);)
        if (line.starts_with("row\t")) {
            EXPECT_TRUE(line.ends_with("\tRepaired")) << line;
            ++repaired;
        }
    EXPECT_EQ(repaired, 4) << scan;
    EXPECT_FALSE(host_program::Running(pids[0])) << "the family's program is ended";
    EXPECT_TRUE(host_program::Running(pids[1])) << "the clean control still runs";
    EXPECT_FALSE(stdfs::exists(prefix / "drive_c/Program Files/Glimmerbar"));

    // 7z, an outside reader, lists the archive's members.
    std::string listing;
    FILE* pipe = popen(("7z l -ba '" + archive + "' 2>/dev/null").c_str(), "r");
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr)
        listing += line;
    if (pipe != nullptr)
        pclose(pipe);
    for (const char* member : {"File.jml", "Reg.jml", "Log.txt"})
        EXPECT_NE(listing.find(member), std::string::npos) << member << "\n" << listing;

    // The page lists it with its counts; its detail shows the log: a heading for each item saved.
    const std::string detail = Child("detail", prefix, archive);
    EXPECT_NE(detail.find("listed\t4\t"), std::string::npos) << detail;
    for (const char* item : {"Adware.Glimmerbar", "Adware.Glimmerbar.Updater", "Adware.Glimmerbar.Search"})
        EXPECT_NE(detail.find(std::string("heading\t") + item + "\n"), std::string::npos) << item << "\n"
                                                                                          << detail;

    // Restore: the tree and the registry as they were.
    const std::string restore = Child("restore", prefix, archive);
    EXPECT_NE(restore.find("restored\t"), std::string::npos) << restore;
    EXPECT_EQ(std::system(("diff -r '" + (original / "drive_c").string() + "' '" +
                           (prefix / "drive_c").string() + "' >/dev/null")
                              .c_str()),
              0);
    EXPECT_EQ(Registry(prefix), Registry(original));

    // Delete that archive only.
    const stdfs::path other =
        stdfs::path(archive).parent_path() / ("2000010100000000-1-1-1-" + folder.path().filename().string());
    std::ofstream(other) << "another";
    const auto results =
        repair::DeleteArchives(stdfs::path(archive).parent_path().string(), {archive}, nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]);
    EXPECT_FALSE(stdfs::exists(archive));
    EXPECT_TRUE(stdfs::exists(other));
    stdfs::remove(other);
}

} // namespace
