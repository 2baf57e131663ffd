// WARNING: system headers (sockets, flock, poll). Only the platform layer includes them.

#include "platform/ipc.h"

#include "host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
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

// A name part that still leaves room in sockaddr_un for any sensible endpoint folder.
constexpr std::size_t max_name_length = 64;

using Fd = internal::UniqueFd;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The folder of every endpoint: $XDG_RUNTIME_DIR/qv-ipc, else /tmp/qv-ipc-<uid>. It must be a real
// folder of ours that nobody else can enter; anything else is refused rather than trusted.
qv::Result<std::string> endpoint_dir() {
    std::string dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        dir = std::string(runtime) + "/qv-ipc";
    else
        dir = "/tmp/qv-ipc-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return qv::Error::from_errno(errno, "create " + dir);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return qv::Error::from_errno(errno, "stat " + dir);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return qv::Error(qv::ErrorCode::Denied, dir + " is not a private folder of this user");
    return dir;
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

// Reads exactly size bytes from a non-blocking socket before the deadline.
bool read_exact(int fd, char* out, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd p{fd, POLLIN, 0};
        int ms = remaining_ms(deadline);
        if (ms == 0 || ::poll(&p, 1, ms) <= 0)
            return false;
    }
    return true;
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
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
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
                out.emplace_back(w, w->m_listen_fd);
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
        return std::find(list.begin(), list.end(), w) != list.end() && w->m_listen_fd == fd;
    }
};

Window::Window(std::string title, Handler handler, int listen_fd, int lock_fd, std::string socket_path)
    : m_title(std::move(title)), m_handler(std::move(handler)), m_listen_fd(listen_fd), m_lock_fd(lock_fd),
      m_socket_path(std::move(socket_path)), m_owner(std::this_thread::get_id()) {}

qv::Result<std::unique_ptr<Window>> Window::open(std::string title, Handler handler) {
    if (!handler)
        return qv::Error(qv::ErrorCode::Invalid, "a window needs a handler");
    auto dir = QV_TRY(endpoint_dir());
    std::string base = dir + "/w-" + endpoint_name(title);
    std::string socket_path = base + ".sock";
    std::string lock_path = base + ".lock";
    auto addr = QV_TRY(socket_address(socket_path));

    // The lock says the title is taken; holding it, a socket file left by a dead program may go.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return qv::Error::from_errno(errno, "open " + lock_path);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return qv::Error(qv::ErrorCode::Exists, "a window \"" + title + "\" is already open");
        return qv::Error::from_errno(errno, "lock " + lock_path);
    }
    ::unlink(socket_path.c_str());

    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0)
        return qv::Error::from_errno(errno, "socket");
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return qv::Error::from_errno(errno, "bind " + socket_path);
    if (::listen(listener.get(), 64) != 0)
        return qv::Error::from_errno(errno, "listen " + socket_path);

    std::unique_ptr<Window> window(
        new Window(std::move(title), std::move(handler), listener.release(), lock.release(), socket_path));
    WindowList::add(window.get());
    return window;
}

Window::~Window() {
    WindowList::remove(this);
    ::unlink(m_socket_path.c_str());
    ::close(m_listen_fd);
    // The lock file stays: removing it would let a second opener lock a file nobody else sees.
    ::close(m_lock_fd);
}

bool Window::answer_one() {
    Fd conn(::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (conn.get() < 0)
        return false;
    if (!peer_is_same_user(conn.get()))
        return true;

    auto deadline = Clock::now() + request_read_timeout;
    char header[request_header_size];
    if (!read_exact(conn.get(), header, sizeof(header), deadline) ||
        std::memcmp(header, request_magic, sizeof(request_magic)) != 0)
        return true;
    Message message;
    std::uint32_t length = 0;
    std::memcpy(&message.code, header + 4, 4);
    std::memcpy(&length, header + 8, 4);
    if (length > max_record_size)
        return true;
    message.data.resize(length);
    if (!read_exact(conn.get(), message.data.data(), length, deadline))
        return true;

    std::int64_t result = WindowList::call(this, message);
    char answer[answer_size];
    std::memcpy(answer, answer_magic, sizeof(answer_magic));
    std::memcpy(answer + 4, &result, sizeof(result));
    // The sender may have given up meanwhile; MSG_NOSIGNAL keeps its absence from killing us.
    (void)::send(conn.get(), answer, sizeof(answer), MSG_NOSIGNAL);
    return true;
}

int Window::dispatch_pending() {
    int answered = 0;
    while (answer_one())
        ++answered;
    return answered;
}

int Window::wait(std::chrono::milliseconds timeout) {
    pollfd p{m_listen_fd, POLLIN, 0};
    int ms = static_cast<int>(std::clamp<long long>(timeout.count(), 0, 1 << 30));
    int r = ::poll(&p, 1, ms);
    if (r <= 0)
        return 0;
    return dispatch_pending();
}

bool window_exists(std::string_view title) {
    auto dir = endpoint_dir();
    if (!dir)
        return false;
    std::string lock_path = *dir + "/w-" + endpoint_name(title) + ".lock";
    Fd lock(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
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

    auto dir = endpoint_dir();
    if (!dir)
        return missing_window(title, dir.error().message());
    std::string socket_path = *dir + "/w-" + endpoint_name(title) + ".sock";
    auto addr = socket_address(socket_path);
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
    auto dir = QV_TRY(endpoint_dir());
    std::string path = dir + "/m-" + endpoint_name(name) + ".lock";
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        return qv::Error::from_errno(errno, "open " + path);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return qv::Error(qv::ErrorCode::Exists, "mutex \"" + std::string(name) + "\" is held");
        return qv::Error::from_errno(errno, "lock " + path);
    }
    return NamedMutex(fd.release());
}

} // namespace qv::platform::ipc
