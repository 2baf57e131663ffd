// The repair of detected items on a prefix made by wineboot: for each kind of item, the tree and the
// registry after the repair, compared as text with what they were; the kill list over real processes;
// the keys registry removal keeps.

#include "../../platform/tests/temp_target.h"
#include "platform/fs.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "qvcore/backup_archive.h"
#include "qvcore/engine.h"
#include "qvcore/repair.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "wine_prefix_copy.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
namespace fs = qv::platform::fs;
using registry::Root;

// A file that cannot be opened yields an empty string, so a missing hive simply adds no lines to
// the state.
std::string ReadAll(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The tree and the registry of a prefix as a set of text lines: one line a file or folder under drive_c
// (with its attributes), and the lines of the hive files without the times that change on every write.
std::set<std::string> StateLines(const std::string& prefix, qv::platform::path::Resolver& resolver) {
    // A set makes two states comparable whatever order the folder walk returns its entries in.
    std::set<std::string> lines;
    const stdfs::path driveC = stdfs::path(prefix) / "drive_c";
    // The recursive iterator does not follow links to folders by default, so a link in the prefix
    // gets its own line and the walk does not leave drive_c through it.
    for (auto it = stdfs::recursive_directory_iterator(driveC); it != stdfs::recursive_directory_iterator();
         ++it) {
        const std::string relative = stdfs::relative(it->path(), driveC).string();
        // fs::stat takes a Windows path and resolves it itself, so row2/bin/row2.exe is asked for
        // as C:\row2\bin\row2.exe.
        std::string windows = "C:\\" + relative;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        auto info = fs::stat(resolver, windows);
        // An entry whose attributes cannot be read still gets a line, with "?", so that its coming
        // or going is noticed. File contents are not part of the state.
        lines.insert("file " + relative + " " + (info ? std::to_string(info->attributes) : "?"));
    }
    // A key line ends in a decimal time: "[Software\\Row4] 123" is kept as "[Software\\Row4]".
    // Otherwise a key that was written with the same content would count as changed.
    static const std::regex keyTime(R"(^(\[.*\]) \d+$)");
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
        std::istringstream text(ReadAll(stdfs::path(prefix) / hive));
        std::string key;
        for (std::string line; std::getline(text, line);) {
            if (line.starts_with("#time=") || line.empty())
                continue;
            if (line.starts_with("[")) {
                key = std::regex_replace(line, keyTime, "$1");
                lines.insert(std::string(hive) + " " + key);
                continue;
            }
            // The hive and key go in front of the line because equal value lines under different
            // keys would collapse into one in the set. Continuation lines of long values are
            // marked in the same way.
            lines.insert(std::string(hive) + " " + key + " " + line);
        }
    }
    return lines;
}

// What differs between two states: "-" lines gone, "+" lines new.
std::vector<std::string> Changes(const std::set<std::string>& before, const std::set<std::string>& after) {
    // A value whose data changed has no line in common between the states, so it shows up twice:
    // its old line with "-" and its new one with "+".
    std::vector<std::string> changes;
    for (const auto& line : before)
        if (!after.contains(line))
            changes.push_back("- " + line);
    for (const auto& line : after)
        if (!before.contains(line))
            changes.push_back("+ " + line);
    return changes;
}

// gtest builds a new fixture for each test, so each starts from its own copy of the prefix and a
// fresh engine, and what one test deletes is not missing in the next.
class RepairOnWine : public testing::Test {
public:
    void SetUp() override {
        const char* source = std::getenv("QV_WINE_PREFIX");
        // A skip in SetUp also keeps the test body from running, so the pointers below are never
        // used while they are null.
        if (source == nullptr || !stdfs::exists(std::string(source) + "/system.reg"))
            GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
        m_copy = std::make_unique<CPrefixCopy>(source);
        // The target folder has to be set before EngineMachine is asked for the machine that works
        // on it.
        m_engine.Target().folder = m_copy->Folder();
        auto machine = EngineMachine(m_engine);
        ASSERT_TRUE(machine) << machine.error().message();
        m_machine = *machine;
        auto registry = m_machine->Registry();
        ASSERT_TRUE(registry) << registry.error().message();
        m_registry = *registry;
        m_engine.Init();
    }

    // Plants a file by its Windows path, going through the engine's own resolver, so the test and
    // the repair agree on which host file a path means.
    void Write(std::string_view windowsPath, const std::string& data) {
        auto host = m_machine->Resolver().to_host(windowsPath, qv::platform::path::Limit::None);
        ASSERT_TRUE(host) << windowsPath;
        stdfs::create_directories(stdfs::path(*host).parent_path());
        std::ofstream(*host, std::ios::binary) << data;
    }
    bool Exists(std::string_view windowsPath) { return fs::exists(m_machine->Resolver(), windowsPath); }
    // Creates the key when it is missing, so the rows use it to plant keys as well as to reach
    // existing ones.
    registry::Key Key(Root root, std::string_view path) {
        auto key = m_registry->create_key(root, path);
        EXPECT_TRUE(key) << path;
        return *key;
    }
    void Item(const std::string& name, const char* kind, const std::string& text) {
        m_engine.Results().table.SetEntry(name, kind, text);
    }
    std::set<std::string> State() { return StateLines(m_copy->Folder(), m_machine->Resolver()); }
    EngineRepair& Repair() { return m_engine.Repair(); }

    // Members are destroyed in reverse order: with the copy declared first, the engine is gone
    // before the folder it works on is given up.
    std::unique_ptr<CPrefixCopy> m_copy;
    CScanEngine m_engine;
    // Both pointers are borrowed from the engine's machine and not freed here. They stay in use
    // after later calls of Init.
    CTargetMachine* m_machine = nullptr;
    registry::Registry* m_registry = nullptr;
};

struct RepairRow {
    const char* name;
    // Plants the row's traces and fills its item in the result table.
    std::function<void(RepairOnWine&)> plant;
    // The value RepairDetectedItems must return. In the rows, 1 goes with a refused path or key
    // and with a pending restart. A trace kept on purpose, by a filter or because its data has
    // changed, still gives 0.
    int result;
    // Every change the repair may make mentions this text (a row's own names); "" for no change at all.
    const char* changesMention;
    // What must be gone and what must stay afterwards: "C:\..." paths, "HKLM\key" keys.
    std::vector<std::string> gone;
    // A registry path here may name a key or a value; the check tries both.
    std::vector<std::string> kept;
    // The failed-files lines the row adds, in order.
    std::vector<std::string> failedFiles;
};

// The rows run in order over one engine and one prefix, so the failed lists and the restart flag
// build up from row to row. A row is therefore judged by what it adds, and moving one can change
// what the later ones add.
TEST_F(RepairOnWine, EachKindOfItemLeavesTheTreeAndRegistryAsExpected) {
    // The repair sets the default URL search hook once an item has something; a first repair makes that
    // change before the rows are compared.
    Item("Prime", "F", "C:\\prime-missing\\none.exe\r\n");
    // The file does not exist, and the result is still 0: something already gone is no failure.
    EXPECT_EQ(RepairDetectedItems(m_engine, "Prime"), 0);

    // The profile folder is named after whoever made the prefix, so its name is looked up; the
    // protected-places row needs the real folder.
    std::string user = "root";
    for (const auto& entry : stdfs::directory_iterator(m_copy->Folder() + "/drive_c/users"))
        if (entry.path().filename() != "Public")
            user = entry.path().filename().string();

    const std::string runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string winlogon = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
    // An item's name must match its row's position, because the loop builds it from the index. A
    // row put in the middle means renaming the items of those after it.
    const std::vector<RepairRow> rows = {
        {"an empty item changes nothing",
         [](RepairOnWine& t) { t.Item("Empty", "F", "\r\n"); },
         0,
         "",
         {},
         {},
         {}},
        {"a file and a folder with everything in it go",
         [](RepairOnWine& t) {
             // The bin folder must outlive its file, since the item names just the file, while
             // data goes with its nested contents. The second line of the "F" text has no drive;
             // it is passed over without a failure, and the result stays 0.
             t.Write("C:\\row2\\bin\\row2.exe", "MZ row2");
             t.Write("C:\\row2\\data\\deep\\row2.ini", "[row2]");
             t.Item("Row2", "F", "C:\\row2\\bin\\row2.exe\r\nrow2-not-drive-rooted.exe\r\n");
             t.Item("Row2", "D", "C:\\row2\\data\r\n");
         },
         0,
         "row2",
         {"C:\\row2\\bin\\row2.exe", "C:\\row2\\data"},
         {"C:\\row2\\bin"},
         {}},
        {"a filtered file is untouched, attributes too, and no failure",
         [](RepairOnWine& t) {
             // The read-only and hidden attributes are set because clearing them before a deletion
             // would already be a change. The filter has to be consulted before the file is
             // touched in any way.
             t.Write("C:\\row3\\keep\\row3.dll", "MZ row3");
             ASSERT_TRUE(fs::set_attributes(t.m_machine->Resolver(), "C:\\row3\\keep\\row3.dll",
                                            fs::kReadOnly | fs::kHidden));
             t.m_engine.Scan().filters.SetEntry("c:\\row3\\keep\\row3.dll", "FILTER", "1");
             t.Item("Row3", "F", "C:\\row3\\keep\\row3.dll\r\n");
         },
         0,
         "",
         {},
         {"C:\\row3\\keep\\row3.dll"},
         {}},
        {"a key tree goes whole, not eleven subkeys of it",
         [](RepairOnWine& t) {
             // Fourteen subkeys, each with a child, so the removal must go down the tree and must
             // not stop after a fixed number or skip keys while it deletes. The item's line has no
             // trailing backslash, which by its spelling alone leaves open whether row4 is a key
             // or a value.
             for (int i = 0; i < 14; ++i)
                 ASSERT_TRUE(t.Key(Root::LocalMachine, "Software\\Row4\\Sub" + std::to_string(i) + "\\Deep")
                                 .set_string("v", "row4"));
             t.Item("Row4", "R", "hklm\\software\\row4\r\n");
         },
         0,
         "Row4",
         {"HKLM\\Software\\Row4"},
         {},
         {}},
        {"a value goes when it holds the detected data and stays when it does not",
         [&](RepairOnWine& t) {
             // Row5Bad differs from the recorded data in case alone and must go. Row5Changed now
             // holds mine.exe where bad.exe was recorded, so it belongs to something else by now
             // and must stay, without counting as a failure.
             ASSERT_TRUE(t.Key(Root::LocalMachine, runKey).set_string("Row5Bad", "C:\\Row5\\BAD.exe /tray"));
             ASSERT_TRUE(t.Key(Root::LocalMachine, runKey).set_string("Row5Changed", "C:\\row5\\mine.exe"));
             t.Item("Row5", "R",
                    "hklm\\" + runKey + "\\\"Row5Bad\"=\"c:\\row5\\bad.exe /tray\"\r\n" + "hklm\\" + runKey +
                        "\\\"Row5Changed\"=\"c:\\row5\\bad.exe\"\r\n");
         },
         0,
         "Row5",
         {},
         {"HKLM\\" + runKey + "\\Row5Changed"},
         {}},
        {"a restart-bound item leaves the registry alone and needs a restart",
         [](RepairOnWine& t) {
             // The REBOOT entry splits the work: the file goes at once, while the service key
             // stays and its line is put on the failed-registry list. That wait is what makes the
             // result 1.
             t.Write("C:\\row6\\row6svc.exe", "MZ row6");
             ASSERT_TRUE(t.Key(Root::LocalMachine, "System\\CurrentControlSet\\Services\\row6svc")
                             .set_string("ImagePath", "C:\\row6\\row6svc.exe"));
             t.Item("Row6", "F", "C:\\row6\\row6svc.exe\r\n");
             t.Item("Row6", "R", "hklm\\system\\currentcontrolset\\services\\row6svc\r\n");
             t.Item("Row6", "REBOOT", "1");
         },
         1,
         "row6",
         {"C:\\row6\\row6svc.exe"},
         {"HKLM\\System\\CurrentControlSet\\Services\\row6svc"},
         {}},
        {"protected places stay and are recorded as failed",
         [&](RepairOnWine& t) {
             // The system folders and the user's profile must not go, nor may what lies right
             // under the drive, such as C:\row7dir and C:\row7.exe. The depth matters:
             // C:\row2\data, one level further down, was deleted in an earlier row. The refused
             // paths are recorded in the order of the item's lines.
             t.Write("C:\\row7.exe", "MZ row7");
             t.Write("C:\\row7dir\\x.txt", "row7");
             t.Item("Row7", "D",
                    "C:\\windows\r\nC:\\windows\\system32\r\nC:\\Program Files\r\nC:\\users\\" + user +
                        "\r\nC:\\row7dir\r\nC:\\row7.exe\r\n");
         },
         1,
         "",
         {},
         {"C:\\windows\\system32", "C:\\Program Files", "C:\\users\\" + user, "C:\\row7dir\\x.txt",
          "C:\\row7.exe"},
         {"C:\\windows", "C:\\windows\\system32", "C:\\Program Files", "C:\\users\\" + user, "C:\\row7dir",
          "C:\\row7.exe"}},
        {"a failed path of two items is recorded once",
         [](RepairOnWine& t) { t.Item("Row8", "F", "C:\\windows\\system32\r\nC:\\windows\\fonts\r\n"); },
         1,
         "",
         {},
         {"C:\\windows\\fonts"},
         {"C:\\windows\\fonts"}},
        {"top keys stay",
         [&](RepairOnWine& t) {
             // A refused key makes the result 1 but adds nothing to the failed files, which hold
             // file paths. The Run key is given with a trailing backslash and the others without,
             // and both spellings must be recognised.
             t.Item("Row9", "R", "hklm\\software\r\nhklm\\" + runKey + "\\\r\nhkcu\\software\\microsoft\r\n");
         },
         1,
         "",
         {},
         {"HKLM\\Software", "HKLM\\" + runKey, "HKCU\\Software\\Microsoft"},
         {}},
        {"the item's Userinit programs leave the value, the system's own stays",
         [&](RepairOnWine& t) {
             // The value is a list separated by commas. The item's text names both programs,
             // userinit.exe included, yet just Evil.exe may leave; without the system's own entry
             // nobody could log on. The match ignores case, as the item's text is in lower case.
             ASSERT_TRUE(
                 t.Key(Root::LocalMachine, winlogon)
                     .set_string("Userinit", "C:\\windows\\system32\\userinit.exe,C:\\Row10\\Evil.exe,"));
             t.Item("Row10", "WINLOGON_USER_INIT",
                    "c:\\windows\\system32\\userinit.exe,c:\\row10\\evil.exe,");
         },
         0,
         "Userinit",
         {},
         {},
         {}},
        {"a value edit keeps the case of its recorded data",
         [](RepairOnWine& t) {
             // The key path is recorded in lower case, but the data after "=" is written as it
             // stands, so Home.Example and Row11 must keep their capitals in the registry.
             ASSERT_TRUE(t.Key(Root::CurrentUser, "Software\\Row11\\Main")
                             .set_string("Start Page", "http://row11-hijack.example/"));
             t.Item("Row11", "MR",
                    "hkcu\\software\\row11\\main\\\"Start Page\"=\"http://Home.Example/Row11\"");
         },
         0,
         "Row11",
         {},
         {},
         {}},
    };

    for (const RepairRow& row : rows) {
        SCOPED_TRACE(row.name);
        row.plant(*this);
        // Taken as a string of its own, because the list grows during the repair and its old
        // length is needed afterwards.
        const std::string failedBefore(Repair().failedFiles.View());
        // The first state is read after planting, so what the row itself created does not count as
        // a change of the repair.
        const auto before = State();
        // The distance from the first row plus one: the second row gives 1 + 1, hence Row2. The
        // first row would be Row1, but its item is called Empty, which the next line sets.
        const std::string item = "Row" + std::to_string(&row - rows.data() + 1);
        const std::string name = row.name == rows[0].name ? "Empty" : item;
        EXPECT_EQ(RepairDetectedItems(m_engine, name.c_str()), row.result);
        const auto changes = Changes(before, State());
        // The empty text needs a check of its own: find("") succeeds on any string, so the loop
        // below would let every change pass.
        if (*row.changesMention == '\0') {
            EXPECT_TRUE(changes.empty()) << testing::PrintToString(changes);
        }
        for (const std::string& change : changes)
            EXPECT_NE(change.find(row.changesMention), std::string::npos) << change;
        // Both root words used in the rows have four letters, so substr(5) drops the word with its
        // backslash and leaves the path under the root. The registry paths in this list are looked
        // up under HKLM.
        for (const std::string& path : row.gone) {
            if (path.starts_with("C:")) {
                EXPECT_FALSE(Exists(path)) << path;
            } else {
                EXPECT_FALSE(m_registry->key_exists(Root::LocalMachine, path.substr(5))) << path;
            }
        }
        for (const std::string& path : row.kept) {
            if (path.starts_with("C:")) {
                EXPECT_TRUE(Exists(path)) << path;
                continue;
            }
            const Root root = path.starts_with("HKCU") ? Root::CurrentUser : Root::LocalMachine;
            const std::string rest = path.substr(5);
            // Run\Row5Changed is no key, so the parent is opened and asked for a value of that
            // name. The parent is opened only when the key test has failed, which spares the rows
            // that name top-level keys.
            const bool there = m_registry->key_exists(root, rest) ||
                               m_registry->open_key(root, std::string(qv::platform::path::parent(rest)))
                                   ->has_value(qv::platform::path::file_name(rest));
            EXPECT_TRUE(there) << path;
        }
        std::string added;
        for (const std::string& line : row.failedFiles)
            added += line + "\r\n";
        // Compares just what this row appended. For Row8 that is C:\windows\fonts alone:
        // C:\windows\system32 was already recorded by Row7 and must not appear a second time.
        EXPECT_EQ(std::string(Repair().failedFiles.View()).substr(failedBefore.size()), added);
    }

    // The rows' outcomes in detail.
    auto run = m_registry->open_key(Root::LocalMachine, runKey);
    ASSERT_TRUE(run);
    // Checked here and not through the row's gone list, which asks for keys: a value's path is
    // never a key, so that test would pass even with the value still there.
    EXPECT_FALSE(run->has_value("Row5Bad"));
    EXPECT_EQ(*run->query_string("Row5Changed"), "C:\\row5\\mine.exe");
    // The comma after the remaining program stays, as the value had one before.
    EXPECT_EQ(*m_registry->open_key(Root::LocalMachine, winlogon)->query_string("Userinit"),
              "C:\\windows\\system32\\userinit.exe,");
    EXPECT_EQ(*m_registry->open_key(Root::CurrentUser, "Software\\Row11\\Main")->query_string("Start Page"),
              "http://Home.Example/Row11");
    auto filtered = fs::stat(m_machine->Resolver(), "C:\\row3\\keep\\row3.dll");
    ASSERT_TRUE(filtered);
    // Masked to the two attributes the row set, so others the file may carry do not matter.
    EXPECT_EQ(filtered->attributes & (fs::kReadOnly | fs::kHidden), fs::kReadOnly | fs::kHidden);
    // Row6 set the flag, and the repairs of the rows after it have not cleared it.
    EXPECT_TRUE(Repair().restartFlag);
    // The restart-bound item's registry lines wait for the boot-time repair.
    EXPECT_NE(std::string(Repair().failedRegistry.View())
                  .find("hklm\\system\\currentcontrolset\\services\\row6svc"),
              std::string::npos);
    EXPECT_NE(std::string(m_engine.ScanLog().View()).find("C:\\Program Files stays"), std::string::npos)
        << m_engine.ScanLog().View();
}

// With an archive attached, the repair deletes what that archive holds and refuses the rest. The
// files are planted together, but later.exe joins the item after the archive is closed, so it
// alone is unsaved.
TEST_F(RepairOnWine, WithQuarantineOnWhatTheArchiveDidNotSaveStays) {
    Write("C:\\glim\\saved.exe", "MZ saved");
    Write("C:\\glim\\later.exe", "MZ later");
    Write("C:\\glim\\folder\\a.txt", "a");
    Item("Adware.Glim", "F", "C:\\glim\\saved.exe\r\n");
    Item("Adware.Glim", "D", "C:\\glim\\folder\r\n");
    CBackupArchive archive(m_copy->Folder() + "/program", [&] { return EngineMachine(m_engine); });
    archive.SetUnsavedStore(&m_engine.Scan().filters);
    // A borrowed pointer to a local of this test, so it must be dropped before the archive goes;
    // Init does that further down.
    Repair().quarantine = &archive;
    archive.Create();
    QuarantineItems(m_engine, archive, "Adware.Glim");
    archive.Close();

    // A path added after the quarantine: not in the archive, so not deleted.
    m_engine.AddItem("Adware.Glim", "C:\\glim\\later.exe", 0);
    // One refused path is enough for the result 1, yet it does not hold up the others: the saved
    // file and folder are deleted all the same.
    EXPECT_EQ(RepairDetectedItems(m_engine, "Adware.Glim"), 1);
    EXPECT_FALSE(Exists("C:\\glim\\saved.exe"));
    EXPECT_FALSE(Exists("C:\\glim\\folder"));
    EXPECT_TRUE(Exists("C:\\glim\\later.exe"));
    EXPECT_EQ(Repair().failedFiles.View(), "C:\\glim\\later.exe\r\n");
    EXPECT_NE(
        std::string(m_engine.ScanLog().View()).find("later.exe stays: not saved in the quarantine archive"),
        std::string::npos)
        << m_engine.ScanLog().View();

    // A new scan (Init) ends the run: without a quarantine, the repair deletes as before.
    m_engine.Init();
    // If the pointer outlived Init, the next run would measure its items against an archive of the
    // previous one and keep them.
    EXPECT_EQ(Repair().quarantine, nullptr);
    Item("Adware.Glim", "F", "C:\\glim\\later.exe\r\n");
    EXPECT_EQ(RepairDetectedItems(m_engine, "Adware.Glim"), 0);
    EXPECT_FALSE(Exists("C:\\glim\\later.exe"));
}

// The archive's log takes the item's name from a database and the Userinit value from the target's registry:
// neither adds a line or a block of its own; the quarantine page's reader shows them in their visible form.
TEST_F(RepairOnWine, TheArchiveLogKeepsOneBlockWhateverTheNameAndUserinitHold) {
    // The value tries to end its line and open a block of its own. Written out raw,
    // [Adware.Forged] would read like a second quarantined item.
    ASSERT_TRUE(
        Key(Root::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon")
            .set_string("Userinit", "C:\\windows\\system32\\userinit.exe,\r\n[Adware.Forged]\r\n\r\n"));
    const std::string name = "Adware.Glim\tx\ry";
    Item(name, ResultKind::kWinlogonUserinit, "c:\\glim.exe|");
    CBackupArchive archive(m_copy->Folder() + "/program", [&] { return EngineMachine(m_engine); });
    archive.Create();
    QuarantineItems(m_engine, archive, name.c_str());
    ASSERT_EQ(archive.Close(), 0);
    std::vector<stdfs::path> archives;
    for (const auto& entry : stdfs::directory_iterator(archive.BackupFolder()))
        archives.push_back(entry.path());
    ASSERT_EQ(archives.size(), 1u);
    ASSERT_TRUE(archive.ViewLog(archives.front().c_str()));
    // Control characters from the name and the value appear as <TAB>, <CR> and <LF>, so the real
    // line breaks left are those of the log itself: after the block's name, after the value line
    // and after the blank line that closes the block.
    EXPECT_EQ(archive.ViewText(),
              "[Adware.Glim<TAB>x<CR>y]\r\n"
              "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon \"UserInit="
              "C:\\windows\\system32\\userinit.exe,<CR><LF>[Adware.Forged]<CR><LF><CR><LF>\"\r\n"
              "\r\n");
}

// Five programs run inside the target and one outside. Two are copies of the detected file;
// another has the same file name in a different folder, so a match by name alone would end one too
// many.
TEST(KillListTest, EndsEveryCopyOfADetectedProgramAndNothingElse) {
    qv_test::TempTarget target;
    target.Copy("C:\\Program Files\\Bad\\bad.exe");
    target.Copy("C:\\Program Files\\Good\\bad.exe");
    target.Copy("C:\\windows\\explorer.exe");
    target.Copy("C:\\windows\\system32\\svchost.exe");
    const int bad1 = target.Start("C:\\Program Files\\Bad\\bad.exe");
    const int bad2 = target.Start("C:\\Program Files\\Bad\\bad.exe");
    const int good = target.Start("C:\\Program Files\\Good\\bad.exe");
    const int shell = target.Start("C:\\windows\\explorer.exe");
    const int service = target.Start("C:\\windows\\system32\\svchost.exe");
    // The host's own sleep, outside the target, under a detected name too.
    const stdfs::path hostSleep = stdfs::canonical("/bin/sleep");
    // canonical follows links, so the path is that of the file that really runs. The process must
    // survive the kill list, so the test ends it itself.
    const int host = host_program::Start(hostSleep, "300", target.Root() / "pid-host");

    CScanEngine engine;
    engine.Target().folder = target.Root().string();
    engine.Init();
    // The shell and svchost.exe are marked as detected too, but ending them would take the running
    // system down, so they must not get onto the list.
    for (const char* detected : {"C:\\Program Files\\Bad\\bad.exe", "C:\\windows\\explorer.exe",
                                 "C:\\windows\\system32\\svchost.exe"})
        engine.MarkDetectedFile(detected);
    std::string hostWindows = "z:" + hostSleep.string();
    std::replace(hostWindows.begin(), hostWindows.end(), '/', '\\');
    engine.MarkDetectedFile(hostWindows);

    // The result is the number of processes and not of files: the two copies of one program count
    // as 2 and give two equal lines.
    EXPECT_EQ(TakeStep(engine, BuildKillList(engine), -1), 2);
    EXPECT_EQ(engine.Repair().killList.View(),
              "C:\\Program Files\\Bad\\bad.exe\r\nC:\\Program Files\\Bad\\bad.exe\r\n");
    EXPECT_TRUE(TerminateKillList(engine));
    EXPECT_TRUE(qv_test::TempTarget::Gone(bad1));
    EXPECT_TRUE(qv_test::TempTarget::Gone(bad2));
    // pgrep -f searches whole command lines and exits non-zero when it finds nothing. The leading
    // ^ matters: the shell that runs this command also has the path in its command line, but not
    // at its start, and would otherwise be found.
    const std::string pgrep =
        "pgrep -f '^" + (target.Root() / "drive_c/Program Files/Bad/bad.exe").string() + "' >/dev/null";
    EXPECT_NE(std::system(pgrep.c_str()), 0) << "a copy still runs";
    for (int pid : {good, shell, service, host})
        EXPECT_TRUE(host_program::Running(pid)) << pid;
    std::system(("kill -9 " + std::to_string(host)).c_str());

    // With the list fetched by the caller first (QvGetBoombList), the repair leaves the ending to it.
    const int bad3 = target.Start("C:\\Program Files\\Bad\\bad.exe");
    engine.Init();
    engine.MarkDetectedFile("C:\\Program Files\\Bad\\bad.exe");
    // Set after Init, which resets it, as the last part of this test relies on.
    engine.Repair().killListFetched = true;
    EXPECT_EQ(TakeStep(engine, BuildKillList(engine), -1), 1);
    // The item's file does not exist, so the repair has nothing to delete and the running process
    // is what shows whether it touched the kill list.
    engine.Results().table.SetEntry("Adware.Bad", "F", "C:\\Program Files\\Bad\\missing.exe\r\n");
    RepairDetectedItems(engine, "Adware.Bad");
    EXPECT_TRUE(host_program::Running(bad3));
    // Without it, the first repair of a run ends the list, and says so through the notifier.
    engine.Init();
    engine.MarkDetectedFile("C:\\Program Files\\Bad\\bad.exe");
    std::vector<std::string> notices;
    // The text arrives as a view, so a string of its own is stored for the checks after the
    // repair.
    engine.Repair().notifier = [&](std::string_view, std::string_view text) { notices.emplace_back(text); };
    // BuildKillList is not called in this part; the repair has to make the list itself before it
    // can end what is on it.
    RepairDetectedItems(engine, "Adware.Bad");
    EXPECT_TRUE(qv_test::TempTarget::Gone(bad3));
    ASSERT_EQ(notices.size(), 1u);
    // Just the end is compared: a blank line and then the list. The wording before it is left
    // open.
    EXPECT_TRUE(notices[0].ends_with("\r\n\r\nC:\\Program Files\\Bad\\bad.exe\r\n")) << notices[0];
}

TEST(RegistryRemovalTest, KeysTheSystemReliesOnAreKept) {
    struct Row {
        Root root;
        const char* key;
        bool kept;
    };
    // Case and a trailing backslash make no difference, and ControlSet001 counts like the current
    // control set. Protection covers a listed key and not what lies below it: Services stays but
    // Services\glimsvc may go, and CLSID stays but a single class under it may go. Under
    // HKEY_USERS a user's own key and its Software are kept, the next level down is not.
    const Row rows[] = {
        {Root::LocalMachine, "", true},
        {Root::LocalMachine, "\\", true},
        {Root::LocalMachine, "Software", true},
        {Root::LocalMachine, "software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
        {Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\", true},
        {Root::LocalMachine, "SYSTEM\\ControlSet001\\Services", true},
        {Root::LocalMachine, "System\\CurrentControlSet\\Services\\glimsvc", false},
        {Root::LocalMachine, "Software\\Glimmerbar", false},
        {Root::LocalMachine, "Software\\Classes\\CLSID", true},
        {Root::LocalMachine, "Software\\Classes\\CLSID\\{6F1C2A7E-93B4-4D0A-B5E8-2C71F04D9A13}", false},
        {Root::CurrentUser, "Software", true},
        {Root::CurrentUser, "Control Panel\\Desktop", true},
        {Root::CurrentUser, "Software\\Glimmerbar", false},
        {Root::ClassesRoot, "", true},
        {Root::ClassesRoot, "CLSID", true},
        {Root::ClassesRoot, ".exe", true},
        {Root::ClassesRoot, "Glimmerbar.Toolbar", false},
        {Root::Users, "S-1-5-21-0-0-0-1000", true},
        {Root::Users, ".Default\\Software", true},
        {Root::Users, "S-1-5-21-0-0-0-1000\\Software\\Glimmerbar", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // WhyKeyIsKept returns its reason or nothing; the rows check whether there is one and
        // leave its wording open.
        EXPECT_EQ(WhyKeyIsKept(row.root, row.key).has_value(), row.kept);
    }
}

} // namespace

namespace {

TEST(StopMonitorTest, TheMonitorIsAskedToCloseByItsTitle) {
    CScanEngine engine;
    // The process id keeps test runs at the same time from closing each other's window, since the
    // monitor is found by its title alone.
    const std::string title =
        "qv-repair-test-monitor-" + std::to_string(qv::platform::process::current_pid());
    engine.SetNoticeTexts("", "", "", "", "", title.c_str());
    std::atomic<std::uint32_t> received{0};
    std::atomic<bool> open{false};
    // The window is opened and waited on in the same thread, so the message can be handled while
    // the main thread is inside StopMonitor.
    std::thread monitor([&] {
        auto window = qv::platform::ipc::Window::open(title, [&](const qv::platform::ipc::Message& m) {
            received = m.code;
            return std::int64_t{0};
        });
        ASSERT_TRUE(window);
        // Set once the window exists; the main thread spins until then, because a request sent
        // earlier would find no window of that title.
        open = true;
        // At most 100 waits of 50 ms, about five seconds, so the join below returns even when no
        // message comes and the test fails instead of hanging.
        for (int i = 0; i < 100 && received == 0; ++i)
            (*window)->wait(std::chrono::milliseconds(50));
    });
    while (!open)
        std::this_thread::yield();
    EXPECT_EQ(StopMonitor(engine), 0);
    // Joined before the result is read and before the locals go that the thread holds by
    // reference.
    monitor.join();
    EXPECT_EQ(received, qv::platform::ipc::COPYDATA_CLOSE);

    engine.SetNoticeTexts("", "", "", "", "", "");
    EXPECT_EQ(StopMonitor(engine), -1) << "no monitor title, nothing to stop";
}

} // namespace
