#pragma once

// Outside oracles for the file encryption tests: a writer and a reader of the packed format written from its
// description on OpenSSL's Blowfish and MD5, the packed program run over a pseudo-terminal, and sha256sum.

#include "cipher_oracle.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <openssl/md5.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sfx_test {

using cipher_test::Bytes;
using cipher_test::TempDir;
namespace stdfs = std::filesystem;

inline std::string Md5HexUpper(std::string_view bytes) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    return std::string(hex, 32);
}

// The check: the password zero-padded to 32 bytes, enciphered with itself, MD5 of what precedes the first
// zero.
inline std::string OracleCheck(const std::string& password) {
    Bytes plain(32, 0);
    std::memcpy(plain.data(), password.data(), password.size());
    Bytes sealed = cipher_test::openssl_ecb(password, plain, true);
    size_t n = 0;
    while (n < sealed.size() && sealed[n] != 0)
        ++n;
    return Md5HexUpper(std::string_view(reinterpret_cast<const char*>(sealed.data()), n));
}

inline void PutU32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t GetU32(std::string_view in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return v;
}

struct PackedFile {
    std::string path; // code page 949, "\" separators
    std::string data;
    bool operator==(const PackedFile&) const = default;
};

// A packed program made by the oracle: `stub` (its word at 40 must be zero), then the container.
inline std::string OraclePack(std::string stub, const std::vector<PackedFile>& files,
                              const std::string& password) {
    std::string out = stub;
    PutU32(out, 40, static_cast<uint32_t>(stub.size()));
    out += std::string("WIBBET", 7);
    std::string check = OracleCheck(password);
    out += check;
    out += '\0';
    std::string count(4, '\0');
    PutU32(count, 0, static_cast<uint32_t>(files.size()));
    out += count;
    for (const auto& f : files) {
        std::string entry(268, '\0');
        std::memcpy(entry.data(), f.path.data(), f.path.size());
        const uint32_t stored = static_cast<uint32_t>((f.data.size() + 7) / 8 * 8);
        PutU32(entry, 260, stored);
        PutU32(entry, 264, stored - static_cast<uint32_t>(f.data.size()));
        out += entry;
    }
    for (const auto& f : files) {
        Bytes padded(f.data.begin(), f.data.end());
        padded.resize((padded.size() + 7) / 8 * 8, 0);
        Bytes sealed = cipher_test::openssl_ecb(password, padded, true);
        out.append(sealed.begin(), sealed.end());
    }
    return out;
}

// The oracle's reader: the files of a packed program, or nothing when the check does not match.
inline std::optional<std::vector<PackedFile>> OracleUnpack(std::string_view image,
                                                           const std::string& password) {
    const uint32_t s = GetU32(image, 40);
    if (image.substr(s, 7) != std::string_view("WIBBET", 7))
        return std::nullopt;
    if (std::string(image.substr(s + 7, 32)) != OracleCheck(password))
        return std::nullopt;
    const uint32_t count = GetU32(image, s + 40);
    std::vector<PackedFile> files;
    size_t data = s + 44 + size_t{count} * 268;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = s + 44 + size_t{i} * 268;
        PackedFile f;
        f.path = std::string(image.substr(at, 260).data());
        const uint32_t stored = GetU32(image, at + 260);
        const uint32_t pad = GetU32(image, at + 264);
        Bytes sealed(image.begin() + static_cast<std::ptrdiff_t>(data),
                     image.begin() + static_cast<std::ptrdiff_t>(data + stored));
        Bytes plain = cipher_test::openssl_ecb(password, sealed, false);
        f.data.assign(plain.begin(), plain.end() - pad);
        files.push_back(std::move(f));
        data += stored;
    }
    return files;
}

inline std::string ReadFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string data(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}
inline void WriteFile(const stdfs::path& path, std::string_view data) {
    stdfs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Output of a shell command run in `folder`.
inline std::string Capture(const stdfs::path& folder, const std::string& command) {
    std::string line = "cd '" + folder.string() + "' && " + command;
    std::string out;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

// sha256sum of every file below `folder`, by relative path: the oracle that a tree came back byte-exact.
inline std::string TreeDigest(const stdfs::path& folder) {
    return Capture(folder, "find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum");
}

// A program run on a pseudo-terminal, answered as a user at the keyboard would.
class PtySession {
public:
    explicit PtySession(const std::string& program) {
        m_pid = ::forkpty(&m_fd, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            ::setenv("LANG", "C.UTF-8", 1);
            // The terminal's dialogue: with a display the stub would open its window instead.
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PtySession() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Waits until the output since the last expect holds `text`; false after 30 s or when the program ended.
    bool Expect(std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            size_t found = m_output.find(text, m_seen);
            if (found != std::string::npos) {
                m_seen = found + text.size();
                return true;
            }
            if (m_eof || std::chrono::steady_clock::now() > deadline)
                return false;
            ReadSome(200);
        }
    }
    void Send(std::string_view text) { (void)!::write(m_fd, text.data(), text.size()); }
    void Interrupt() { Send("\x03"); }

    // Reads what is left and returns the exit code (-1 when killed by a signal).
    int Wait() {
        while (!m_eof)
            ReadSome(1000);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return m_output; }

private:
    // False once the program's side is closed.
    bool ReadSome(int timeout_ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0)
            return !m_eof;
        char buf[4096];
        ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_output.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_eof = false;
    bool m_reaped = false;
    std::string m_output;
    size_t m_seen = 0;
};

} // namespace sfx_test
