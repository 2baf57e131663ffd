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
// Endpoints live in $XDG_RUNTIME_DIR/qv-ipc (else /tmp/qv-ipc-<uid>), a folder only the user can
// enter; a peer of another user is refused on both ends.

#include "support/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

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
    int fd() const { return m_listen_fd; }

    // Answers every message waiting now, on the calling thread; returns how many were answered.
    int dispatch_pending();

    // Waits up to timeout for a message and answers it with everything else waiting; returns how
    // many were answered (0 when none came).
    int wait(std::chrono::milliseconds timeout);

private:
    Window(std::string title, Handler handler, int listen_fd, int lock_fd, std::string socket_path);
    bool answer_one();

    std::string m_title;
    Handler m_handler;
    int m_listen_fd;
    int m_lock_fd;
    std::string m_socket_path;
    std::thread::id m_owner;

    friend struct WindowList;
};

// True while a window with this title is open in any program of the user.
bool window_exists(std::string_view title);

// Sends a message to the window with this title and returns its handler's answer. Waits at most
// timeout; a missing window, a refused peer and a timeout all fail with NotFound, as a window that is
// not there. While it waits, the calling thread answers messages sent to its own windows.
qv::Result<std::int64_t> send_message(std::string_view title, std::uint32_t code,
                                      std::string_view record = {},
                                      std::chrono::milliseconds timeout = default_send_timeout);

// A named mutex for single-instance checks, held for as long as the object lives and across
// programs of the same user. A second create of a held name fails with Exists, in this program too.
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
