// Value data between the hive's form and the ANSI functions' form.

#include "registry/values.h"

#include "platform/text.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::platform::registry {

using qv::Error;
using qv::ErrorCode;
using qv::Result;

std::vector<uint8_t> utf16_bytes(std::u16string_view units) {
    std::vector<uint8_t> out(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(units[i]);
        out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return out;
}

std::u16string utf16_units(const std::vector<uint8_t>& bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

bool is_string_type(uint32_t type) {
    return type == 1 || type == 2 || type == 7;
}

bool narrow_ascii(const uint8_t* from, size_t units, uint8_t* to) {
    uint64_t other = 0; // any bit past ASCII's in any unit
    size_t i = 0;
#if defined(__SSE2__)
    // Eight units at a time: an ASCII unit's low byte is what a saturating pack gives.
    __m128i wide = _mm_setzero_si128();
    for (; i + 8 <= units; i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
        wide = _mm_or_si128(wide, eight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(eight, eight));
    }
    if (i < units && units >= 8) {
        // The last units as one more block, which takes some of them again: no unit is done one by one.
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * (units - 8)));
        wide = _mm_or_si128(wide, eight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + units - 8), _mm_packus_epi16(eight, eight));
        i = units;
    }
    const __m128i past = _mm_and_si128(wide, _mm_set1_epi16(static_cast<short>(0xff80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(past, _mm_setzero_si128())) != 0xffff)
        return false;
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Four units at a time: their low bytes packed into four bytes.
        for (; i + 4 <= units; i += 4) {
            uint64_t four;
            std::memcpy(&four, from + 2 * i, 8);
            other |= four & 0xff80ff80ff80ff80ull;
            const auto packed =
                static_cast<uint32_t>((four & 0xff) | ((four >> 8) & 0xff00) | ((four >> 16) & 0xff0000) |
                                      ((four >> 24) & 0xff000000));
            std::memcpy(to + i, &packed, 4);
        }
    }
    for (; i < units; ++i) {
        other |= (from[2 * i] & 0x80u) | from[2 * i + 1];
        to[i] = from[2 * i];
    }
    return other == 0;
}

void append_ansi(const ValueNode& node, std::vector<uint8_t>& out) {
    if (!is_string_type(node.type)) {
        out.insert(out.end(), node.data.begin(), node.data.end());
        return;
    }
    // Nearly every string is ASCII: its code page 949 bytes are its units' low bytes.
    const size_t start = out.size();
    const size_t units = node.data.size() / 2;
    out.resize(start + units);
    if (narrow_ascii(node.data.data(), units, out.data() + start))
        return;
    std::string ansi = text::utf16_to_cp949_lossy(utf16_units(node.data));
    out.resize(start);
    out.insert(out.end(), ansi.begin(), ansi.end());
}

Value ansi_value(const ValueNode& node) {
    Value v{static_cast<ValueType>(node.type), {}};
    append_ansi(node, v.data);
    return v;
}

std::vector<uint8_t> stored_data(const Value& value) {
    if (!is_string_type(static_cast<uint32_t>(value.type)))
        return value.data;
    std::string_view ansi(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    return utf16_bytes(text::cp949_to_utf16_lossy(ansi));
}

Result<Value> within(Value value, std::string_view name, size_t max_bytes) {
    if (value.data.size() > max_bytes)
        return Error(ErrorCode::OutOfRange, "value \"" + std::string(name) + "\" holds " +
                                                std::to_string(value.data.size()) + " bytes, more than " +
                                                std::to_string(max_bytes));
    return value;
}

} // namespace qv::platform::registry
