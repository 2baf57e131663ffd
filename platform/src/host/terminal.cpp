// Terminal questions. (System headers: platform code only.)
#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace qv::platform::terminal {

namespace {

// Prompts on standard output and reads lines or hidden secrets from standard input, a byte at a
// time. Both readers draw on one byte reader, which looks at the interrupt flag before each read,
// so Ctrl-C ends a prompt with Cancelled. That needs catch_interrupt() to have run first;
// otherwise SIGINT keeps its former effect. The flag is set by the handler and not cleared here,
// so later reads are cancelled too.
volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt(int) {
    g_interrupted = 1;
}

// One byte of standard input; 0 at its end.
Result<int> read_byte() {
    for (;;) {
        if (g_interrupted)
            return Error(ErrorCode::Cancelled, "interrupted");
        // Unsigned, so that a byte such as 0xC3 comes back as 195 and not as a negative number,
        // which read_secret would drop as a control character.
        unsigned char c = 0;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1)
            return static_cast<int>(c);
        if (n == 0)
            return 0;
        if (errno != EINTR)
            return Error::from_errno(errno, "read the terminal");
    }
}

// Restores the terminal's modes however the read ends.
class EchoOff {
public:
    // Fails when standard input is no terminal, such as a pipe; read_secret then reads a plain
    // line.
    EchoOff() : m_on(::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
        if (!m_on)
            return;
        termios raw = m_saved;
        // Without ICANON bytes arrive as they are typed and the terminal no longer edits the line,
        // so read_secret handles backspace itself. ISIG is left alone, so Ctrl-C can still raise
        // SIGINT.
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        m_on = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    }
    ~EchoOff() {
        if (m_on)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool on() const { return m_on; }

private:
    // Must stay declared before m_on: the initializer of m_on fills it, and in the other order its
    // own initializer would wipe the saved modes.
    termios m_saved{};
    bool m_on = false;
};

} // namespace

void write(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Output is best effort: on an error the rest of the text is dropped.
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

Result<std::string> read_line(std::string_view prompt) {
    write(prompt);
    std::string line;
    for (;;) {
        int c = QV_TRY(read_byte());
        // End of input counts as an error only when nothing was read; a last line without a
        // newline is still returned, and an empty line gives an empty string.
        if (c == 0 && line.empty())
            return Error(ErrorCode::NotFound, "end of input");
        if (c == 0 || c == '\n')
            break;
        if (c != '\r')
            line += static_cast<char>(c);
    }
    return line;
}

Result<std::string> read_secret(std::string_view prompt) {
    // Echo goes off before the prompt shows, so no answer to it appears in clear.
    EchoOff echo_off;
    if (!echo_off.on())
        return read_line(prompt);
    write(prompt);
    std::string secret;
    for (;;) {
        int c = QV_TRY(read_byte());
        if (c == 0 && secret.empty())
            return Error(ErrorCode::NotFound, "end of input");
        if (c == 0 || c == '\n' || c == '\r')
            break;
        if (c == 0x7F || c == 0x08) {
            if (secret.empty())
                continue;
            // Back over one whole UTF-8 character: its continuation bytes, then its lead byte.
            while (!secret.empty() && (static_cast<unsigned char>(secret.back()) & 0xC0) == 0x80)
                secret.pop_back();
            if (!secret.empty())
                secret.pop_back();
            write("\b \b");
            continue;
        }
        // Other control characters, such as tab or the 0x04 of Ctrl-D, are neither stored nor
        // starred.
        if (c < 0x20)
            continue;
        secret += static_cast<char>(c);
        if ((c & 0xC0) != 0x80) // one star a character, not a byte
            write("*");
    }
    // The Enter key was not echoed, so the cursor is moved on here.
    write("\n");
    return secret;
}

bool output_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void catch_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a waiting read returns so that it can see the flag
    ::sigaction(SIGINT, &action, nullptr);
}

bool interrupted() {
    return g_interrupted != 0;
}

} // namespace qv::platform::terminal
