// The start-up decision: one copy, which Windows, the skin, the default settings; and the facts gathered from
// a program folder and a target made by targetgen.
#include "platform/text.h"
#include "qv_paths.h"
#include "qvmain/startup.h"
#include "qvmain/startup_facts.h"
#include "qvmain/texts.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "uikit/skin_manager.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using qv::platform::windows_version::Architecture;
using qv::platform::windows_version::WindowsVersion;
using qvmain::StartupAction;

// Tests the start-up decision in two stages. First, facts filled in by hand go to DecideStartup,
// which turns them into an action, a message, a caption and a flag for writing the default
// settings. Then the fixture lays out a real program folder and generated registries,
// GatherStartupFacts reads them, and its result goes through the same DecideStartup. The steps of
// the fixture's test share one folder, so a rewritten QvCfg.ini or a removed KR.INI stays in
// effect for the steps after it.
WindowsVersion Nt(uint32_t major, uint32_t minor, Architecture arch = Architecture::X86) {
    WindowsVersion v;
    v.nt_family = true;
    v.major = major;
    v.minor = minor;
    v.architecture = arch;
    return v;
}
// Leaves nt_family at its default. That flag matters because Nine(0, 950) and Nt(4, 0) both carry
// version 4.0.
WindowsVersion Nine(uint32_t minor, uint32_t build) {
    WindowsVersion v;
    v.major = 4;
    v.minor = minor;
    v.build = build;
    return v;
}

TEST(Startup, WindowsVersionsThatRun) {
    // Some rows differ in a single field: 98 and 98 SE are both 4.10 and only the build (1998
    // against 2222) decides, while Server 2003 and XP x64 are both 5.2 and only the architecture
    // does.
    const struct {
        const char* what;
        // An empty optional stands for a version that could not be determined, which counts as
        // unsupported.
        std::optional<WindowsVersion> version;
        bool runs;
    } cases[] = {
        {"2000", Nt(5, 0), true},         {"XP", Nt(5, 1), true},
        {"Server 2003", Nt(5, 2), true},  {"XP x64", Nt(5, 2, Architecture::X64), false},
        {"NT 4", Nt(4, 0), false},        {"Vista", Nt(6, 0), false},
        {"7", Nt(6, 1), false},           {"10", Nt(10, 0), false},
        {"98 SE", Nine(10, 2222), true},  {"98", Nine(10, 1998), false},
        {"Me", Nine(90, 3000), true},     {"95", Nine(0, 950), false},
        {"unknown", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qvmain::IsSupportedWindows(c.version), c.runs);
    }
}

TEST(Startup, Decisions) {
    // The baseline passes every check, so each case below copies it and spoils only the facts it
    // is about.
    qvmain::StartupFacts ok;
    ok.version = Nt(5, 1);
    ok.skin_loaded = true;
    ok.settings_written = true;
    ok.app_title = "Qv";
    ok.not_supported = "no";
    ok.skin_error = "bad skin";

    // Messages are compared byte for byte, so the expected text is converted to code page 949
    // first.
    const std::string builtin_refusal =
        qv::platform::text::cp949("지원하지 않는 OS 이므로 실행할수 없습니다.");
    struct Case {
        const char* what;
        qvmain::StartupFacts facts;
        StartupAction action;
        std::string message;
        std::string caption;
        bool config_defaults;
    };
    std::vector<Case> cases;
    auto second = ok;
    // Title and texts are still set here, yet message and caption must come back empty: this exit
    // shows nothing.
    second.other_copy_runs = true;
    cases.push_back({"a second copy ends at once", second, StartupAction::QuitSilently, "", "", false});
    auto vista = ok;
    vista.version = Nt(6, 0);
    cases.push_back(
        {"Vista refuses with ID_NOT_SUPPORT", vista, StartupAction::RefuseWindows, "no", "Qv", false});
    // Copied from vista, so the title stays "Qv"; only the empty not_supported text makes the
    // decision fall back to the built-in message.
    auto nt4 = vista;
    nt4.version = Nt(4, 0);
    nt4.not_supported = "";
    cases.push_back({"NT 4 without a text: the built-in Korean one", nt4, StartupAction::RefuseWindows,
                     builtin_refusal, "Qv", false});
    auto skin = ok;
    // The caption expected here is the fixed kSkinErrorCaption, not app_title as in the Windows
    // refusals.
    skin.skin_loaded = false;
    cases.push_back(
        {"a missing skin", skin, StartupAction::RefuseSkin, "bad skin", qvmain::kSkinErrorCaption, false});
    auto fresh = ok;
    // Missing settings do not refuse the start: the action stays Run and only run_config_defaults
    // changes.
    fresh.settings_written = false;
    cases.push_back({"START_PAGE_USE absent: QvCfg /default", fresh, StartupAction::Run, "", "", true});
    cases.push_back({"START_PAGE_USE present", ok, StartupAction::Run, "", "", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = qvmain::DecideStartup(c.facts);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.caption, c.caption);
        EXPECT_EQ(d.run_config_defaults, c.config_defaults);
    }
}

TEST(Startup, AMissingLanguageFileNeverGivesAnEmptyMessage) {
    qvmain::StartupFacts f;
    // A supported version is needed to get past the Windows check and reach the skin refusal.
    f.version = Nt(5, 1);
    f.language_file = "/opt/qv/Lang/KR.INI";
    f.language_file_present = false;
    auto d = qvmain::DecideStartup(f); // skin not loaded, no texts
    EXPECT_EQ(d.action, StartupAction::RefuseSkin);
    EXPECT_EQ(d.message, qvmain::BuiltInText(qvmain::TextKey::SkinError));
    EXPECT_FALSE(d.message.empty());
    // The missing file is reported in language_notice, separately from the refusal's message, and
    // with its full path.
    EXPECT_NE(d.language_notice.find("/opt/qv/Lang/KR.INI"), std::string::npos);
    // The same facts with an unsupported version: app_title was never filled, so the caption must
    // be the built-in title.
    f.version = Nt(6, 1);
    d = qvmain::DecideStartup(f);
    EXPECT_EQ(d.caption, qvmain::BuiltInText(qvmain::TextKey::AppTitle));
    EXPECT_FALSE(d.message.empty());
}

// A program folder (skin, language and settings files) and a target made by targetgen.
class StartupFacts : public ::testing::Test {
protected:
    qv_test::TempFolder dir{"qv-main-start"};
    // Must be declared after dir, whose path it reads while the members are initialised. The
    // trailing slash lets file names be appended directly.
    std::string folder = dir.path().string() + "/";

    void SetUp() override {
        stdfs::create_directories(dir.path() / "SKIN");
        // The link needs the SKIN folder to exist already; its name matches SKIN=default in
        // QvCfg.ini below.
        stdfs::create_directory_symlink(std::string(QV_BIN_DIR) + "/SKIN/default",
                                        dir.path() / "SKIN/default");
        stdfs::create_directories(dir.path() / "Lang");
        // A copy, because the test deletes this file later and the one under QV_BIN_DIR must
        // survive.
        stdfs::copy_file(std::string(QV_BIN_DIR) + "/Lang/KR.INI", dir.path() / "Lang/KR.INI");
        dir.Write("QvCfg.ini", "[BASE]\r\nSKIN=default\r\n");
    }

    // Builds a target from the description and opens its three registry files. With skeleton false
    // the target is bare and does not start from the Windows XP skeleton.
    registry::Registry Target(const std::string& description, bool skeleton) {
        auto parsed = targetgen::parse_description(description);
        EXPECT_TRUE(parsed) << parsed.error().message();
        targetgen::Options options;
        options.bare = !skeleton;
        // The counter gives each target its own folder (target0, target1, ...), so several can be
        // in use within one test.
        const stdfs::path prefix = dir.path() / ("target" + std::to_string(m_targets++));
        EXPECT_TRUE(targetgen::build_target(*parsed, prefix.string(), options));
        auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                             (prefix / "userdef.reg").string()});
        EXPECT_TRUE(reg);
        return std::move(*reg);
    }

private:
    int m_targets = 0;
};

TEST_F(StartupFacts, FromTheProgramFolderAndTheTarget) {
    // The skeleton is Windows XP; no settings written yet.
    auto xp = Target("", true);
    CSkinManager skin;
    auto facts = qvmain::GatherStartupFacts(folder, &xp, true, skin);
    EXPECT_TRUE(facts.language_file_present);
    EXPECT_EQ(facts.language_file, folder + "Lang/KR.INI");
    EXPECT_FALSE(facts.app_title.empty());
    EXPECT_TRUE(qvmain::IsSupportedWindows(facts.version));
    EXPECT_TRUE(facts.skin_loaded);
    EXPECT_FALSE(facts.settings_written);
    EXPECT_TRUE(qvmain::DecideStartup(facts).run_config_defaults);

    // The skeleton plus this one value: START_PAGE_USE in the user's registry is enough for the
    // settings to count as written.
    auto written = Target("[HKCU\\Software\\MORVA]\nSTART_PAGE_USE = dword:1\n", true);
    EXPECT_TRUE(qvmain::GatherStartupFacts(folder, &written, true, skin).settings_written);

    // Windows 7 named by the registry: refused, the skin is not even read.
    auto seven =
        Target("[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion]\nCurrentVersion = sz:6.1\n", false);
    // A fresh manager, since the earlier one has already loaded a skin and skin_loaded must
    // reflect this call alone.
    CSkinManager unread;
    facts = qvmain::GatherStartupFacts(folder, &seven, true, unread);
    EXPECT_FALSE(facts.skin_loaded);
    auto d = qvmain::DecideStartup(facts);
    EXPECT_EQ(d.action, StartupAction::RefuseWindows);
    // This also shows that the text came from the language file: with not_supported empty, the
    // message would be the built-in one and differ.
    EXPECT_EQ(d.message, facts.not_supported);

    // A skin name that names no folder.
    dir.Write("QvCfg.ini", "[BASE]\r\nSKIN=nothing\r\n");
    // The XP target is used again so that the version passes and the skin alone causes the
    // refusal.
    CSkinManager missing;
    EXPECT_EQ(qvmain::DecideStartup(qvmain::GatherStartupFacts(folder, &xp, true, missing)).action,
              StartupAction::RefuseSkin);

    // Without the language file: noticed, named.
    stdfs::remove(dir.path() / "Lang/KR.INI");
    // QvCfg.ini still names the absent skin, so the language notice has to appear alongside a skin
    // refusal.
    facts = qvmain::GatherStartupFacts(folder, &xp, true, missing);
    EXPECT_FALSE(facts.language_file_present);
    EXPECT_NE(qvmain::DecideStartup(facts).language_notice.find("KR.INI"), std::string::npos);
}

} // namespace
