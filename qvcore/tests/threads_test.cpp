// Two engines on two threads share nothing: each scanning its own target gives the findings it gives alone.
// Run in the ThreadSanitizer preset too (label "threads").

#include "../../platform/tests/temp_target.h"
#include "platform/registry.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "steps.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qv_test::TempTarget;

// Every record of a full rule scan that found something, as text: name, class, level, traces, lists.
std::vector<std::string> ScanAll(CScanEngine& engine) {
    std::vector<std::string> findings;
    char item[kPathBufferSize] = {};
    char current[kPathBufferSize] = {};
    for (ScanResultRecord r = engine.ScanStep(item, current); r.status != kScanStatusEnd;
         r = engine.ScanStep(item, current)) {
        if (r.status != kScanStatusDetected)
            continue;
        findings.push_back(std::string(r.itemName) + "|" + r.classWord + "|" + std::to_string(r.threatLevel) +
                           "|" + std::to_string(r.traceCount) + "|" + (r.fileList ? r.fileList : "") + "|" +
                           (r.folderList ? r.folderList : "") + "|" + (r.registryList ? r.registryList : ""));
    }
    return findings;
}

struct Scan {
    const TempTarget* target;
    std::string patterns;
};

std::unique_ptr<CScanEngine> EngineFor(const Scan& scan) {
    auto engine = std::make_unique<CScanEngine>();
    engine->Target().folder = scan.target->Root().string();
    InitSpecialFolders(*engine);
    engine->Patterns().sections.ParsePatternText(scan.patterns, CKeyedStringStore::Keep::No);
    engine->Patterns().sectionCount = engine->Patterns().sections.GetSectionCount();
    engine->Init();
    return engine;
}

// The findings of each scan run alone, one engine after the other.
std::vector<std::vector<std::string>> ScanEachAlone(const std::vector<Scan>& scans) {
    std::vector<std::vector<std::string>> alone;
    for (const Scan& scan : scans) {
        auto engine = EngineFor(scan);
        alone.push_back(ScanAll(*engine));
    }
    return alone;
}

// Runs the scans at once, one thread each, some rounds over; each must find what it found alone. The
// engines are made and dropped here: the signature engine they unload on the way out is one per process,
// as the exports have it.
void ExpectTheSameTogether(const std::vector<Scan>& scans, const std::vector<std::vector<std::string>>& alone,
                           int rounds) {
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<CScanEngine>> engines;
        for (const Scan& scan : scans)
            engines.push_back(EngineFor(scan));
        std::vector<std::vector<std::string>> together(scans.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < scans.size(); ++i)
            threads.emplace_back([&, i] { together[i] = ScanAll(*engines[i]); });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(together, alone) << "round " << round;
    }
}

} // namespace

TEST(EngineThreads, TwoEnginesOnTwoTargetsFindWhatEachFindsAlone) {
    // Two targets holding different members of one family, and a database naming many files of each, so
    // both scans list the same folders at the same time.
    TempTarget first;
    TempTarget second;
    std::string patterns;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        patterns += "[Adware.Family" + n + "]\nF=$PROGRAMDIR\\Family\\part" + n + ".exe|$SYSDIR\\part" + n +
                    ".dll|$WINDIR\\Family" + n + "\n";
        if (i % 2 == 0)
            first.Write("C:\\Program Files\\Family\\part" + n + ".exe", "MZ first");
        else
            second.Write("C:\\windows\\system32\\part" + n + ".dll", "MZ second");
        if (i % 5 == 0)
            second.Write("C:\\Program Files\\Family\\part" + n + ".exe", "MZ second");
    }
    const std::vector<Scan> scans = {{&first, patterns}, {&second, patterns}};

    const std::vector<std::vector<std::string>> alone = ScanEachAlone(scans);
    ASSERT_EQ(alone[0].size(), 20u);
    ASSERT_EQ(alone[1].size(), 24u);

    ExpectTheSameTogether(scans, alone, 3);
}

TEST(EngineThreads, RegistryFolderAndMaskRulesOnTwoTargetsFindWhatEachFindsAlone) {
    TempTarget first;
    TempTarget second;
    auto registryOf = [](const TempTarget& target) {
        const std::string root = target.Root().string();
        return qv::platform::registry::Registry::open(
            {root + "/system.reg", root + "/user.reg", root + "/userdef.reg"});
    };
    auto firstRegistry = registryOf(first);
    auto secondRegistry = registryOf(second);
    ASSERT_TRUE(firstRegistry && secondRegistry);
    std::string patterns;
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        patterns += "[Adware.Kin" + n + "]\nR=hklm\\software\\kin" + n + "|hkcu\\software\\kin" + n +
                    "\\\"Start\"\nD=$PROGRAMDIR\\Kin" + n + "\nPT=$WINDIR\\kin" + n + "*.tmp\n";
        const TempTarget& target = i % 2 == 0 ? first : second;
        auto& registry = i % 3 == 0 ? *secondRegistry : *firstRegistry;
        ASSERT_TRUE(registry.create_key(qv::platform::registry::Root::LocalMachine, "Software\\Kin" + n));
        auto user = registry.create_key(qv::platform::registry::Root::CurrentUser, "Software\\Kin" + n);
        ASSERT_TRUE(user && user->set_string("Start", "x"));
        target.Write("C:\\Program Files\\Kin" + n + "\\sub\\kin.dll", "MZ");
        target.Write("C:\\windows\\kin" + n + "a.tmp", "x");
    }
    const std::vector<Scan> scans = {{&first, patterns}, {&second, patterns}};
    const std::vector<std::vector<std::string>> alone = ScanEachAlone(scans);
    // Each item has its registry traces on one target and its files on one, not always the same.
    ASSERT_EQ(alone[0].size(), 17u);
    ASSERT_EQ(alone[1].size(), 14u);
    ExpectTheSameTogether(scans, alone, 2);
}
