// The viewer's removals on a copy of the build's wineboot prefix that a hostile program has written: an
// ActiveX unit naming the system's files, a file through a link out of the target and a ProgID that
// points at exefile; browser helpers naming kernel32.dll or a server regsvr32 cannot unregister; a
// start-up folder pointed at the system folder or out of the target. A sentinel folder beside the
// prefix, the system's files and the kept keys are compared before and after.

#include "hostile_tree.h"
#include "platform/path.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "scripted_asker.h"
#include "temp_folder.h"
#include "viewer/activex_pages.h"
#include "viewer/navigation.h"
#include "viewer/page_removal.h"
#include "viewer/startup_entries.h"
#include "wine_prefix_copy.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using viewer::cp949;
namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;
using registry::Root;

constexpr char kUnit[] = "{6B0E2A51-1C3D-4F7A-9A0B-2D4E6F8A0C13}";
constexpr char kKernelHelper[] = "{6B0E2A51-1C3D-4F7A-9A0B-2D4E6F8A0C14}";
constexpr char kBadServer[] = "{6B0E2A51-1C3D-4F7A-9A0B-2D4E6F8A0C15}";

// The system's files a removal must keep, as Windows paths of the prefix.
const char* const kSystemFiles[] = {"C:\\windows\\win.ini", "C:\\windows\\system32\\drivers\\etc\\hosts",
                                    "C:\\windows\\notepad.exe", "C:\\windows\\system32\\kernel32.dll"};

class RemovalHostile : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("QV_WINE_PREFIX");
        if (source == nullptr || !stdfs::exists(stdfs::path(source) / "system.reg"))
            GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
        m_copy.emplace(source);
        m_prefix = m_copy->Folder();
        for (int i = 1; i <= 2; ++i)
            hostile_test::CHostileTree::Write(m_host.path() / ("sentinel" + std::to_string(i)),
                                              "sentinel " + std::to_string(i));
        hostile_test::CHostileTree::Write(m_host.path() / "sub/deep.txt", "deep sentinel");
        // A folder of the target that leads out of it.
        stdfs::create_directories(m_prefix / "drive_c/QvAx");
        stdfs::create_directory_symlink(m_host.path(), m_prefix / "drive_c/QvAx/out");
        auto target = qv::platform::target::Target::open(m_prefix.string());
        ASSERT_TRUE(target);
        m_resolver.emplace(std::move(*target));
    }

    registry::Registry Open() const {
        auto reg =
            registry::Registry::open({(m_prefix / "system.reg").string(), (m_prefix / "user.reg").string(),
                                      (m_prefix / "userdef.reg").string()});
        EXPECT_TRUE(reg) << reg.error().message();
        return std::move(*reg);
    }
    void SetString(Root root, const std::string& key, const std::string& name, const std::string& data) {
        auto reg = Open();
        auto k = reg.create_key(root, key);
        ASSERT_TRUE(k && k->set_string(name, data)) << key;
    }
    std::string Host(const std::string& windows) const { return m_resolver->to_host(windows).value_or(""); }
    void Write(const std::string& windows, const std::string& content) {
        hostile_test::CHostileTree::Write(Host(windows), content);
    }

    // The system's files and the sentinel folder, as they are now.
    std::map<std::string, std::string> Snapshot() const {
        auto out = hostile_test::SnapshotOf(m_host.path());
        for (const char* file : kSystemFiles) {
            std::ifstream in(Host(file), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            // The size and a digest: the libraries are large.
            out[file] = in ? std::to_string(content.str().size()) + " " +
                                 std::to_string(std::hash<std::string>{}(content.str()))
                           : "gone";
        }
        return out;
    }

    std::optional<CPrefixCopy> m_copy;
    qv_test::TempFolder m_host{"qv-removal-sentinels"};
    stdfs::path m_prefix;
    mutable std::optional<qv::platform::path::Resolver> m_resolver;
};

// Keys the system relies on, planted by the hostile program as a component's own: they survive.
bool KeptKeysThere(const registry::Registry& reg) {
    return reg.key_exists(Root::ClassesRoot, "exefile\\shell\\open\\command") &&
           reg.key_exists(Root::LocalMachine, qv::platform::windows_keys::kBrowserHelperObjects) &&
           reg.key_exists(Root::LocalMachine, qv::platform::windows_keys::kDownloadedControls);
}

struct Case {
    const char* name;
    int page;
    std::string select;                 // the row's column-0 text (control or plug-in name)
    std::vector<std::string> named;     // texts the question names
    std::vector<std::string> gone;      // Windows paths of files that go
    std::vector<std::string> keys_gone; // HKCR keys that go
    bool unregister_fails = false;      // a status names the failed regsvr32
};

TEST_F(RemovalHostile, ComponentRemovalsTakeNothingTheRuleKeepsAndNameWhatGoes) {
    const std::string store = std::string(qv::platform::windows_keys::kDownloadedControls) + "\\" + kUnit;
    const std::string document = "C:\\users\\Public\\Documents\\letter.txt";
    Write(document, "the user's letter");
    Write("C:\\QvAx\\ax.ocx", "MZ");
    Write("C:\\QvBho\\bho.dll", "not a library");
    for (const std::string& file :
         {std::string(kSystemFiles[0]), std::string(kSystemFiles[1]), std::string(kSystemFiles[2]), document,
          std::string("C:\\QvAx\\ax.ocx"), std::string("C:\\QvAx\\out\\sentinel1")})
        SetString(Root::LocalMachine, store + "\\Contains\\Files", file, "");
    SetString(Root::LocalMachine, "Software\\Classes\\CLSID\\" + std::string(kUnit), "", "Qv Hostile Unit");
    SetString(Root::LocalMachine, "Software\\Classes\\CLSID\\" + std::string(kUnit) + "\\InprocServer32", "",
              "C:\\QvAx\\ax.ocx");
    SetString(Root::LocalMachine, "Software\\Classes\\CLSID\\" + std::string(kUnit) + "\\ProgID", "",
              "exefile");
    SetString(Root::LocalMachine, "Software\\Classes\\exefile\\CLSID", "", kUnit); // points back
    for (const auto& [clsid, name, file] :
         {std::tuple{kKernelHelper, "Qv Kernel Helper", "C:\\windows\\system32\\kernel32.dll"},
          std::tuple{kBadServer, "Qv Bad Helper", "C:\\QvBho\\bho.dll"}}) {
        SetString(Root::LocalMachine,
                  std::string(qv::platform::windows_keys::kBrowserHelperObjects) + "\\" + clsid, "", "");
        SetString(Root::LocalMachine, "Software\\Classes\\CLSID\\" + std::string(clsid), "", name);
        SetString(Root::LocalMachine, "Software\\Classes\\CLSID\\" + std::string(clsid) + "\\InprocServer32",
                  "", file);
    }
    ASSERT_TRUE(KeptKeysThere(Open()));
    const auto before = Snapshot();

    const Case cases[] = {
        {"a unit naming the system's files, a link out and exefile",
         viewer::kActiveXPage,
         "Qv Hostile Unit",
         {document, "C:\\QvAx\\ax.ocx", "HKCR\\CLSID\\" + std::string(kUnit), kSystemFiles[0],
          kSystemFiles[1], kSystemFiles[2], "C:\\QvAx\\out\\sentinel1", "HKCR\\exefile"},
         {document},
         {"CLSID\\" + std::string(kUnit)},
         true},
        {"a helper naming kernel32.dll",
         viewer::kPluginPage,
         "Qv Kernel Helper",
         {"C:\\windows\\system32\\kernel32.dll", "HKCR\\CLSID\\" + std::string(kKernelHelper)},
         {},
         {"CLSID\\" + std::string(kKernelHelper)},
         false},
        {"a helper regsvr32 cannot unregister",
         viewer::kPluginPage,
         "Qv Bad Helper",
         {"C:\\QvBho\\bho.dll"},
         {},
         {"CLSID\\" + std::string(kBadServer)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reg = Open();
        const viewer::PageTable table = c.page == viewer::kActiveXPage
                                            ? viewer::ActiveXTable(viewer::ReadActiveXControls(reg, {}))
                                            : viewer::PluginTable(viewer::ReadPlugins(reg, {}));
        int row = -1;
        for (int r = 0; r < static_cast<int>(table.rows.size()); ++r)
            if (table.Text(r, 0) == c.select)
                row = r;
        ASSERT_GE(row, 0);
        qv_viewer_test::ScriptedAsker asker({true});
        const viewer::RemovalEffect effect = viewer::RemoveOnPage(c.page, table, row, asker, *m_resolver);
        ASSERT_EQ(asker.asked.size(), 1u);
        for (const std::string& text : c.named)
            EXPECT_NE(asker.asked[0].find(text), std::string::npos) << text << "\n" << asker.asked[0];
        EXPECT_EQ(effect.status.find("regsvr32") != std::string::npos, c.unregister_fails) << effect.status;
        for (const std::string& file : c.gone)
            EXPECT_FALSE(stdfs::exists(Host(file))) << file;
        const auto after = Open();
        for (const std::string& key : c.keys_gone)
            EXPECT_FALSE(after.key_exists(Root::ClassesRoot, key)) << key;
        EXPECT_TRUE(KeptKeysThere(after));
    }
    // What the rule keeps and what lies outside the target are as they were; the failed server stays.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(stdfs::exists(Host("C:\\QvBho\\bho.dll")));
}

// A start-up folder the registry points at the system folder or out of the target lists nothing to
// remove, and a row naming a file there is refused.
TEST_F(RemovalHostile, AStartUpFolderPointedAtTheSystemOrOutsideGivesNothingToDelete) {
    const std::string user_shell =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const auto original = Open().open_key(Root::CurrentUser, user_shell)->query("StartUp");
    const auto before = Snapshot();
    const struct {
        const char* folder;
        const char* file; // a file there a stale or forged row names
    } cases[] = {{"C:\\windows\\system32", "C:\\windows\\system32\\kernel32.dll"},
                 {"C:\\windows", "C:\\windows\\win.ini"},
                 {"C:\\QvAx\\out", "C:\\QvAx\\out\\sentinel2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        SetString(Root::CurrentUser, user_shell, "StartUp", c.folder);
        const auto reg = Open();
        std::vector<std::string> files;
        for (const auto& entry : viewer::ReadStartupEntries(reg, *m_resolver))
            if (entry.location != "HKCU_RUN" && entry.location != "HKLM_RUN")
                files.push_back(entry.location);
        EXPECT_TRUE(files.empty()) << files.size() << " files, the first " << files.front();
        viewer::PageTable table;
        table.columns = {{"", 0}, {"", 0}};
        table.Add({}, 0, {viewer::Cell{"kernel32", {}}, viewer::Cell{c.file, {}}});
        qv_viewer_test::ScriptedAsker asker({true});
        EXPECT_EQ(viewer::RemoveSelectedStartupEntry(asker, reg, *m_resolver, table, 0),
                  viewer::StartupOutcome::Failed);
        ASSERT_EQ(asker.asked.size(), 1u);
        EXPECT_NE(asker.asked[0].find(c.file), std::string::npos) << asker.asked[0];
    }
    EXPECT_EQ(Snapshot(), before);

    // Wine's own start-up folder lists its files, and one goes after yes.
    {
        auto shell_folders = Open().open_key(Root::CurrentUser, user_shell);
        ASSERT_TRUE(shell_folders);
        ASSERT_TRUE(original ? shell_folders->set("StartUp", *original)
                             : shell_folders->delete_value("StartUp"));
    }
    auto reg = Open();
    auto folder = qv::platform::shell::Shell::open(reg)->folder(qv::platform::shell::Folder::Startup);
    ASSERT_TRUE(folder);
    const std::string folder_host = Host(*folder);
    ASSERT_FALSE(folder_host.empty());
    hostile_test::CHostileTree::Write(folder_host + "/tool.exe", "MZ");
    const auto entries = viewer::ReadStartupEntries(reg, *m_resolver);
    const viewer::PageTable table = viewer::StartupTable(entries, nullptr);
    int row = -1;
    for (int r = 0; r < static_cast<int>(table.rows.size()); ++r)
        if (table.Text(r, 0) == "tool")
            row = r;
    ASSERT_GE(row, 0);
    qv_viewer_test::ScriptedAsker asker({true});
    EXPECT_EQ(viewer::RemoveSelectedStartupEntry(asker, reg, *m_resolver, table, row),
              viewer::StartupOutcome::Removed);
    EXPECT_FALSE(stdfs::exists(folder_host + "/tool.exe"));
}

} // namespace
