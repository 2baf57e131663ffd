// A 32 MiB download from a loopback HTTP server (the platform tests' server) through platform/download, as
// the updater fetches its files, beside `curl -o` fetching the same address in the same run. Prints MB/s
// of each and the ratio ours / curl.

#include "../platform/tests/download_server.h"
#include "platform/download.h"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace net = qv::platform::net;
namespace stdfs = std::filesystem;

constexpr std::size_t kSize = 32u << 20;

qv_test::DownloadServer& Server() {
    static auto* server = [] {
        auto* s = new qv_test::DownloadServer();
        s->Serve("payload.bin", kSize);
        return s;
    }();
    return *server;
}

const stdfs::path& Folder() {
    static const stdfs::path folder = [] {
        stdfs::path f = stdfs::temp_directory_path() / ("qv-download-bench-" + std::to_string(::getpid()));
        stdfs::create_directories(f);
        return f;
    }();
    return folder;
}

void DownloadOurs(benchmark::State& state) {
    const std::string url = Server().Url("/files/payload.bin");
    const std::string target = (Folder() / "ours.bin").string();
    for (auto _ : state) {
        auto got = net::download_file(url, target);
        if (!got || got->size != kSize) {
            state.SkipWithError(got ? "short download" : got.error().message().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void DownloadCurl(benchmark::State& state) {
    const std::string command = "curl -s -f -o '" + (Folder() / "curl.bin").string() + "' '" +
                                Server().Url("/files/payload.bin") + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed or is missing");
            return;
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void Setup(benchmark::internal::Benchmark* b) {
    // Wall time: curl runs in a child process, whose time the process clock does not see.
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseRealTime()
        ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    Setup(benchmark::RegisterBenchmark("download/ours", DownloadOurs));
    Setup(benchmark::RegisterBenchmark("download/curl", DownloadCurl));
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete &Server();
    std::error_code ec;
    stdfs::remove_all(Folder(), ec);
    std::printf("\nA 32 MiB download from a loopback HTTP server\n");
    reporter.PrintRatios({"download"}, "curl");
    return 0;
}
