// The tray's registry and process functions on a target made by targetgen, with real processes of the
// target (copies of sleep inside its drive C).

#include "common/processes.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qvmon/tray_functions.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using registry::Root;

class TrayFunctions : public testing::Test {
protected:
    void SetUp() override {
        auto description = targetgen::parse_description(R"(
[HKCU\Software\Bad\Deep\Deeper]
V = sz:x
[HKCU\Software\Bad\Other]
[HKCU\Software\Keep]
)");
        ASSERT_TRUE(description) << description.error().message();
        ASSERT_TRUE(targetgen::build_target(*description, Prefix(), {}));
        stdfs::create_directories(Prefix() + "/drive_c/app");
        for (const char* name : {"sleeper.exe", "other.exe"})
            stdfs::copy_file("/bin/sleep", Prefix() + "/drive_c/app/" + name);
    }
    void TearDown() override {
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::string Prefix() const { return (m_folder.path() / "prefix").string(); }
    registry::Registry Registry() const {
        auto reg = registry::Registry::open(
            {Prefix() + "/system.reg", Prefix() + "/user.reg", Prefix() + "/userdef.reg"});
        EXPECT_TRUE(reg);
        return std::move(*reg);
    }
    qv::platform::path::Resolver Resolver() const {
        auto target = qv::platform::target::Target::open(Prefix());
        EXPECT_TRUE(target);
        return qv::platform::path::Resolver(std::move(*target));
    }
    pid_t Spawn(const std::string& image) {
        const std::string file = Prefix() + "/drive_c/app/" + image;
        char seconds[] = "30";
        char* argv[] = {const_cast<char*>(file.c_str()), seconds, nullptr};
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ), 0);
        m_children.push_back(pid);
        // Until the child runs its image (the exec done), /proc still shows this test program; a loaded
        // machine may take seconds to get there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (stdfs::read_symlink("/proc/" + std::to_string(pid) + "/exe", m_ec) != file) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << file << " (pid " << pid << ") never ran its image";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pid;
    }
    bool Ended(pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    }

    qv_test::TempFolder m_folder{"qv-tray-functions"};
    std::vector<pid_t> m_children;
    std::error_code m_ec;
};

TEST_F(TrayFunctions, ForcedTreeDeletionTakesEverythingBelowAndRefusesRootsAndMissingKeys) {
    const auto reg = Registry();
    EXPECT_TRUE(qvmon::OpenKeyAccess(reg, Root::CurrentUser, "Software\\Bad"));
    EXPECT_FALSE(qvmon::OpenKeyAccess(reg, Root::CurrentUser, "Software\\Missing"));
    ASSERT_TRUE(qvmon::DeleteKeyTreeForced(reg, Root::CurrentUser, "Software\\Bad"));
    EXPECT_FALSE(reg.key_exists(Root::CurrentUser, "Software\\Bad"));
    EXPECT_TRUE(reg.key_exists(Root::CurrentUser, "Software\\Keep"));
    EXPECT_EQ(qvmon::DeleteKeyTreeForced(reg, Root::CurrentUser, "Software\\Bad").error().code(),
              qv::ErrorCode::NotFound);
    EXPECT_EQ(qvmon::DeleteKeyTreeForced(reg, Root::CurrentUser, "").error().code(), qv::ErrorCode::Invalid);
    // A fresh reader of the hive sees the same.
    EXPECT_FALSE(Registry().key_exists(Root::CurrentUser, "Software\\Bad\\Deep\\Deeper"));
}

TEST_F(TrayFunctions, ProcessesEndOnlyWhenPathAndIdStillMatch) {
    auto resolver = Resolver();
    const pid_t first = Spawn("sleeper.exe");
    const pid_t second = Spawn("sleeper.exe");
    const pid_t other = Spawn("other.exe");

    auto module = common::FindProcessModule(resolver, first, "SLEEPER");
    ASSERT_TRUE(module);
    EXPECT_TRUE(qv::platform::text::equal_ignoring_case_cp949(module->path, "C:\\app\\sleeper.exe"))
        << module->path;
    EXPECT_FALSE(common::FindProcessModule(resolver, first, ""));
    EXPECT_FALSE(common::FindProcessModule(resolver, first, "nothing"));

    // A path with the id of a process that runs another image: nothing ends.
    EXPECT_FALSE(common::KillProcessByImage(resolver, "C:\\APP\\SLEEPER.EXE", other));
    // The id of a process that has ended: nothing ends.
    EXPECT_FALSE(common::KillProcessByImage(resolver, "", 999999));
    // Path and its own id: that one ends.
    EXPECT_TRUE(common::KillProcessByImage(resolver, "c:\\app\\sleeper.exe", second));
    EXPECT_TRUE(Ended(second));
    EXPECT_FALSE(Ended(first));
    // A path alone: the first process of that image.
    EXPECT_TRUE(common::KillProcessByImage(resolver, "C:\\app\\sleeper.exe", 0));
    EXPECT_TRUE(Ended(first));
    // An id alone.
    EXPECT_TRUE(common::KillProcessByImage(resolver, "", other));
    EXPECT_TRUE(Ended(other));
    // A process outside the target never ends.
    EXPECT_FALSE(common::KillProcessByImage(resolver, "", ::getpid()));
}

} // namespace
