// Our Blowfish-ECB beside OpenSSL's BF_ecb_encrypt on the same 64 MiB buffer, in one run, enciphering
// and deciphering in place. Prints MB/s of each and the ratio ours / OpenSSL.

// BF_* is deprecated in OpenSSL 3 but still its plain Blowfish.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "rate_reporter.h"
#include "support/blowfish.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <openssl/blowfish.h>
#include <string>
#include <vector>

namespace {

// Any 32-character key: the length of the database key. Speed does not depend on its value.
constexpr const char* kKey = "0123456789abcdefghijklmnopqrstuv";

std::vector<unsigned char>& buffer() {
    static std::vector<unsigned char> data = bench::RandomBytes(64u << 20);
    return data;
}

void ours(benchmark::State& state, bool encrypt) {
    auto& data = buffer();
    BlowFishEnc cipher;
    cipher.SetKey(kKey);
    for (auto _ : state) {
        if (encrypt)
            cipher.Encrypt(data.data(), data.size(), data.data());
        else
            cipher.Decrypt(data.data(), data.size(), data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void openssl(benchmark::State& state, bool encrypt) {
    auto& data = buffer();
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(std::char_traits<char>::length(kKey)),
               reinterpret_cast<const unsigned char*>(kKey));
    const int direction = encrypt ? BF_ENCRYPT : BF_DECRYPT;
    for (auto _ : state) {
        for (std::size_t o = 0; o < data.size(); o += 8)
            BF_ecb_encrypt(data.data() + o, data.data() + o, &schedule, direction);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

} // namespace

int main(int argc, char** argv) {
    const auto setup = bench::RepeatForMedian;
    setup(benchmark::RegisterBenchmark("encrypt/ours", ours, true));
    setup(benchmark::RegisterBenchmark("encrypt/openssl", openssl, true));
    setup(benchmark::RegisterBenchmark("decrypt/ours", ours, false));
    setup(benchmark::RegisterBenchmark("decrypt/openssl", openssl, false));

    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nBlowfish-ECB, 64 MiB in place\n");
    reporter.PrintRatios({"encrypt", "decrypt"});
    return 0;
}
