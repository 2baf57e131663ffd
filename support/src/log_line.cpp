/*
 * Appends a field to a line with its control bytes spelled out as tags, so a line feed in it
 * starts no new line.
 */
#include "support/log_line.h"

namespace log_line {

void AppendVisible(std::string& line, std::string_view field) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps multibyte characters whole; byte 0x1B
        // becomes <0x1B>.
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
        } else if (c == '\t') {
            line += "<TAB>";
        } else if (c == '\n') {
            line += "<LF>";
        } else if (c == '\r') {
            line += "<CR>";
        } else {
            line += "<0x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0x0F];
            line += '>';
        }
    }
}

std::string VisibleText(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    AppendVisible(text, field);
    return text;
}

} // namespace log_line
