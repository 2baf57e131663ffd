// WARNING: system headers (netlink, the proc connector). Only the platform layer includes them.
#include "guard_internal.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::platform::guard::internal {

namespace {

// Subscribes to the kernel's process events over a netlink connector socket and turns them into
// pids about which earlier knowledge may be stale. ExecWatch::open() binds, asks for events and
// then waits for one the calling thread caused itself, so a caller gets an object only when events
// really arrive. Afterwards Drain() empties the socket's queue without blocking and passes each
// datagram to parse_process_events(), which shares its record walk with the probe in open(). A
// false result from Drain() means events may be missing, so nothing remembered about any pid can
// be relied on.
constexpr std::size_t kEventsAt = NLMSG_HDRLEN + sizeof(cn_msg);
constexpr std::size_t kEventDataAt = offsetof(proc_event, event_data);

// Calls each(what, event) for every whole process event in bytes; a record shorter than its event kind
// needs is left out.
template <typename Each>
void for_each_event(std::string_view bytes, Each&& each) {
    while (bytes.size() >= NLMSG_HDRLEN) {
        // Copied out because a string_view promises no alignment for the structs inside it.
        nlmsghdr header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        // A length below the header size, such as 0, would never advance the loop; one past the
        // end would read beyond the buffer.
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > bytes.size())
            return;
        const std::string_view message = bytes.substr(0, header.nlmsg_len);
        // The last message may come without its padding: with length 77 and 77 bytes left, the
        // aligned 80 must be cut to 77.
        bytes.remove_prefix(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), bytes.size()));
        if (message.size() < kEventsAt + kEventDataAt)
            continue;
        cn_msg connector{};
        std::memcpy(&connector, message.data() + NLMSG_HDRLEN, sizeof connector);
        if (connector.id.idx != CN_IDX_PROC || connector.id.val != CN_VAL_PROC)
            continue;
        // The connector's own length is not trusted beyond the bytes the message really holds.
        const std::size_t size = std::min<std::size_t>(connector.len, message.size() - kEventsAt);
        if (size < kEventDataAt)
            continue;
        proc_event event{};
        // A shorter record leaves the tail of the event zero, so the callback gets the payload
        // size to tell missing fields from zero ones.
        std::memcpy(&event, message.data() + kEventsAt, std::min(size, sizeof event));
        each(event, size - kEventDataAt);
    }
}

bool send_listen(int fd) {
    // 16 bytes of netlink header, 20 of cn_msg and 4 for the operation make 40, with no padding,
    // so the whole array is also the message length.
    alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(cn_msg) + sizeof(std::uint32_t))] = {};
    nlmsghdr header{};
    header.nlmsg_len = sizeof request;
    header.nlmsg_type = NLMSG_DONE;
    header.nlmsg_pid = 0;
    cn_msg connector{};
    connector.id = {CN_IDX_PROC, CN_VAL_PROC};
    connector.len = sizeof(std::uint32_t);
    const std::uint32_t op = PROC_CN_MCAST_LISTEN;
    std::memcpy(request, &header, sizeof header);
    std::memcpy(request + NLMSG_HDRLEN, &connector, sizeof connector);
    std::memcpy(request + NLMSG_HDRLEN + sizeof connector, &op, sizeof op);
    return ::send(fd, request, sizeof request, 0) == static_cast<ssize_t>(sizeof request);
}

// True once this thread's own name change comes back under this process's and this thread's ids: the
// kernel reports pids as the fanotify events do. Waits at most a second for it.
bool sees_own_events(int fd) {
    char name[16] = {};
    // Setting the name it already has raises the event without changing anything visible.
    if (::prctl(PR_GET_NAME, name) != 0 || ::prctl(PR_SET_NAME, name) != 0)
        return false;
    const int self = ::getpid();
    const int thread = ::gettid();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        // Rounded up, so that a remainder of 0.4 ms still waits 1 ms instead of counting as
        // expired.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        bool seen = false;
        bool refused = false;
        for_each_event(
            std::string_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
            [&](const proc_event& event, std::size_t data) {
                // The kernel's acknowledgement of a listen request arrives as this kind; a nonzero
                // err means it was turned down.
                if (event.what == proc_event::PROC_EVENT_NONE && data >= sizeof event.event_data.ack &&
                    event.event_data.ack.err != 0)
                    refused = true;
                if (event.what == proc_event::PROC_EVENT_COMM && data >= sizeof event.event_data.comm &&
                    event.event_data.comm.process_tgid == self && event.event_data.comm.process_pid == thread)
                    seen = true;
            });
        if (refused)
            return false;
        if (seen)
            return true;
    }
}

} // namespace

void parse_process_events(std::string_view bytes, const std::function<void(int)>& changed) {
    for_each_event(bytes, [&](const proc_event& event, std::size_t data) {
        switch (event.what) {
        case proc_event::PROC_EVENT_EXEC:
            if (data >= sizeof event.event_data.exec)
                changed(event.event_data.exec.process_tgid);
            break;
        // A new process may reuse a remembered pid. For a new thread child_tgid is the existing
        // process, which costs only a needless fresh look.
        case proc_event::PROC_EVENT_FORK:
            if (data >= sizeof event.event_data.fork)
                changed(event.event_data.fork.child_tgid);
            break;
        case proc_event::PROC_EVENT_EXIT:
            // Only the leading thread's exit counts: thread 205 of process 200 ending leaves 200
            // as it was.
            if (data >= sizeof event.event_data.exit &&
                event.event_data.exit.process_pid == event.event_data.exit.process_tgid)
                changed(event.event_data.exit.process_tgid);
            break;
        default:
            break;
        }
    });
}

std::unique_ptr<ExecWatch> ExecWatch::open() {
    const int fd = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
    if (fd < 0)
        return nullptr;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    address.nl_pid = 0; // the kernel picks a port
    // A large queue: events are read only when an opener must be looked at, and a full queue costs
    // every opener a fresh look.
    const int queue = 4 << 20;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue);
    // The group is joined before the request is sent, so that neither the acknowledgement nor the
    // probe's event is missed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !send_listen(fd) ||
        !sees_own_events(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ExecWatch>(new ExecWatch(fd));
}

ExecWatch::~ExecWatch() {
    ::close(m_fd);
}

bool ExecWatch::Drain(const std::function<void(int)>& changed) {
    alignas(nlmsghdr) char buffer[16384];
    bool whole = true;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) { // dropped: the queue is readable again after it
                // Reading goes on after a loss, but the result stays false even if the rest
                // arrives intact.
                whole = false;
                continue;
            }
            // An empty queue is the normal end; another error also gives false.
            return whole && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        parse_process_events(std::string_view(buffer, static_cast<std::size_t>(n)), changed);
    }
}

} // namespace qv::platform::guard::internal
