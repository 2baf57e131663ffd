// The autostart survey (run once a load cycle) beside loading the same registry files into the registry
// model, in one run, on two targets:
//   - a generated prefix whose registry holds 50,000 classes, each with its server, ProgID and type
//     library, and 50,000 interfaces;
//   - a fresh prefix made by wineboot ($QV_WINE_PREFIX, else build/default/wine-prefix).
// Prints the time of each and the ratio survey / load. The survey opens the registry itself, so its time
// includes one load, the engine's set-up (its special folders) and its teardown; "survey alone" times
// only the survey, on an engine set up and torn down outside the clock, as a scan runs it after the load.
//
// Before timing (not with --once), the survey's type libraries on the generated prefix are checked against a
// walk of the same registry with a Key made at each level.
//
// usage: survey_bench [PREFIX]
//        survey_bench --once generated|wineboot [PREFIX]   one load and one survey, no timing: for counting
//            under callgrind (LoadOnce and CollectUnlinkedObjects inclusive)

#include "platform/registry.h"
#include "qv_paths.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "rate_reporter.h"
#include "steps.h"
#include "targetgen/targetgen.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
using qv::platform::registry::HivePaths;
using qv::platform::registry::Key;
using qv::platform::registry::Registry;
using qv::platform::registry::Root;

constexpr int kClasses = 50000;

stdfs::path g_generated;
stdfs::path g_wine;

std::string Guid(int kind, int i) {
    char text[64];
    std::snprintf(text, sizeof text, "{%08X-%04X-4D0A-B5E8-2C71F04D9A13}", i, kind);
    return text;
}

// Appends the classes to the system hive as Wine writes keys: backslashes doubled in names and strings.
void AddClasses(const stdfs::path& systemReg) {
    std::ofstream out(systemReg, std::ios::app);
    for (int i = 0; i < kClasses; ++i) {
        const std::string clsid = Guid(1, i);
        const std::string library = Guid(2, i);
        const std::string file =
            "C:\\\\Program Files\\\\Gen" + std::to_string(i % 100) + "\\\\srv" + std::to_string(i) + ".dll";
        out << "\n[Software\\\\Classes\\\\CLSID\\\\" << clsid << "\\\\InprocServer32] 1700000000\n@=\""
            << file << "\"\n\"ThreadingModel\"=\"Apartment\"\n";
        out << "\n[Software\\\\Classes\\\\CLSID\\\\" << clsid << "\\\\ProgID] 1700000000\n@=\"Gen.Class" << i
            << ".1\"\n";
        out << "\n[Software\\\\Classes\\\\CLSID\\\\" << clsid << "\\\\TypeLib] 1700000000\n@=\"" << library
            << "\"\n";
        out << "\n[Software\\\\Classes\\\\TypeLib\\\\" << library << "\\\\1.0\\\\0\\\\win32] 1700000000\n@=\""
            << file << "\"\n";
        out << "\n[Software\\\\Classes\\\\Interface\\\\" << Guid(3, i) << "\\\\TypeLib] 1700000000\n@=\""
            << library << "\"\n";
    }
}

HivePaths Hives(const stdfs::path& prefix) {
    return {(prefix / "system.reg").string(), (prefix / "user.reg").string(),
            (prefix / "userdef.reg").string()};
}

// One load; the error's text when it failed.
std::string LoadOnce(const stdfs::path& prefix) {
    auto reg = Registry::open(Hives(prefix));
    if (!reg)
        return reg.error().message();
    benchmark::DoNotOptimize(reg->user_sid());
    return {};
}

// A new engine on the prefix, with its special folders: its registry read afresh, as at the first load of
// a cycle.
void SetUpEngine(CScanEngine& engine, const stdfs::path& prefix) {
    engine.Target().folder = prefix.string();
    InitSpecialFolders(engine);
}

// One survey with a new engine.
std::string SurveyOnce(const stdfs::path& prefix) {
    CScanEngine engine;
    SetUpEngine(engine, prefix);
    auto surveyed = CollectUnlinkedObjects(engine);
    if (!surveyed)
        return surveyed.error().message();
    benchmark::DoNotOptimize(engine.Refs().inprocServer.GetEntry("c:\\x", "VALUE"));
    return {};
}

// The survey's type libraries against a walk of the same registry with a Key made at each level: each
// library's file (its first version's first locale's "win32" value, lower-cased; no server file of the
// generated prefix exists, so none has another long form) with the libraries naming it, in walk order.
// The first difference, or "".
std::string CheckTypeLibraries(const stdfs::path& prefix) {
    CScanEngine engine;
    SetUpEngine(engine, prefix);
    if (auto surveyed = CollectUnlinkedObjects(engine); !surveyed)
        return surveyed.error().message();
    auto reg = Registry::open(Hives(prefix));
    if (!reg)
        return reg.error().message();
    std::map<std::string, std::string> expected;
    auto libraries = reg->open_key(Root::ClassesRoot, "TypeLib");
    for (const Key& library : libraries ? libraries->subkeys().value_or({}) : std::vector<Key>()) {
        auto versions = library.subkeys();
        if (!versions || versions->empty())
            continue;
        auto locales = versions->front().subkeys();
        if (!locales || locales->empty())
            continue;
        auto file = locales->front().query_below("win32", "", 1024);
        if (!file)
            continue;
        const std::string text(file->data.begin(), std::find(file->data.begin(), file->data.end(), 0));
        expected[std::string(CScanEngine::ToLower(text).View())] += std::string(library.name()) + "\r\n";
    }
    std::size_t stored = 0;
    engine.Refs().typeLib.ForEachEntry([&](std::string_view, std::string_view second, std::string_view) {
        stored += second == "VALUE" ? 1 : 0;
    });
    if (stored != expected.size())
        return "the survey stored " + std::to_string(stored) + " type library files, the walk found " +
               std::to_string(expected.size());
    for (const auto& [file, names] : expected)
        if (std::string_view(engine.Refs().typeLib.GetEntry(file, "VALUE").View()) != names)
            return "the type libraries of " + file + " differ from the walk's";
    return {};
}

void Load(benchmark::State& state, const stdfs::path& prefix) {
    for (auto _ : state)
        if (const std::string error = LoadOnce(prefix); !error.empty())
            return state.SkipWithError(error.c_str());
}

void Survey(benchmark::State& state, const stdfs::path& prefix) {
    for (auto _ : state)
        if (const std::string error = SurveyOnce(prefix); !error.empty())
            return state.SkipWithError(error.c_str());
}

void SurveyAlone(benchmark::State& state, const stdfs::path& prefix) {
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<CScanEngine>();
        SetUpEngine(*engine, prefix);
        state.ResumeTiming();
        auto surveyed = CollectUnlinkedObjects(*engine);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
        if (!surveyed)
            return state.SkipWithError(surveyed.error().message().c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string once;
    if (argc > 2 && std::string_view(argv[1]) == "--once") {
        once = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc > 1 && argv[1][0] != '-')
        g_wine = argv[1];
    else if (const char* env = std::getenv("QV_WINE_PREFIX"); env && *env)
        g_wine = env;
    else
        g_wine = stdfs::path(QV_SOURCE_DIR) / "build" / "default" / "wine-prefix";

    g_generated = stdfs::temp_directory_path() / ("qv-survey-bench-" + std::to_string(getpid()));
    auto description = targetgen::parse_description("dir C:\\Program Files\\Gen0\n");
    if (!description || !targetgen::build_target(*description, g_generated.string(), {})) {
        std::fprintf(stderr, "survey_bench: cannot make the generated prefix in %s\n", g_generated.c_str());
        return 1;
    }
    AddClasses(g_generated / "system.reg");
    std::printf("generated system.reg: %ju bytes, %d classes\n",
                static_cast<uintmax_t>(stdfs::file_size(g_generated / "system.reg")), kClasses);
    if (!once.empty()) {
        const stdfs::path& prefix = once == "wineboot" ? g_wine : g_generated;
        std::string error = LoadOnce(prefix);
        if (error.empty())
            error = SurveyOnce(prefix);
        std::error_code ec;
        stdfs::remove_all(g_generated, ec);
        if (!error.empty())
            std::fprintf(stderr, "survey_bench: %s\n", error.c_str());
        return error.empty() ? 0 : 1;
    }

    if (const std::string differs = CheckTypeLibraries(g_generated); !differs.empty()) {
        std::fprintf(stderr, "survey_bench: %s\n", differs.c_str());
        std::error_code ec;
        stdfs::remove_all(g_generated, ec);
        return 1;
    }

    const auto setup = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3)->ReportAggregatesOnly(true);
    };
    setup(benchmark::RegisterBenchmark("generated/load", Load, g_generated));
    setup(benchmark::RegisterBenchmark("generated/survey", Survey, g_generated));
    setup(benchmark::RegisterBenchmark("generated/survey alone", SurveyAlone, g_generated));
    const bool wine = stdfs::exists(g_wine / "system.reg");
    if (wine) {
        setup(benchmark::RegisterBenchmark("wineboot/load", Load, g_wine));
        setup(benchmark::RegisterBenchmark("wineboot/survey", Survey, g_wine));
        setup(benchmark::RegisterBenchmark("wineboot/survey alone", SurveyAlone, g_wine));
    } else {
        std::printf("no Wine prefix at %s: its pair is left out\n", g_wine.c_str());
    }

    benchmark::Initialize(&argc, argv);
    bench::TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& t = reporter.times;
    for (const char* target : {"generated", "wineboot"}) {
        const std::string load = std::string(target) + "/load";
        for (const char* part : {"survey", "survey alone"}) {
            const std::string survey = std::string(target) + "/" + part;
            if (t.count(load) && t.count(survey) && t[load] > 0)
                std::printf("%s / load of the %s registry: %.2f ms / %.2f ms = %.1fx\n", part, target,
                            t[survey], t[load], t[survey] / t[load]);
        }
    }
    std::error_code ec;
    stdfs::remove_all(g_generated, ec);
    return 0;
}
