// IPv4 stream sockets with bounded waits. (System headers: platform code only.)
//
// The socket is non-blocking from the start; every wait is a poll(2) with the caller's time-out, so no
// call can hang on a silent peer. Sends use MSG_NOSIGNAL: a peer that closed gives EPIPE, not SIGPIPE.

#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace qv::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// A negative time would make poll wait without end, so a deadline already passed becomes 0, a mere
// look. Times beyond an int are cut: 30 days are 2592000000 ms and become 2147483647.
int PollMilliseconds(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0)
        return 0;
    return timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(timeout.count());
}

// poll(2) for one event on fd, restarted after signals with the time that is left. 0 when the time passed.
Result<int> PollFor(int fd, short events, std::chrono::milliseconds timeout) {
    // A fixed deadline keeps signals from stretching the wait: with 1000 ms asked for and a signal
    // after 300, the next poll gets about 700.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd entry{fd, events, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(&entry, 1, PollMilliseconds(left));
        // The returned events may be POLLERR or POLLHUP without the one asked for, so a nonzero
        // result means that something happened, not that it went well.
        if (ready >= 0)
            return ready == 0 ? 0 : static_cast<int>(entry.revents);
        if (errno != EINTR)
            return Error::from_errno(errno, "poll");
    }
}

// A dotted address is taken as it is, without a lookup. For a name the first IPv4 result is used;
// others are not tried.
Result<in_addr> Resolve(const std::string& host) {
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0 || found == nullptr)
        return Error(ErrorCode::NotFound, "cannot resolve " + host + ": " + ::gai_strerror(status));
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

} // namespace

Result<TcpSocket> TcpSocket::connect(std::string_view host, std::uint16_t port,
                                     std::chrono::milliseconds timeout) {
    const std::string name(host);
    const in_addr address = QV_TRY(Resolve(name));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Error::from_errno(errno, "socket");
    // Takes ownership at once, so that each error return below closes the descriptor.
    TcpSocket socket(fd);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = address;
    const std::string where = name + ":" + std::to_string(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // On a non-blocking socket EINPROGRESS is the normal answer: the connection is being made,
        // and poll reports when that has ended.
        if (errno != EINPROGRESS)
            return Error::from_errno(errno, "connect to " + where);
        const int events = QV_TRY(PollFor(fd, POLLOUT, timeout));
        if (events == 0)
            return Error(ErrorCode::Io, "connect to " + where + ": timed out");
        // A socket becomes writable when connecting fails as well as when it succeeds. SO_ERROR
        // tells which: 0 for success, otherwise a code such as ECONNREFUSED, which arrives in
        // error and not in errno.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return Error::from_errno(errno, "connect to " + where);
        if (error != 0)
            return Error::from_errno(error, "connect to " + where);
    }
    return socket;
}

// The source is left at -1, the mark of a closed socket, so its destructor does not close the
// descriptor that has moved.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    // Without this test a self-assignment would close the very descriptor it is meant to keep.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

TcpSocket::~TcpSocket() {
    close();
}

void TcpSocket::close() {
    // The member becomes -1 before the system call, so calling close again, or destroying the
    // socket afterwards, does nothing. A second ::close could hit a descriptor that has since been
    // given to something else.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

// The time-out applies to each wait for room, not to the whole call, so a slow peer that keeps
// reading can make it last longer. After an error part of the bytes may already have been sent,
// and the count is not reported.
Result<void> TcpSocket::send_all(std::string_view bytes, std::chrono::milliseconds timeout) {
    if (m_fd < 0)
        return Error(ErrorCode::Invalid, "send on a closed socket");
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            // The kernel may take only a part: if 6 of 10 bytes went out, the next round sends the
            // last 4.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Error::from_errno(errno, "send");
        if (QV_TRY(PollFor(m_fd, POLLOUT, timeout)) == 0)
            return Error(ErrorCode::Io, "send: timed out");
    }
    return {};
}

// True also when the peer has closed or the connection has failed; the receive that follows tells
// which.
Result<bool> TcpSocket::wait_readable(std::chrono::milliseconds timeout) {
    if (m_fd < 0)
        return Error(ErrorCode::Invalid, "wait on a closed socket");
    return QV_TRY(PollFor(m_fd, POLLIN, timeout)) != 0;
}

// Makes one read without waiting, and may return fewer bytes than size. For a size above zero, a
// result of 0 means the peer has ended its side; having nothing to read yet is the error Busy
// instead, so the two cannot be confused.
Result<std::size_t> TcpSocket::receive(char* buffer, std::size_t size) {
    if (m_fd < 0)
        return Error(ErrorCode::Invalid, "receive on a closed socket");
    for (;;) {
        const ssize_t got = ::recv(m_fd, buffer, size, 0);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Error(ErrorCode::Busy, "receive: nothing waiting");
        return Error::from_errno(errno, "receive");
    }
}

std::string local_host_name() {
    char name[256] = {};
    // The last byte of the zeroed buffer is held back, so the name ends in a NUL even if
    // gethostname cuts it short without writing one.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

} // namespace qv::platform::net
