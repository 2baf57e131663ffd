#pragma once

// CSMTPConnection: a small SMTP client (RFC 5321) for the report mail: no authentication, no encryption, one
// message a connection.
//
//     CSMTPConnection smtp;
//     if (smtp.Connect(kReportMailServer, 25)) {
//         const bool sent = smtp.SendMail(message);
//         smtp.Disconnect();
//     }
//     // on failure: smtp.GetLastReply() holds the server's words, smtp.GetLastError() why
//
// Every wait is bounded: a reply must begin within the reply time-out (2000 ms) and each further piece of
// it must follow within the same time, the whole reply within kReplyHardLimit; the connection itself within
// kConnectTimeout. A reply that is not the expected one is a failure that keeps its text.

#include "platform/tcp_socket.h"
#include "report/mail_message.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Why the last call failed, as Windows Sockets numbers them (the report sender leaves them as its thread's
// last error); 0 after a success.
inline constexpr int kSmtpErrorNone = 0;
inline constexpr int kSmtpErrorBadCommand = 22; // a command's reply was not the expected one
inline constexpr int kSmtpErrorInvalid = 10022; // the host name does not resolve, or an unusable argument
inline constexpr int kSmtpErrorUnexpectedCode = 10043;    // the reply code read was not the expected one
inline constexpr int kSmtpErrorConnectionReset = 10054;   // the server closed the connection
inline constexpr int kSmtpErrorTimedOut = 10060;          // no (whole) reply in time
inline constexpr int kSmtpErrorConnectionRefused = 10061; // nothing listens at the server's port
inline constexpr int kSmtpErrorSocket = 10050;            // the connection or a send failed

inline constexpr std::chrono::milliseconds kDefaultReplyTimeout{2000};
inline constexpr std::chrono::milliseconds kConnectTimeout{20000};
inline constexpr std::chrono::milliseconds kReplyHardLimit{60000};
// A reply longer than this is refused rather than buffered further.
inline constexpr std::size_t kMaxReplySize = 64 * 1024;

// One whole reply: its code (0 when the first three characters are not digits), its text without the last
// line end, and how many bytes of the input it took.
struct SmtpReply {
    int code = 0;
    std::string text;
    std::size_t consumed = 0;
};

// The first whole reply at the start of `received`, or nothing while its last line has not arrived. A reply
// is one line, or lines "ddd-text" continued up to a line "ddd text" or "ddd" (RFC 5321, 4.2.1); a line that
// does not continue ends it.
std::optional<SmtpReply> ParseSmtpReply(std::string_view received);

class CSMTPConnection {
public:
    CSMTPConnection() = default;
    CSMTPConnection(const CSMTPConnection&) = delete;
    CSMTPConnection& operator=(const CSMTPConnection&) = delete;
    // Disconnects (QUIT) when still connected.
    virtual ~CSMTPConnection();

    // Connects, expects the 220 greeting, says HELO with this host's name and expects 250. On any failure
    // the connection is closed again.
    bool Connect(std::string_view host, std::uint16_t port = 25);
    // QUIT, expecting 221; the socket is closed in every case. True when 221 came.
    bool Disconnect();
    // MAIL FROM, RCPT TO for each To, Cc and Bcc recipient, DATA, the header and content with dots doubled,
    // and the final dot; each step expects its code (250, 250, 354, 250).
    bool SendMail(const CMailMessage& message);

    bool IsConnected() const { return m_connected; }
    const std::string& GetLastReply() const { return m_lastReply; }
    int GetLastReplyCode() const { return m_lastCode; }
    int GetLastError() const { return m_lastError; }
    void SetReplyTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

protected:
    // Reads one reply; true exactly when its code is `expected`.
    virtual bool ReadCommandResponse(int expected);

private:
    bool Send(std::string_view bytes);
    bool Command(std::string_view line, int expected);
    void CloseSocket();

    std::optional<qv::platform::net::TcpSocket> m_socket;
    bool m_connected = false;
    std::string m_lastReply;
    std::chrono::milliseconds m_timeout = kDefaultReplyTimeout;
    int m_lastCode = 0;
    int m_lastError = kSmtpErrorNone;
    std::string m_pending; // received bytes after the last whole reply
};
