// The autostart survey (run once a load cycle) beside loading the same registry files into the registry
// model, in one run, on two targets:
//   - a generated prefix whose registry holds 50,000 classes, each with its server, ProgID and type
//     library, and 50,000 interfaces;
//   - a fresh prefix made by wineboot ($QV_WINE_PREFIX, else build/default/wine-prefix).
// Each row runs in alternating pairs with the load (the load first in one round, the survey first in the
// next), after one pair that is not counted; it prints the medians, the ratio of the medians and the median
// of each pair's ratio, with the machine's load average. "survey" is a new engine's whole survey (its
// set-up, which loads the registry, the survey and the teardown); "survey alone" the survey only, on an
// engine set up and torn down outside the clock, as a scan runs it after its load.
//
// Before timing (not with --once or --dump), the survey's type libraries on the generated prefix are checked
// against a walk of the same registry with a Key made at each level.
//
// usage: survey_bench [--rounds N] [PREFIX]
//        survey_bench --once generated|wineboot [PREFIX]   one load and one survey, no timing: for counting
//            under callgrind (LoadOnce and CollectUnlinkedObjects inclusive)
//        survey_bench --dump generated|wineboot [PREFIX]   what the survey found, sorted: two builds' dumps
//            are compared byte for byte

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
#include <chrono>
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

// What the survey left in the engine, one line an entry, sorted: every reference store's entries and the
// unlinked objects it reported. Two builds' dumps of one prefix are compared byte for byte.
std::string Dump(const stdfs::path& prefix) {
    CScanEngine engine;
    SetUpEngine(engine, prefix);
    if (auto surveyed = CollectUnlinkedObjects(engine); !surveyed)
        return "survey failed: " + surveyed.error().message() + "\n";
    std::vector<std::string> lines;
    engine.Refs().ForEachStore([&](std::string_view store, CKeyedStringStore& entries) {
        entries.ForEachEntry([&](std::string_view first, std::string_view second, std::string_view value) {
            lines.push_back(std::string(store) + "\t" + std::string(first) + "\t" + std::string(second) +
                            "\t" + std::string(value));
        });
    });
    for (const char* kind : {ResultKind::kRegistry, ResultKind::kWinlogonUserinit})
        lines.push_back(std::string("unlinked\t") + kind + "\t" +
                        std::string(engine.Results().table.GetEntry(kUnlinkedObjectsItem, kind).View()));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

using Clock = std::chrono::steady_clock;

// Milliseconds of one load; negative when it failed.
double TimeLoad(const stdfs::path& prefix) {
    const auto start = Clock::now();
    const bool ok = LoadOnce(prefix).empty();
    return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
}

// Milliseconds of one survey: with `alone`, the survey only, on an engine set up and torn down outside the
// clock, as a scan runs it after its load; else a new engine's whole survey.
double TimeSurvey(const stdfs::path& prefix, bool alone) {
    if (!alone) {
        const auto start = Clock::now();
        const bool ok = SurveyOnce(prefix).empty();
        return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
    }
    auto engine = std::make_unique<CScanEngine>();
    SetUpEngine(*engine, prefix);
    const auto start = Clock::now();
    const bool ok = static_cast<bool>(CollectUnlinkedObjects(*engine));
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    engine.reset();
    return ok ? took : -1;
}

// One row beside the load of the same registry in alternating pairs (the load first in one round, the
// survey first in the next) after one pair that is not counted: the medians of each side, the ratio of the
// medians and the median of each pair's ratio. False when a run failed.
bool Pairs(const char* target, const stdfs::path& prefix, bool alone, int rounds) {
    std::vector<double> loads, surveys, ratios;
    for (int round = -1; round < rounds; ++round) {
        double load = 0, survey = 0;
        if (round % 2 == 0) {
            load = TimeLoad(prefix);
            survey = TimeSurvey(prefix, alone);
        } else {
            survey = TimeSurvey(prefix, alone);
            load = TimeLoad(prefix);
        }
        if (load <= 0 || survey < 0) {
            std::fprintf(stderr, "survey_bench: a run on the %s prefix failed\n", target);
            return false;
        }
        if (round < 0)
            continue; // warms the page cache and the heap
        loads.push_back(load);
        surveys.push_back(survey);
        ratios.push_back(survey / load);
    }
    const double load = bench::Median(loads);
    const double survey = bench::Median(surveys);
    std::printf("%-9s %-12s | %9.2f ms | %9.2f ms | %6.2fx | %6.2fx |\n", target,
                alone ? "survey alone" : "survey", load, survey, survey / load, bench::Median(ratios));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string once;
    std::string dump;
    int rounds = 11;
    for (;;) {
        if (argc > 2 && std::string_view(argv[1]) == "--once") {
            once = argv[2];
        } else if (argc > 2 && std::string_view(argv[1]) == "--dump") {
            dump = argv[2];
        } else if (argc > 2 && std::string_view(argv[1]) == "--rounds") {
            rounds = std::max(1, std::atoi(argv[2]));
        } else {
            break;
        }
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
    if (!dump.empty()) {
        std::fputs(Dump(dump == "wineboot" ? g_wine : g_generated).c_str(), stdout);
        std::error_code ec;
        stdfs::remove_all(g_generated, ec);
        return 0;
    }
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

    const bool wine = stdfs::exists(g_wine / "system.reg");
    if (!wine)
        std::printf("no Wine prefix at %s: its rows are left out\n", g_wine.c_str());
    std::printf(
        "\nwall time, %d rounds in alternating pairs with the registry's load, medians; load average %s\n",
        rounds, bench::LoadAverageText().c_str());
    std::printf("%-9s %-12s | %12s | %12s | %7s | %7s |\n", "prefix", "row", "load", "row", "ratio", "pairs");
    bool ok = true;
    for (const bool alone : {false, true}) {
        ok = Pairs("generated", g_generated, alone, rounds) && ok;
        if (wine)
            ok = Pairs("wineboot", g_wine, alone, rounds) && ok;
    }
    std::printf("ratio: of the medians; pairs: the median of each pair's ratio. Load average at the end %s\n",
                bench::LoadAverageText().c_str());
    std::error_code ec;
    stdfs::remove_all(g_generated, ec);
    return ok ? 0 : 1;
}
