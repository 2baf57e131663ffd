// InflateRawExact beside zlib on untrusted bytes. Whatever zlib inflates must come out the same; whatever
// ours refuses, zlib must refuse.
//
// First byte with its top bit set: the next two bytes are the stated size (little-endian), the rest the
// raw deflate stream. Otherwise the input describes a stream zlib makes and then damages, so that the
// fuzzer reaches deep into real streams: byte 0 the level (modulo 10), byte 1 the strategy (modulo 5),
// byte 2 a value XORed in at the place bytes 3-4 name (modulo the stream's size; 0 leaves it whole),
// byte 5 a signed change of the stated size; the rest is the data deflated.

#include "support/inflate_exact.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {

std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> data, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK)
        return {};
    std::vector<std::uint8_t> out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(status == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    std::vector<std::uint8_t> packed;
    std::size_t stated = 0;
    if (data[0] & 0x80) {
        stated = data[1] | std::size_t{data[2]} << 8;
        packed.assign(data + 3, data + size);
    } else {
        if (size < 6)
            return 0;
        constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
        const std::span<const std::uint8_t> plain(data + 6, size - 6);
        packed = Deflate(plain, data[0] % 10, kStrategies[data[1] % 5]);
        if (packed.empty())
            return 0;
        packed[(data[3] | std::size_t{data[4]} << 8) % packed.size()] ^= data[2];
        const auto change = static_cast<std::int8_t>(data[5]);
        if (change < 0 && static_cast<std::size_t>(-change) > plain.size())
            return 0;
        stated = plain.size() + static_cast<std::size_t>(change);
    }

    // Each in a heap block of its own size, so that a read or write past it is seen.
    const auto in = std::make_unique<std::uint8_t[]>(packed.size());
    std::copy(packed.begin(), packed.end(), in.get());
    const auto ours = std::make_unique<char[]>(stated);
    const bool oursRead = InflateRawExact({in.get(), packed.size()}, {ours.get(), stated});

    const auto theirs = std::make_unique<char[]>(stated);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return 0;
    z.next_in = in.get();
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(theirs.get());
    z.avail_out = static_cast<uInt>(stated);
    const bool zlibRead = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == stated;
    inflateEnd(&z);

    if (zlibRead && (!oursRead || std::memcmp(ours.get(), theirs.get(), stated) != 0))
        std::abort();
    return 0;
}
