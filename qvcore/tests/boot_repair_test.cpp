// The boot-time repair hand-over (QvAdFailedRepair's body) and the pending-repair applier, over targets
// made by the target builder: what is written for each Windows, and what the next start does with it.

#include "../../platform/tests/hostile_tree.h"
#include "platform/registry.h"
#include "qvcore/boot_repair_list.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/repair.h"
#include "qvcore/scan_context.h"
#include "qvcore_test_util.h"
#include "repair/boot_repair.h"
#include "steps.h"
#include "targetgen/targetgen.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using qvcore_test::TempFolder;

std::string ReadAll(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteAll(const stdfs::path& file, std::string_view bytes) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder whose entries cannot be removed: without write permission, and immutable when running as root
// (whom permissions do not stop). Undone when the guard ends, so the test's folders can go.
class Undeletable {
public:
    explicit Undeletable(stdfs::path folder) : m_folder(std::move(folder)) {
        if (geteuid() == 0)
            m_locked = std::system(("chattr +i '" + m_folder.string() + "' 2>/dev/null").c_str()) == 0;
        else
            m_locked = ::chmod(m_folder.c_str(), 0555) == 0;
    }
    ~Undeletable() { Release(); }
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;

    bool Locked() const { return m_locked; }
    void Release() {
        if (!m_locked)
            return;
        if (geteuid() == 0)
            (void)std::system(("chattr -i '" + m_folder.string() + "'").c_str());
        else
            ::chmod(m_folder.c_str(), 0755);
        m_locked = false;
    }

private:
    stdfs::path m_folder;
    bool m_locked = false;
};

constexpr const char* kBad = "C:\\Program Files\\Glimmer\\bad.exe";
constexpr const char* kFiltered = "C:\\Program Files\\Keep\\keep.exe";
constexpr const char* kRegistryLine = "hklm\\software\\glimmer";

class BootRepairTest : public ::testing::Test {
protected:
    // Builds the target: the skeleton (Windows 5.1 on x86) with the repair's leftovers, changed by extra.
    // The skeleton is built once and copied for each target. The engine is retargeted to it.
    void MakeTarget(const std::string& extra) { MakeTargetIn(Prefix(), extra); }
    void MakeTargetIn(const std::string& prefix, const std::string& extra) {
        static TempFolder base;
        static const bool built = [&] {
            auto parsed =
                targetgen::parse_description("file C:\\Program Files\\Glimmer\\bad.exe = MZ bad\n"
                                             "file C:\\Program Files\\Keep\\keep.exe = MZ kept\n"
                                             "[HKLM\\Software\\Glimmer]\nx = sz:1\n"
                                             "[HKLM\\SYSTEM\\CurrentControlSet\\Control\\ServiceGroupOrder]\n"
                                             "List = multi:System Reserved|Boot Bus Extender|Base\n");
            return parsed && targetgen::build_target(*parsed, (base.path() / "prefix").string(), {});
        }();
        ASSERT_TRUE(built);
        stdfs::copy(base.path() / "prefix", prefix,
                    stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
        auto parsed = targetgen::parse_description(extra);
        ASSERT_TRUE(parsed) << parsed.error().message();
        targetgen::Options bare;
        bare.bare = true;
        ASSERT_TRUE(targetgen::build_target(*parsed, prefix, bare));
        stdfs::create_directories(ProgramFolder());
        Retarget(m_engine, prefix);
    }

    void Retarget(CScanEngine& engine) { Retarget(engine, Prefix()); }
    void Retarget(CScanEngine& engine, const std::string& prefix) {
        engine.Target().folder = prefix;
        engine.Context().SetProgramFolder(ProgramFolder());
        InitSpecialFolders(engine);
        engine.Init();
    }

    // What QvAdRepair leaves when it could not delete kBad and its registry key, and left kFiltered alone.
    void LeaveRepairFailures(CScanEngine& engine) {
        engine.Repair().processedPaths = (std::string(kBad) + "\r\n" + kFiltered + "\r\n").c_str();
        engine.Repair().failedFiles = (std::string(kBad) + "\r\n").c_str();
        engine.Repair().failedRegistry = (std::string(kRegistryLine) + "\r\n").c_str();
        engine.Scan().filters.SetEntry(CScanEngine::ToLower(kFiltered).View(), "FILTER", "UNSAVED");
    }

    std::string Prefix() const { return (m_base / "prefix").string(); }
    stdfs::path ProgramFolder() const { return m_base / "program"; }
    stdfs::path Host(std::string_view windowsPath) const { return HostIn(Prefix(), windowsPath); }
    static stdfs::path HostIn(const std::string& prefix, std::string_view windowsPath) {
        std::string rest(windowsPath.substr(3));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        return stdfs::path(prefix) / "drive_c" / rest;
    }
    registry::Registry Registry() const { return RegistryIn(Prefix()); }
    static registry::Registry RegistryIn(const std::string& prefix) {
        auto reg =
            registry::Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
        EXPECT_TRUE(reg);
        return std::move(*reg);
    }
    std::optional<std::string> HklmString(std::string_view key, std::string_view name) const {
        auto opened = Registry().open_key(registry::Root::LocalMachine, key);
        auto value = opened ? opened->query_string(name) : qv::Result<std::string>(opened.error());
        return value ? std::optional<std::string>(*value) : std::nullopt;
    }
    std::string HelperList() const { return ScrambleBootList(ReadAll(ProgramFolder() / "roruzidi.dat")); }
    // A helper list for the next start of the test's target, as the hand-over writes it.
    void LeaveHelperList(const std::vector<std::string>& entries) const {
        ASSERT_TRUE(WriteHelperList(ProgramFolder().string(), stdfs::canonical(Prefix()).string(), entries));
    }
    std::string DriverList() const { return ScrambleBootList(ReadAll(Host("C:\\qvrep.dat"))); }

    TempFolder m_folder;
    stdfs::path m_base = m_folder.path(); // the folder of the target and the program folder
    CScanEngine m_engine;
};

TEST(BootRepairList, ListFilesAreTheirSeparatedEntriesXoredWithA7) {
    struct Row {
        const char* name;
        std::vector<std::string> entries;
        std::string driverText; // before scrambling
        std::string helperText;
    };
    const Row rows[] = {
        {"none", {}, "", ""},
        {"one", {"C:\\a.exe"}, "C:\\a.exe|", "C:\\a.exe\r\n"},
        {"two, with a registry line",
         {"C:\\Program Files\\b\\b.dll", "hklm\\software\\b"},
         "C:\\Program Files\\b\\b.dll|hklm\\software\\b|",
         "C:\\Program Files\\b\\b.dll\r\nhklm\\software\\b\r\n"},
        // Code page 949 bytes and 0xA7 itself pass through as bytes.
        {"double-byte", {"C:\\\xB1\xDB\\\xA7.exe"}, "C:\\\xB1\xDB\\\xA7.exe|", "C:\\\xB1\xDB\\\xA7.exe\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string driver = EncodeDriverList(row.entries);
        ASSERT_EQ(driver.size(), row.driverText.size());
        for (std::size_t i = 0; i < driver.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(driver[i]),
                      static_cast<unsigned char>(row.driverText[i]) ^ 0xA7);
        EXPECT_EQ(ScrambleBootList(EncodeHelperList(row.entries)), row.helperText);
        EXPECT_EQ(DecodeDriverList(driver), row.entries);
        EXPECT_EQ(DecodeHelperList(EncodeHelperList(row.entries)), row.entries);
    }
    // Read back, empty parts are no entries, and nothing but the separators splits.
    EXPECT_EQ(DecodeDriverList(ScrambleBootList("||C:\\a||C:\\b")),
              (std::vector<std::string>{"C:\\a", "C:\\b"}));
    EXPECT_EQ(DecodeHelperList(ScrambleBootList("\r\nC:\\a\nC:\\b\r\n\r\nC:\\c")),
              (std::vector<std::string>{"C:\\a\nC:\\b", "C:\\c"}));
}

// What the hand-over leaves for the next start, by the target's Windows and the program folder's files.
TEST_F(BootRepairTest, HandOverFollowsTheTargetsWindows) {
    struct Row {
        const char* name;
        std::string version; // target description lines
        bool helperProgram;  // roruzidi.exe in the program folder
        int result;
        bool driverList; // C:\qvrep.dat and the boot-repair service
        bool helperList; // roruzidi.dat
    };
    const std::string nt = "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n";
    const std::string environment =
        "[HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment]\n";
    const std::string product = "[HKLM\\System\\CurrentControlSet\\Control\\ProductOptions]\n";
    const Row rows[] = {
        {"XP on x86", "", true, 1, true, true},
        {"XP on x86, no helper program", "", false, 1, true, true},
        {"XP workstation", product + "ProductType = sz:WinNT\n", true, 1, true, true},
        {"XP as a server", product + "ProductType = sz:ServerNT\n", true, 1, false, true},
        {"Server 2003 on x86", nt + "CurrentVersion = sz:5.2\n" + product + "ProductType = sz:ServerNT\n",
         true, 1, true, true},
        {"XP on x64", environment + "PROCESSOR_ARCHITECTURE = sz:AMD64\n", true, 1, false, true},
        {"Windows 7", nt + "CurrentVersion = sz:6.1\n", true, 1, false, true},
        {"Windows 98",
         "[-HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\n"
         "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion]\nVersionNumber = sz:4.10.2222\n",
         true, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder; // each row on a target of its own
        m_base = folder.path();
        CScanEngine engine;
        MakeTarget(row.version);
        Retarget(engine);
        if (row.helperProgram)
            WriteAll(ProgramFolder() / "roruzidi.exe", "MZ helper");
        WriteAll(ProgramFolder() / "__rudar2.sys", "MZ driver");
        WriteAll(ProgramFolder() / "roruzidi.dat", "an old list");
        LeaveRepairFailures(engine);
        Undeletable locked(Host(kBad).parent_path());
        if (!locked.Locked())
            GTEST_SKIP() << "no folder can be made undeletable here";

        ASSERT_EQ(TakeStep(engine, ScheduleBootRepair(engine), -1), row.result)
            << engine.ScanLog().GetString();
        locked.Release();

        EXPECT_TRUE(stdfs::exists(Host(kBad)));
        EXPECT_TRUE(stdfs::exists(Host(kFiltered))) << "a filtered path is never deleted later";
        EXPECT_TRUE(engine.Repair().processedPaths.IsEmpty()) << "the processed paths are consumed";
        EXPECT_EQ(stdfs::exists(Host("C:\\qvrep.dat")), row.driverList);
        const std::string service = "SYSTEM\\CurrentControlSet\\Services\\__rudar2";
        if (row.driverList) {
            EXPECT_EQ(DriverList(), std::string(kBad) + "|");
            EXPECT_EQ(HklmString(service, "Group"), "System Reserved");
            EXPECT_EQ(HklmString(service, "ImagePath"), "C:\\windows\\system32\\drivers\\__rudar2.sys");
            auto start = Registry().open_key(registry::Root::LocalMachine, service)->query_dword("Start");
            EXPECT_EQ(start.value_or(0), 1u) << "starts with the system";
            EXPECT_EQ(ReadAll(Host("C:\\windows\\system32\\drivers\\__rudar2.sys")), "MZ driver");
            EXPECT_FALSE(stdfs::exists(ProgramFolder() / "__rudar2.sys")) << "moved, not copied";
        } else {
            EXPECT_FALSE(Registry().key_exists(registry::Root::LocalMachine, service));
            EXPECT_TRUE(stdfs::exists(ProgramFolder() / "__rudar2.sys"));
        }
        EXPECT_EQ(stdfs::exists(ProgramFolder() / "roruzidi.dat"), row.helperList);
        if (row.helperList) {
            EXPECT_EQ(HelperList(), std::string(kBad) + "\r\n" + kRegistryLine + "\r\n");
        }
        const auto runOnce = HklmString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "QvRunonce");
        if (row.helperList && row.helperProgram) {
            // The program folder lies outside the target: the target sees it through Z:, as Wine does.
            std::string windowsFolder = "Z:" + ProgramFolder().string();
            for (char& c : windowsFolder)
                if (c == '/')
                    c = '\\';
            EXPECT_EQ(runOnce, "\"" + windowsFolder + "\\roruzidi.exe\" /start");
        } else {
            EXPECT_FALSE(runOnce) << *runOnce;
        }
    }
}

// What QvRepair left for the boot-time repair reaches the next start whichever Windows the target runs.
TEST_F(BootRepairTest, TheSingleFileRepairsLeftoversAreHandedOverOnEveryWindows) {
    struct Row {
        const char* name;
        const char* version;
        bool driverList;
    };
    const Row rows[] = {
        {"XP on x86", "", true},
        {"Windows 7", "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\nCurrentVersion = sz:6.1\n",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        m_base = folder.path();
        CScanEngine engine;
        MakeTarget(row.version);
        Retarget(engine);
        engine.Repair().bootRepairList = (std::string(kBad) + "\r\n" + "C:\\windows\r\n").c_str();
        EXPECT_EQ(TakeStep(engine, ScheduleBootRepair(engine), -1), 1);
        EXPECT_EQ(stdfs::exists(Host("C:\\qvrep.dat")), row.driverList);
        if (row.driverList) {
            EXPECT_EQ(DriverList(), std::string(kBad) + "|");
        }
        EXPECT_EQ(HelperList(), std::string(kBad) + "\r\n") << "the Windows folder is never handed over";
    }
}

TEST_F(BootRepairTest, AnEmptyRunDeletesTheOldHelperListAndWritesNothing) {
    MakeTarget("");
    WriteAll(ProgramFolder() / "roruzidi.exe", "MZ helper");
    WriteAll(ProgramFolder() / "roruzidi.dat", "an old list");
    EXPECT_EQ(TakeStep(m_engine, ScheduleBootRepair(m_engine), -1), 0);
    EXPECT_FALSE(stdfs::exists(ProgramFolder() / "roruzidi.dat"));
    EXPECT_FALSE(stdfs::exists(Host("C:\\qvrep.dat")));
    EXPECT_FALSE(HklmString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "QvRunonce"));
}

TEST_F(BootRepairTest, ASecondAttemptThatSucceedsHandsNothingOver) {
    MakeTarget("");
    LeaveRepairFailures(m_engine);
    m_engine.Repair().failedRegistry.Empty();
    EXPECT_EQ(TakeStep(m_engine, ScheduleBootRepair(m_engine), -1), 0) << m_engine.ScanLog().GetString();
    EXPECT_FALSE(stdfs::exists(Host(kBad)));
    EXPECT_TRUE(stdfs::exists(Host(kFiltered)));
    EXPECT_FALSE(stdfs::exists(Host("C:\\qvrep.dat")));
    EXPECT_FALSE(stdfs::exists(ProgramFolder() / "roruzidi.dat"));
}

// What the repair refuses to remove, the hand-over refuses too: a file and a folder right below the drive
// root, recorded as failed by the repair, are still there after the second attempt and never listed.
TEST_F(BootRepairTest, WhatTheRepairRefusesIsNotRemovedLater) {
    MakeTarget("file C:\\top.exe = MZ top\nfile C:\\topdir\\x.txt = x\n");
    m_engine.Results().table.AppendEntryLine("Adware.Top", ResultKind::kFile, "C:\\top.exe");
    m_engine.Results().table.AppendEntryLine("Adware.Top", ResultKind::kFolder, "C:\\topdir");
    EXPECT_EQ(RepairDetectedItems(m_engine, "Adware.Top"), 1);
    EXPECT_EQ(m_engine.Repair().failedFiles.View(), "C:\\top.exe\r\nC:\\topdir\r\n");

    // Nothing is left for the next start.
    EXPECT_EQ(TakeStep(m_engine, ScheduleBootRepair(m_engine), -1), 0);
    const std::string log = m_engine.ScanLog().GetString();
    for (const char* path : {"C:\\top.exe", "C:\\topdir"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(stdfs::exists(Host(path)));
        EXPECT_NE(log.find(std::string(path) + ": not handed over: a drive root"), std::string::npos) << log;
    }
    EXPECT_FALSE(stdfs::exists(Host("C:\\qvrep.dat")));
    EXPECT_FALSE(stdfs::exists(ProgramFolder() / "roruzidi.dat"));
}

// The next start: the folder may be written again, and a new engine on the same target finishes the job.
TEST_F(BootRepairTest, TheNextStartRemovesWhatWasHandedOverAndClearsTheHandOver) {
    MakeTarget("");
    WriteAll(ProgramFolder() / "roruzidi.exe", "MZ helper");
    WriteAll(ProgramFolder() / "__rudar2.sys", "MZ driver");
    LeaveRepairFailures(m_engine);
    {
        Undeletable locked(Host(kBad).parent_path());
        if (!locked.Locked())
            GTEST_SKIP() << "no folder can be made undeletable here";
        ASSERT_EQ(TakeStep(m_engine, ScheduleBootRepair(m_engine), -1), 1);
    }
    ASSERT_TRUE(stdfs::exists(Host("C:\\qvrep.dat")));
    ASSERT_TRUE(stdfs::exists(ProgramFolder() / "roruzidi.dat"));

    CScanEngine next;
    Retarget(next);
    EXPECT_EQ(TakeStep(next, ApplyPendingRepair(next), -1), 0) << next.ScanLog().GetString();
    EXPECT_FALSE(stdfs::exists(Host(kBad)));
    EXPECT_TRUE(stdfs::exists(Host(kFiltered)));
    EXPECT_FALSE(Registry().key_exists(registry::Root::LocalMachine, "Software\\Glimmer"));
    EXPECT_FALSE(stdfs::exists(Host("C:\\qvrep.dat")));
    EXPECT_FALSE(stdfs::exists(ProgramFolder() / "roruzidi.dat"));
    EXPECT_FALSE(stdfs::exists(ProgramFolder() / "roruzidi.target"));
    EXPECT_FALSE(HklmString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "QvRunonce"));
    EXPECT_FALSE(
        Registry().key_exists(registry::Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\__rudar2"));
    const std::string log = next.ScanLog().GetString();
    EXPECT_NE(log.find(std::string("pending repair: ") + kBad + ": removed"), std::string::npos) << log;
    // Quarantine is on unless the settings say otherwise: what went was saved first.
    ASSERT_TRUE(stdfs::exists(ProgramFolder() / "Backup"));
    EXPECT_FALSE(stdfs::is_empty(ProgramFolder() / "Backup"));
}

// The program folder serves every target the suite works on: the helper list acts only on the target whose
// repair wrote it. An older version's list, which names no target, is left alone too.
TEST_F(BootRepairTest, AHelperListActsOnlyOnTheTargetItWasWrittenFor) {
    const std::string other = (m_base / "other").string();
    MakeTargetIn(other, "");
    // Target A runs Windows 7: no boot driver, the helper list alone carries the hand-over.
    MakeTarget("[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\nCurrentVersion = sz:6.1\n");
    const std::string prefixA = stdfs::canonical(Prefix()).string();
    const stdfs::path list = ProgramFolder() / "roruzidi.dat";
    const stdfs::path sibling = ProgramFolder() / "roruzidi.target";
    const stdfs::path backup = ProgramFolder() / "Backup";

    WriteAll(list, EncodeHelperList({kBad, kRegistryLine}));
    {
        CScanEngine engine;
        Retarget(engine);
        EXPECT_EQ(TakeStep(engine, ApplyPendingRepair(engine), -1), 0);
        const std::string log = engine.ScanLog().GetString();
        EXPECT_NE(log.find("roruzidi.dat: left alone: it names no target"), std::string::npos) << log;
        EXPECT_TRUE(stdfs::exists(Host(kBad)));
        EXPECT_TRUE(stdfs::exists(list));
    }

    // What QvRepair could not remove from A, handed over to A's next start; the old list is replaced.
    m_engine.Repair().bootRepairList = (std::string(kBad) + "\r\n").c_str();
    m_engine.Repair().failedRegistry = (std::string(kRegistryLine) + "\r\n").c_str();
    ASSERT_EQ(TakeStep(m_engine, ScheduleBootRepair(m_engine), -1), 1) << m_engine.ScanLog().GetString();
    ASSERT_EQ(HelperList(), std::string(kBad) + "\r\n" + kRegistryLine + "\r\n");
    EXPECT_EQ(ReadAll(sibling), prefixA);
    ASSERT_FALSE(stdfs::exists(Host("C:\\qvrep.dat")));

    // The suite started against B: B's file and key of the same names stay, nothing is saved, the list
    // waits. A repair of B with nothing to hand over leaves A's list too.
    {
        CScanEngine engine;
        Retarget(engine, other);
        EXPECT_EQ(TakeStep(engine, ApplyPendingRepair(engine), -1), 0);
        const std::string log = engine.ScanLog().GetString();
        EXPECT_NE(log.find("roruzidi.dat: left alone for " + prefixA + ", the target it was written for"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(kBad), std::string::npos) << log;
        EXPECT_TRUE(stdfs::exists(HostIn(other, kBad)));
        EXPECT_TRUE(RegistryIn(other).key_exists(registry::Root::LocalMachine, "Software\\Glimmer"));
        EXPECT_FALSE(stdfs::exists(backup));
        EXPECT_EQ(TakeStep(engine, ScheduleBootRepair(engine), -1), 0);
        EXPECT_EQ(HelperList(), std::string(kBad) + "\r\n" + kRegistryLine + "\r\n");
        EXPECT_EQ(ReadAll(sibling), prefixA);
    }

    // A opened again: its list is applied and goes with its sibling.
    CScanEngine engine;
    Retarget(engine);
    EXPECT_EQ(TakeStep(engine, ApplyPendingRepair(engine), -1), 0) << engine.ScanLog().GetString();
    EXPECT_FALSE(stdfs::exists(Host(kBad)));
    EXPECT_FALSE(Registry().key_exists(registry::Root::LocalMachine, "Software\\Glimmer"));
    EXPECT_FALSE(stdfs::exists(list));
    EXPECT_FALSE(stdfs::exists(sibling));
    EXPECT_TRUE(stdfs::exists(backup));
    EXPECT_TRUE(stdfs::exists(HostIn(other, kBad)));
}

// A list read back is anyone's: each entry is checked again, refused on its own, and reported.
TEST_F(BootRepairTest, ATamperedListIsRefusedEntryByEntry) {
    MakeTarget("file C:\\windows\\win.ini = [windows]\n"
               "file C:\\Program Files\\Glimmer\\other.exe = MZ\n"
               "[HKCU\\Software\\MORVA]\nQUARANTINE = dword:0\n");
    const char* wine = std::getenv("QV_WINE_PREFIX");
    const bool systemFile =
        wine != nullptr && stdfs::exists(stdfs::path(wine) / "drive_c/windows/system32/kernel32.dll");
    if (systemFile)
        stdfs::copy_file(stdfs::path(wine) / "drive_c/windows/system32/kernel32.dll",
                         Host("C:\\windows\\system32\\kernel32.dll"));
    m_engine.Scan().filters.SetEntry(CScanEngine::ToLower(kFiltered).View(), "FILTER", "UNSAVED");
    struct Row {
        std::string entry;
        const char* why; // in the log line; null: removed
    };
    std::vector<Row> rows = {
        {"C:\\Program Files\\Glimmer\\..\\..\\windows\\win.ini", "\"..\""},
        {kFiltered, "filtered"},
        {"Z:\\etc\\hostname", "not on one of the target's own drives"},
        {"C:\\windows", "a protected folder"},
        {"C:\\Program Files", "a protected folder"},
        {"C:/windows/win.ini", "not a drive path"},
        {"windows\\win.ini", "neither a drive path nor a registry entry"},
        {"hklm\\software\\microsoft", "never removed"},
        {"hklm\\software", "never removed"},
        {"no entry at all", "neither a drive path nor a registry entry"},
        {kBad, nullptr},
        {kRegistryLine, nullptr},
    };
    if (systemFile)
        rows.push_back({"C:\\windows\\system32\\kernel32.dll", "a file of the operating system"});
    std::vector<std::string> entries;
    for (const Row& row : rows)
        entries.push_back(row.entry);
    LeaveHelperList(entries);

    EXPECT_EQ(TakeStep(m_engine, ApplyPendingRepair(m_engine), -1), 0);
    const std::string log = m_engine.ScanLog().GetString();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        const std::string line = "pending repair: " + row.entry + ": " +
                                 (row.why ? std::string("refused: ") : std::string("removed"));
        const auto at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        if (row.why) {
            EXPECT_NE(log.substr(at, log.find("\r\n", at) - at).find(row.why), std::string::npos) << log;
        }
    }
    EXPECT_TRUE(stdfs::exists(Host("C:\\windows\\win.ini")));
    EXPECT_TRUE(stdfs::exists(Host(kFiltered)));
    EXPECT_TRUE(stdfs::exists(Host("C:\\Program Files\\Glimmer\\other.exe")));
    EXPECT_TRUE(Registry().key_exists(registry::Root::LocalMachine, "Software\\Microsoft"));
    EXPECT_FALSE(stdfs::exists(Host(kBad)));
    EXPECT_FALSE(stdfs::exists(ProgramFolder() / "roruzidi.dat"));
    EXPECT_FALSE(stdfs::exists(ProgramFolder() / "Backup")) << "quarantine switched off";
}

// Every key path of one root, lower-cased, "" for the root itself.
void CollectKeys(const registry::Key& key, std::set<std::string>& out) {
    out.insert(CScanEngine::ToLower(key.path()).GetString());
    auto names = key.subkey_names();
    if (!names)
        return;
    for (const std::string& name : *names)
        if (auto sub = key.open(name))
            CollectKeys(*sub, out);
}

// A helper list read back from a folder others can write names every key of a wineboot prefix that the
// repair refuses to remove (and the keys a tampered list once removed): the applier refuses each by the
// repair's own rule, and the registry keeps every key but the one the list may remove.
TEST(BootRepairHostile, AListHandedOverRemovesNoKeyTheRepairRefuses) {
    hostile_test::CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    const registry::HivePaths hives = {(tree.Prefix() / "system.reg").string(),
                                       (tree.Prefix() / "user.reg").string(),
                                       (tree.Prefix() / "userdef.reg").string()};
    {
        auto reg = registry::Registry::open(hives);
        ASSERT_TRUE(reg) << reg.error().message();
        auto settings = reg->create_key(registry::Root::CurrentUser, "Software\\MORVA");
        ASSERT_TRUE(settings && settings->set_dword("QUARANTINE", 0));
        auto glimmer = reg->create_key(registry::Root::LocalMachine, "Software\\Glimmer\\Bar");
        ASSERT_TRUE(glimmer && glimmer->set_string("x", "1"));
    }
    auto reg = registry::Registry::open(hives);
    ASSERT_TRUE(reg);
    const std::pair<registry::Root, const char*> roots[] = {{registry::Root::LocalMachine, "hklm"},
                                                            {registry::Root::CurrentUser, "hkcu"},
                                                            {registry::Root::Users, "hku"}};
    std::map<std::string, std::set<std::string>> before;
    std::vector<std::string> entries;
    for (const auto& [root, word] : roots) {
        CollectKeys(reg->root(root), before[word]);
        for (const std::string& key : before[word])
            if (!key.empty() && WhyKeyIsKept(root, key))
                entries.push_back(std::string(word) + "\\" + key + "\\");
    }
    // The classes root is HKLM's and HKCU's Software\Classes; the kept classes by their HKCR name.
    for (const std::string& key : before["hklm"])
        if (key.starts_with("software\\classes\\") &&
            WhyKeyIsKept(registry::Root::ClassesRoot, key.substr(17)))
            entries.push_back("hkcr\\" + key.substr(17) + "\\");
    // Keys a tampered list removed at the next start while the repair refused them.
    for (const char* removedOnce :
         {"hklm\\software\\classes\\exefile\\", "hklm\\system\\currentcontrolset\\control\\session manager\\",
          "hkcu\\control panel\\desktop\\",
          "hkcu\\software\\microsoft\\windows\\currentversion\\explorer\\shell folders\\",
          "hklm\\software\\microsoft\\cryptography\\", "hku\\.default\\software\\", "hkcr\\exefile\\"}) {
        SCOPED_TRACE(removedOnce);
        EXPECT_NE(std::find(entries.begin(), entries.end(), removedOnce), entries.end());
    }
    ASSERT_GT(entries.size(), 60u);
    entries.push_back("hklm\\software\\glimmer\\");

    TempFolder program;
    CScanEngine engine;
    engine.Target().folder = tree.Prefix().string();
    engine.Context().SetProgramFolder(program.path().string());
    InitSpecialFolders(engine);
    engine.Init();
    ASSERT_TRUE(WriteHelperList(program.path().string(), stdfs::canonical(tree.Prefix()).string(), entries));
    EXPECT_EQ(TakeStep(engine, ApplyPendingRepair(engine), -1), 0);

    const std::string log = engine.ScanLog().GetString();
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        SCOPED_TRACE(entries[i]);
        EXPECT_NE(log.find("pending repair: " + entries[i] + ": refused: "), std::string::npos);
    }
    EXPECT_NE(log.find("pending repair: hklm\\software\\glimmer\\: removed"), std::string::npos) << log;
    auto after = registry::Registry::open(hives);
    ASSERT_TRUE(after);
    for (const auto& [root, word] : roots) {
        SCOPED_TRACE(word);
        std::set<std::string> keys;
        CollectKeys(after->root(root), keys);
        if (root == registry::Root::LocalMachine) {
            EXPECT_FALSE(keys.contains("software\\glimmer"));
            keys.insert({"software\\glimmer", "software\\glimmer\\bar"});
        }
        EXPECT_EQ(keys, before[word]);
    }
}

// An entry that cannot be removed stays for three starts, the list rewritten each time, then is given up.
TEST_F(BootRepairTest, AnEntryIsGivenUpAfterThreeFailedStarts) {
    MakeTarget("[HKCU\\Software\\MORVA]\nQUARANTINE = dword:0\n");
    WriteAll(Host("C:\\qvrep.dat"), EncodeDriverList({kBad, "C:\\Program Files\\Keep\\keep.exe"}));
    // In both lists, as the hand-over to Windows XP leaves it: still one try, and one count, a start.
    LeaveHelperList({kBad});
    Undeletable locked(Host(kBad).parent_path());
    if (!locked.Locked())
        GTEST_SKIP() << "no folder can be made undeletable here";
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        CScanEngine engine;
        Retarget(engine);
        EXPECT_EQ(TakeStep(engine, ApplyPendingRepair(engine), -1), start < 3 ? 1 : 0);
        const std::string log = engine.ScanLog().GetString();
        if (start < 3) {
            EXPECT_NE(log.find("(failed start " + std::to_string(start) + " of 3)"), std::string::npos)
                << log;
            EXPECT_EQ(DriverList(), std::string(kBad) + "|") << "the removed entry left the list";
            EXPECT_EQ(HelperList(), std::string(kBad) + "\r\n");
        } else {
            EXPECT_NE(log.find(std::string(kBad) + ": given up after 3 failed starts"), std::string::npos)
                << log;
            EXPECT_FALSE(stdfs::exists(Host("C:\\qvrep.dat")));
            EXPECT_FALSE(stdfs::exists(ProgramFolder() / "roruzidi.dat"));
            EXPECT_FALSE(
                Registry().key_exists(registry::Root::CurrentUser, "Software\\MORVA\\PendingRepair"));
        }
    }
    locked.Release();
    EXPECT_TRUE(stdfs::exists(Host(kBad)));
    EXPECT_FALSE(stdfs::exists(Host("C:\\Program Files\\Keep\\keep.exe")));
}

// The engine applies what is pending on its target as it is built (the library is loaded).
TEST_F(BootRepairTest, ABuiltEngineAppliesTheDriverListOfItsTarget) {
    MakeTarget("[HKCU\\Software\\MORVA]\nQUARANTINE = dword:0\n");
    WriteAll(Host("C:\\qvrep.dat"), EncodeDriverList({kBad}));
    const char* old = std::getenv("WINEPREFIX");
    const std::string saved = old ? old : "";
    ::setenv("WINEPREFIX", Prefix().c_str(), 1);
    {
        CScanEngine engine;
        EXPECT_NE(std::string(engine.ScanLog().GetString()).find(std::string(kBad) + ": removed"),
                  std::string::npos)
            << engine.ScanLog().GetString();
    }
    if (old)
        ::setenv("WINEPREFIX", saved.c_str(), 1);
    else
        ::unsetenv("WINEPREFIX");
    EXPECT_FALSE(stdfs::exists(Host(kBad)));
    EXPECT_FALSE(stdfs::exists(Host("C:\\qvrep.dat")));
}

} // namespace
