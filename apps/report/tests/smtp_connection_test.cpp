#include "mail_test_support.h"
#include "report/smtp_connection.h"
#include "temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using namespace report_test;

// Bytes of every value, in a length that is no multiple of 57 (a base64 line's worth).
std::string Binary(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 151 + (i >> 9)) & 0xFF);
    return bytes;
}

// The text as a reader's decoder gives it back: quoted-printable line breaks come out as the host's "\n",
// and the line break that ends the part (before the boundary or the final dot) ends the last line too.
std::string AsDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out + "\n";
}

// A body that trips every rule of the DATA phase and of quoted-printable: dots at line starts (also the
// first), a lone dot line, "=" and the boundary text, Korean bytes, blanks before line ends, a lone LF,
// and a line far beyond 76 characters.
const std::string kHardBody =
    ".first line starts with a dot\r\n.\r\n..two\r\na=3D b = c\r\n--#BOUNDARY#--\r\n"
    "\xC7\xD1\xB1\xDB \xBD\xC9\xB0\xA2\xC7\xD4 \r\ntab\t\r\nlone LF\nend " +
    std::string(300, 'x') + "\r\n<br/>last";

} // namespace

TEST(SmtpReply, Parse) {
    struct Row {
        const char* received;
        bool whole;
        int code;
        const char* text;
        std::size_t consumed;
    };
    const Row rows[] = {
        {"220 ready\r\n", true, 220, "220 ready", 11},
        {"220 ready", false, 0, "", 0},
        {"220-first\r\n220-second\r\n220 last\r\nX", true, 220, "220-first\r\n220-second\r\n220 last", 33},
        {"220-first\r\n220-second\r\n", false, 0, "", 0},
        {"250\r\n", true, 250, "250", 5},
        {"hello\r\n", true, 0, "hello", 7},
        {"25\r\n", true, 0, "25", 4},
        {"\r\n", true, 0, "", 2},
        {"354 go ahead\r\n250 extra\r\n", true, 354, "354 go ahead", 14},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.received);
        auto reply = ParseSmtpReply(row.received);
        ASSERT_EQ(reply.has_value(), row.whole);
        if (!reply)
            continue;
        EXPECT_EQ(reply->code, row.code);
        EXPECT_EQ(reply->text, row.text);
        EXPECT_EQ(reply->consumed, row.consumed);
    }
}

TEST(MailMessage, ZoneDotsAndHeader) {
    struct ZoneRow {
        int minutes;
        const char* zone;
    };
    for (const ZoneRow& row : {ZoneRow{540, "+0900"}, ZoneRow{330, "+0530"}, ZoneRow{-180, "-0300"},
                               ZoneRow{-210, "-0330"}, ZoneRow{-30, "-0030"}, ZoneRow{0, "+0000"}})
        EXPECT_EQ(FormatZone(row.minutes), row.zone) << row.minutes;

    struct DotRow {
        const char* in;
        const char* out;
    };
    for (const DotRow& row : {DotRow{".a", "..a"}, DotRow{"a\r\n.b", "a\r\n..b"}, DotRow{"a.b\n.", "a.b\n.."},
                              DotRow{"..", "..."}, DotRow{"", ""}})
        EXPECT_EQ(StuffDots(row.in), row.out) << row.in;

    CMailMessage message;
    message.m_from = {"\xC8\xAB\xB1\xE6\xB5\xBF", "hong@example.org"};
    message.AddRecipient({"Report", "report@example.org"});
    message.m_subject = "virus\r\nBcc: injected";
    std::tm t{};
    t.tm_year = 2007 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 4;
    t.tm_hour = 15;
    t.tm_min = 30;
    t.tm_sec = 45;
    EXPECT_EQ(
        message.GetHeaderAt(t, 540),
        "From: =?euc-kr?B?yKux5rW/?= <hong@example.org>\r\nTo: Report <report@example.org>\r\n"
        "Subject: virus  Bcc: injected\r\nDate: Tue, 04 Dec 2007 15:30:45 +0900\r\n"
        "X-Mailer: CSMTPConnection v1.3\r\nMIME-Version: 1.0\r\n"
        "Content-type: text/plain; charset=euc-kr\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n");

    message.AddRecipient({"", "cc1@example.org"}, CMailMessage::kCc);
    message.AddRecipient({"Two", "cc2@example.org"}, CMailMessage::kCc);
    message.AddRecipient({"Hidden", "bcc@example.org"}, CMailMessage::kBcc);
    EXPECT_EQ(message.AddRecipient({"", "x"}, 3), -1);
    message.m_replyTo = {"", "reply@example.org"};
    CMailAttachment attachment;
    message.AddAttachment(&attachment);
    const std::string header = message.GetHeaderAt(t, -180);
    EXPECT_NE(header.find("\r\nCc: cc1@example.org,Two <cc2@example.org>\r\nSubject: "), std::string::npos);
    EXPECT_NE(header.find("Date: Tue, 04 Dec 2007 15:30:45 -0300\r\n"), std::string::npos);
    EXPECT_NE(
        header.find("X-Mailer: CSMTPConnection v1.3\r\nReply-To: reply@example.org\r\nMIME-Version: 1.0\r\n"
                    "Content-type: multipart/mixed; boundary=\"#BOUNDARY#\"\r\n\r\n"),
        std::string::npos);
    EXPECT_EQ(header.find("bcc@"), std::string::npos);
    EXPECT_EQ(message.GetRecipientCount(CMailMessage::kCc), 2);
    EXPECT_EQ(message.GetRecipient(1, CMailMessage::kCc)->Format(), "Two <cc2@example.org>");
    EXPECT_EQ(message.GetRecipient(2, CMailMessage::kCc), nullptr);
}

// The report mail through a real SMTP server on loopback, read back as a mail reader reads it: the body's
// every byte, the attachment byte for byte, the envelope with the Bcc recipient and the header without it.
TEST(SmtpConnection, SendsToARealServer) {
    if (!HaveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    qv_test::TempFolder dir("qv-smtp");
    const std::string archiveBytes = Binary(57 * 40 + 13);
    const std::string archivePath = dir.Write("20071204153045.zip", archiveBytes);
    stdfs::create_directory(dir / "server");
    stdfs::create_directory(dir / "decoded");
    TestServer server("smtp_sink.py", dir / "server");
    ASSERT_NE(server.port(), 0);

    CMailAttachment attachment;
    ASSERT_TRUE(attachment.Attach(archivePath));
    EXPECT_EQ(attachment.GetFileName(), "20071204153045.zip");
    EXPECT_FALSE(CMailAttachment().Attach(dir / "missing.zip"));
    CMailMessage message;
    message.m_from = {"\xC8\xAB\xB1\xE6\xB5\xBF", "hong@example.org"};
    message.AddRecipient({"Report", "report@example.org"});
    message.AddRecipient({"", "copy@example.org"}, CMailMessage::kCc);
    message.AddRecipient({"", "hidden@example.org"}, CMailMessage::kBcc);
    message.m_subject = "\xBE\xC7\xBC\xBA\xC4\xDA\xB5\xE5 report";
    message.SetBody(kHardBody);
    message.AddAttachment(&attachment);

    CSMTPConnection smtp;
    ASSERT_TRUE(smtp.Connect("127.0.0.1", server.port())) << smtp.GetLastReply();
    ASSERT_TRUE(smtp.SendMail(message)) << smtp.GetLastReply() << " / " << smtp.GetLastError();
    EXPECT_EQ(smtp.GetLastReplyCode(), 250);
    EXPECT_TRUE(smtp.Disconnect());
    EXPECT_FALSE(smtp.IsConnected());
    server.Stop();

    EXPECT_EQ(platform_test::read_text(dir / "server/envelope-1.txt"),
              qv::platform::net::local_host_name() +
                  "\nhong@example.org\nreport@example.org\ncopy@example.org\nhidden@example.org\n");
    const std::string raw = platform_test::read_text(dir / "server/message-1.eml");
    EXPECT_NE(raw.find("Subject: =?euc-kr?B?"), std::string::npos) << "Korean header text as RFC 2047 words";
    EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    })) << "the whole message is 7-bit";
    EXPECT_EQ(raw.find("hidden@"), std::string::npos);
    ASSERT_TRUE(Decode(dir / "server/message-1.eml", dir / "decoded"));
    EXPECT_EQ(platform_test::read_text(dir / "decoded/subject"),
              "\xEC\x95\x85\xEC\x84\xB1\xEC\xBD\x94\xEB\x93\x9C report");
    EXPECT_EQ(platform_test::read_text(dir / "decoded/from"),
              "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99 <hong@example.org>");
    EXPECT_EQ(platform_test::read_text(dir / "decoded/structure"),
              "multipart/mixed boundary=#BOUNDARY#\ntext/plain quoted-printable euc-kr\n"
              "application/octet-stream base64 None\n");
    EXPECT_EQ(platform_test::read_text(dir / "decoded/body"), AsDecoded(kHardBody));
    EXPECT_EQ(platform_test::read_text(dir / "decoded/attachment-1"), archiveBytes);
    EXPECT_EQ(platform_test::read_text(dir / "decoded/attachment-1.name"), "20071204153045.zip");
}

// Without consent the mail carries the form's texts alone: one text part, no boundary.
TEST(SmtpConnection, MessageWithoutAttachment) {
    if (!HaveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    qv_test::TempFolder dir("qv-smtp");
    stdfs::create_directory(dir / "server");
    stdfs::create_directory(dir / "decoded");
    TestServer server("smtp_sink.py", dir / "server");
    CMailMessage message;
    message.m_from = {"", "hong@example.org"};
    message.AddRecipient({"Report", "report@example.org"});
    message.m_subject = "no consent";
    message.SetBody(kHardBody);
    CSMTPConnection smtp;
    ASSERT_TRUE(smtp.Connect("localhost", server.port())) << smtp.GetLastReply();
    ASSERT_TRUE(smtp.SendMail(message)) << smtp.GetLastReply();
    smtp.Disconnect();
    server.Stop();
    const std::string raw = platform_test::read_text(dir / "server/message-1.eml");
    EXPECT_EQ(raw.find("#BOUNDARY#"), std::string::npos);
    EXPECT_EQ(raw.find("multipart"), std::string::npos);
    ASSERT_TRUE(Decode(dir / "server/message-1.eml", dir / "decoded"));
    EXPECT_EQ(platform_test::read_text(dir / "decoded/structure"), "text/plain quoted-printable euc-kr\n");
    EXPECT_EQ(platform_test::read_text(dir / "decoded/body"), AsDecoded(kHardBody));
}

// A server's refusal is a failure that keeps its words; the connection stays usable for QUIT.
TEST(SmtpConnection, RefusedRecipientAndUnsafeAddress) {
    if (!HaveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    qv_test::TempFolder dir("qv-smtp");
    stdfs::create_directory(dir / "server");
    TestServer server("smtp_sink.py", dir / "server");
    CMailMessage message;
    message.m_from = {"", "hong@example.org"};
    message.AddRecipient({"", "report@example.org"});
    message.AddRecipient({"", "reject@example.org"}, CMailMessage::kBcc);
    message.SetBody("text");
    CSMTPConnection smtp;
    ASSERT_TRUE(smtp.Connect("127.0.0.1", server.port()));
    EXPECT_FALSE(smtp.SendMail(message));
    EXPECT_EQ(smtp.GetLastReply(), "550 5.1.1 no such user here");
    EXPECT_EQ(smtp.GetLastReplyCode(), 550);
    EXPECT_EQ(smtp.GetLastError(), kSmtpErrorBadCommand);
    EXPECT_TRUE(smtp.Disconnect());

    // A line end in an address would smuggle a command of its own: refused before anything is sent.
    CMailMessage smuggler;
    smuggler.m_from = {"", "a@example.org>\r\nRCPT TO:<victim@example.org"};
    smuggler.AddRecipient({"", "report@example.org"});
    ASSERT_TRUE(smtp.Connect("127.0.0.1", server.port()));
    EXPECT_FALSE(smtp.SendMail(smuggler));
    EXPECT_EQ(smtp.GetLastError(), kSmtpErrorInvalid);
    EXPECT_TRUE(smtp.Disconnect());
    server.Stop();
    EXPECT_FALSE(stdfs::exists(dir / "server/message-1.eml"));
}

// Servers that misbehave: every case ends in time with its reason, and nothing hangs.
TEST(SmtpConnection, MisbehavingServers) {
    struct Row {
        const char* mode;
        bool connects;
        int error;
        const char* sent; // what the client said, in full
    };
    const Row rows[] = {
        // No HELO after a greeting other than 220; the server is still told QUIT.
        {"bad-greeting", false, kSmtpErrorUnexpectedCode, "QUIT\r\n"},
        {"silent", false, kSmtpErrorTimedOut, ""},
        // A greeting over several lines is one reply.
        {"multiline", true, kSmtpErrorNone, nullptr},
        {"slow-helo", false, kSmtpErrorTimedOut, nullptr},
        {"close-on-helo", false, kSmtpErrorConnectionReset, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        qv_test::TempFolder dir("qv-smtp");
        TestServer server("scripted_smtp.py", dir.path(), row.mode);
        ASSERT_NE(server.port(), 0);
        CSMTPConnection smtp;
        // Short where the server is meant to stay silent; room for a loaded machine where it answers.
        smtp.SetReplyTimeout(row.error == kSmtpErrorTimedOut ? 500ms : 2500ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(smtp.Connect("127.0.0.1", server.port()), row.connects) << smtp.GetLastReply();
        EXPECT_EQ(smtp.GetLastError(), row.error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        if (row.connects) {
            EXPECT_TRUE(smtp.Disconnect());
        }
        EXPECT_FALSE(smtp.IsConnected());
        server.Stop();
        if (row.sent != nullptr) {
            EXPECT_EQ(platform_test::read_text(dir / "received"), row.sent);
        }
        if (std::string_view(row.mode) == "bad-greeting") {
            EXPECT_EQ(smtp.GetLastReply(), "554 no service here");
        }
    }
}

// The reply time-out as the report sender uses it: a server silent for 2000 ms fails the call with 10060.
TEST(SmtpConnection, DefaultReplyTimeout) {
    qv_test::TempFolder dir("qv-smtp");
    TestServer server("scripted_smtp.py", dir.path(), "silent");
    CSMTPConnection smtp;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(smtp.Connect("127.0.0.1", server.port()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(smtp.GetLastError(), kSmtpErrorTimedOut);
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 10s) << "bounded, not hanging";
}

TEST(SmtpConnection, ConnectFailures) {
    CSMTPConnection smtp;
    EXPECT_FALSE(smtp.Connect("no-such-host.invalid", 25));
    EXPECT_EQ(smtp.GetLastError(), kSmtpErrorInvalid);
    std::uint16_t port = 0;
    {
        qv_test::TempFolder dir("qv-smtp");
        TestServer server("scripted_smtp.py", dir.path(), "silent");
        port = server.port();
        CSMTPConnection first;
        first.SetReplyTimeout(100ms);
        EXPECT_FALSE(first.Connect("127.0.0.1", port));
    }
    // The server is gone: the port refuses, which the user is told apart.
    EXPECT_FALSE(smtp.Connect("127.0.0.1", port));
    EXPECT_EQ(smtp.GetLastError(), kSmtpErrorConnectionRefused);
    EXPECT_FALSE(smtp.SendMail(CMailMessage()));
}
