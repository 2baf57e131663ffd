// QvFileSecretSfx: the program at the head of every encrypted self-extracting file. It asks for the folder
// to write to and the password, then writes the packed files below that folder: in its window when a
// display can be opened, in the terminal otherwise.
//
// Exit codes: 0 done, 1 failed part-way, 2 stopped by the user, 3 three wrong passwords, 4 no container.

#include "filesecret/sfx_reader.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "sfx_window.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

std::string_view EmbeddedWindowImage();

namespace terminal = qv::platform::terminal;
using filesecret::CSfxReader;
using filesecret::OverwriteAnswer;

namespace {

const char kCaption[] = "MORVA 파일보안 - 압축풀기";

int Stopped() {
    terminal::write("\n사용자에 의해 중단되었습니다.\n");
    return 2;
}

std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In bytes: 64-bit counts need no KiB scaling, which left small totals at 0% to the end.
std::string Percent(uint64_t part, uint64_t whole) {
    return std::to_string(whole == 0 ? 100 : std::min<uint64_t>(part * 100 / whole, 100)) + "%";
}

class Progress {
public:
    Progress(uint64_t total) : m_total(total), m_live(terminal::output_is_terminal()) {}

    void FileStarted(const std::string& path, uint64_t stored) {
        m_path = path;
        m_stored = stored;
        m_current = 0;
        if (!m_live)
            terminal::write(path + "\n");
        Show(true);
    }
    void BytesDone(uint64_t done, uint64_t stored) {
        if (done >= stored) {
            m_finished += stored;
            m_current = 0;
        } else {
            m_current = done;
        }
        Show(done >= stored);
    }
    // Ends the live line before a question or the closing text.
    void Break() {
        if (m_live && m_shown)
            terminal::write("\n");
        m_shown = false;
    }

private:
    void Show(bool force) {
        if (!m_live)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        m_shown = true;
        terminal::write("\r\x1b[K[" + Percent(m_finished + m_current, m_total) + "] " + m_path + " (" +
                        Percent(m_current, m_stored) + ")");
    }

    uint64_t m_total;
    bool m_live;
    bool m_shown = false;
    std::string m_path;
    uint64_t m_stored = 0;
    uint64_t m_current = 0;
    uint64_t m_finished = 0;
    std::chrono::steady_clock::time_point m_last{};
};

OverwriteAnswer AskOverwrite(const std::string& hostPath) {
    for (;;) {
        auto answer =
            terminal::read_line(LastPart(hostPath) + "파일이 존재합니다.\n기존 파일에 덮어쓰시겠습니까?\n"
                                                     "예(Y) / 모두 예(A) / 아니요(N) / 취소(C): ");
        if (!answer)
            return OverwriteAnswer::Cancel;
        const char c = answer->empty() ? ' ' : static_cast<char>((*answer)[0] | 0x20);
        if (c == 'y')
            return OverwriteAnswer::Yes;
        if (c == 'a')
            return OverwriteAnswer::YesToAll;
        if (c == 'n')
            return OverwriteAnswer::No;
        if (c == 'c')
            return OverwriteAnswer::Cancel;
    }
}

// The window: the front end this program carries, loaded from memory. kQvSfxNoWindow when there is no
// display, or the system lacks the toolkit the front end needs (a server with the C library alone).
int RunWindow(const QvSfxHost& host) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
        return kQvSfxNoWindow;
    const std::string_view image = EmbeddedWindowImage();
    const int fd = ::memfd_create("QvSfxWindow", MFD_CLOEXEC);
    if (fd < 0)
        return kQvSfxNoWindow;
    for (size_t done = 0; done < image.size();) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n <= 0) {
            ::close(fd);
            return kQvSfxNoWindow;
        }
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (library == nullptr)
        return kQvSfxNoWindow;
    auto run = reinterpret_cast<QvSfxWindowRunFn>(::dlsym(library, "QvSfxWindowRun"));
    // The toolkit keeps threads and handlers of its own: the library stays loaded until the program ends.
    return run != nullptr ? run(&host) : kQvSfxNoWindow;
}

struct WindowContext {
    CSfxReader* reader;
};

int CheckPasswordInWindow(void* context, const char* password) {
    auto* reader = static_cast<WindowContext*>(context)->reader;
    auto key = qv::platform::text::utf8_to_cp949(password);
    return key && reader->CheckPassword(*key) ? 1 : 0;
}

int ExtractInWindow(void* context, const char* target, const QvSfxProgress* progress, char* why,
                    std::uint64_t whySize) {
    auto* reader = static_cast<WindowContext*>(context)->reader;
    filesecret::ExtractCallbacks callbacks;
    callbacks.fileStarted = [progress](size_t, const filesecret::SfxEntry& entry,
                                       const std::string& hostPath) {
        progress->fileStarted(progress->context, hostPath.c_str(),
                              static_cast<std::uint64_t>(entry.storedSize));
    };
    std::atomic<bool> cancel{false};
    callbacks.bytesDone = [progress, &cancel](uint64_t done, uint64_t stored) {
        progress->bytesDone(progress->context, done, stored);
        cancel = progress->cancelled(progress->context) != 0;
    };
    callbacks.askOverwrite = [progress](const std::string& hostPath) {
        return static_cast<OverwriteAnswer>(progress->askOverwrite(progress->context, hostPath.c_str()));
    };
    auto outcome = reader->Extract(target, callbacks, cancel);
    if (!outcome) {
        std::snprintf(why, static_cast<size_t>(whySize), "%s", outcome.error().message().c_str());
        return 1;
    }
    if (outcome->cancelled)
        return 2;
    std::snprintf(why, static_cast<size_t>(whySize), "%s",
                  filesecret::ExtractDoneText(*outcome, target).c_str());
    return 0;
}

} // namespace

int main() {
    // The program's own file, however it was started or renamed since.
    auto reader = CSfxReader::Open("/proc/self/exe");
    {
        const std::string folder = qv::platform::process::required_program_folder();
        const std::string error = reader ? std::string() : reader.error().message();
        WindowContext context{reader ? &*reader : nullptr};
        const QvSfxHost host{&context,
                             reader ? nullptr : error.c_str(),
                             folder.c_str(),
                             reader ? reader->TotalStored() : 0,
                             CheckPasswordInWindow,
                             ExtractInWindow};
        const int code = RunWindow(host);
        if (code != kQvSfxNoWindow)
            return code;
    }
    terminal::catch_interrupt();
    terminal::write(std::string(kCaption) + "\n");
    if (!reader) {
        terminal::write("이 파일에는 암호화된 데이터가 없거나 손상되었습니다.\n(" + reader.error().message() +
                        ")\n");
        return 4;
    }
    // Beside the program by default (its own folder; /proc was readable for the reader above).
    std::string target = qv::platform::process::required_program_folder();
    auto typed = terminal::read_line("암호를 풀어 저장할 위치 [" + target + "]: ");
    if (!typed)
        return Stopped();
    if (!typed->empty())
        target = *typed + (typed->back() == '/' ? "" : "/");

    for (int wrong = 0;;) {
        auto password = terminal::read_secret("패스워드: ");
        if (!password)
            return Stopped();
        if (password->empty()) {
            terminal::write("패스워드를 입력하십시요\n");
            continue;
        }
        auto key = qv::platform::text::utf8_to_cp949(*password);
        if (key && reader->CheckPassword(*key))
            break;
        if (wrong == 2) {
            terminal::write("패스워드 3회 오류로 인해 프로그램을 종료합니다.\n");
            return 3;
        }
        terminal::write("패스워드가 일치하지 않습니다.\n");
        ++wrong;
    }

    // Progress counts the stored sizes of the entries, not the size of the whole file.
    Progress progress(reader->TotalStored());
    filesecret::ExtractCallbacks callbacks;
    callbacks.fileStarted = [&](size_t, const filesecret::SfxEntry& entry, const std::string& hostPath) {
        progress.FileStarted(hostPath, static_cast<uint64_t>(entry.storedSize));
    };
    callbacks.askOverwrite = [&](const std::string& hostPath) {
        progress.Break();
        return AskOverwrite(hostPath);
    };
    std::atomic<bool> cancel{false};
    // The extraction polls the flag between pieces; Ctrl+C sets the terminal's flag, copied here.
    callbacks.bytesDone = [&](uint64_t done, uint64_t stored) {
        progress.BytesDone(done, stored);
        cancel = terminal::interrupted();
    };
    auto outcome = reader->Extract(target, callbacks, cancel);
    progress.Break();
    if (!outcome) {
        terminal::write("알수없는 에러가 발생했습니다.\n(" + outcome.error().message() + ")\n");
        return 1;
    }
    if (outcome->cancelled || terminal::interrupted())
        return Stopped();
    terminal::write(filesecret::ExtractDoneText(*outcome, target) + "\n");
    return 0;
}
