// Our MD5, SHA-1 and SHA-256 beside OpenSSL's EVP digests on the same 64 MiB buffer, in one run.
// Prints MB/s of each and the ratio ours / OpenSSL.

#include "rate_reporter.h"
#include "support/digest_sha.h"
#include "support/md5.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace {

// Times each digest over one shared block of random bytes, ours against OpenSSL's. buffer() fills
// its 64 MiB on the first call and the benchmarks only read it; they fetch it before their timed
// loop, so the filling is not measured. main registers the pairs, runs them and has the reporter
// print the ratios.
const std::vector<unsigned char>& buffer() {
    static const std::vector<unsigned char> data = bench::RandomBytes(64u << 20);
    return data;
}

void ours_md5(benchmark::State& state) {
    const auto& data = buffer();
    for (auto _ : state) {
        // A fresh context in each pass, so every iteration hashes the whole buffer from the
        // initial state and pays for its own Init and Final.
        Md5Context ctx;
        CMD5::Init(&ctx);
        CMD5::Update(&ctx, data.data(), data.size());
        unsigned char digest[16];
        CMD5::Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void ours_sha1(benchmark::State& state) {
    const auto& data = buffer();
    for (auto _ : state) {
        Sha1Context ctx;
        Sha1Init(&ctx);
        Sha1Update(&ctx, data.data(), data.size());
        unsigned char digest[20];
        Sha1Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    // iterations() is the number of passes made: 10 passes over 67,108,864 bytes report
    // 671,088,640.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void ours_sha256(benchmark::State& state) {
    const auto& data = buffer();
    for (auto _ : state) {
        Sha2Context ctx;
        Sha2Init(256, &ctx);
        Sha2Update(&ctx, data.data(), data.size());
        unsigned char digest[32];
        Sha2Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void openssl_digest(benchmark::State& state, const EVP_MD* md) {
    const auto& data = buffer();
    // Allocated once, outside the timed loop; EVP_DigestInit_ex resets it for each pass, so the
    // allocation is not in the rate.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

} // namespace

int main(int argc, char** argv) {
    const auto setup = bench::RepeatForMedian;
    setup(benchmark::RegisterBenchmark("md5/ours", ours_md5));
    // The last argument is handed on to openssl_digest as md. The part before the slash is the
    // name given to PrintRatios below, so the two must agree.
    setup(benchmark::RegisterBenchmark("md5/openssl", openssl_digest, EVP_md5()));
    setup(benchmark::RegisterBenchmark("sha1/ours", ours_sha1));
    setup(benchmark::RegisterBenchmark("sha1/openssl", openssl_digest, EVP_sha1()));
    setup(benchmark::RegisterBenchmark("sha256/ours", ours_sha256));
    setup(benchmark::RegisterBenchmark("sha256/openssl", openssl_digest, EVP_sha256()));

    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Printed because the sha1 and sha256 ratios have to be read against the engine in use.
    std::printf("\nSHA engine: %s\n",
                ShaActiveEngine() == ShaEngine::CpuInstructions ? "CPU SHA instructions" : "portable");
    reporter.PrintRatios({"md5", "sha1", "sha256"});
    return 0;
}
