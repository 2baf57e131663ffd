// The start-up programs page's rows and removals on a target made by targetgen: Run values of the machine
// and the user, a shortcut, a plain file and a desktop.ini in the user's Startup folder. Product and
// company are compared with exiftool's reading of the same programs, the shortcut's target with lnkinfo's.

#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "qv_paths.h"
#include "qvmain/startup_programs.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;

constexpr const char* kWine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

std::string Output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    EXPECT_TRUE(pipe != nullptr && ::pclose(pipe) == 0) << command;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// ProductName and CompanyName of each file as exiftool reads them ("" for none), in one run.
std::map<std::string, std::pair<std::string, std::string>> Exif(const std::vector<std::string>& files) {
    std::string command = "exiftool -q -q -T -Directory -FileName -ProductName -CompanyName";
    for (const auto& file : files)
        command += " '" + file + "'";
    std::map<std::string, std::pair<std::string, std::string>> out;
    std::istringstream lines(Output(command));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell == "-" ? std::string() : cell);
        if (fields.size() == 4)
            out[fields[0] + "/" + fields[1]] = {fields[2], fields[3]};
    }
    return out;
}

class StartupPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        if (!stdfs::exists(std::string(kWine) + "/msiexec.exe"))
            GTEST_SKIP() << "Wine's programs are not installed";
        const std::string wine(kWine);
        auto parsed = targetgen::parse_description(
            "copy C:\\Program Files\\Glim Tools\\glim.exe = " + wine + "/msiexec.exe\n" +
            "copy C:\\windows\\system32\\iexplore.exe = " + wine + "/iexplore.exe\n" +
            "copy C:\\QvStart\\helper.dll = " + wine + "/shell32.dll\n" +
            "copy C:\\windows\\notepad.exe = " + wine + "/explorer.exe\n" +
            "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
            "Glim = sz:\"C:\\Program Files\\Glim Tools\\glim.exe\" /tray\n"
            "Helper = sz:rundll32.exe C:\\QvStart\\helper.dll,Entry\n"
            "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
            "@ = sz:C:\\windows\\notepad.exe\n"
            "Browser = expand:%SystemRoot%\\system32\\iexplore.exe -nohome\n"
            "Gone = sz:C:\\nothere\\gone.exe\n");
        ASSERT_TRUE(parsed) << parsed.error().message();
        ASSERT_TRUE(targetgen::build_target(*parsed, m_prefix.string(), {}));
        m_registry = Open();
        auto target = qv::platform::target::Target::open(m_prefix.string());
        ASSERT_TRUE(target);
        m_resolver = std::make_unique<qv::platform::path::Resolver>(std::move(*target));
        auto sh = qv::platform::shell::Shell::open(*m_registry);
        ASSERT_TRUE(sh);
        m_startup = sh->folder(qv::platform::shell::Folder::Startup).value_or("");
        ASSERT_FALSE(m_startup.empty());
        m_startupHost = m_resolver->to_host(m_startup).value_or("");
        stdfs::create_directories(m_startupHost);
        stdfs::copy_file(std::string(QV_SOURCE_DIR) + "/platform/tests/data/lnk/wine-notepad.lnk",
                         m_startupHost + "/Notepad.lnk");
        std::ofstream(m_startupHost + "/desktop.ini") << "[.ShellClassInfo]\r\n";
        std::ofstream(m_startupHost + "/tool.exe") << "MZ";
    }

    std::optional<registry::Registry> Open() const {
        auto reg =
            registry::Registry::open({(m_prefix / "system.reg").string(), (m_prefix / "user.reg").string(),
                                      (m_prefix / "userdef.reg").string()});
        EXPECT_TRUE(reg);
        return reg ? std::optional(std::move(*reg)) : std::nullopt;
    }

    std::string Host(const std::string& windows) { return m_resolver->to_host(windows).value_or(""); }

    qv_test::TempFolder m_dir{"qv-startup"};
    stdfs::path m_prefix = m_dir.path() / "prefix";
    std::optional<registry::Registry> m_registry;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    std::string m_startup, m_startupHost;
};

TEST_F(StartupPrograms, RowsOfEveryPlaceInThePageOrder) {
    const auto rows = qvmain::ListStartupPrograms(*m_registry, *m_resolver);
    const std::string glim = Host("C:\\Program Files\\Glim Tools\\glim.exe");
    const std::string iexplore = Host("C:\\windows\\system32\\iexplore.exe");
    const std::string helper = Host("C:\\QvStart\\helper.dll");
    const std::string notepad = Host("C:\\windows\\notepad.exe");
    auto exif = Exif({glim, iexplore, helper, notepad});
    const std::string lnkTarget =
        Output("lnkinfo '" + m_startupHost + "/Notepad.lnk' | sed -n 's/^\\s*Local path\\s*: //p'");
    struct Row {
        std::array<std::string, 6> columns;
        std::string host;
    };
    const std::vector<Row> expected = {
        {{"Glim", exif[glim].first, exif[glim].second, "\"C:\\Program Files\\Glim Tools\\glim.exe\" /tray",
          "HKLM_RUN", ""},
         glim},
        // rundll32 stands for the library it loads.
        {{"Helper", exif[helper].first, exif[helper].second, "rundll32.exe C:\\QvStart\\helper.dll,Entry",
          "HKLM_RUN", ""},
         helper},
        // The variable is expanded to find the program; the column keeps the data as stored.
        {{"Browser", exif[iexplore].first, exif[iexplore].second,
          "%SystemRoot%\\system32\\iexplore.exe -nohome", "HKCU_RUN", ""},
         iexplore},
        // A program that is not there: no product, no company, no icon file.
        {{"Gone", "", "", "C:\\nothere\\gone.exe", "HKCU_RUN", ""}, ""},
        // The shortcut lists its target; the link file itself is column 5. No desktop.ini.
        {{"Notepad", exif[notepad].first, exif[notepad].second, lnkTarget, "STARTUP",
          m_startup + "\\Notepad.lnk"},
         notepad},
        {{"tool", "", "", m_startup + "\\tool.exe", "STARTUP", m_startup + "\\tool.exe"},
         m_startupHost + "/tool.exe"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_FALSE(exif[glim].first.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].columns[0]);
        auto columns = qvmain::StartupColumns(rows[i]);
        // Names in a folder come in the folder's order.
        const auto& want = *std::find_if(expected.begin(), expected.end(),
                                         [&](const Row& r) { return r.columns[0] == columns[0]; });
        EXPECT_EQ(columns, want.columns);
        if (!want.host.empty())
            EXPECT_TRUE(stdfs::equivalent(rows[i].hostProgram, want.host)) << rows[i].hostProgram;
        else
            EXPECT_EQ(rows[i].hostProgram.empty() || !stdfs::exists(rows[i].hostProgram), true);
    }
    // The page's order of places.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        EXPECT_LE(static_cast<int>(rows[i].item.place), static_cast<int>(rows[i + 1].item.place));
}

TEST_F(StartupPrograms, RemovalTakesExactlyTheEntryAndLeavesTheRest) {
    auto rows = qvmain::ListStartupPrograms(*m_registry, *m_resolver);
    auto find = [&](const std::string& name) {
        return *std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.item.name == name; });
    };
    ASSERT_TRUE(qvmain::RemoveStartupProgram(*m_registry, *m_resolver, find("Browser")));
    ASSERT_TRUE(qvmain::RemoveStartupProgram(*m_registry, *m_resolver, find("Notepad")));
    // The shortcut goes, never its target.
    EXPECT_FALSE(stdfs::exists(m_startupHost + "/Notepad.lnk"));
    EXPECT_TRUE(stdfs::exists(Host("C:\\windows\\notepad.exe")));
    // A second removal of the same value fails, and says so.
    EXPECT_FALSE(qvmain::RemoveStartupProgram(*m_registry, *m_resolver, find("Browser")));

    // Read afresh: exactly the two are gone.
    auto fresh = Open();
    ASSERT_TRUE(fresh);
    std::vector<std::string> names;
    for (const auto& row : qvmain::ListStartupPrograms(*fresh, *m_resolver))
        names.push_back(row.item.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Glim", "Gone", "Helper", "tool"}));
    auto run = fresh->open_key(registry::Root::CurrentUser, qv::platform::windows_keys::kRun);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->query_string(""));
}

// The page's removal goes through the suite's one removal rule: a row whose file is a system file, lies
// outside the start-up folders or leaves the target is refused with its reason, and nothing is deleted;
// pointed at the system folder, the start-up folder lists none of its files.
TEST_F(StartupPrograms, RowsNamingTheSystemOrOtherPlacesAreRefused) {
    qv_test::TempFolder outside("qv-startup-outside");
    std::ofstream(outside.path() / "sentinel") << "sentinel";
    stdfs::create_directory_symlink(outside.path(), m_startupHost + "/out");
    std::ofstream(Host("C:\\QvStart\\other.exe")) << "MZ";
    const struct {
        const char* file;
        const char* host; // the host file that must stay
    } cases[] = {
        {"C:\\windows\\notepad.exe",
         nullptr},                           // outside the start-up folders: the Windows folder's own program
        {"C:\\QvStart\\other.exe", nullptr}, // not in a start-up folder
        {"", "sentinel"},                    // through a link out of the target
    };
    for (const auto& c : cases) {
        qvmain::StartupRow row;
        row.item.name = "forged";
        row.item.place = common::StartupPlace::UserFolder;
        row.item.file = *c.file ? std::string(c.file) : m_startup + "\\out\\sentinel";
        SCOPED_TRACE(row.item.file);
        const auto removed = qvmain::RemoveStartupProgram(*m_registry, *m_resolver, row);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().code(), qv::ErrorCode::Denied);
        if (*c.file) {
            EXPECT_TRUE(stdfs::exists(Host(c.file)));
        }
    }
    EXPECT_TRUE(stdfs::exists(outside.path() / "sentinel"));

    auto user_shell = m_registry->create_key(registry::Root::CurrentUser,
                                             "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User "
                                             "Shell Folders");
    ASSERT_TRUE(user_shell && user_shell->set_string("StartUp", "C:\\windows"));
    auto fresh = Open();
    ASSERT_TRUE(fresh);
    for (const auto& row : qvmain::ListStartupPrograms(*fresh, *m_resolver))
        EXPECT_TRUE(row.item.file.empty()) << row.item.file;
}

} // namespace
