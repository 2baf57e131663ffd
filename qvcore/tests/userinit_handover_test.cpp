// A program an item added to the Winlogon "Userinit" value is taken out of the value by the repair of that
// item, in the same round as its file: the rule scan's trace expansion, the section step, the result
// table, the repair and the next scan, each the engine's own (no stand-in step).
#include "qvcore/engine.h"
#include "qvcore/file_check.h"
#include "qvcore/repair.h"
#include "steps.h"
#include "support/hash_calculator.h"
#include "target_engine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using qv::platform::registry::Root;

constexpr const char* kWinlogon = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr const char* kTarget = R"(
file C:\windows\system32\userinit.exe = MZ
file C:\windows\evil.exe = MZ evil
[HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon]
Userinit = sz:C:\windows\system32\userinit.exe,C:\windows\evil.exe,
)";

struct Detection {
    std::string name;
    std::string registryList; // as the record shows it
};

class UserinitHandover : public ::testing::Test {
protected:
    // One scan as the main program runs it after a load: the survey of the load, then QvScan to the end.
    std::vector<Detection> Scan(std::string_view patterns) {
        CScanEngine& engine = m_target.engine;
        engine.Release();
        engine.Patterns().sections.ParsePatternText(patterns, CKeyedStringStore::Keep::No);
        engine.Patterns().sectionCount = engine.Patterns().sections.GetSectionCount();
        engine.Init();
        EXPECT_TRUE(CollectUnlinkedObjects(engine));
        engine.Init();
        std::vector<Detection> found;
        char item[kPathBufferSize] = {};
        char current[kPathBufferSize] = {};
        for (int step = 0; step < 100; ++step) {
            const ScanResultRecord record = engine.ScanStep(item, current);
            if (record.status == kScanStatusEnd)
                return found;
            if (record.status == kScanStatusDetected)
                found.push_back({record.itemName, record.registryList ? record.registryList : ""});
        }
        ADD_FAILURE() << "the scan did not end";
        return found;
    }

    std::string Userinit() {
        auto registry =
            qv::platform::registry::Registry::open(qv::platform::registry::hive_paths(m_target.Prefix()));
        EXPECT_TRUE(registry);
        auto value = registry->open_key(Root::LocalMachine, kWinlogon)->query_string("Userinit");
        EXPECT_TRUE(value);
        return value ? *value : std::string();
    }

    qvcore_test::TargetEngine m_target;
};

TEST_F(UserinitHandover, OneRepairTakesTheItemsProgramOutOfTheValue) {
    ASSERT_NO_FATAL_FAILURE(m_target.Build(kTarget));
    constexpr const char* kPatterns = "[Trojan.Evil]\nF=$WINDIR\\evil.exe\n";

    const std::vector<Detection> first = Scan(kPatterns);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "Trojan.Evil");
    // The record shows the value the repair will edit.
    EXPECT_NE(first[0].registryList.find("Winlogon \"Userinit=C:\\windows\\system32\\userinit.exe,"
                                         "C:\\windows\\evil.exe,\""),
              std::string::npos)
        << first[0].registryList;
    EXPECT_EQ(
        std::string(
            m_target.engine.Results().table.GetEntry("Trojan.Evil", ResultKind::kWinlogonUserinit).View()),
        "c:\\windows\\evil.exe|");

    EXPECT_EQ(RepairDetectedItems(m_target.engine, "Trojan.Evil"), 0);
    EXPECT_EQ(Userinit(), "C:\\windows\\system32\\userinit.exe,") << "the system's own entry stays";

    const std::vector<Detection> second = Scan(kPatterns);
    for (const Detection& d : second)
        ADD_FAILURE() << "found again: " << d.name << "\n" << d.registryList;
}

// The same program found running (the module check of QvMemoryScan, by the hash list).
TEST_F(UserinitHandover, AModuleFoundInMemoryLeavesTheValueAtItsRepair) {
    ASSERT_NO_FATAL_FAILURE(m_target.Build(kTarget));
    CScanEngine& engine = m_target.engine;
    std::filesystem::path host;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_target.Prefix()))
        if (entry.path().filename() == "evil.exe")
            host = entry.path();
    ASSERT_FALSE(host.empty());
    CHashCalculator hash;
    hash.SetAlgorithm(HashAlgorithm::Md5);
    hash.SetOutputFormat(HashOutputFormat::Upper);
    hash.SetInputKind(HashInputKind::File);
    hash.SetFileName(host.c_str());
    const std::string md5(hash.Calculate().View());
    engine.Patterns().hashList.ParseHashList(
        "[" + md5 + "]\nNAME=Trojan.Evil.3\nSIZE=" + std::to_string(std::filesystem::file_size(host)) + "\n",
        CKeyedStringStore::Keep::No);
    engine.Init();
    ASSERT_TRUE(CollectUnlinkedObjects(engine));
    engine.Init();

    const ScanResultRecord record = MemoryScanFile(engine, "C:\\windows\\evil.exe");
    ASSERT_EQ(record.status, kScanStatusDetected);
    EXPECT_STREQ(record.itemName, "Trojan.Evil.3");
    EXPECT_NE(std::string(record.registryList ? record.registryList : "").find("\"Userinit="),
              std::string::npos);
    EXPECT_EQ(std::string(engine.Results().table.GetEntry("Trojan.Evil.3", ResultKind::kRegistry).View())
                  .find("Userinit"),
              std::string::npos)
        << "the value is edited, never removed";

    EXPECT_EQ(RepairDetectedItems(engine, "Trojan.Evil.3"), 0);
    EXPECT_EQ(Userinit(), "C:\\windows\\system32\\userinit.exe,");
}

} // namespace
