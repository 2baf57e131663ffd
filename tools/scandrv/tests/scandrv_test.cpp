// The full scan of the demo target, and of a fresh Wine prefix with the demo family copied in, through
// the driver and libqvCore.so: every finding checked against the list of what the family left.

#include "../../../platform/tests/host_program.h"
#include "../../../support/tests/temp_folder.h"
#include "platform/ipc.h"
#include "platform/registry.h"
#include "qv_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

const stdfs::path kDemo = QV_DEMO_DIR;
const stdfs::path kDriver = stdfs::path(QV_BIN_DIR) / "scandrv";

struct Finding {
    std::string source;
    std::string name;
    std::string classWord;
    int level = 0;
    int traces = 0;
    std::vector<std::string> traceLines; // "F\tC:\..." and the like
    bool operator==(const Finding&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Finding& f) {
    out << f.source << " " << f.name << " " << f.classWord << " level " << f.level << " traces " << f.traces;
    for (const auto& line : f.traceLines)
        out << " [" << line << "]";
    return out;
}

// One record of the rule scan, as QvScan returned it.
struct Record {
    int status = 0;
    std::string name;
    std::string classWord;
    int level = 0;
    int traces = 0;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "status " << r.status << " '" << r.name << "' '" << r.classWord << "' level " << r.level
               << " traces " << r.traces;
}

struct ScanOutput {
    int exitCode = -1;
    std::vector<Finding> findings;
    std::vector<Record> records;
    std::string text;
    std::string errors;
};

std::string ReadAll(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// A copy of a prefix in a folder of its own, with programs started from inside it.
class ScanTarget {
public:
    explicit ScanTarget(const stdfs::path& from) : m_root(m_folder.path()) {
        m_prefix = m_root / "prefix";
        // The prefix's own folder is followed when given as a link: copying the link itself would plant
        // the tests' files in the prefix it names.
        stdfs::copy(stdfs::canonical(from), m_prefix,
                    stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    }
    ~ScanTarget() {
        for (int pid : m_pids)
            std::system(("kill -9 " + std::to_string(pid) + " 2>/dev/null").c_str());
    }
    ScanTarget(const ScanTarget&) = delete;
    ScanTarget& operator=(const ScanTarget&) = delete;

    const stdfs::path& Prefix() const { return m_prefix; }
    stdfs::path DriveC() const { return m_prefix / "drive_c"; }

    // Starts a program of drive C (a path below drive_c) and waits until it runs.
    int Start(const std::string& relative, const std::string& arguments) {
        stdfs::path program = DriveC() / relative;
        // A prefix keeps no execute bits; the host needs one to start the copy.
        stdfs::permissions(program, stdfs::perms::owner_exec, stdfs::perm_options::add);
        int pid = host_program::Start(program, arguments, m_root / ("pid" + std::to_string(m_pids.size())));
        m_pids.push_back(pid);
        return pid;
    }

    static bool Running(int pid) { return host_program::Running(pid); }

    const stdfs::path& Root() const { return m_root; }

    ScanOutput Scan(const std::string& options = "--traces --records") const {
        return Run(options + " -p '" + (kDemo / "data" / "qvpattern.dat").string() + "' -p '" +
                   (kDemo / "data" / "qvhash.dat").string() + ":1'");
    }

    // The driver (or another copy of it) on this target with these arguments; its error output in
    // ScanOutput::errors.
    ScanOutput Run(const std::string& arguments, const stdfs::path& driver = kDriver,
                   const std::string& prefix = "") const {
        ScanOutput out;
        stdfs::path stdoutFile = m_root / "scan.out";
        stdfs::path stderrFile = m_root / "scan.err";
        std::string command = "WINEPREFIX='" + (prefix.empty() ? m_prefix.string() : prefix) + "' '" +
                              driver.string() + "' " + arguments + " > '" + stdoutFile.string() + "' 2> '" +
                              stderrFile.string() + "'";
        out.exitCode = std::system(command.c_str());
        out.text = ReadAll(stdoutFile);
        out.errors = ReadAll(stderrFile);
        std::istringstream lines(out.text);
        std::string line;
        while (std::getline(lines, line)) {
            auto fields = SplitTabs(line);
            if (fields[0] == "record" && fields.size() == 6)
                out.records.push_back(
                    {std::stoi(fields[1]), fields[2], fields[3], std::stoi(fields[4]), std::stoi(fields[5])});
            else if (fields[0] == "finding" && fields.size() == 6)
                out.findings.push_back(
                    {fields[1], fields[2], fields[3], std::stoi(fields[4]), std::stoi(fields[5]), {}});
            else if (fields[0].empty() && fields.size() == 3 && !out.findings.empty())
                out.findings.back().traceLines.push_back(fields[1] + "\t" + fields[2]);
        }
        return out;
    }

private:
    qv_test::TempFolder m_folder{"qv-scandrv"}; // removed after the programs are ended
    stdfs::path m_root;
    stdfs::path m_prefix;
    std::vector<int> m_pids;
};

constexpr const char* kFamilyProgram = "Program Files/Glimmerbar/glimbar.exe";
constexpr const char* kControlProgram = "Program Files/Notepad Lite/glimbar.exe";

// The family's traces beside its files: its keys (each user's copy of HKCU's), its Run value, its service
// key, and its program folder with what the folder holds that no file rule named.
struct FamilyTraces {
    std::vector<std::string> family;  // of [Adware.Glimmerbar]
    std::vector<std::string> updater; // of [Adware.Glimmerbar.Updater]
};

constexpr const char* kFolder[] = {"D\tC:\\Program Files\\Glimmerbar",
                                   "D\tC:\\Program Files\\Glimmerbar\\cache",
                                   "D\tC:\\Program Files\\Glimmerbar\\settings.ini"};

// The demo target holds every trace of the family; its clean control's keys, Run value and service are not
// found.
FamilyTraces DemoRegistry() {
    return {{"R\tHKCU\\software\\glimmerbar", "R\tHKU\\S-1-5-21-0-0-0-1000\\software\\glimmerbar",
             "R\tHKLM\\software\\glimmerbar", kFolder[0], kFolder[1], kFolder[2]},
            {"R\tHKLM\\system\\currentcontrolset\\services\\glimsvc"}};
}

// What the scan must find of the family, once each, in this order: its running program by the hash list
// with the Run value that starts it (so the rule scan does not list that value again), then the rule
// scan's items with their files and registry traces.
std::vector<Finding> ExpectedFamily(const ScanTarget& target, const FamilyTraces& registry) {
    const auto size = stdfs::file_size(target.DriveC() / kFamilyProgram);
    auto traceLines = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    auto item = [&](const char* name, const char* file, const std::vector<std::string>& keys) {
        std::vector<std::string> lines = traceLines({std::string("F\t") + file}, keys);
        return Finding{"scan", name, "Adware", 3, static_cast<int>(lines.size()), lines};
    };
    return {
        {"memory",
         "Adware.Glimmerbar." + std::to_string(size),
         "Adware",
         3,
         2,
         {"F\tC:\\Program Files\\Glimmerbar\\glimbar.exe",
          "R\tHKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run \"Glimmerbar=\"C:\\Program "
          "Files\\Glimmerbar\\glimbar.exe\" /tray\""}},
        item("Adware.Glimmerbar", "C:\\Program Files\\Glimmerbar\\glimupd.exe", registry.family),
        item("Adware.Glimmerbar.Updater", "C:\\windows\\glimsvc.exe", registry.updater),
        item("Adware.Glimmerbar.Search", "C:\\windows\\system32\\glimhook.dll", {}),
    };
}

// Every record of the rule scan: one per pattern section (the family's three, then Sparkletab, which is not
// on the target), the step past the last section, the five system checks, and the end.
std::vector<Record> ExpectedRecords(const std::vector<Finding>& findings) {
    std::vector<Record> records;
    for (const Finding& f : findings)
        if (f.source == "scan")
            records.push_back({0, f.name, f.classWord, f.level, f.traces});
    records.push_back({1, "Adware.Sparkletab", "", 0, 0});
    for (int step = 0; step < 6; ++step)
        records.push_back({1, "", "", 0, 0});
    records.push_back({-1, "", "", 0, 0});
    return records;
}

// The driver's exit code: 0 nothing found, 1 findings.
int ExitCode(const ScanOutput& out) {
    return WIFEXITED(out.exitCode) ? WEXITSTATUS(out.exitCode) : -1;
}

void ExpectFindings(const ScanOutput& out, const std::vector<Finding>& expected) {
    EXPECT_EQ(ExitCode(out), expected.empty() ? 0 : 1) << out.text;
    ASSERT_EQ(out.findings.size(), expected.size()) << out.text;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(out.findings[i], expected[i]) << "finding " << i << "\n" << out.text;
    const std::vector<Record> records = ExpectedRecords(expected);
    ASSERT_EQ(out.records.size(), records.size()) << out.text;
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(out.records[i], records[i]) << "record " << i << "\n" << out.text;
    EXPECT_NE(out.text.find("progress\t100\t"), std::string::npos) << out.text;
}

TEST(ScanDriverTest, TheDemoTargetYieldsExactlyTheFamilysFindings) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    ScanTarget target(kDemo / "target");
    int family = target.Start(kFamilyProgram, "600");
    int control = target.Start(kControlProgram, "-f /dev/null");

    ScanOutput out = target.Scan();
    ExpectFindings(out, ExpectedFamily(target, DemoRegistry()));
    EXPECT_FALSE(ScanTarget::Running(family)) << "the family's program is ended";
    EXPECT_TRUE(ScanTarget::Running(control)) << "a clean program of the same name is left running";
    // Examined: the rule scan's 14 items and every module and autostart program before them.
    std::smatch end;
    ASSERT_TRUE(std::regex_search(out.text, end, std::regex("\nend\t4 findings\t(\\d+) examined")))
        << out.text;
    EXPECT_GT(std::stoi(end[1]), 14);

    // A second full scan of the same target: the program is gone, its file is still there, and the Run value
    // that starts it leads the scan to it before the rule scan, with the same traces.
    out = target.Scan();
    std::vector<Finding> expected = ExpectedFamily(target, DemoRegistry());
    expected[0].source = "autostart";
    ExpectFindings(out, expected);
}

// A prefix's registry as text lines: without the write times, blank lines, and the suite's own settings
// (the quarantine's keep days, written when missing, and the default URL search hook the repair sets).
std::vector<std::string> RegistryLines(const stdfs::path& prefix) {
    std::vector<std::string> lines;
    static const std::regex keyTime(R"(^(\[.*\]) \d+$)");
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
        std::istringstream text(ReadAll(prefix / hive));
        for (std::string line; std::getline(text, line);) {
            if (line.empty() || line.starts_with("#time=") || line.find("MORVA]") != std::string::npos ||
                line.starts_with("\"QUARANTIN_KEEP_DAY\"") ||
                line.find("URLSearchHooks]") != std::string::npos ||
                line.starts_with("\"{CFBFAE00-17A6-11D0-99CB-00C04FD64497}\""))
                continue;
            lines.push_back(std::string(hive) + " " + std::regex_replace(line, keyTime, "$1"));
        }
    }
    return lines;
}

TEST(ScanDriverTest, ScanQuarantineRepairAndRestoreBringTheDemoTargetBack) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    ScanTarget target(kDemo / "target");
    ScanTarget original(kDemo / "target");
    int family = target.Start(kFamilyProgram, "600");
    int control = target.Start(kControlProgram, "-f /dev/null");

    ScanOutput out = target.Scan("--quarantine --repair");
    EXPECT_EQ(ExitCode(out), 1) << out.text;
    EXPECT_EQ(out.findings.size(), 4u) << out.text;
    std::string archive;
    int repaired = 0;
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
        auto fields = SplitTabs(line);
        if (fields[0] == "quarantine")
            archive = fields[1];
        if (fields[0] == "repair") {
            EXPECT_EQ(fields.back(), "0") << line;
            ++repaired;
        }
    }
    EXPECT_EQ(repaired, 4) << out.text;
    EXPECT_NE(out.text.find("failed repair\t0"), std::string::npos) << out.text;
    ASSERT_TRUE(stdfs::exists(archive)) << out.text;
    EXPECT_FALSE(ScanTarget::Running(family));
    EXPECT_TRUE(ScanTarget::Running(control)) << "the clean program is left running";
    EXPECT_FALSE(stdfs::exists(target.DriveC() / "Program Files/Glimmerbar"));
    EXPECT_TRUE(stdfs::exists(target.DriveC() / kControlProgram));

    ScanOutput second = target.Scan("--no-progress --traces");
    EXPECT_TRUE(second.findings.empty()) << second.text;
    EXPECT_EQ(ExitCode(second), 0) << second.text;

    const std::string restore = "WINEPREFIX='" + target.Prefix().string() + "' '" + kDriver.string() +
                                "' --restore '" + archive + "' >/dev/null";
    EXPECT_EQ(std::system(restore.c_str()), 0);
    EXPECT_EQ(
        std::system(
            ("diff -r '" + original.DriveC().string() + "' '" + target.DriveC().string() + "'").c_str()),
        0);
    EXPECT_EQ(RegistryLines(target.Prefix()), RegistryLines(original.Prefix()));
    stdfs::remove(archive);
}

// A program folder whose Backup cannot hold an archive (a file of that name): nothing is repaired without
// its copy, the target is left as it was, and the run ends as an error.
TEST(ScanDriverTest, AFindingThatCannotBeQuarantinedIsNotRepaired) {
    ScanTarget target(kDemo / "target");
    ScanTarget original(kDemo / "target");
    const stdfs::path folder = target.Root() / "program";
    stdfs::create_directory(folder);
    stdfs::copy_file(kDriver, folder / "scandrv");
    std::ofstream(folder / "Backup") << "not a folder";

    const ScanOutput out = target.Run("--no-progress --quarantine --repair --no-alert -p '" +
                                          (kDemo / "data" / "qvpattern.dat").string() + "' -p '" +
                                          (kDemo / "data" / "qvhash.dat").string() + ":1'",
                                      folder / "scandrv");
    EXPECT_EQ(ExitCode(out), 2) << out.text << out.errors;
    EXPECT_NE(out.errors.find("not repaired"), std::string::npos) << out.errors;
    int refused = 0;
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
        const auto fields = SplitTabs(line);
        if (fields[0] == "repair" && fields.size() > 2) {
            EXPECT_EQ(fields[2].rfind("not repaired", 0), 0u) << line;
            ++refused;
        }
    }
    EXPECT_GT(refused, 0) << out.text;
    EXPECT_EQ(
        std::system(
            ("diff -r '" + original.DriveC().string() + "' '" + target.DriveC().string() + "'").c_str()),
        0);
    EXPECT_EQ(RegistryLines(target.Prefix()), RegistryLines(original.Prefix()));
}

// A restore that brings nothing back says so, item by item, and fails (exit 2, an error): an archive under
// another password, a file that is no archive.
TEST(ScanDriverTest, ARestoreThatRestoresNothingFails) {
    ScanTarget target(kDemo / "target");
    const stdfs::path stage = target.Prefix().parent_path() / "stage";
    stdfs::create_directories(stage);
    std::ofstream(stage / "File.jml", std::ios::binary) << "[PATH]\r\n0=C:\\restored.txt|0\r\n";
    std::ofstream(stage / "0", std::ios::binary) << "restored";
    const stdfs::path archive = target.Prefix().parent_path() / "2026121206193055-1-1-100";
    ASSERT_EQ(std::system(("cd '" + stage.string() + "' && zip -q -P another-password '" + archive.string() +
                           ".zip' File.jml 0")
                              .c_str()),
              0);
    stdfs::rename(archive.string() + ".zip", archive);
    const stdfs::path junk = target.Prefix().parent_path() / "2026121206193056-1-1-100";
    std::ofstream(junk, std::ios::binary) << "not an archive";
    for (const stdfs::path& path : {archive, junk}) {
        SCOPED_TRACE(path.string());
        const stdfs::path out = target.Prefix().parent_path() / "restore.out";
        const int status = std::system(("WINEPREFIX='" + target.Prefix().string() + "' '" + kDriver.string() +
                                        "' --restore '" + path.string() + "' > '" + out.string() + "' 2>&1")
                                           .c_str());
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string said = ReadAll(out);
        EXPECT_EQ(said.find("restored\t1"), std::string::npos) << said;
        EXPECT_TRUE(said.find("failed\t") != std::string::npos ||
                    said.find("cannot be opened") != std::string::npos)
            << said;
        EXPECT_FALSE(stdfs::exists(target.DriveC() / "restored.txt"));
    }
}

TEST(ScanDriverTest, AFreshWinePrefixWithTheFamilyYieldsOnlyTheFamily) {
    const char* wine = std::getenv("QV_WINE_PREFIX");
    if (wine == nullptr || !stdfs::exists(stdfs::path(wine) / ".qv-ready"))
        GTEST_SKIP() << "no Wine prefix made by wineboot (the make_wine_prefix test makes it)";
    ScanTarget target(wine);

    // Wine's own prefix first: nothing of it is found, and its registry files are left byte for byte.
    const std::vector<std::string> hives = {"system.reg", "user.reg", "userdef.reg"};
    std::vector<std::string> before;
    for (const std::string& hive : hives)
        before.push_back(ReadAll(target.Prefix() / hive));
    ScanOutput clean = target.Scan();
    EXPECT_EQ(ExitCode(clean), 0) << clean.text;
    EXPECT_TRUE(clean.findings.empty()) << clean.text;
    for (std::size_t i = 0; i < hives.size(); ++i)
        EXPECT_TRUE(ReadAll(target.Prefix() / hives[i]) == before[i]) << hives[i] << " changed";

    // Then with the family's files, registry entries and running program copied in from the demo target.
    const stdfs::path demoC = kDemo / "target" / "drive_c";
    for (const char* file :
         {"Program Files/Glimmerbar", "windows/glimsvc.exe", "windows/system32/glimhook.dll"})
        stdfs::copy(demoC / file, target.DriveC() / file, stdfs::copy_options::recursive);
    auto registry = qv::platform::registry::Registry::open({(target.Prefix() / "system.reg").string(),
                                                            (target.Prefix() / "user.reg").string(),
                                                            (target.Prefix() / "userdef.reg").string()});
    ASSERT_TRUE(registry) << registry.error().message();
    auto run = registry->create_key(qv::platform::registry::Root::LocalMachine,
                                    "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->set_string("Glimmerbar", "\"C:\\Program Files\\Glimmerbar\\glimbar.exe\" /tray"));
    int family = target.Start(kFamilyProgram, "600");

    // Of the family's registry traces only the Run value was written into Wine's prefix, and the running
    // program's expansion lists it.
    ExpectFindings(target.Scan(), ExpectedFamily(target, {{kFolder[0], kFolder[1], kFolder[2]}, {}}));
    EXPECT_FALSE(ScanTarget::Running(family));
}

} // namespace

namespace {

// What an earlier repair handed over to the next start is applied by the driver's command, entry by entry,
// each reported on a log line; a path outside the target's own drives is refused.
TEST(ScanDriverTest, ApplyPendingRemovesWhatWasHandedOverAndReportsEachEntry) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    ScanTarget target(kDemo / "target");
    stdfs::create_directories(target.DriveC() / "Program Files" / "Leftover");
    std::ofstream(target.DriveC() / "Program Files" / "Leftover" / "left.exe") << "MZ left";
    {
        auto reg = qv::platform::registry::Registry::open({(target.Prefix() / "system.reg").string(),
                                                           (target.Prefix() / "user.reg").string(),
                                                           (target.Prefix() / "userdef.reg").string()});
        ASSERT_TRUE(reg);
        // No quarantine archive in the build tree's program folder.
        auto settings = reg->create_key(qv::platform::registry::Root::CurrentUser, "Software\\MORVA");
        ASSERT_TRUE(settings && settings->set_dword("QUARANTINE", 0));
    }
    std::string list = "C:\\Program Files\\Leftover\\left.exe|Z:\\etc\\hostname|";
    for (char& c : list)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xA7);
    std::ofstream(target.DriveC() / "qvrep.dat", std::ios::binary) << list;

    const stdfs::path out = target.Prefix().parent_path() / "apply.out";
    const std::string command = "WINEPREFIX='" + target.Prefix().string() + "' '" + kDriver.string() +
                                "' --apply-pending > '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string text = ReadAll(out);
    EXPECT_NE(text.find("log\tpending repair: C:\\Program Files\\Leftover\\left.exe: removed\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("log\tpending repair: Z:\\etc\\hostname: refused: not on one of the target's own drives\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("pending\t0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("finding\t"), std::string::npos) << "no scan ran";
    EXPECT_FALSE(stdfs::exists(target.DriveC() / "Program Files" / "Leftover" / "left.exe"));
    EXPECT_FALSE(stdfs::exists(target.DriveC() / "qvrep.dat"));
}

} // namespace

namespace {

std::string HiveBytes(const stdfs::path& prefix) {
    return ReadAll(prefix / "system.reg") + ReadAll(prefix / "user.reg") + ReadAll(prefix / "userdef.reg");
}

// Input the driver cannot work with: exit code 2, a message saying why, and the target as it was.
TEST(ScanDriverTest, BadInputEndsWithExitTwoAndChangesNothing) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    ScanTarget target(kDemo / "target");
    std::ofstream(target.Root() / "damaged.dat", std::ios::binary)
        << "sunnyGalore" << std::string(40, '\x7f');
    // A copy of the driver in a program folder of its own, which holds no databases.
    const stdfs::path lonely = target.Root() / "program" / "scandrv";
    stdfs::create_directories(lonely.parent_path());
    stdfs::copy_file(kDriver, lonely);
    const std::string pattern = " -p '" + (kDemo / "data" / "qvpattern.dat").string() + "'";

    struct Case {
        const char* what;
        std::string arguments;
        stdfs::path driver;
        std::string prefix;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no database in the program folder", "", lonely, "", "no database"},
        {"a damaged database", "-p '" + (target.Root() / "damaged.dat").string() + "'", kDriver, "",
         "could not be loaded"},
        {"a signature file that fails", pattern + " -s '" + (target.Root() / "damaged.dat").string() + "'",
         kDriver, "", "could not be loaded"},
        {"a missing database", "-p '" + (target.Root() / "missing.dat").string() + "'", kDriver, "",
         "no database file"},
        {"a target that cannot be read", pattern, kDriver, (target.Root() / "no-such-prefix").string(),
         "target cannot be read"},
        {"an unknown argument", "--frobnicate", kDriver, "", "unknown argument"},
        {"a folder option without its folder", pattern + " --folder", kDriver, "", "needs a folder"},
    };
    const std::string before = HiveBytes(target.Prefix());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScanOutput out = target.Run(c.arguments, c.driver, c.prefix);
        EXPECT_EQ(ExitCode(out), 2) << out.text << out.errors;
        EXPECT_NE(out.errors.find(c.message), std::string::npos) << out.errors;
        EXPECT_EQ(out.text.find("finding\t"), std::string::npos) << out.text;
        EXPECT_TRUE(HiveBytes(target.Prefix()) == before) << "the registry changed";
    }
    const ScanOutput help = target.Run("--help");
    EXPECT_EQ(ExitCode(help), 0);
    EXPECT_NE(help.text.find("exit codes: 0 nothing found, 1 something found, 2 an error"), std::string::npos)
        << help.text;
}

// Two findings under one name in one run (a running program named by the hash list as a section of the
// pattern database is named): the engine names the second "<name>.2", and the driver quarantines and repairs
// each by its own name, so the section's file goes too.
TEST(ScanDriverTest, TwoFindingsOfOneNameAreBothQuarantinedAndRepaired) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    ScanTarget target(kDemo / "target");
    std::ofstream(target.DriveC() / "windows" / "twin.exe", std::ios::binary) << "MZ twin";
    // The demo's hash list names the family's program; the same digest and size under a section's name.
    std::string hashes = ReadAll(kDemo / "hashes.txt");
    const auto name = hashes.find("NAME=");
    ASSERT_NE(name, std::string::npos) << hashes;
    hashes.replace(name, hashes.find('\n', name) - name, "NAME=Adware.Twin.1");
    std::ofstream(target.Root() / "hashes.txt") << hashes;
    std::ofstream(target.Root() / "patterns.txt") << "[Adware.Twin.1]\nF=$WINDIR\\twin.exe\n";
    const stdfs::path qvdb = stdfs::path(QV_BIN_DIR) / "qvdb";
    for (const char* db : {"hashes", "patterns"}) {
        const std::string pack = "'" + qvdb.string() + "' pack '" + (target.Root() / db).string() +
                                 ".txt' '" + (target.Root() / db).string() + ".dat' >/dev/null";
        ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    }
    const int family = target.Start(kFamilyProgram, "600");

    const ScanOutput out = target.Run("--no-progress --quarantine --repair --no-alert -p '" +
                                      (target.Root() / "patterns.dat").string() + "' -p '" +
                                      (target.Root() / "hashes.dat").string() + ":1'");
    EXPECT_EQ(ExitCode(out), 1) << out.text << out.errors;
    std::vector<std::string> repaired;
    std::string archive;
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
        auto fields = SplitTabs(line);
        if (fields[0] == "repair") {
            repaired.push_back(fields[1]);
            EXPECT_EQ(fields.back(), "0") << line;
        }
        if (fields[0] == "quarantine") {
            archive = fields[1];
            EXPECT_EQ(fields[2], "2 items") << line;
        }
    }
    EXPECT_EQ(repaired, (std::vector<std::string>{"Adware.Twin.1", "Adware.Twin.1.2"})) << out.text;
    EXPECT_FALSE(ScanTarget::Running(family));
    EXPECT_FALSE(stdfs::exists(target.DriveC() / kFamilyProgram));
    EXPECT_FALSE(stdfs::exists(target.DriveC() / "windows" / "twin.exe"))
        << "the second finding was repaired too";
    if (!archive.empty())
        stdfs::remove(archive);
}

} // namespace

namespace {

// The folder scan's signature part beside clamscan: the same byte-signature lines given to both, the same
// folder tree; the files the folder scan reports are the files clamscan finds.
TEST(ScanDriverTest, TheFolderScanFindsWhatClamscanFinds) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    ScanTarget target(kDemo / "target");
    const std::string marker = "QV-ORACLE-SIGNATURE";
    std::string hex;
    for (unsigned char c : marker) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    std::ofstream(target.Root() / "oracle.ndb") << "Trojan.Oracle:0:*:" << hex << "\n";
    const stdfs::path scan = target.DriveC() / "scan";
    // Executables (the folder scan examines files that begin with "MZ"), with and without the signature,
    // some in folders below, names in either case.
    const std::vector<std::pair<std::string, bool>> files = {{"a.exe", true},
                                                             {"B.DLL", false},
                                                             {"sub/c.exe", true},
                                                             {"sub/deeper/d.sys", true},
                                                             {"sub/deeper/e.ocx", false},
                                                             {"sub/readme.com", true},
                                                             {"f.dat", true},
                                                             {"g.exe", false}};
    for (const auto& [name, infected] : files) {
        stdfs::create_directories((scan / name).parent_path());
        std::ofstream(scan / name, std::ios::binary)
            << "MZ" << std::string(64, '\0') << (infected ? marker : std::string("clean bytes only")) << "\n";
    }

    const ScanOutput out = target.Run("--no-progress --no-memory --no-autostart --traces -p '" +
                                      (kDemo / "data" / "qvpattern.dat").string() + "' -s '" +
                                      (target.Root() / "oracle.ndb").string() + ":101' --folder 'C:\\scan'");
    EXPECT_EQ(ExitCode(out), 1) << out.text << out.errors;
    std::set<std::string> ours;
    for (const Finding& f : out.findings) {
        if (f.source != "folder")
            continue;
        ASSERT_EQ(f.traceLines.size(), 1u) << f;
        std::string path = f.traceLines[0].substr(2); // "F\tC:\scan\..."
        std::replace(path.begin(), path.end(), '\\', '/');
        ours.insert((target.DriveC() / path.substr(3)).string());
        EXPECT_EQ(f.name.rfind("Trojan.Oracle", 0), 0u) << f;
    }

    std::set<std::string> clam;
    const std::string command = "clamscan --no-summary --infected -r -d '" +
                                (target.Root() / "oracle.ndb").string() + "' '" + scan.string() +
                                "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        const auto colon = text.rfind(": ");
        if (colon != std::string::npos && text.find("FOUND") != std::string::npos)
            clam.insert(text.substr(0, colon));
    }
    pclose(pipe);
    EXPECT_EQ(clam.size(), 5u) << "clamscan finds every file holding the signature";
    EXPECT_EQ(ours, clam) << out.text;
}

} // namespace

namespace {

// The text of a key of a language file as the programs read it (code page 949).
std::string LanguageText(const stdfs::path& file, const std::string& key) {
    std::istringstream lines(ReadAll(file));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return {};
}

// A monitor that holds a detected file is asked to close before the repair by its window, found by the
// title the language file gives it (the engine's own default title is another).
TEST(ScanDriverTest, TheRepairClosesTheMonitorByItsLanguageFileTitle) {
    ASSERT_TRUE(stdfs::exists(kDemo / "target" / ".targetgen")) << "the demo target is made by the build";
    ScanTarget target(kDemo / "target");
    stdfs::copy_file(target.DriveC() / kFamilyProgram, target.DriveC() / "windows" / "qvmon.exe");
    std::ofstream(target.Root() / "patterns.txt") << "[Trojan.Monitor]\nF=$WINDIR\\qvmon.exe\n";
    const stdfs::path qvdb = stdfs::path(QV_BIN_DIR) / "qvdb";
    const std::string pack = "'" + qvdb.string() + "' pack '" + (target.Root() / "patterns.txt").string() +
                             "' '" + (target.Root() / "patterns.dat").string() + "' >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    // A program of the target under the monitor's name: the engine asks the monitor to close, and ends
    // only the program folder's own monitor.
    target.Start("windows/qvmon.exe", "600");

    // Windows of this test and its driver only: other programs of this account may have a monitor open.
    const stdfs::path runtime = target.Root() / "run";
    stdfs::create_directory(runtime);
    stdfs::permissions(runtime, stdfs::perms::owner_all, stdfs::perm_options::replace);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime != nullptr ? oldRuntime : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The monitor's window is the target's: opened as a program of that target would open it.
    const char* oldPrefix = std::getenv("WINEPREFIX");
    const std::string savedPrefix = oldPrefix != nullptr ? oldPrefix : "";
    setenv("WINEPREFIX", target.Prefix().c_str(), 1);
    const stdfs::path language = stdfs::path(QV_BIN_DIR) / "Lang" / "KR.INI";
    const std::string title = LanguageText(language, "ID_QVMON_TITLE");
    ASSERT_FALSE(title.empty());
    std::atomic<std::uint32_t> received{0};
    auto window = qv::platform::ipc::Window::open(title, [&](const qv::platform::ipc::Message& m) {
        received = m.code;
        return std::int64_t{0};
    });
    ASSERT_TRUE(window) << window.error().message();
    std::atomic<bool> done{false};
    std::thread answering([&] {
        while (!done)
            (*window)->wait(std::chrono::milliseconds(20));
    });

    const ScanOutput out =
        target.Run("--no-progress --repair -p '" + (target.Root() / "patterns.dat").string() + "'");
    done = true;
    answering.join();
    if (oldRuntime != nullptr)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    if (oldPrefix != nullptr)
        setenv("WINEPREFIX", savedPrefix.c_str(), 1);
    else
        unsetenv("WINEPREFIX");

    EXPECT_EQ(ExitCode(out), 1) << out.text << out.errors;
    EXPECT_EQ(received, qv::platform::ipc::COPYDATA_CLOSE) << out.text << out.errors;
}

} // namespace
