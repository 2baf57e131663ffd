/*
 * Sends a mail over a plain SMTP dialogue: Connect reads the greeting and says HELO, SendMail
 * passes the sender, the recipients and the text, and Disconnect says QUIT. Each step goes through
 * Command, which sends a line and waits in ReadCommandResponse until ParseSmtpReply finds a
 * complete reply in m_pending. Methods return false on failure and leave the reason in
 * m_lastError, with the server's words or the socket's message in m_lastReply where there are
 * such. SendMail needs a successful Connect before it.
 */
#include "report/smtp_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace net = qv::platform::net;

namespace {

using Clock = std::chrono::steady_clock;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// An address inside "<...>" of a command: a line end in it would end the command and start another.
bool IsCommandSafe(std::string_view address) {
    return address.find_first_of("\r\n<>") == std::string_view::npos;
}

} // namespace

// "220-mail.example.org ESMTP\r\n220 ready\r\n": continued lines carry "-" after the code.
std::optional<SmtpReply> ParseSmtpReply(std::string_view received) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = received.find("\r\n", at);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = received.substr(at, end - at);
        at = end + 2;
        const bool continued =
            line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == '-';
        if (continued)
            continue;
        SmtpReply reply;
        // For the example above, the last line ends at 37: text gets those 37 bytes, and consumed
        // is 39 because it counts the final line end too.
        reply.consumed = at;
        reply.text = std::string(received.substr(0, end));
        // The code comes from the start of the first line, not the last. Without three digits
        // there, reply.code keeps its initial value.
        const std::string_view first = received.substr(0, 3);
        if (first.size() == 3 && std::all_of(first.begin(), first.end(), IsDigit))
            reply.code = (first[0] - '0') * 100 + (first[1] - '0') * 10 + (first[2] - '0');
        return reply;
    }
}

CSMTPConnection::~CSMTPConnection() {
    if (m_connected)
        Disconnect();
    CloseSocket();
}

// Dropping m_pending keeps bytes of an old server from being read as replies of the next one.
// m_lastError and m_lastReply stay, so the cause of a failure can still be read.
void CSMTPConnection::CloseSocket() {
    m_socket.reset();
    m_connected = false;
    m_pending.clear();
}

bool CSMTPConnection::Send(std::string_view bytes) {
    if (!m_socket) {
        m_lastError = kSmtpErrorSocket;
        return false;
    }
    // A send waits for the server to take more for as long as a reply may take to begin.
    if (!m_socket->send_all(bytes, m_timeout)) {
        m_lastError = kSmtpErrorSocket;
        return false;
    }
    return true;
}

// Two limits run together: m_timeout starts again with each arrival, kReplyHardLimit counts from
// the call. A server that trickles single bytes can therefore stretch the first but not the
// second.
bool CSMTPConnection::ReadCommandResponse(int expected) {
    if (!m_socket) {
        m_lastError = kSmtpErrorSocket;
        return false;
    }
    const auto start = Clock::now();
    auto lastArrival = start;
    char buffer[4096];
    for (;;) {
        // Parsed before any waiting, since an earlier receive may already have brought this reply;
        // bytes after it stay for the next call.
        if (auto reply = ParseSmtpReply(m_pending)) {
            m_pending.erase(0, reply->consumed);
            m_lastReply = std::move(reply->text);
            m_lastCode = reply->code;
            if (m_lastCode != expected) {
                m_lastError = kSmtpErrorUnexpectedCode;
                return false;
            }
            m_lastError = kSmtpErrorNone;
            return true;
        }
        const auto now = Clock::now();
        const auto left = std::min(m_timeout - (now - lastArrival), kReplyHardLimit - (now - start));
        // An endless reply that outgrows kMaxReplySize is reported as a timeout as well.
        if (left <= Clock::duration::zero() || m_pending.size() > kMaxReplySize) {
            m_lastReply = m_pending;
            m_lastError = kSmtpErrorTimedOut;
            return false;
        }
        // Rounded up, because a rest under one millisecond would otherwise become a wait of 0 and
        // spin the loop.
        auto ready = m_socket->wait_readable(std::chrono::ceil<std::chrono::milliseconds>(left));
        if (!ready) {
            m_lastReply = m_pending;
            m_lastError = kSmtpErrorSocket;
            return false;
        }
        if (!*ready)
            continue;
        auto got = m_socket->receive(buffer, sizeof buffer);
        // Zero bytes after a readable socket mean that the server closed the connection.
        if (!got || *got == 0) {
            m_lastReply = m_pending;
            m_lastError = got ? kSmtpErrorConnectionReset : kSmtpErrorSocket;
            return false;
        }
        m_pending.append(buffer, *got);
        lastArrival = Clock::now();
    }
}

// The line must bring its own "\r\n". A reply with another code becomes kSmtpErrorBadCommand,
// while socket errors and timeouts keep their own value.
bool CSMTPConnection::Command(std::string_view line, int expected) {
    if (!Send(line))
        return false;
    if (!ReadCommandResponse(expected)) {
        if (m_lastError == kSmtpErrorUnexpectedCode)
            m_lastError = kSmtpErrorBadCommand;
        return false;
    }
    return true;
}

bool CSMTPConnection::Connect(std::string_view host, std::uint16_t port) {
    if (m_connected)
        Disconnect();
    CloseSocket();
    m_lastReply.clear();
    m_lastCode = 0;
    auto socket = net::TcpSocket::connect(host, port, kConnectTimeout);
    if (!socket) {
        // The error code tells only NotFound apart. The two cases below are recognised by how the
        // message ends, so they depend on its wording.
        m_lastError = socket.error().code() == qv::ErrorCode::NotFound ? kSmtpErrorInvalid : kSmtpErrorSocket;
        // The user is told a refused connection (a wrong port, a server not running) apart from the rest.
        if (socket.error().message().ends_with(std::strerror(ECONNREFUSED)))
            m_lastError = kSmtpErrorConnectionRefused;
        else if (socket.error().message().ends_with("timed out"))
            m_lastError = kSmtpErrorTimedOut;
        m_lastReply = socket.error().message();
        return false;
    }
    m_socket.emplace(std::move(*socket));
    // Set before the greeting is read, because Disconnect sends QUIT only while m_connected is
    // true.
    m_connected = true;
    if (!ReadCommandResponse(220)) {
        const int why = m_lastError;
        const std::string reply = m_lastReply;
        // A server that did not greet gets its QUIT only when it is still there to read it.
        if (why == kSmtpErrorUnexpectedCode)
            Disconnect();
        CloseSocket();
        m_lastError = why;
        m_lastReply = reply;
        return false;
    }
    if (!Command("HELO " + net::local_host_name() + "\r\n", 250)) {
        // Saved first, since the QUIT in Disconnect overwrites both with its own outcome.
        const int why = m_lastError;
        const std::string reply = m_lastReply;
        Disconnect();
        m_lastError = why;
        m_lastReply = reply;
        return false;
    }
    return true;
}

// True only if the server answered QUIT with 221; the socket is closed in either case.
bool CSMTPConnection::Disconnect() {
    bool quit = false;
    if (m_connected && m_socket)
        quit = Command("QUIT\r\n", 221);
    CloseSocket();
    return quit;
}

bool CSMTPConnection::SendMail(const CMailMessage& message) {
    if (!m_connected) {
        m_lastError = kSmtpErrorSocket;
        return false;
    }
    std::vector<const CMailAddress*> recipients;
    for (int kind : {CMailMessage::kTo, CMailMessage::kCc, CMailMessage::kBcc})
        for (int i = 0; i < message.GetRecipientCount(kind); ++i)
            recipients.push_back(message.GetRecipient(i, kind));
    // Every address is tested before the first command, so a bad one stops the mail with nothing
    // sent.
    const bool safe = IsCommandSafe(message.m_from.m_address) &&
                      std::all_of(recipients.begin(), recipients.end(),
                                  [](const CMailAddress* a) { return IsCommandSafe(a->m_address); });
    if (!safe) {
        m_lastError = kSmtpErrorInvalid;
        m_lastReply.clear();
        return false;
    }
    if (!Command("MAIL FROM:<" + message.m_from.m_address + ">\r\n", 250))
        return false;
    // Cc and Bcc recipients are named here like the others. One refusal ends the attempt before
    // DATA, so nobody gets the mail.
    for (const CMailAddress* recipient : recipients)
        if (!Command("RCPT TO:<" + recipient->m_address + ">\r\n", 250))
            return false;
    if (!Command("DATA\r\n", 354))
        return false;
    if (!Send(StuffDots(message.GetHeader() + message.GetContent())))
        return false;
    // The leading line end puts the dot on a line of its own even if the content stops in
    // mid-line. It is sent apart from the stuffed text, so this dot is not doubled.
    return Command("\r\n.\r\n", 250);
}
