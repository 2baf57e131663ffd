// InflateRawExact against zlib itself: every stream is made by zlib's deflate (or damaged from one), and
// every answer is compared with zlib's inflate of the same bytes into the same room.

#include "support/inflate_exact.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Deflate(const std::string& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's answer: the stream inflated in one call into exactly `size` bytes, as the container read it
// before, or nothing.
std::optional<std::string> ZlibInflate(const Bytes& packed, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    return whole ? std::optional(out) : std::nullopt;
}

// Ours, the input in a heap block of its own size (a read past it shows under ASan or valgrind) and the
// output followed by guard bytes that must stay untouched.
std::optional<std::string> OurInflate(const Bytes& packed, std::size_t size) {
    constexpr std::size_t kGuard = 64;
    const auto in = std::make_unique<std::uint8_t[]>(packed.size());
    std::copy(packed.begin(), packed.end(), in.get());
    std::string room(size + kGuard, '\xA5');
    const bool ok = InflateRawExact({in.get(), packed.size()}, {room.data(), size});
    EXPECT_EQ(room.substr(size), std::string(kGuard, '\xA5')) << "written past the output";
    return ok ? std::optional(room.substr(0, size)) : std::nullopt;
}

// Data of several kinds: no repeats, text lines, long runs of one byte, and repeats from far back.
std::string Sample(int kind, std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind) {
        case 0:
            data[i] = static_cast<char>(random());
            break;
        case 1:
            data[i] = "[Adware.Bench]\r\nF=$SYSDIR\\bench.dll|"[random() % 36];
            break;
        case 2:
            data[i] = static_cast<char>(i / 700 % 3);
            break;
        default: // a random block, then copies of it from 1,000 and, past 33,000 bytes, 32,000 bytes back
            data[i] = i < 1000 ? static_cast<char>(random()) : data[i - (i < 33000 ? 1000 : 32000)];
        }
    }
    return data;
}

constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

TEST(InflateRawExact, InflatesWhatZlibDeflatedAtEverySizeLevelAndStrategy) {
    const std::size_t sizes[] = {0, 1, 2, 7, 8, 9, 63, 64, 65, 257, 4095, 32767, 32768, 32769, 70001};
    std::uint32_t seed = 0;
    for (int kind = 0; kind < 4; ++kind)
        for (const std::size_t size : sizes)
            for (int level = 0; level <= 9; ++level)
                for (const int strategy : kStrategies) {
                    SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << size << " level "
                                                    << level << " strategy " << strategy);
                    const std::string data = Sample(kind, size, ++seed);
                    const Bytes packed = Deflate(data, level, strategy);
                    const auto ours = OurInflate(packed, size);
                    ASSERT_TRUE(ours.has_value());
                    ASSERT_TRUE(*ours == data);
                }
    // A text the size of a real database, in many blocks.
    const std::string large = Sample(1, 1200000, 7);
    for (int level : {1, 6, 9}) {
        const auto ours = OurInflate(Deflate(large, level, Z_DEFAULT_STRATEGY), large.size());
        ASSERT_TRUE(ours.has_value());
        EXPECT_TRUE(*ours == large);
    }
}

TEST(InflateRawExact, RefusesAStatedSizeOtherThanTheStreamsAsZlibDoes) {
    for (int kind = 0; kind < 4; ++kind)
        for (const std::size_t size : {1u, 100u, 5000u, 40000u}) {
            const std::string data = Sample(kind, size, static_cast<std::uint32_t>(size));
            const Bytes packed = Deflate(data, 9, Z_DEFAULT_STRATEGY);
            for (const std::size_t stated : {std::size_t{0}, size - 1, size + 1, size + 300, 2 * size}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << " size " << size << " stated " << stated);
                ASSERT_EQ(ZlibInflate(packed, stated), std::nullopt);
                EXPECT_EQ(OurInflate(packed, stated), std::nullopt);
            }
        }
    EXPECT_EQ(OurInflate({}, 0), std::nullopt);
    EXPECT_EQ(OurInflate({}, 10), std::nullopt);
}

TEST(InflateRawExact, StreamCutShortIsRefusedAtEveryLengthAndBytesAfterTheEndAreIgnored) {
    for (int kind = 0; kind < 4; ++kind)
        for (const int strategy : kStrategies) {
            const std::string data = Sample(kind, 3000, static_cast<std::uint32_t>(kind * 10 + strategy));
            const Bytes packed = Deflate(data, 6, strategy);
            for (std::size_t cut = 0; cut < packed.size(); ++cut) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << " strategy " << strategy << " cut " << cut);
                const Bytes prefix(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
                ASSERT_EQ(OurInflate(prefix, data.size()), ZlibInflate(prefix, data.size()));
            }
            Bytes trailed = packed;
            for (std::uint8_t b : {0x00, 0xFF, 0x03, 0x55})
                trailed.push_back(b);
            EXPECT_EQ(ZlibInflate(trailed, data.size()), data);
            EXPECT_EQ(OurInflate(trailed, data.size()), data);
        }
    // A large stream cut at many places, the last bytes among them.
    const std::string large = Sample(1, 300000, 3);
    const Bytes packed = Deflate(large, 9, Z_DEFAULT_STRATEGY);
    for (std::size_t cut = 0; cut < packed.size(); cut += cut + 8 < packed.size() ? 997 : 1) {
        const Bytes prefix(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
        ASSERT_EQ(OurInflate(prefix, large.size()), std::nullopt) << "cut " << cut;
    }
}

// Damaged streams: wherever zlib reads a text, ours reads the same text; wherever ours refuses, zlib
// refuses. Ours reads some streams zlib refuses, the forms named in inflate_exact.h, which random damage
// makes in about one stream of 700 (most often a flipped bit of a one-codeword distance code, which then
// reads as the undamaged stream did); the container takes a text only when its CRC holds.
TEST(InflateRawExact, DamagedStreamGivesZlibsAnswer) {
    std::mt19937 random(41);
    int zlibRead = 0, oursOnly = 0;
    constexpr int kStreams = 6000;
    for (int i = 0; i < kStreams; ++i) {
        const int kind = static_cast<int>(random() % 4);
        const std::string data = Sample(kind, random() % 3000, random());
        Bytes packed = Deflate(data, static_cast<int>(random() % 10), kStrategies[random() % 5]);
        if (packed.empty())
            continue;
        for (int damage = 1 + static_cast<int>(random() % 3); damage > 0; --damage) {
            const std::size_t at = random() % packed.size();
            packed[at] = (random() & 1) ? static_cast<std::uint8_t>(packed[at] ^ (1u << (random() % 8)))
                                        : static_cast<std::uint8_t>(random());
        }
        const auto expected = ZlibInflate(packed, data.size());
        const auto ours = OurInflate(packed, data.size());
        if (expected) {
            ++zlibRead;
            ASSERT_EQ(ours, expected) << "stream " << i;
        } else if (ours) {
            ++oursOnly;
        }
    }
    EXPECT_GT(zlibRead, kStreams / 4); // damage in stored bytes and literals still reads
    EXPECT_LT(oursOnly, kStreams / 200);
}

} // namespace
