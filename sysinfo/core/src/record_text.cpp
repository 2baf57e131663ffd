/*
 * Copies text into fixed-width record fields without splitting a character.
 */
#include "record_text.h"

#include "support/cp949.h"

#include <cstring>

namespace sysinfo {

void WriteField(char* field, std::size_t width, std::string_view text) {
    if (width == 0)
        return;
    text = text.substr(0, text.find('\0'));
    std::size_t length = 0;
    while (length < text.size()) {
        const std::size_t next = length + cp949::CharLength(text, length);
        // One byte stays reserved for the NUL: at width 4, a two-byte character starting at offset
        // 2 is dropped.
        if (next > width - 1)
            break;
        length = next;
    }
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace sysinfo
