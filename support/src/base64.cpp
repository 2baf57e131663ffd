/*
 * Turns bytes into padded Base64, with CR LF after each lineLength characters and after a shorter
 * last line; a lineLength of 0 gives one unbroken line.
 */
#include "support/base64.h"

std::string EncodeBase64(std::string_view bytes, std::size_t lineLength) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t encoded = (bytes.size() + 2) / 3 * 4;
    std::string out;
    out.reserve(encoded + (lineLength > 0 ? (encoded / lineLength + 1) * 2 : 0));
    std::size_t column = 0;
    auto put = [&](char c) {
        out += c;
        if (lineLength > 0 && ++column == lineLength) {
            out += "\r\n";
            column = 0;
        }
    };
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        put(kAlphabet[(group >> 18) & 63]);
        put(kAlphabet[(group >> 12) & 63]);
        put(kAlphabet[(group >> 6) & 63]);
        put(kAlphabet[group & 63]);
    }
    // One byte left gives two characters and "==", two give three and "=". The missing low bits
    // are zero: the single byte "A" (0x41) splits into 16 and 16, so "QQ==".
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const unsigned group = (data[i] << 16) | (left == 2 ? data[i + 1] << 8 : 0);
        put(kAlphabet[(group >> 18) & 63]);
        put(kAlphabet[(group >> 12) & 63]);
        put(left == 2 ? kAlphabet[(group >> 6) & 63] : '=');
        put('=');
    }
    // A last line filled exactly has its line end from put already.
    if (lineLength > 0 && column > 0)
        out += "\r\n";
    return out;
}
