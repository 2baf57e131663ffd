#pragma once

// TcpSocket: one IPv4 stream connection, every wait bounded by a time-out, for the suite's small protocol
// clients (the report sender's mail). Nothing here waits longer than the caller allows, except the name
// lookup, which is the system resolver's own (its time-outs are those of resolv.conf).
//
//     auto socket = QV_TRY(net::TcpSocket::connect("mail.example.org", 25, std::chrono::seconds(20)));
//     QV_TRY(socket.send_all("HELO me\r\n", std::chrono::seconds(2)));
//     if (QV_TRY(socket.wait_readable(std::chrono::seconds(2)))) {
//         char buffer[512];
//         std::size_t n = QV_TRY(socket.receive(buffer, sizeof buffer));   // 0: the peer closed
//     }
//
// Failures: a name that does not resolve (NotFound), a refused or failed connection (from errno), a
// connection or send that does not finish in time (Io, "timed out").

#include "support/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::platform::net {

class TcpSocket {
public:
    // A dotted address is used as it is; a name is resolved and its first IPv4 address taken.
    static Result<TcpSocket> connect(std::string_view host, std::uint16_t port,
                                     std::chrono::milliseconds timeout);

    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    ~TcpSocket();

    // Sends every byte; each wait for the peer to take more lasts at most `timeout`.
    Result<void> send_all(std::string_view bytes, std::chrono::milliseconds timeout);
    // True when bytes (or the peer's close) are waiting, false when `timeout` passed without any.
    Result<bool> wait_readable(std::chrono::milliseconds timeout);
    // What is waiting, up to `size` bytes, without waiting; 0 when the peer closed the connection.
    Result<std::size_t> receive(char* buffer, std::size_t size);

    bool is_open() const { return m_fd >= 0; }
    void close();

private:
    explicit TcpSocket(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// This host's name (gethostname), or "localhost" when it has none.
std::string local_host_name();

} // namespace qv::platform::net
