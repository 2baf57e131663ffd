/*
 * Runs the process functions on real children: copies of /bin/sleep, started from inside a
 * temporary prefix or from a folder beside it. The fixture builds the prefix and a resolver for
 * it, start() launches a copy and returns once it has settled, and the tests then list it, read
 * its modules and try to end it. Some attempts must succeed and others must be refused with the
 * child left running. Children still recorded in m_children are killed and reaped by TearDown, so
 * a child that a test has reaped must leave that list.
 */
#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "test_files.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace process = qv::platform::process;
namespace target = qv::platform::target;
namespace path = qv::platform::path;
namespace stdfs = std::filesystem;

// POSIX leaves this declaration to the program; posix_spawn needs it to hand the children this
// process's environment.
extern char** environ;

namespace {

// A throw-away prefix with copies of /bin/sleep inside drive_c, and a folder outside it.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel reports /proc/<pid>/exe with links resolved, and start() compares it with the
        // path it launched. If the temporary folder were reached through a link, the two would
        // never be equal and each start would wait out its deadline.
        m_root = stdfs::canonical(m_folder.path());
        m_prefix = m_root / "prefix";
        stdfs::create_directories(m_prefix / "drive_c" / "Program Files" / "Adware");
        stdfs::create_directories(m_prefix / "dosdevices");
        // A link's relative target is read from the folder holding the link, so "../drive_c" leads
        // from dosdevices to the prefix's own drive_c.
        stdfs::create_directory_symlink("../drive_c", m_prefix / "dosdevices" / "c:");
        // Drive Z: covers the whole host, so a program outside drive_c still has a Windows path.
        // Having such a path therefore does not mean being in the target.
        stdfs::create_directory_symlink("/", m_prefix / "dosdevices" / "z:");
        stdfs::create_directories(m_root / "outside");
        m_inside = m_prefix / "drive_c" / "Program Files" / "Adware" / "adware";
        m_outside = m_root / "outside" / "sleeper";
        stdfs::copy_file("/bin/sleep", m_inside);
        stdfs::copy_file("/bin/sleep", m_outside);
        auto t = target::Target::open(m_prefix.string());
        ASSERT_TRUE(t) << t.error().message();
        m_resolver = std::make_unique<path::Resolver>(std::move(*t));
    }
    // Runs after a failed ASSERT too, so a test that stops early leaves no sleeper behind for its
    // 300 seconds.
    void TearDown() override {
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t start(const stdfs::path& program) {
        // argv takes pointers to writable characters, hence the local copies of the path and the
        // argument.
        std::string file = program.string();
        char arg1[] = "300";
        char* argv[] = {file.data(), arg1, nullptr};
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ), 0);
        // Wait until the program has loaded and sleeps: a process caught inside exec has no modules yet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (true) {
            std::error_code ec;
            std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
            std::string stat_text;
            std::getline(stat_file, stat_text);
            auto st = process::parse_stat(stat_text);
            // Both halves are needed: the link shows that the child has become the new program,
            // and the state that it has come to rest. The error code overload returns an empty
            // path while the link cannot be read, so the loop tries again instead of throwing.
            if (stdfs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program && st &&
                st->state == 'S')
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                // Records a failure without leaving the function, so the pid still reaches
                // m_children and TearDown ends the child.
                ADD_FAILURE() << program << " (pid " << pid << ") did not come to sleep";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_children.push_back(pid);
        return pid;
    }

    // Reaps a child ended by the test and tells whether SIGKILL ended it.
    bool reaped_by_sigkill(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return false;
        // Once reaped, the pid is free for the system to give to another process, and TearDown
        // must not send SIGKILL to it.
        std::erase(m_children, pid);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    platform_test::TempDir m_folder{"qv-process-test"};
    stdfs::path m_root, m_prefix, m_inside, m_outside;
    std::unique_ptr<path::Resolver> m_resolver;
    std::vector<pid_t> m_children;
};

} // namespace

TEST_F(ProcessTest, AProgramInsideTheTargetIsFoundByItsWindowsPathAndEnded) {
    pid_t pid = start(m_inside);

    auto list = process::list_processes(*m_resolver);
    ASSERT_TRUE(list) << list.error().message();
    // Points into *list, so the list has to stay alive and unchanged while found is used, down to
    // the second module listing.
    const process::ProcessInfo* found = nullptr;
    for (const auto& p : *list)
        if (process::same_image(p.image_path, "c:\\program files\\adware\\ADWARE.EXE"))
            found = &p;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->pid, pid);
    EXPECT_EQ(found->image_path, "C:\\Program Files\\Adware\\adware");
    EXPECT_EQ(found->parent_pid, ::getpid());
    EXPECT_TRUE(found->in_target);
    EXPECT_FALSE(found->wine);
    EXPECT_TRUE(process::may_signal(pid));

    auto modules = process::list_modules(*m_resolver, pid);
    ASSERT_TRUE(modules) << modules.error().message();
    // At least the program itself and one shared library.
    ASSERT_GE(modules->size(), 2u);
    EXPECT_EQ(modules->front().path, "C:\\Program Files\\Adware\\adware");
    EXPECT_GT(modules->front().size, 0u);
    bool libc = false;
    // libc lies on the host outside drive_c, so its path can only go through Z:.
    for (const auto& m : *modules)
        libc |= m.path.starts_with("Z:\\") && process::file_name(m.path).starts_with("libc");
    EXPECT_TRUE(libc);
    // The snapshot's own listing is the same, and the kernel's spelling of each module maps as a walk of
    // its folders (links resolved) maps it.
    auto from_snapshot = process::list_modules(*m_resolver, *found);
    ASSERT_TRUE(from_snapshot) << from_snapshot.error().message();
    ASSERT_EQ(from_snapshot->size(), modules->size());
    for (std::size_t i = 0; i < modules->size(); ++i) {
        const auto& m = (*from_snapshot)[i];
        SCOPED_TRACE(m.host_path);
        EXPECT_EQ(m.path, (*modules)[i].path);
        EXPECT_EQ(m.host_path, (*modules)[i].host_path);
        auto walked = m_resolver->to_windows(m.host_path, path::Limit::None);
        ASSERT_TRUE(walked) << walked.error().message();
        EXPECT_EQ(m.path, *walked);
    }

    auto ended = process::terminate(*m_resolver, pid);
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_TRUE(reaped_by_sigkill(pid));

    // The child was reaped just before, so its /proc entry is gone. An ended child not yet reaped
    // would still have one, which is why this comes after the wait.
    auto again = process::terminate(*m_resolver, pid);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), qv::ErrorCode::NotFound);
}

TEST_F(ProcessTest, TheTargetsRunningProgramsAreThoseWhoseImageLiesInsideIt) {
    const pid_t inside = start(m_inside);
    const pid_t outside = start(m_outside);
    auto listed = process::list_target_processes(*m_resolver);
    ASSERT_TRUE(listed) << listed.error().message();
    std::vector<int> pids;
    for (const auto& p : *listed)
        pids.push_back(p.pid);
    EXPECT_NE(std::find(pids.begin(), pids.end(), inside), pids.end());
    EXPECT_EQ(std::find(pids.begin(), pids.end(), outside), pids.end());
    // The test program itself lies outside the prefix and must not turn up either.
    EXPECT_EQ(std::find(pids.begin(), pids.end(), process::current_pid()), pids.end());
    const auto found =
        std::find_if(listed->begin(), listed->end(), [&](const auto& p) { return p.pid == inside; });
    ASSERT_NE(found, listed->end());
    // As the full listing gives it.
    auto info = process::process_info(*m_resolver, inside);
    ASSERT_TRUE(info);
    EXPECT_EQ(found->image_path, info->image_path);
    EXPECT_EQ(found->host_image, info->host_image);
    EXPECT_TRUE(found->in_target);
    EXPECT_FALSE(found->wine);
}

TEST_F(ProcessTest, ProcessesOutsideTheTargetAreRefused) {
    pid_t outside = start(m_outside);
    auto info = process::process_info(*m_resolver, outside);
    ASSERT_TRUE(info);
    // A host path becomes a Windows one by putting Z: in front and turning the slashes:
    // /tmp/x/sleeper gives Z:\tmp\x\sleeper.
    std::string expected = "Z:" + m_outside.string();
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(info->image_path, expected);
    EXPECT_TRUE(info->image_path.starts_with("Z:\\"));
    EXPECT_FALSE(info->in_target);

    // Each pid is refused for its own reason. Pid 0 matters most, since kill() takes it to mean
    // the caller's whole process group.
    struct Row {
        const char* what;
        int pid;
    } rows[] = {
        {"outside the target", outside},
        {"pid 1", 1},
        {"this program", ::getpid()},
        {"pid 0", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto r = process::terminate(*m_resolver, row.pid);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), qv::ErrorCode::Denied);
    }
    // Still running: it was not touched.
    EXPECT_EQ(::waitpid(outside, nullptr, WNOHANG), 0);
}

TEST_F(ProcessTest, SuiteProgramsAreEndedOnlyFromTheProgramFolder) {
    pid_t program = start(m_outside);
    // The program lies beside the prefix, not below it, so naming the prefix as its folder is
    // refused and the child lives on for the second attempt.
    auto wrong = process::terminate_program(program, m_prefix.string());
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code(), qv::ErrorCode::Denied);
    // "/" contains every program, so only the rule against ending the calling process can refuse
    // this.
    EXPECT_FALSE(process::terminate_program(::getpid(), "/"));

    auto ended = process::terminate_program(program, (m_root / "outside").string());
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_TRUE(reaped_by_sigkill(program));
}

// The suite's folder may lie inside the target (a prefix made below it here): its programs are refused.
TEST_F(ProcessTest, TheSuitesOwnProgramsAreNeverEnded) {
    // Made beside the running test program, whose own folder counts as the suite's folder.
    const platform_test::TempDir suite("qv-process-suite",
                                       stdfs::read_symlink("/proc/self/exe").parent_path());
    const std::string made = suite.path().string();
    stdfs::create_directories(stdfs::path(made) / "drive_c");
    const stdfs::path program = stdfs::path(made) / "drive_c" / "helper";
    stdfs::copy_file("/bin/sleep", program);
    auto t = target::Target::open(made);
    ASSERT_TRUE(t) << t.error().message();
    path::Resolver resolver(std::move(*t));

    pid_t pid = start(program);
    // The helper lies in this target's drive_c and would otherwise qualify, so the refusal comes
    // from the suite's folder alone. TearDown ends the child.
    auto refused = process::terminate(resolver, pid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), qv::ErrorCode::Denied) << refused.error().message();
}
