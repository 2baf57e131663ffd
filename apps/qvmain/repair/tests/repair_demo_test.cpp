// The repair and the quarantine page's jobs on the demo target with the real engine (libqvCore.so): a scan
// and a repair mark the rows and leave one archive whose members 7z lists, the family's program ended and
// the clean control still running; the archive's detail shows its files, keys and log; the restore gives
// back the tree (diff -r) and the registry; deleting removes that archive only. A Backup folder that cannot
// be written loses nothing; on a prefix made by wineboot, Wine's reg reads the restored keys as they were.
//
// The engine takes its target from $WINEPREFIX when the library is loaded, so each job runs in a child
// process of this program (the same binary, QV_REPAIR_DEMO naming the job) and prints what it did.

#include "../../../../platform/tests/host_program.h"
#include "../../../../qvcore/tests/wine_prefix_copy.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "qv_paths.h"
#include "repair/quarantine_list.h"
#include "repair/qvcore_repair_engine.h"
#include "repair/repair_run.h"
#include "scan_run/qvcore_engine.h"
#include "scan_run/scan_run.h"
#include "targetgen/targetgen.h"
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
#include <unistd.h>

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
        auto rows = repair::ListArchives(Backup(), repair::ArchiveDateWords{});
        repair::NameArchives(engine, rows);
        for (const auto& row : rows)
            if (row.path == archive)
                std::cout << "listed\t" << row.items << "\t" << row.names << "\t" << row.entries << "\n";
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

// This test program linked (or copied) into `folder`/program, a program folder of the test's own: the
// engine keeps Backup, Log and temp in its program folder, and the build's bin folder is shared by the
// tests running beside this one, whose archives would mix with this test's.
stdfs::path OwnProgram(const stdfs::path& folder) {
    const stdfs::path programFolder = folder / "program";
    stdfs::create_directories(programFolder / "Backup");
    const stdfs::path program = programFolder / "repair_demo_test";
    std::error_code ec;
    stdfs::create_hard_link(stdfs::read_symlink("/proc/self/exe"), program, ec);
    if (ec)
        stdfs::copy_file(stdfs::read_symlink("/proc/self/exe"), program);
    return program;
}

// A job in a child process, run as `program` (OwnProgram), whose folder is the engine's program folder.
std::string Child(const std::string& job, const stdfs::path& prefix, const stdfs::path& program,
                  const std::string& archive = "") {
    const std::string command = "QV_REPAIR_DEMO=" + job + " QV_REPAIR_ARCHIVE='" + archive +
                                "' WINEPREFIX='" + prefix.string() + "' '" + program.string() +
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

void CopyDemoTarget(std::initializer_list<stdfs::path> copies) {
    for (const stdfs::path& to : copies)
        stdfs::copy(kDemo / "target", to,
                    stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
}

// The tree (diff -r) and the registry of `target` as they are in `original`.
void ExpectSameTarget(const stdfs::path& original, const stdfs::path& target) {
    EXPECT_EQ(std::system(("diff -r '" + (original / "drive_c").string() + "' '" +
                           (target / "drive_c").string() + "' >/dev/null")
                              .c_str()),
              0);
    EXPECT_EQ(Registry(target), Registry(original));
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
    CopyDemoTarget({prefix, original});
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
    const stdfs::path program = OwnProgram(folder.path());
    const std::string scan = Child("scan", prefix, program);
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

    // The page lists it with its count and by the names of the detections the engine saved in it (the
    // name column showed the count); its detail shows the log: a heading for each item saved.
    const std::string detail = Child("detail", prefix, program, archive);
    std::smatch listed;
    ASSERT_TRUE(std::regex_search(detail, listed, std::regex("listed\t([^\t]*)\t([^\t]*)\t"))) << detail;
    EXPECT_EQ(listed[1], "4") << detail;
    const std::string names = listed[2];
    EXPECT_TRUE(names.starts_with("Adware.Glimmerbar")) << names;
    for (const char* item : {"Adware.Glimmerbar.Updater", "Adware.Glimmerbar.Search"})
        EXPECT_NE(names.find(std::string(", ") + item), std::string::npos) << item << "\n" << names;
    for (const char* item : {"Adware.Glimmerbar", "Adware.Glimmerbar.Updater", "Adware.Glimmerbar.Search"})
        EXPECT_NE(detail.find(std::string("heading\t") + item + "\n"), std::string::npos) << item << "\n"
                                                                                          << detail;

    // Restore: the tree and the registry as they were.
    const std::string restore = Child("restore", prefix, program, archive);
    EXPECT_NE(restore.find("restored\t"), std::string::npos) << restore;
    ExpectSameTarget(original, prefix);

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

// A folder nothing may be written into, even by root (who passes over permission bits): immutable while
// this lives. Not possible on every file system: Made() says whether it worked.
class UnwritableFolder {
public:
    explicit UnwritableFolder(stdfs::path folder) : m_folder(std::move(folder)) {
        const std::string quoted = "'" + m_folder.string() + "'";
        m_made = geteuid() == 0 ? std::system(("chattr +i " + quoted + " 2>/dev/null").c_str()) == 0
                                : std::system(("chmod 0555 " + quoted).c_str()) == 0;
        const stdfs::path probe = m_folder / "probe";
        if (m_made && std::ofstream(probe).good()) {
            stdfs::remove(probe);
            m_made = false;
        }
    }
    ~UnwritableFolder() {
        const std::string quoted = "'" + m_folder.string() + "'";
        std::system(
            (geteuid() == 0 ? "chattr -i " + quoted + " 2>/dev/null" : "chmod 0755 " + quoted).c_str());
    }
    bool Made() const { return m_made; }

private:
    stdfs::path m_folder;
    bool m_made = false;
};

// A Backup folder that cannot be written: the repair saves nothing, asks before removing what it could not
// save, and with a no the target stays exactly as it was (files and registry); the archive already there
// cannot be deleted, which the page is told, and stays.
TEST(RepairDemo, AnUnwritableBackupFolderLosesNothing) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    qv_test::TempFolder folder("qv-repair-readonly");
    const stdfs::path prefix = folder.path() / "prefix";
    const stdfs::path original = folder.path() / "original";
    CopyDemoTarget({prefix, original});
    // A program folder of its own, so that only its Backup is made unwritable.
    const stdfs::path program = OwnProgram(folder.path());
    const stdfs::path backup = program.parent_path() / "Backup";
    const stdfs::path kept = backup / "2007041204153045-1-2-300";
    std::ofstream(kept) << "an archive of an earlier repair";
    UnwritableFolder unwritable(backup);
    if (!unwritable.Made())
        GTEST_SKIP() << "this file system cannot make a folder unwritable";

    const std::string scan = Child("scan", prefix, program);
    EXPECT_NE(scan.find("asked\t"), std::string::npos) << "no copy, so the user is asked\n" << scan;
    EXPECT_EQ(scan.find("archive\t"), std::string::npos) << scan;
    EXPECT_NE(scan.find("row\tAdware.Glimmerbar\t"), std::string::npos) << scan;
    EXPECT_EQ(scan.find("\tRepaired\n"), std::string::npos) << "nothing is removed after a no\n" << scan;
    EXPECT_NE(scan.find("told\tItems that could not be saved"), std::string::npos) << scan;
    ExpectSameTarget(original, prefix);

    // The page's delete: a clear failure, the archive still there.
    const auto results = repair::DeleteArchives(backup.string(), {kept.string()}, nullptr);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0]);
    EXPECT_FALSE(results[0].error().message().empty());
    EXPECT_TRUE(stdfs::exists(kept));
    EXPECT_EQ(repair::ListArchives(backup.string(), repair::ArchiveDateWords{}).size(), 1u);
}

// The family planted in a copy of a prefix made by wineboot, repaired and restored through the repair and
// the page's restore: Wine's own "reg query" reads the family's keys after the restore as before the repair.
TEST(RepairDemo, WineReadsTheRestoredKeysAsTheyWere) {
    const char* wine = std::getenv("QV_WINE_PREFIX");
    if (wine == nullptr || !stdfs::exists(stdfs::path(wine) / ".qv-ready"))
        GTEST_SKIP() << "no Wine prefix made by wineboot (the make_wine_prefix test makes it)";
    CPrefixCopy copy(wine);
    const stdfs::path prefix = copy.Folder();
    // targetgen adds only to a tree it made: the copy is marked as one, and the demo's lines go in alone.
    std::ifstream in(kDemo / "target.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto description = targetgen::parse_description(text);
    ASSERT_TRUE(description) << description.error().message();
    std::ofstream(prefix / ".targetgen").put('\n');
    targetgen::Options options;
    options.bare = true;
    auto built = targetgen::build_target(*description, prefix.string(), options);
    ASSERT_TRUE(built) << built.error().message();
    const auto registryBefore = Registry(prefix);

    // One start of Wine reads every key of the family.
    const std::string query =
        "wine cmd /c 'reg query HKLM\\Software\\Glimmerbar /s & reg query HKCU\\Software\\Glimmerbar /s & "
        "reg query HKLM\\System\\CurrentControlSet\\Services\\glimsvc /s & "
        "reg query HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v Glimmerbar'";
    const std::string before = copy.Wine(query);
    copy.Wine("wineserver -w");
    ASSERT_NE(before.find("HKEY_LOCAL_MACHINE\\Software\\Glimmerbar"), std::string::npos) << before;
    ASSERT_NE(before.find("start.glimmerbar.example"), std::string::npos) << before;
    ASSERT_NE(before.find("Glimmerbar Update Service"), std::string::npos) << before;
    // The hives as Wine saved them: what the repair starts from and the restore must give back.
    const auto registryScanned = Registry(prefix);

    qv_test::TempFolder folder("qv-repair-wine");
    const stdfs::path program = OwnProgram(folder.path());
    const std::string scan = Child("scan", prefix, program);
    std::smatch archiveLine;
    ASSERT_TRUE(std::regex_search(scan, archiveLine, std::regex("archive\t([^\n]+)"))) << scan;
    const std::string archive = archiveLine[1];
    struct RemoveArchive {
        std::string path;
        ~RemoveArchive() { stdfs::remove(path); }
    } removeArchive{archive};
    // One archive in the program folder, the repair's: another would be a pending repair's, made when the
    // engine started, which took what its list named before the scan could see it (a list left in a program
    // folder shared with another run and its target), and the restore could not bring that back.
    const auto archives = std::distance(stdfs::directory_iterator(program.parent_path() / "Backup"),
                                        stdfs::directory_iterator());
    EXPECT_EQ(archives, 1) << scan;
    std::istringstream rows(scan);
    for (std::string line; std::getline(rows, line);) {
        if (line.starts_with("row\t")) {
            EXPECT_TRUE(line.ends_with("\tRepaired")) << line << "\n" << scan;
        }
    }
    EXPECT_NE(Registry(prefix), registryBefore) << "the repair removed the family's keys";

    const std::string restore = Child("restore", prefix, program, archive);
    EXPECT_NE(restore.find("restored\t"), std::string::npos) << restore;
    // Each stage on its own, so that a key missing at the end tells where it was lost: the restore's own
    // log says nothing of the journal, and the hives hold every key again before Wine reads them.
    std::ifstream restoreLog(program.parent_path() / "Log" / "Restore.txt");
    const std::string notes((std::istreambuf_iterator<char>(restoreLog)), std::istreambuf_iterator<char>());
    EXPECT_EQ(notes.find("registry journal"), std::string::npos) << notes;
    EXPECT_EQ(Registry(prefix), registryScanned) << "the hives after the restore";
    const std::string after = copy.Wine(query);
    copy.Wine("wineserver -w");
    EXPECT_EQ(after, before);
}

} // namespace
