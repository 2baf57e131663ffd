// WARNING: system headers (iconv) live in the platform layer only.
#include "platform/text.h"

#include "support/ascii.h"
#include "support/cp949.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>

namespace qv::platform::text {

namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16 text is handed to iconv as UTF-16LE");

enum class Charset { Cp949, Utf8, Utf16 };

const char* charset_name(Charset c) {
    switch (c) {
    case Charset::Cp949:
        return "CP949";
    case Charset::Utf8:
        return "UTF-8";
    case Charset::Utf16:
        return "UTF-16LE";
    }
    return "";
}

// iconv_open reads gconv modules: keep one descriptor per direction and thread.
class Converter {
public:
    Converter(Charset from, Charset to) : m_cd(iconv_open(charset_name(to), charset_name(from))) {}
    ~Converter() {
        if (ok())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

Converter& converter(Charset from, Charset to) {
    thread_local std::array<std::array<std::unique_ptr<Converter>, 3>, 3> table;
    auto& slot = table[static_cast<int>(from)][static_cast<int>(to)];
    if (!slot)
        slot = std::make_unique<Converter>(from, to);
    return *slot;
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Length of the character at the head of input that iconv refused: one unit for UTF-16 and code page 949
// single bytes, the lead byte's sequence for UTF-8 (one byte when it is not a valid lead).
size_t refused_length(Charset from, const char* in, size_t left) {
    auto b = static_cast<unsigned char>(in[0]);
    switch (from) {
    case Charset::Utf16: {
        if (left >= 4) {
            unsigned unit = b | (static_cast<unsigned char>(in[1]) << 8);
            if (unit >= 0xD800 && unit < 0xDC00)
                return 4;
        }
        return left >= 2 ? 2 : left;
    }
    case Charset::Cp949:
        return cp949::IsLeadByte(b) && left >= 2 ? 2 : 1;
    case Charset::Utf8: {
        size_t n = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
        if (n > left)
            return 1;
        for (size_t i = 1; i < n; ++i)
            if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80)
                return 1;
        return n;
    }
    }
    return 1;
}

// Converts in (bytes of charset from) to bytes of charset to. With a replacement, each character that cannot
// be converted becomes it; without one, the conversion fails.
Result<std::string> convert(Charset from, Charset to, std::string_view in,
                            std::optional<std::string_view> replacement = std::nullopt) {
    Converter& conv = converter(from, to);
    if (!conv.ok())
        return Error::from_errno(errno,
                                 std::string("iconv_open ") + charset_name(from) + " to " + charset_name(to));
    iconv_t cd = conv.get();
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    size_t done = 0;
    while (true) {
        char* dst = out.data() + done;
        size_t dst_left = out.size() - done;
        size_t rc = src_left == 0 ? iconv(cd, nullptr, nullptr, &dst, &dst_left)
                                  : iconv(cd, &src, &src_left, &dst, &dst_left);
        done = out.size() - dst_left;
        if (rc != static_cast<size_t>(-1)) {
            if (src_left == 0)
                break;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if ((errno == EILSEQ || errno == EINVAL) && replacement) {
            size_t skip = refused_length(from, src, src_left);
            src += skip;
            src_left -= skip;
            out.resize(done);
            out += *replacement;
            done = out.size();
            out.resize(done + src_left * 2 + 16);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        return Error(ErrorCode::Format, std::string("text cannot be converted from ") + charset_name(from) +
                                            " to " + charset_name(to));
    }
    out.resize(done);
    return out;
}

std::string_view as_bytes(std::u16string_view s) {
    return {reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t)};
}

std::u16string to_u16(const std::string& bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c >= 0xDC80 && c <= 0xDCFF) { // a raw byte kept by decode_utf8
        out += static_cast<char>(c - 0xDC00);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

Result<std::string> cp949_to_utf8(std::string_view cp949) {
    if (is_ascii(cp949))
        return std::string(cp949);
    return convert(Charset::Cp949, Charset::Utf8, cp949);
}

Result<std::string> utf8_to_cp949(std::string_view utf8) {
    if (is_ascii(utf8))
        return std::string(utf8);
    return convert(Charset::Utf8, Charset::Cp949, utf8);
}

std::string utf8_to_cp949_lossy(std::string_view utf8) {
    if (is_ascii(utf8))
        return std::string(utf8);
    auto r = convert(Charset::Utf8, Charset::Cp949, utf8, "?");
    return r ? std::move(r).value() : std::string(utf8.size(), '?');
}

std::string cp949(std::string_view utf8) {
    return utf8_to_cp949_lossy(utf8);
}

Result<std::string> utf16_to_cp949(std::u16string_view utf16) {
    return convert(Charset::Utf16, Charset::Cp949, as_bytes(utf16));
}

std::string utf16_to_cp949_lossy(std::u16string_view utf16) {
    if (std::all_of(utf16.begin(), utf16.end(), [](char16_t c) { return c < 0x80; }))
        return std::string(utf16.begin(), utf16.end());
    auto r = convert(Charset::Utf16, Charset::Cp949, as_bytes(utf16), "?");
    return r ? std::move(r).value() : std::string(utf16.size(), '?');
}

std::u16string cp949_to_utf16_lossy(std::string_view cp949) {
    if (is_ascii(cp949))
        return std::u16string(cp949.begin(), cp949.end());
    auto r = convert(Charset::Cp949, Charset::Utf16, cp949, std::string_view("?\0", 2));
    return r ? to_u16(*r) : std::u16string(cp949.size(), u'?');
}

Result<std::u16string> cp949_to_utf16(std::string_view cp949) {
    auto bytes = QV_TRY(convert(Charset::Cp949, Charset::Utf16, cp949));
    return to_u16(bytes);
}

Result<std::string> utf16_to_utf8(std::u16string_view utf16) {
    return convert(Charset::Utf16, Charset::Utf8, as_bytes(utf16));
}

Result<std::u16string> utf8_to_utf16(std::string_view utf8) {
    auto bytes = QV_TRY(convert(Charset::Utf8, Charset::Utf16, utf8));
    return to_u16(bytes);
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t n = refused_length(Charset::Utf8, s.data() + i, s.size() - i);
        if (b < 0x80) {
            out += b;
        } else if (n == 1) {
            out += static_cast<char32_t>(0xDC00 + b);
        } else {
            char32_t c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
            for (size_t k = 1; k < n; ++k)
                c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            // Overlong forms, surrogates and values past U+10FFFF are not characters.
            bool bad = (n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
                       (c >= 0xD800 && c < 0xE000);
            if (bad) {
                out += static_cast<char32_t>(0xDC00 + b);
                n = 1;
            } else {
                out += c;
            }
        }
        i += n;
    }
    return out;
}

bool is_valid_utf8(std::string_view s) {
    if (is_ascii(s))
        return true;
    for (char32_t c : decode_utf8(s))
        if (c >= 0xDC80 && c <= 0xDCFF) // a raw byte that is no character
            return false;
    return true;
}

char32_t fold_case(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c == 0x178) // Y with diaeresis: its lower case lies in Latin-1
        return 0xFF;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A pairs upper/lower on even/odd code points, shifted by one after U+0138.
        bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        bool upper = shifted ? (c % 2 == 1) : (c % 2 == 0);
        return upper ? c + 1 : c;
    }
    if (c >= 0x2160 && c <= 0x216F) // Roman numerals
        return c + 0x10;
    return c;
}

std::string fold_case_utf8(std::string_view utf8) {
    if (is_ascii(utf8)) {
        // Most names: copied once and lowered in place, not appended a byte at a time.
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        return out;
    }
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : decode_utf8(utf8))
        append_utf8(out, fold_case(c));
    return out;
}

std::string fold_case_cp949(std::string_view cp949) {
    if (!is_ascii(cp949)) {
        auto utf8 = cp949_to_utf8(cp949);
        if (utf8) {
            auto back = utf8_to_cp949(fold_case_utf8(*utf8));
            if (back)
                return std::move(back).value();
        }
    }
    // ASCII letters only; the trail byte of a two-byte character may look like one and stays.
    std::string out(cp949);
    for (size_t i = 0; i < out.size(); i += cp949::CharLength(out, i)) {
        auto b = static_cast<unsigned char>(out[i]);
        if (b >= 'A' && b <= 'Z')
            out[i] = static_cast<char>(b + 0x20);
    }
    return out;
}

bool equal_ignoring_case_cp949(std::string_view a, std::string_view b) {
    // While both bytes are ASCII each is a character of its own (no lead byte is ASCII), which every fold
    // lowers alike: the first pair that differs once lowered decides, and a text that is the other's plain
    // beginning folds to fewer bytes. Only a byte past ASCII needs the whole fold. Most comparisons (an INI
    // key looked up among its section's) differ within their first bytes.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (static_cast<unsigned char>(a[i] | b[i]) >= 0x80)
            return fold_case_cp949(a) == fold_case_cp949(b);
        if (ascii::ToLower(a[i]) != ascii::ToLower(b[i]))
            return false;
    }
    return a.size() == b.size();
}

} // namespace qv::platform::text
