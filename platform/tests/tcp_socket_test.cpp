/*
 * Runs TcpSocket over real loopback connections against a plain POSIX socket, so that sending,
 * waiting, closing and time-outs are seen from both ends. One thread is enough: the kernel
 * completes a connection into the listen queue, so connect returns before the test calls accept.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace net = qv::platform::net;
using namespace std::chrono_literals;

namespace {

// A listening socket on a free loopback port, the peer the tests talk to.
class Listener {
public:
    // The zeroed address asks for port 0, for which the kernel picks a free one; getsockname then
    // writes the chosen port back into the same structure. Failures use ADD_FAILURE because a
    // fatal assertion cannot return from a constructor.
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }
    // Blocks until a connection is queued. The caller owns the returned descriptor and closes it.
    int accept() const { return ::accept(m_fd, nullptr, nullptr); }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace

TEST(TcpSocket, ExchangesBytesAndSeesTheClose) {
    Listener listener;
    auto socket = net::TcpSocket::connect("127.0.0.1", listener.port(), 2s);
    ASSERT_TRUE(socket) << socket.error().message();
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);

    ASSERT_TRUE(socket->send_all("HELO me\r\n", 1s));
    char got[64] = {};
    // Seven characters and CR LF make 9 bytes, so the string's terminator was not sent. The zeroed
    // buffer supplies the one that EXPECT_STREQ needs.
    ASSERT_EQ(::recv(peer, got, sizeof got, 0), 9);
    EXPECT_STREQ(got, "HELO me\r\n");

    // Nothing waiting: the wait ends after its time, not before and not much later.
    const auto start = std::chrono::steady_clock::now();
    // Running out of time is a successful result holding false, not an error.
    auto waited = socket->wait_readable(150ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(waited);
    EXPECT_FALSE(*waited);
    // Leaves 10 ms for timer rounding below the 150 ms asked for; the upper bound is wide for busy
    // machines.
    EXPECT_GE(took, 140ms);
    EXPECT_LT(took, 2s);

    ASSERT_EQ(::send(peer, "250 ok\r\n", 8, 0), 8);
    ASSERT_TRUE(socket->wait_readable(2s).value_or(false));
    char buffer[64];
    auto n = socket->receive(buffer, sizeof buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buffer, *n), "250 ok\r\n");

    ::close(peer);
    // A close by the peer also counts as readable, and receive then yields 0 bytes. The fallback
    // 99 keeps an error from passing as that 0.
    ASSERT_TRUE(socket->wait_readable(2s).value_or(false));
    EXPECT_EQ(socket->receive(buffer, sizeof buffer).value_or(99), 0u);
}

// A peer that never reads: the send fails after its time-out instead of hanging.
TEST(TcpSocket, SendToAPeerThatDoesNotReadTimesOut) {
    Listener listener;
    auto socket = net::TcpSocket::connect("localhost", listener.port(), 2s);
    ASSERT_TRUE(socket) << socket.error().message();
    const int peer = listener.accept();
    // 64 MiB, meant to exceed what the socket buffers of both ends take, so the send has to wait
    // for a reader.
    const std::string lots(64 << 20, 'x');
    auto sent = socket->send_all(lots, 200ms);
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().message().find("timed out"), std::string::npos);
    ::close(peer);
}

TEST(TcpSocket, ConnectFailures) {
    std::uint16_t closedPort = 0;
    {
        // The inner scope closes the listener before the connect, leaving a port that was valid a
        // moment ago but has nobody listening.
        Listener gone;
        closedPort = gone.port();
    }
    auto refused = net::TcpSocket::connect("127.0.0.1", closedPort, 2s);
    ASSERT_FALSE(refused);
    // The .invalid domain is reserved and never resolves, so this fails at name lookup, before any
    // connection.
    auto unknown = net::TcpSocket::connect("no-such-host.invalid", 25, 2s);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code(), qv::ErrorCode::NotFound);
    EXPECT_FALSE(net::local_host_name().empty());
}
