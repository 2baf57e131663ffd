#pragma once

// The report mail: addresses, base64 attachments and the message with its header, as CSMTPConnection
// sends it.
//
//     CMailAttachment archive;
//     if (archive.Attach("/tmp/qvreport-.../20071204153045.zip")) message.AddAttachment(&archive);
//     CMailMessage message;
//     message.m_from = {"Hong", "hong@example.org"};
//     message.AddRecipient({"Report", kAnalystsMailbox}, CMailMessage::kTo);
//     message.m_subject = "title";
//     message.SetBody(details);
//
// Header texts holding Korean go out as RFC 2047 words of charset euc-kr, the body as quoted-printable text
// of charset euc-kr: the whole message is 7-bit, so every server takes it and every byte arrives as written.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The mailer text of the message header.
inline constexpr std::string_view kMailerText = "CSMTPConnection v1.3";
// The boundary between the parts of a message with attachments. "#" is no character of the body as it is
// sent (quoted-printable writes it as "=23"), so no line of the text can ever read as the boundary.
inline constexpr std::string_view kMailBoundary = "#BOUNDARY#";

struct CMailAddress {
    std::string m_name;
    std::string m_address;

    // "name <address>", or the address alone when there is no name.
    std::string Format() const;
    bool IsEmpty() const { return m_name.empty() && m_address.empty(); }
};

class CMailAttachment {
public:
    // Reads the whole file and keeps it base64-encoded (76 characters a line); title and file name become
    // the file's name and extension. False, with nothing changed, when the file cannot be read.
    bool Attach(const std::filesystem::path& file);

    const std::string& GetTitle() const { return m_title; }
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetEncodedData() const { return m_encoded; }

private:
    std::string m_title;
    std::string m_fileName;
    std::string m_encoded;
};

class CMailMessage {
public:
    enum RecipientKind { kTo = 0, kCc = 1, kBcc = 2 };

    CMailAddress m_from;
    std::string m_subject;
    std::string m_mailer{kMailerText};
    CMailAddress m_replyTo;

    // The index of the new recipient, or -1 for an unknown kind.
    int AddRecipient(const CMailAddress& address, int kind = kTo);
    int GetRecipientCount(int kind = kTo) const;
    // The recipient, or nullptr for an index or kind out of range.
    const CMailAddress* GetRecipient(int index, int kind = kTo) const;

    // Attachments are not owned: each must live until the message is sent.
    int AddAttachment(const CMailAttachment* attachment);
    const std::vector<const CMailAttachment*>& GetAttachments() const { return m_attachments; }

    void SetBody(std::string_view text) { m_body = text; }
    const std::string& GetBody() const { return m_body; }

    // The header for the current local time.
    std::string GetHeader() const;
    // The header as of `localTime`, `utcOffsetMinutes` east of UTC: From, To, [Cc,] Subject, Date, X-Mailer,
    // [Reply-To,] the MIME lines and the empty line. Bcc recipients appear nowhere.
    std::string GetHeaderAt(const std::tm& localTime, int utcOffsetMinutes) const;

    // Everything after the header up to (not including) the final dot line: the body, and with attachments
    // the parts between boundaries. Lines end in CR LF; dots are not yet doubled.
    std::string GetContent() const;

private:
    std::vector<CMailAddress> m_recipients[3];
    std::vector<const CMailAttachment*> m_attachments;
    std::string m_body;
};

// "+0900", "-0330": the zone of a Date header line from minutes east of UTC.
std::string FormatZone(int utcOffsetMinutes);

// RFC 2045 quoted-printable of 8-bit text, lines of at most 76 characters. A line break in the text (CR LF,
// or a lone LF) becomes CR LF; "=", "#", control bytes, bytes above 126 and blanks before a line break are
// written as "=XX".
std::string EncodeQuotedPrintable(std::string_view text);

// The text as the DATA phase carries it: a "." that begins a line (also the first) is doubled, so that no
// line of the text ends the message.
std::string StuffDots(std::string_view text);
