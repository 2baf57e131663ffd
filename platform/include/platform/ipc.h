#pragma once

// Messages between the suite's programs, addressed by window title, and named mutexes.
//
// A program that receives messages opens a Window under its title; the window belongs to the thread
// that opened it, and its handler runs only on that thread: from the program's own loop
// (Window::wait, or Window::dispatch_pending when fd() turns readable) and while that thread waits
// in send_message for an answer, so that two programs answering each other never deadlock.
//
//     auto window = QV_TRY(ipc::Window::open("qvmon", [](const ipc::Message& m) -> std::int64_t {
//         return m.code == ipc::COPYDATA_QUERY_STATE ? 1 : 0;
//     }));
//     ...
//     auto state = ipc::send_message("qvmon", ipc::COPYDATA_QUERY_STATE);  // Result<std::int64_t>
//
//     auto instance = ipc::NamedMutex::create("QvMain");
//     if (!instance && instance.error().code() == qv::ErrorCode::Exists)
//         return 0; // another instance runs
//
// Titles and mutex names belong to one user and one target: endpoints live in a folder of the target,
// <runtime>/t-<digest of the target's canonical prefix folder>, where <runtime> is
// $XDG_RUNTIME_DIR/qv-ipc (else /tmp/qv-ipc-<uid>) and the target is the one the program works on
// ($WINEPREFIX, else ~/.wine, links resolved). Programs of one target find each other under any spelling
// of its folder; two targets under one account never see each other's windows or mutexes. Both folders
// must be folders of the user that nobody else can enter; anything else is refused with Denied and a
// reason, never used. A peer of another user is refused on both ends.

#include "support/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::platform::ipc {

// The command codes the suite's programs send one another. A receiver ignores codes it does not
// handle; only COPYDATA_QUERY_STATE gives its answer a meaning.
enum CopyDataCommand : std::uint32_t {
    COPYDATA_CLOSE = 200,
    COPYDATA_NOTICE_PROTECT = 201,
    COPYDATA_NOTICE_FIND = 202,
    COPYDATA_START = 203,
    COPYDATA_PAUSE = 204,
    COPYDATA_EXIT = 205,
    COPYDATA_QUERY_STATE = 206,
    COPYDATA_DB_UPDATE = 207,
    COPYDATA_RELOAD_EXCEPT = 208,
    COPYDATA_SCAN_START = 209,
    COPYDATA_NOTICE_REGISTRY = 210,
    COPYDATA_TRAY_SHOW = 211, // the tray program shows its icon again
    COPYDATA_TRAY_HIDE = 212, // and hides it
};

// The tray program's answers to COPYDATA_QUERY_STATE. Running only once its guard judges opens: while the
// databases load and until the first start of protection the answer is "starting", never "running".
enum ProtectionAnswer : std::int64_t {
    PROTECTION_PAUSED = 0, // paused by the user or a scan
    PROTECTION_RUNNING = 1,
    PROTECTION_STARTING = 2,
};

// One message: the command code and the bytes of its record (empty when no record goes with it).
struct Message {
    std::uint32_t code = 0;
    std::string data;
};

// Answers one message; the value comes back to the sender as the result of send_message.
using Handler = std::function<std::int64_t(const Message&)>;

// The largest record a message may carry (it fits a socket buffer whole, so a send never waits on
// a reader); longer ones are refused on both ends. The suite's records are under a kilobyte.
inline constexpr std::size_t max_record_size = 64 * 1024;

// How long send_message waits for an answer unless told otherwise.
inline constexpr std::chrono::milliseconds default_send_timeout{5000};

class Window {
public:
    // Opens a window under title for the calling thread. Fails with Exists while another live window
    // holds the title; a window left behind by a program that died is taken over.
    static qv::Result<std::unique_ptr<Window>> open(std::string title, Handler handler);

    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& title() const { return m_title; }

    // Readable when a message waits; for a program's own event loop.
    int fd() const { return m_poll_fd; }

    // Answers every message waiting now, on the calling thread; returns how many were answered. A peer
    // that connected but has not sent its whole request waits beside the others without holding them
    // up; it is dropped after two seconds, or when more than max_pending_peers wait (the oldest first).
    int dispatch_pending();

    // Waits up to timeout for a message and answers it with everything else waiting; returns how
    // many were answered (0 when none came).
    int wait(std::chrono::milliseconds timeout);

private:
    struct Peer;
    Window(std::string title, Handler handler, int dir_fd, int listen_fd, int poll_fd, int lock_fd,
           std::string socket_name);
    void accept_waiting();
    bool take_request(int& fd, Message& message);

    std::string m_title;
    Handler m_handler;
    int m_dir_fd;
    int m_listen_fd;
    int m_poll_fd; // an epoll set of the listener and the peers still sending
    int m_lock_fd;
    std::string m_socket_name;
    std::vector<Peer> m_peers;
    std::thread::id m_owner;

    friend struct WindowList;
};

// How many peers may wait with an unfinished request on one window. Only the user's own programs can
// connect (the folder is private), so this is the bound a user's stray or hostile program meets.
inline constexpr std::size_t max_pending_peers = 16;

// True while a window with this title is open in any program of the user on the same target.
bool window_exists(std::string_view title);

// Sends a message to the window with this title and returns its handler's answer. Waits at most
// timeout; a missing window, a refused peer and a timeout all fail with NotFound, as a window that is
// not there. While it waits, the calling thread answers messages sent to its own windows.
qv::Result<std::int64_t> send_message(std::string_view title, std::uint32_t code,
                                      std::string_view record = {},
                                      std::chrono::milliseconds timeout = default_send_timeout);

// A named mutex for single-instance checks, held for as long as the object lives and across
// programs of the same user and target. A second create of a held name fails with Exists, in this program
// too; any other failure (an endpoint folder that is not private) has its own code and reason.
class NamedMutex {
public:
    static qv::Result<NamedMutex> create(std::string_view name);

    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    ~NamedMutex();

private:
    explicit NamedMutex(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// The file-system name that stands for a title or mutex name inside the endpoint folder: letters,
// digits, '.', '-' and '_' kept, other bytes as %XX, cut and ended by a digest of the whole when long.
std::string endpoint_name(std::string_view name);

} // namespace qv::platform::ipc
