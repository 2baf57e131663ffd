// The kernel's process events as the file filter reads them: a process that starts another program is
// named, and a message cut short names nothing.

#include "../src/guard/guard_internal.h"

#include <cstring>
#include <gtest/gtest.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace internal = qv::platform::guard::internal;

namespace {

// One message as the kernel sends it: netlink header, connector header, the event.
std::string Message(const proc_event& event) {
    const std::size_t payload = sizeof(cn_msg) + sizeof event;
    std::string bytes(NLMSG_SPACE(payload), '\0');
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload));
    header.nlmsg_type = NLMSG_DONE;
    cn_msg connector{};
    connector.id = {CN_IDX_PROC, CN_VAL_PROC};
    connector.len = sizeof event;
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &connector, sizeof connector);
    std::memcpy(bytes.data() + NLMSG_HDRLEN + sizeof connector, &event, sizeof event);
    return bytes;
}

std::vector<int> Changed(std::string_view bytes) {
    std::vector<int> pids;
    internal::parse_process_events(bytes, [&](int pid) { pids.push_back(pid); });
    return pids;
}

} // namespace

TEST(ExecWatch, AProcessThatStartsAnotherProgramIsNamed) {
    auto watch = internal::ExecWatch::open();
    if (!watch)
        GTEST_SKIP() << "no process events here: needs CAP_NET_ADMIN in the first pid and network namespace";
    // The child waits for a byte, then becomes cat, which echoes the next: an echo comes only from the new
    // program, which runs only after the kernel sent its exec event (the image link changes earlier).
    int go[2], back[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(back), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(1);
        ::dup2(go[0], 0);
        ::dup2(back[1], 1);
        for (int fd : {go[0], go[1], back[0], back[1]})
            ::close(fd);
        ::execl("/bin/cat", "cat", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(go[0]);
    ::close(back[1]);
    std::set<int> changed;
    ASSERT_TRUE(watch->Drain([&](int pid) { changed.insert(pid); }));
    EXPECT_TRUE(changed.contains(child)) << "a new process is named";
    changed.clear();
    char echoed = 0;
    ASSERT_EQ(::write(go[1], "xy", 2), 2);
    ASSERT_EQ(::read(back[0], &echoed, 1), 1);
    EXPECT_EQ(echoed, 'y');
    EXPECT_TRUE(watch->Drain([&](int pid) { changed.insert(pid); }));
    EXPECT_TRUE(changed.contains(child)) << "the exec is named";
    ::close(go[1]);
    ::close(back[0]);
    ::waitpid(child, nullptr, 0);
}

TEST(ExecWatch, EachKindOfEventAndCutMessages) {
    proc_event exec{};
    exec.what = proc_event::PROC_EVENT_EXEC;
    exec.event_data.exec = {4242, 4242};
    proc_event threadEnds{};
    threadEnds.what = proc_event::PROC_EVENT_EXIT;
    threadEnds.event_data.exit.process_pid = 4300;
    threadEnds.event_data.exit.process_tgid = 4299;
    proc_event processEnds = threadEnds;
    processEnds.event_data.exit.process_pid = 4299;
    proc_event fork{};
    fork.what = proc_event::PROC_EVENT_FORK;
    fork.event_data.fork.child_pid = 5000;
    fork.event_data.fork.child_tgid = 5000;
    proc_event uid{};
    uid.what = proc_event::PROC_EVENT_UID;
    uid.event_data.id.process_tgid = 6000;

    const std::string all =
        Message(exec) + Message(threadEnds) + Message(processEnds) + Message(fork) + Message(uid);
    EXPECT_EQ(Changed(all), (std::vector<int>{4242, 4299, 5000}));
    // A buffer cut anywhere names only the whole messages before the cut.
    const std::size_t one = Message(exec).size();
    for (std::size_t size = 0; size < one; ++size)
        EXPECT_TRUE(Changed(std::string_view(all).substr(0, size)).empty()) << size;
    EXPECT_EQ(Changed(std::string_view(all).substr(0, one + 8)), (std::vector<int>{4242}));
}
