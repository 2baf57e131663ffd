// WARNING: system headers (sockets, flock, poll). Only the platform layer includes them.

#include "platform/ipc.h"

#include "host_file.h"
#include "platform/target.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::platform::ipc {

namespace {

using Clock = std::chrono::steady_clock;

// Wire format, host byte order (both ends run on one machine):
//   request: "QVM1", code u32, record length u32, record bytes
//   answer:  "QVA1", result i64
constexpr char request_magic[4] = {'Q', 'V', 'M', '1'};
constexpr char answer_magic[4] = {'Q', 'V', 'A', '1'};
constexpr std::size_t request_header_size = 12;
constexpr std::size_t answer_size = 12;

// How long a receiver waits for the rest of a request that has begun to arrive.
constexpr std::chrono::milliseconds request_read_timeout{2000};

// A name part that fits sockaddr_un behind "/proc/self/fd/<n>/", the way every endpoint is reached.
constexpr std::size_t max_name_length = 64;

using Fd = internal::UniqueFd;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex64(std::uint64_t h) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int shift = 60; shift >= 0; shift -= 4)
        out += hex[(h >> shift) & 15];
    return out;
}

// A folder of ours that nobody else can enter, opened without following a link in its last part; anything
// else is refused rather than trusted, so that another user who made the folder first cannot listen in.
qv::Result<Fd> open_private_folder(int at, const std::string& name, const std::string& shown) {
    if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
        return qv::Error::from_errno(errno, "create the message folder " + shown);
    Fd fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return qv::Error(qv::ErrorCode::Denied, "the message folder " + shown +
                                                        " is not a folder (a link or a file stands there)");
        return qv::Error::from_errno(errno, "open the message folder " + shown);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return qv::Error::from_errno(errno, "stat " + shown);
    if (st.st_uid != ::geteuid())
        return qv::Error(qv::ErrorCode::Denied, "the message folder " + shown + " belongs to user " +
                                                    std::to_string(st.st_uid) + ", not to this user (" +
                                                    std::to_string(::geteuid()) + ")");
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return qv::Error(qv::ErrorCode::Denied, "the message folder " + shown +
                                                    " may be entered by others (mode " + mode +
                                                    "); it must be private to this user (0700)");
    }
    return fd;
}

// The key of the target this program works on: the prefix folder Wine would use, every link resolved,
// so that programs of one target agree whatever spelling of its folder each was given.
std::string target_key() {
    auto folder = target::Target::default_folder();
    std::string canonical;
    if (folder) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(*folder, ec);
        auto real = ec ? std::filesystem::path(*folder) : std::filesystem::weakly_canonical(absolute, ec);
        canonical = (ec ? absolute.lexically_normal() : real).string();
        while (canonical.size() > 1 && canonical.back() == '/')
            canonical.pop_back();
    }
    // No prefix can be named (neither WINEPREFIX nor HOME): such programs still share one key.
    return "t-" + hex64(fnv1a(canonical));
}

// The folder of every endpoint of this user and target: <runtime>/t-<key>, where <runtime> is
// $XDG_RUNTIME_DIR/qv-ipc, else /tmp/qv-ipc-<uid>. Both must be private folders of ours.
struct EndpointFolder {
    Fd fd;
    std::string path;
    // The folder as a path bind and connect can take whatever its length: the descriptor's own link,
    // which also keeps them in the folder just checked.
    std::string entry(const std::string& name) const {
        return "/proc/self/fd/" + std::to_string(fd.get()) + "/" + name;
    }
};

qv::Result<EndpointFolder> endpoint_folder() {
    std::string runtime;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/')
        runtime = std::string(xdg) + "/qv-ipc";
    else
        runtime = "/tmp/qv-ipc-" + std::to_string(::geteuid());
    auto base = QV_TRY(open_private_folder(AT_FDCWD, runtime, runtime));
    const std::string key = target_key();
    EndpointFolder folder;
    folder.path = runtime + "/" + key;
    folder.fd = QV_TRY(open_private_folder(base.get(), key, folder.path));
    return folder;
}

qv::Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return qv::Error(qv::ErrorCode::OutOfRange, "endpoint path too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

qv::Error missing_window(std::string_view title, std::string_view why) {
    return qv::Error(qv::ErrorCode::NotFound,
                     "no window \"" + std::string(title) + "\": " + std::string(why));
}

} // namespace

std::string endpoint_name(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // "." and ".." are folder names, and an empty title is still a title.
    if (out.empty() || out == "." || out == "..")
        out.insert(0, "%");
    if (out.size() <= max_name_length)
        return out;
    // FNV-1a over the whole name keeps long names that share a prefix apart.
    const std::uint64_t h = fnv1a(name);
    out.resize(max_name_length - 17);
    if (auto pct = out.rfind('%'); pct != std::string::npos && pct + 3 > out.size())
        out.resize(pct);
    out += '~';
    for (int shift = 60; shift >= 0; shift -= 4)
        out += hex[(h >> shift) & 15];
    return out;
}

// Every open window of this program, so that a thread waiting in send_message can answer its own.
struct WindowList {
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Window*>& windows() {
        static std::vector<Window*> list;
        return list;
    }
    static void add(Window* w) {
        std::lock_guard lock(mutex());
        windows().push_back(w);
    }
    static void remove(Window* w) {
        std::lock_guard lock(mutex());
        std::erase(windows(), w);
    }
    static std::vector<std::pair<Window*, int>> owned_by_this_thread() {
        std::lock_guard lock(mutex());
        std::vector<std::pair<Window*, int>> out;
        for (Window* w : windows())
            if (w->m_owner == std::this_thread::get_id())
                out.emplace_back(w, w->m_poll_fd);
        return out;
    }
    static std::int64_t call(Window* w, const Message& message) {
        try {
            return w->m_handler(message);
        } catch (...) {
            // A handler that throws answers 0, as an unhandled message does.
            return 0;
        }
    }
    static bool still_open(Window* w, int fd) {
        std::lock_guard lock(mutex());
        auto& list = windows();
        return std::find(list.begin(), list.end(), w) != list.end() && w->m_poll_fd == fd;
    }
};

// A peer that connected and is still sending its request.
struct Window::Peer {
    Fd fd;
    std::string received;
    Clock::time_point deadline;
};

Window::Window(std::string title, Handler handler, int dir_fd, int listen_fd, int poll_fd, int lock_fd,
               std::string socket_name)
    : m_title(std::move(title)), m_handler(std::move(handler)), m_dir_fd(dir_fd), m_listen_fd(listen_fd),
      m_poll_fd(poll_fd), m_lock_fd(lock_fd), m_socket_name(std::move(socket_name)),
      m_owner(std::this_thread::get_id()) {}

qv::Result<std::unique_ptr<Window>> Window::open(std::string title, Handler handler) {
    if (!handler)
        return qv::Error(qv::ErrorCode::Invalid, "a window needs a handler");
    auto folder = QV_TRY(endpoint_folder());
    const std::string base = "w-" + endpoint_name(title);
    const std::string socket_name = base + ".sock";
    const std::string lock_name = base + ".lock";
    auto addr = QV_TRY(socket_address(folder.entry(socket_name)));

    // The lock says the title is taken; holding it, a socket file left by a dead program may go.
    Fd lock(::openat(folder.fd.get(), lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return qv::Error::from_errno(errno, "open " + folder.path + "/" + lock_name);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return qv::Error(qv::ErrorCode::Exists, "a window \"" + title + "\" is already open");
        return qv::Error::from_errno(errno, "lock " + folder.path + "/" + lock_name);
    }
    ::unlinkat(folder.fd.get(), socket_name.c_str(), 0);

    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0)
        return qv::Error::from_errno(errno, "socket");
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return qv::Error::from_errno(errno, "bind " + folder.path + "/" + socket_name);
    if (::listen(listener.get(), 64) != 0)
        return qv::Error::from_errno(errno, "listen " + folder.path + "/" + socket_name);

    Fd poll_set(::epoll_create1(EPOLL_CLOEXEC));
    if (poll_set.get() < 0)
        return qv::Error::from_errno(errno, "epoll_create1");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener.get();
    if (::epoll_ctl(poll_set.get(), EPOLL_CTL_ADD, listener.get(), &ev) != 0)
        return qv::Error::from_errno(errno, "epoll_ctl");

    std::unique_ptr<Window> window(new Window(std::move(title), std::move(handler), folder.fd.release(),
                                              listener.release(), poll_set.release(), lock.release(),
                                              socket_name));
    WindowList::add(window.get());
    return window;
}

Window::~Window() {
    WindowList::remove(this);
    ::unlinkat(m_dir_fd, m_socket_name.c_str(), 0);
    m_peers.clear();
    ::close(m_poll_fd);
    ::close(m_listen_fd);
    ::close(m_dir_fd);
    // The lock file stays: removing it would let a second opener lock a file nobody else sees.
    ::close(m_lock_fd);
}

namespace {

enum class PeerState { Complete, Waiting, Drop };

// Reads what a peer has sent so far without waiting for more.
PeerState read_peer(int fd, std::string& received) {
    char buffer[4096];
    for (;;) {
        std::size_t wanted = request_header_size;
        if (received.size() >= request_header_size) {
            std::uint32_t length = 0;
            std::memcpy(&length, received.data() + 8, 4);
            if (std::memcmp(received.data(), request_magic, sizeof(request_magic)) != 0 ||
                length > max_record_size)
                return PeerState::Drop;
            wanted += length;
            if (received.size() == wanted)
                return PeerState::Complete;
        }
        ssize_t n = ::recv(fd, buffer, std::min(sizeof(buffer), wanted - received.size()), 0);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? PeerState::Waiting : PeerState::Drop;
    }
}

} // namespace

// Takes every connection waiting on the listener. Peers of another user are closed at once. Beyond the
// bound, the peer that has waited longest without a whole request goes, so idle connections never pile
// up and never push out a request that has arrived.
void Window::accept_waiting() {
    for (;;) {
        Fd conn(::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (conn.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!peer_is_same_user(conn.get()))
            continue;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = conn.get();
        if (::epoll_ctl(m_poll_fd, EPOLL_CTL_ADD, conn.get(), &ev) != 0)
            continue;
        m_peers.push_back(Peer{std::move(conn), {}, Clock::now() + request_read_timeout});
        if (m_peers.size() <= max_pending_peers)
            continue;
        for (std::size_t i = 0; i < m_peers.size(); ++i) {
            if (read_peer(m_peers[i].fd.get(), m_peers[i].received) != PeerState::Complete) {
                m_peers.erase(m_peers.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
}

// Hands out the first whole request (its peer leaves the list) and drops peers that closed, sent
// nonsense or let their time run out.
bool Window::take_request(int& fd, Message& message) {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < m_peers.size();) {
        Peer& peer = m_peers[i];
        const PeerState state = read_peer(peer.fd.get(), peer.received);
        if (state == PeerState::Complete) {
            std::memcpy(&message.code, peer.received.data() + 4, 4);
            message.data = peer.received.substr(request_header_size);
            fd = peer.fd.release();
            m_peers.erase(m_peers.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        if (state == PeerState::Drop || now >= peer.deadline)
            m_peers.erase(m_peers.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    return false;
}

int Window::dispatch_pending() {
    int answered = 0;
    for (;;) {
        accept_waiting();
        int raw = -1;
        Message message;
        if (!take_request(raw, message))
            return answered;
        Fd conn(raw);
        ::epoll_ctl(m_poll_fd, EPOLL_CTL_DEL, conn.get(), nullptr);
        // The handler may send messages and so answer this window again from inside; nothing of the
        // peer list is held across the call.
        std::int64_t result = WindowList::call(this, message);
        char answer[answer_size];
        std::memcpy(answer, answer_magic, sizeof(answer_magic));
        std::memcpy(answer + 4, &result, sizeof(result));
        // The sender may have given up meanwhile; MSG_NOSIGNAL keeps its absence from killing us, and the
        // answer always fits the socket's buffer.
        (void)::send(conn.get(), answer, sizeof(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
        ++answered;
    }
}

int Window::wait(std::chrono::milliseconds timeout) {
    pollfd p{m_poll_fd, POLLIN, 0};
    int ms = static_cast<int>(std::clamp<long long>(timeout.count(), 0, 1 << 30));
    (void)::poll(&p, 1, ms);
    // Also after a quiet wait: peers whose time ran out are dropped.
    return dispatch_pending();
}

bool window_exists(std::string_view title) {
    auto folder = endpoint_folder();
    if (!folder)
        return false;
    const std::string lock_name = "w-" + endpoint_name(title) + ".lock";
    Fd lock(::openat(folder->fd.get(), lock_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.get() < 0)
        return false;
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(lock.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

qv::Result<std::int64_t> send_message(std::string_view title, std::uint32_t code, std::string_view record,
                                      std::chrono::milliseconds timeout) {
    if (record.size() > max_record_size)
        return qv::Error(qv::ErrorCode::OutOfRange, "record larger than a message may carry");
    auto deadline = Clock::now() + timeout;

    // A window of the sending thread is called directly, as it would be on Windows.
    for (auto& [w, fd] : WindowList::owned_by_this_thread()) {
        if (w->title() != title)
            continue;
        return WindowList::call(w, Message{code, std::string(record)});
    }

    auto folder = endpoint_folder();
    if (!folder)
        return missing_window(title, folder.error().message());
    auto addr = socket_address(folder->entry("w-" + endpoint_name(title) + ".sock"));
    if (!addr)
        return missing_window(title, addr.error().message());

    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0)
        return qv::Error::from_errno(errno, "socket");
    int buffer = static_cast<int>(2 * max_record_size);
    ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));

    std::string request(request_magic, sizeof(request_magic));
    auto length = static_cast<std::uint32_t>(record.size());
    request.append(reinterpret_cast<const char*>(&code), 4);
    request.append(reinterpret_cast<const char*>(&length), 4);
    request.append(record);

    enum class Stage { Connect, Send, Receive } stage = Stage::Connect;
    std::size_t sent = 0;
    char answer[answer_size];
    std::size_t received = 0;

    for (;;) {
        if (stage == Stage::Connect) {
            if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0) {
                if (!peer_is_same_user(sock.get()))
                    return missing_window(title, "the endpoint belongs to another user");
                stage = Stage::Send;
                continue;
            }
            // A full backlog says EAGAIN for Unix sockets: the receiver is busy, so keep trying. A window
            // whose title is held but whose socket is not listening yet is still opening: try again too.
            int err = errno;
            bool opening = (err == ENOENT || err == ECONNREFUSED) && window_exists(title);
            if (err != EAGAIN && err != EINTR && !opening)
                return missing_window(title, std::strerror(err));
        } else if (stage == Stage::Send) {
            ssize_t n = ::send(sock.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                if (sent == request.size())
                    stage = Stage::Receive;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return missing_window(title, std::strerror(errno));
        } else {
            ssize_t n = ::recv(sock.get(), answer + received, sizeof(answer) - received, 0);
            if (n > 0) {
                received += static_cast<std::size_t>(n);
                if (received == sizeof(answer)) {
                    if (std::memcmp(answer, answer_magic, sizeof(answer_magic)) != 0)
                        return missing_window(title, "malformed answer");
                    std::int64_t result = 0;
                    std::memcpy(&result, answer + 4, sizeof(result));
                    return result;
                }
                continue;
            }
            // The receiver closed without answering: it refused us or went away.
            if (n == 0)
                return missing_window(title, "closed without an answer");
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return missing_window(title, std::strerror(errno));
        }

        int ms = remaining_ms(deadline);
        if (ms == 0)
            return missing_window(title, "no answer in time");

        // Wait for our socket, and answer what is sent to this thread's windows meanwhile.
        auto own = WindowList::owned_by_this_thread();
        std::vector<pollfd> fds;
        short events = stage == Stage::Send ? POLLOUT : POLLIN;
        fds.push_back({sock.get(), events, 0});
        for (auto& [w, fd] : own)
            fds.push_back({fd, POLLIN, 0});
        // A connect that met a full backlog has no event to wait for: look again shortly.
        if (stage == Stage::Connect) {
            fds[0].fd = -1;
            ms = std::min(ms, 10);
        }
        int r = ::poll(fds.data(), fds.size(), ms);
        if (r < 0 && errno != EINTR)
            return qv::Error::from_errno(errno, "poll");
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            auto [w, fd] = own[i - 1];
            // A handler may close windows; answer one, then look again at what is open.
            if (WindowList::still_open(w, fd))
                w->dispatch_pending();
            break;
        }
    }
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
}

NamedMutex::~NamedMutex() {
    if (m_fd >= 0)
        ::close(m_fd);
}

qv::Result<NamedMutex> NamedMutex::create(std::string_view name) {
    auto folder = QV_TRY(endpoint_folder());
    const std::string lock_name = "m-" + endpoint_name(name) + ".lock";
    Fd fd(::openat(folder.fd.get(), lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        return qv::Error::from_errno(errno, "open " + folder.path + "/" + lock_name);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return qv::Error(qv::ErrorCode::Exists, "mutex \"" + std::string(name) + "\" is held");
        return qv::Error::from_errno(errno, "lock " + folder.path + "/" + lock_name);
    }
    return NamedMutex(fd.release());
}

} // namespace qv::platform::ipc
