#include "report/mail_message.h"

#include "support/base64.h"
#include "support/cp949.h"
#include "support/database_container.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Far above the largest report archive; a bigger file is refused rather than encoded in memory.
constexpr std::size_t kMaxAttachmentFile = std::size_t{64} << 20;

// A header field's text on one line: a CR or LF typed into a form field would otherwise start a header of
// its own, or end the message early.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

// A header text as RFC 2047 encoded words when it holds 8-bit bytes: "=?euc-kr?B?...?=", each word at most
// 75 characters and never splitting a double-byte character, words on folded lines. Raw 8-bit bytes in a
// header are refused by servers that take 7-bit mail only, and read as garbage by readers.
std::string HeaderText(std::string_view text) {
    const std::string line = OneLine(text);
    if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return line;
    constexpr std::size_t kWordBytes = 45; // 60 base64 characters and 15 of the frame
    std::string encoded;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t end = at;
        while (end < line.size() && end + cp949::CharLength(line, end) - at <= kWordBytes)
            end += cp949::CharLength(line, end);
        if (!encoded.empty())
            encoded += "\r\n ";
        encoded += "=?euc-kr?B?" + EncodeBase64(std::string_view(line).substr(at, end - at)) + "?=";
        at = end;
    }
    return encoded;
}

std::string JoinAddresses(const std::vector<CMailAddress>& addresses) {
    std::string joined;
    for (const CMailAddress& address : addresses) {
        if (!joined.empty())
            joined += ",";
        joined += address.Format();
    }
    return joined;
}

// Date lines are read by programs: the day and month names are English whatever the user's locale.
std::string FormatDate(const std::tm& t, int utcOffsetMinutes) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The weekday from the date itself, so a hand-made tm needs no tm_wday (Sakamoto's method).
    static constexpr int kMonthShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int year = t.tm_year + 1900;
    const int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
    if (month < 2)
        --year;
    const int weekday = (year + year / 4 - year / 100 + year / 400 + kMonthShift[month] + t.tm_mday) % 7;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d ", kDays[(weekday + 7) % 7], t.tm_mday,
                  kMonths[month], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text + FormatZone(utcOffsetMinutes);
}

} // namespace

std::string CMailAddress::Format() const {
    return m_name.empty() ? OneLine(m_address) : HeaderText(m_name) + " <" + OneLine(m_address) + ">";
}

bool CMailAttachment::Attach(const std::filesystem::path& file) {
    // The report archive is a few megabytes at most; the whole file is encoded before the mail starts.
    auto bytes = ReadContainerBytes(file, kMaxAttachmentFile);
    if (!bytes)
        return false;
    m_encoded =
        EncodeBase64(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), 76);
    m_fileName = file.filename().string();
    m_title = m_fileName;
    return true;
}

int CMailMessage::AddRecipient(const CMailAddress& address, int kind) {
    if (kind < kTo || kind > kBcc)
        return -1;
    m_recipients[kind].push_back(address);
    return static_cast<int>(m_recipients[kind].size()) - 1;
}

int CMailMessage::GetRecipientCount(int kind) const {
    return kind < kTo || kind > kBcc ? 0 : static_cast<int>(m_recipients[kind].size());
}

const CMailAddress* CMailMessage::GetRecipient(int index, int kind) const {
    if (kind < kTo || kind > kBcc || index < 0 || index >= static_cast<int>(m_recipients[kind].size()))
        return nullptr;
    return &m_recipients[kind][static_cast<std::size_t>(index)];
}

int CMailMessage::AddAttachment(const CMailAttachment* attachment) {
    m_attachments.push_back(attachment);
    return static_cast<int>(m_attachments.size()) - 1;
}

std::string CMailMessage::GetHeader() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return GetHeaderAt(local, static_cast<int>(local.tm_gmtoff / 60));
}

std::string CMailMessage::GetHeaderAt(const std::tm& localTime, int utcOffsetMinutes) const {
    std::string header = "From: " + m_from.Format() + "\r\nTo: " + JoinAddresses(m_recipients[kTo]) + "\r\n";
    if (const std::string cc = JoinAddresses(m_recipients[kCc]); !cc.empty())
        header += "Cc: " + cc + "\r\n";
    header += "Subject: " + HeaderText(m_subject) + "\r\nDate: " + FormatDate(localTime, utcOffsetMinutes) +
              "\r\nX-Mailer: " + OneLine(m_mailer) + "\r\n";
    if (!m_replyTo.IsEmpty())
        header += "Reply-To: " + m_replyTo.Format() + "\r\n";
    if (!m_attachments.empty())
        header += "MIME-Version: 1.0\r\nContent-type: multipart/mixed; boundary=\"" +
                  std::string(kMailBoundary) + "\"\r\n";
    else
        header += "MIME-Version: 1.0\r\nContent-type: text/plain; charset=euc-kr\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n";
    return header + "\r\n";
}

std::string CMailMessage::GetContent() const {
    const std::string boundary(kMailBoundary);
    std::string content;
    if (!m_attachments.empty())
        content += "\r\n--" + boundary +
                   "\r\nContent-Type: text/plain; charset=euc-kr\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    content += EncodeQuotedPrintable(m_body);
    for (const CMailAttachment* attachment : m_attachments) {
        content += "\r\n\r\n--" + boundary +
                   "\r\nContent-Type: application/octet-stream; name=" + OneLine(attachment->GetTitle()) +
                   "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=" +
                   OneLine(attachment->GetFileName()) + "\r\n\r\n" + attachment->GetEncodedData();
    }
    if (!m_attachments.empty())
        content += "\r\n--" + boundary + "--";
    return content;
}

std::string FormatZone(int utcOffsetMinutes) {
    const int magnitude = std::abs(utcOffsetMinutes);
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%02d", utcOffsetMinutes < 0 ? '-' : '+', magnitude / 60 % 100,
                  magnitude % 60);
    return text;
}

std::string EncodeQuotedPrintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    auto put = [&](std::string_view piece) {
        // A soft line break keeps every line within 76 characters, the "=" included.
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if (lineEnd) {
            if (c == '\r')
                ++i;
            out += "\r\n";
            column = 0;
            continue;
        }
        const bool blankBeforeBreak =
            (c == ' ' || c == '\t') && (i + 1 == text.size() || text[i + 1] == '\n' ||
                                        (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n'));
        const bool literal =
            (c == ' ' || c == '\t' || (c >= 33 && c <= 126)) && c != '=' && c != '#' && !blankBeforeBreak;
        if (literal) {
            const char one = static_cast<char>(c);
            put(std::string_view(&one, 1));
        } else {
            const char escaped[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            put(std::string_view(escaped, 3));
        }
    }
    return out;
}

std::string StuffDots(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}
