#include "qvcore/engine.h"
#include "steps.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// What the stand-in steps find, by section name. Kept global because the steps are plain functions.
struct Findings {
    std::map<std::string, std::string> files;    // file rule: the lines it returns
    std::map<std::string, std::string> registry; // registry rule
    std::map<std::string, std::string> folders;  // folder rule
    std::map<std::string, std::string> winlogon; // file rule also leaves a Userinit list
    std::map<std::string, std::string> hosts;    // file rule also leaves hosts lines
    std::map<std::string, std::string> named;    // file rule also names folders ("|"-separated)
    std::set<std::string> traced;                // file rule sets the trace-found flag
    std::set<std::string> existing;              // paths of the target that exist
    std::set<std::string> failing;               // sections whose file and folder rules fail
    std::set<int> urlPrefixes;                   // prefix kinds found changed
    std::string userinit = "C:\\WINDOWS\\system32\\userinit.exe,";
    bool userinitReadable = true;
    int objectsFound = 0; // traces the autorun check finds
};

Findings g_found;

std::string SectionName(CScanEngine& engine) {
    return engine.Patterns().sections.GetSectionName(engine.Scan().scanPosition).GetString();
}

CTextString Report(ScanResultRecord& result, const std::string& lines) {
    if (!lines.empty()) {
        result.status = kScanStatusDetected;
        for (std::size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2)
            ++result.traceCount;
    }
    return CTextString(lines.c_str());
}

} // namespace

// The steps the stepwise scan calls, standing in for the engine's own: this test links the engine's
// objects without qvcore_steps, so these are the only definitions. The rest answer as steps not built do.

qv::Result<CTextString> CheckRegistryRecord(CScanEngine& engine, ScanResultRecord& result, const char*,
                                            char*) {
    return Report(result, g_found.registry[SectionName(engine)]);
}

qv::Result<FileRuleFindings> ScanPatternRecord(CScanEngine& engine, ScanResultRecord& result, const char*,
                                               char* currentObject) {
    const std::string name = SectionName(engine);
    if (name.empty())
        return FileRuleFindings{}; // no section, no records
    if (g_found.failing.contains(name))
        return qv::Error(qv::ErrorCode::Io, "file rules failed: " + name);
    std::strcpy(currentObject, name.c_str());
    ++engine.Scan().examinedCount;
    FileRuleFindings found;
    // As the trace expansion does for a file that stands in the Winlogon Userinit value.
    engine.Repair().userinitFiles.Append(g_found.winlogon[name].c_str());
    found.namedFolders = g_found.named[name].c_str();
    if (g_found.traced.contains(name))
        engine.Scan().traceFound = 1;
    if (!g_found.hosts[name].empty()) {
        found.hosts = g_found.hosts[name].c_str();
        result.status = kScanStatusDetected;
    }
    found.files = Report(result, g_found.files[name]);
    return found;
}

qv::Result<FolderRuleFindings> ScanPatternDirectories(CScanEngine& engine, ScanResultRecord& result,
                                                      const char*, char*, const CTextString&) {
    if (g_found.failing.contains(SectionName(engine)))
        return qv::Error(qv::ErrorCode::Io, "folder rules failed: " + SectionName(engine));
    FolderRuleFindings found;
    found.folders = Report(result, g_found.folders[SectionName(engine)]);
    return found;
}

bool TargetPathExists(CScanEngine&, std::string_view path) {
    return g_found.existing.contains(std::string(path));
}

bool ReadWinlogonUserinit(CScanEngine&, CTextString& value) {
    value = g_found.userinit.c_str();
    return g_found.userinitReadable;
}

qv::Result<CTextString> CheckUrlPrefix(CScanEngine&, int kind) {
    if (!g_found.urlPrefixes.contains(kind))
        return qv::Error(qv::ErrorCode::NotFound, "unchanged");
    CTextString finding;
    finding.Format("prefix %d changed", kind);
    return finding;
}

qv::Result<bool> CheckSuspiciousObjects(CScanEngine&, ScanResultRecord& result, CTextString& files,
                                        CTextString& registry) {
    if (g_found.objectsFound == 0)
        return false;
    files.Append("c:\\autorun.inf\r\n");
    registry.Append("HKLM\\SOFTWARE\\Policies\\x\r\n");
    result.status = kScanStatusDetected;
    result.traceCount = g_found.objectsFound;
    return true;
}

qv::Result<bool> CheckRegistryCondition(CScanEngine&, const CTextString& condition) {
    const std::string text(condition.View());
    if (text == "holds")
        return true;
    if (text == "unreadable")
        return qv::Error(qv::ErrorCode::Io, "the target's registry cannot be read");
    return false;
}

qv::Result<bool> CheckSuspiciousPolicies(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&) {
    return NotBuilt("CheckSuspiciousPolicies");
}

qv::Result<bool> CheckSuspiciousRegistryValues(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&) {
    return NotBuilt("CheckSuspiciousRegistryValues");
}

qv::Result<void> CollectUnlinkedObjects(CScanEngine&) {
    return NotBuilt("CollectUnlinkedObjects");
}

qv::Result<void> CloseEngineHandle(std::intptr_t) {
    return NotBuilt("CloseEngineHandle");
}

// Nothing is pending on these engines' targets.
qv::Result<int> ApplyPendingRepair(CScanEngine&) {
    return 0;
}

namespace {

class ScanStep : public ::testing::Test {
protected:
    void SetUp() override { g_found = Findings{}; }

    void Load(const char* text) {
        engine.Patterns().sections.ParsePatternText(text, CKeyedStringStore::Keep::Yes);
        engine.Patterns().sectionCount = engine.Patterns().sections.GetSectionCount();
        engine.Init();
    }

    ScanResultRecord Step() { return engine.ScanStep(itemName, currentObject); }

    std::string Result(const char* name, const char* kind) {
        return engine.Results().table.GetEntry(name, kind).GetString();
    }

    CScanEngine engine;
    char itemName[260] = {};
    char currentObject[260] = {};
};

constexpr const char* kThreeSections = "[Adware.Alpha]\nF=c:\\alpha.exe\n"
                                       "[Trojan.Beta]\nF=c:\\beta.exe\n"
                                       "[Worm.Gamma]\nF=c:\\gamma.exe\n";

} // namespace

TEST(ScanResultRecordLayout, FieldsSitWhereTheMainProgramReadsThem) {
    constexpr std::size_t p = sizeof(void*);
    EXPECT_EQ(offsetof(ScanResultRecord, itemName), 3 * p);
    EXPECT_EQ(offsetof(ScanResultRecord, classWord), 3 * p + 50);
    EXPECT_EQ(offsetof(ScanResultRecord, status), 3 * p + 72);
    EXPECT_EQ(offsetof(ScanResultRecord, threatLevel), 3 * p + 76);
    EXPECT_EQ(offsetof(ScanResultRecord, traceCount), 3 * p + 80);
    EXPECT_EQ(sizeof(ScanResultRecord), (3 * p + 84 + p - 1) / p * p);
}

// m sections give m+1 section steps (the last names nothing), then the five system checks, then the end.
TEST_F(ScanStep, WalksEverySectionThenTheSystemChecksThenEnds) {
    Load(kThreeSections);
    g_found.files["Trojan.Beta"] = "c:\\beta.exe\r\n";
    g_found.objectsFound = 2;

    struct Expected {
        int status;
        const char* name;   // record's item name
        const char* buffer; // what the caller's name buffer holds afterwards
        unsigned percent;   // QvGetScanCurrentPos after the step
    };
    const Expected expected[] = {
        {1, "Adware.Alpha", "Adware.Alpha", 33},
        {0, "Trojan.Beta", "Trojan.Beta", 66},
        {1, "Worm.Gamma", "Worm.Gamma", 100},
        {1, "", "", 133},                   // position m: no section
        {1, "", "", 166},                   // Suspicious Policies: nothing
        {1, "", "", 200},                   // Suspicious Registry Values: nothing
        {0, "Suspicious Objects", "", 233}, // the autorun check's findings
        {1, "", "", 266},                   // Unlinked Objects: nothing
        {1, "", "", 300},                   // Suspicious Prefix: nothing
        {-1, "", "", 333},
        {-1, "", "", 366},
    };
    EXPECT_EQ(engine.GetScanPercent(), 0u);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        itemName[0] = '\0';
        ScanResultRecord r = Step();
        EXPECT_EQ(r.status, expected[i].status);
        EXPECT_STREQ(r.itemName, expected[i].name);
        EXPECT_STREQ(itemName, expected[i].buffer);
        EXPECT_EQ(engine.GetScanPercent(), expected[i].percent);
    }
    EXPECT_EQ(engine.GetExaminedCount(), 3);
    EXPECT_STREQ(currentObject, "Worm.Gamma");

    engine.Init();
    EXPECT_EQ(engine.GetScanPercent(), 0u);
    EXPECT_EQ(engine.GetExaminedCount(), 0);
    EXPECT_EQ(Step().status, kScanStatusNothing);
}

TEST_F(ScanStep, WithoutSectionsProgressIsZeroAndTheChecksStillRun) {
    engine.Init();
    EXPECT_EQ(engine.GetScanPercent(), 0u);
    std::vector<int> statuses;
    for (int i = 0; i < 8; ++i) {
        statuses.push_back(Step().status);
        EXPECT_EQ(engine.GetScanPercent(), 0u);
    }
    EXPECT_EQ(statuses, (std::vector<int>{1, 1, 1, 1, 1, 1, -1, -1}));
}

TEST_F(ScanStep, DetectionFillsTheRecordAndTheResultTable) {
    Load("[Adware.Delta.B]\nF=c:\\delta.exe\nR=hklm\\software\\delta|hkcu\\software\\delta\nREBOOT=1\n"
         "MR=hklm\\software\\x \"a=b\"\nPT=c:\\temp\\*.tmp\nD=c:\\program files\\delta\n");
    g_found.files["Adware.Delta.B"] = "c:\\delta.exe\r\n";
    g_found.registry["Adware.Delta.B"] = "HKLM\\software\\delta\r\n";
    g_found.folders["Adware.Delta.B"] = "c:\\program files\\delta\r\n";
    g_found.hosts["Adware.Delta.B"] = "127.0.0.1 delta.example\r\n";

    ScanResultRecord r = Step();
    EXPECT_EQ(r.status, kScanStatusDetected);
    EXPECT_STREQ(r.itemName, "Adware.Delta.B");
    EXPECT_STREQ(r.classWord, "Adware");
    EXPECT_EQ(r.traceCount, 3);
    EXPECT_EQ(r.threatLevel, 3);
    EXPECT_STREQ(r.fileList, "c:\\delta.exe\r\n127.0.0.1 delta.example\r\n");
    EXPECT_STREQ(r.registryList, "HKLM\\software\\delta\r\n");
    EXPECT_STREQ(r.folderList, "c:\\program files\\delta\r\n");

    EXPECT_EQ(Result("Adware.Delta.B", "F"), "c:\\delta.exe\r\n");
    EXPECT_EQ(Result("Adware.Delta.B", "HOSTS"), "127.0.0.1 delta.example\r\n");
    EXPECT_EQ(Result("Adware.Delta.B", "D"), "c:\\program files\\delta\r\n");
    EXPECT_EQ(Result("Adware.Delta.B", "R"), "HKLM\\software\\delta\r\n");
    EXPECT_EQ(Result("Adware.Delta.B", "REBOOT"), "1");
    EXPECT_EQ(Result("Adware.Delta.B", "R_ALL"), "hklm\\software\\delta\r\nhkcu\\software\\delta");
    EXPECT_EQ(Result("Adware.Delta.B", "MR"), "hklm\\software\\x \"a=b\"");
    EXPECT_EQ(Result("Adware.Delta.B", "CR"), "c:\\temp\\*.tmp");
    EXPECT_EQ(Result("Adware.Delta.B", "WINLOGON_USER_INIT"), "");
}

// A section detected by its HOSTS lines alone leaves its name free (no registry, file or folder entry), so a
// later section of that name is reported under it: that section's REBOOT and MR records then replace the
// earlier ones, and its empty ones remove them.
TEST_F(ScanStep, ALaterSectionOfAFreeNameReplacesItsRebootAndValueEdits) {
    struct Row {
        const char* later; // the later section's records
        const char* reboot;
        const char* edits;
    };
    const Row rows[] = {
        {"", "", ""},
        {"REBOOT=1\n", "1", ""},
        {"MR=hklm\\y \"c=d\"\n", "", "hklm\\y \"c=d\""},
        {"REBOOT=0\nMR=hklm\\y \"c=d\"\n", "0", "hklm\\y \"c=d\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.later);
        engine.Release();
        Load((std::string("[Adware.Hosts]\nREBOOT=1\nMR=hklm\\x \"a=b\"\n[Adware.Hosts]\n") + row.later +
              "[Adware.Other]\n")
                 .c_str());
        g_found.hosts["Adware.Hosts"] = "127.0.0.1 hosts.example\r\n";
        g_found.hosts["Adware.Other"] = "127.0.0.1 other.example\r\n";
        ASSERT_STREQ(Step().itemName, "Adware.Hosts");
        EXPECT_EQ(Result("Adware.Hosts", "REBOOT"), "1");
        EXPECT_EQ(Result("Adware.Hosts", "MR"), "hklm\\x \"a=b\"");
        ASSERT_STREQ(Step().itemName, "Adware.Hosts");
        EXPECT_EQ(Result("Adware.Hosts", "REBOOT"), row.reboot);
        EXPECT_EQ(Result("Adware.Hosts", "MR"), row.edits);
        ASSERT_STREQ(Step().itemName, "Adware.Other");
        EXPECT_EQ(Result("Adware.Other", "REBOOT"), "");
        EXPECT_EQ(Result("Adware.Other", "MR"), "");
    }
}

TEST_F(ScanStep, ThreatLevelComesFromTheMrNumberOrTheClassWord) {
    struct Row {
        const char* section; // name and records
        bool files;          // the file rule finds a file (else only a registry trace)
        int level;
    };
    const Row rows[] = {
        {"[Trojan.A]\n", true, 5},
        {"[tRoJaN.B]\n", true, 5},
        {"[TROJAN.C]\nMR=hklm\\x \"a=b\"\n", true, 5},
        {"[Trojan.D]\nMR=2|hklm\\x \"a=b\"\n", true, 2},
        {"[Trojan.E]\n", false, 1},
        {"[adware.F]\n", true, 3},
        {"[Hijack.G]\n", true, 3},
        {"[Userware.H]\n", true, 2},
        {"[KeyLogger]\n", true, 5},
        {"[Joke.I]\n", true, 1},
        {"[Joke.J]\nMR=5\n", false, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.section);
        engine.Release();
        Load(row.section);
        const std::string name = engine.Patterns().sections.GetSectionName(0).GetString();
        (row.files ? g_found.files : g_found.registry)[name] = "c:\\x\r\n";
        ScanResultRecord r = Step();
        EXPECT_EQ(r.status, kScanStatusDetected);
        EXPECT_EQ(r.threatLevel, row.level);
    }
}

// Every later item of a name already reported gets the next free number, and the name with its number
// always fits the record. A name longer than the record's field is cut to it first (never inside a
// double-byte character) and counts as the cut name: two such names that differ past the cut are one.
TEST_F(ScanStep, RepeatedNamesGetTheirOwnNumbers) {
    const std::string longName(49, 'L');
    const std::string longerName = std::string(49, 'M') + "first";
    const std::string longerToo = std::string(49, 'M') + "second";
    // 48 bytes, then a double-byte character that would end past the field's 49 bytes.
    const std::string straddling = std::string(48, 'K') + "\xB0\xA1" + "tail";
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += "[Adware.Same]\n";
    text += "[" + longName + "]\n[" + longName + "]\n";
    text += "[" + longerName + "]\n[" + longerToo + "]\n[" + straddling + "]\n";
    Load(text.c_str());
    g_found.files["Adware.Same"] = "c:\\same.exe\r\n";
    g_found.files[longName] = "c:\\long.exe\r\n";
    g_found.files[longerName] = "c:\\m1.exe\r\n";
    g_found.files[longerToo] = "c:\\m2.exe\r\n";
    g_found.files[straddling] = "c:\\k.exe\r\n";
    const char* const files[] = {
        "c:\\same.exe\r\n", "c:\\same.exe\r\n", "c:\\same.exe\r\n", "c:\\same.exe\r\n", "c:\\same.exe\r\n",
        "c:\\long.exe\r\n", "c:\\long.exe\r\n", "c:\\m1.exe\r\n",   "c:\\m2.exe\r\n",   "c:\\k.exe\r\n"};
    const std::string callerNames[] = {
        "Adware.Same", "Adware.Same", "Adware.Same",        "Adware.Same",        "Adware.Same",
        longName,      longName,      std::string(49, 'M'), std::string(49, 'M'), std::string(48, 'K')};

    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        ScanResultRecord r = Step();
        ASSERT_EQ(r.status, kScanStatusDetected);
        names.push_back(r.itemName);
        EXPECT_EQ(Result(r.itemName, "F"), files[i]);
        EXPECT_EQ(itemName, callerNames[i]); // the caller's buffer holds the section's own name, cut
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Adware.Same", "Adware.Same.2", "Adware.Same.3",
                                               "Adware.Same.4", "Adware.Same.5", longName,
                                               std::string(47, 'L') + ".2", std::string(49, 'M'),
                                               std::string(47, 'M') + ".2", std::string(48, 'K')}));
}

TEST_F(ScanStep, SectionConditionsSkipTheSection) {
    Load("[Adware.Cond]\nIF_F=c:\\gone.exe|c:\\here.exe\n[Adware.None]\nIF_F=c:\\gone.exe\n");
    g_found.files["Adware.Cond"] = "c:\\x.exe\r\n";
    g_found.files["Adware.None"] = "c:\\y.exe\r\n";
    g_found.existing = {"c:\\here.exe"};

    strcpy(itemName, "untouched");
    EXPECT_EQ(Step().status, kScanStatusDetected);
    EXPECT_STREQ(itemName, "Adware.Cond");
    strcpy(itemName, "untouched");
    ScanResultRecord r = Step();
    EXPECT_EQ(r.status, kScanStatusNothing);
    EXPECT_STREQ(r.itemName, "");
    EXPECT_STREQ(itemName, "untouched");
}

// No key word gives a section a key-code-11 condition; the store holds it as any other record.
TEST_F(ScanStep, ARegistryConditionThatDoesNotHoldOrCannotBeReadSkipsTheSection) {
    struct Row {
        const char* condition;
        int status;
    };
    const Row rows[] = {
        {"holds", kScanStatusDetected}, {"absent", kScanStatusNothing}, {"unreadable", kScanStatusNothing}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        engine.Release();
        Load("[Adware.Cond]\n");
        engine.Patterns().sections.SetRecord(0, PatternKeyCode::RegCondition, row.condition);
        g_found.files["Adware.Cond"] = "c:\\x.exe\r\n";
        EXPECT_EQ(Step().status, row.status);
    }
}

TEST_F(ScanStep, WinlogonListAddsTheUserinitLine) {
    Load("[Trojan.Winlogon]\n[Trojan.Unread]\n");
    g_found.winlogon["Trojan.Winlogon"] = "HKLM\\x\r\n";
    g_found.winlogon["Trojan.Unread"] = "HKLM\\x\r\n";

    ScanResultRecord r = Step();
    EXPECT_EQ(r.status, kScanStatusDetected);
    EXPECT_EQ(r.traceCount, 1);
    EXPECT_STREQ(r.classWord, "Trojan");
    EXPECT_EQ(r.threatLevel, 1); // no file traces
    EXPECT_STREQ(r.registryList, "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon "
                                 "\"Userinit=C:\\WINDOWS\\system32\\userinit.exe,\"\r\n");
    EXPECT_EQ(Result("Trojan.Winlogon", "WINLOGON_USER_INIT"), "HKLM\\x\r\n");

    g_found.userinitReadable = false;
    EXPECT_EQ(Step().status, kScanStatusNothing);
}

TEST_F(ScanStep, UnlinkedObjectsAreReportedOncePerScan) {
    Load("[Adware.Only]\n");
    engine.Results().table.SetEntry("Unlinked Objects", "R",
                                    "HKLM\\Software\\Run \"bad\"\r\nHKCU\\Software\\Bad\r\n");
    engine.Scan().reported.Insert("hkcu\\software\\bad"); // already reported by a rule

    engine.Scan().scanPosition = 5; // m + 4
    ScanResultRecord r = Step();
    EXPECT_EQ(r.status, kScanStatusDetected);
    EXPECT_STREQ(r.itemName, "Unlinked Objects");
    EXPECT_STREQ(r.classWord, "NoType");
    EXPECT_EQ(r.threatLevel, 1);
    EXPECT_EQ(r.traceCount, 1);
    EXPECT_STREQ(r.registryList, "HKLM\\Software\\Run \"bad\"\r\n");
    EXPECT_TRUE(engine.IsReported("hklm\\software\\run \"bad\""));

    engine.Scan().scanPosition = 5;
    EXPECT_EQ(Step().status, kScanStatusNothing);

    // The end of the scan forgets what was reported; the next scan reports it again.
    engine.Scan().scanPosition = 7;
    EXPECT_EQ(Step().status, kScanStatusEnd);
    engine.Scan().scanPosition = 5;
    EXPECT_EQ(Step().traceCount, 2);
}

TEST_F(ScanStep, UnlinkedWinlogonFindingAddsTheUserinitLine) {
    Load("[Adware.Only]\n");
    engine.Results().table.SetEntry("Unlinked Objects", "WINLOGON_USER_INIT", "HKLM\\x\r\n");
    engine.Scan().scanPosition = 5;
    ScanResultRecord r = Step();
    EXPECT_EQ(r.status, kScanStatusDetected);
    EXPECT_EQ(r.traceCount, 1);
    EXPECT_STREQ(r.registryList, "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon "
                                 "\"Userinit=C:\\WINDOWS\\system32\\userinit.exe,\"\r\n");
}

TEST_F(ScanStep, ChangedUrlPrefixesBecomeValueEdits) {
    Load("[Adware.Only]\n");
    g_found.urlPrefixes = {0, 3};
    engine.Scan().scanPosition = 6; // m + 5
    ScanResultRecord r = Step();
    EXPECT_EQ(r.status, kScanStatusDetected);
    EXPECT_STREQ(r.itemName, "Suspicious Prefix");
    EXPECT_EQ(r.traceCount, 2);
    EXPECT_EQ(r.threatLevel, 1);
    EXPECT_STREQ(r.registryList, "prefix 0 changed\r\nprefix 3 changed\r\n");
    EXPECT_EQ(Result("Suspicious Prefix", "MR"),
              "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\DefaultPrefix \"=http://\"|"
              "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes \"www=http://\"");
}

TEST_F(ScanStep, SystemCheckFindingsGoToTheResultTable) {
    Load("[Adware.Only]\n");
    g_found.objectsFound = 3;
    engine.Scan().scanPosition = 4; // m + 3
    ScanResultRecord r = Step();
    EXPECT_EQ(r.status, kScanStatusDetected);
    EXPECT_STREQ(r.classWord, "NoType");
    EXPECT_EQ(r.threatLevel, 3);
    EXPECT_EQ(r.traceCount, 3);
    EXPECT_STREQ(r.fileList, "c:\\autorun.inf\r\n");
    EXPECT_EQ(Result("Suspicious Objects", "F"), "c:\\autorun.inf\r\n");
    EXPECT_EQ(Result("Suspicious Objects", "R"), "HKLM\\SOFTWARE\\Policies\\x\r\n");
}

TEST_F(ScanStep, AdTotalCountsTheNamedTracesAndOutlivesRelease) {
    Load("[A.a]\nF=c:\\a.exe||c:\\b.exe\nR=hklm\\a\nD=c:\\a\nREBOOT=1\nMR=x|y\nPT=c:\\z\n"
         "[B.b]\nF=|c:\\c.exe|\nURL=http://b.example\n");
    EXPECT_EQ(engine.GetAdTotalCount(), 8);
    engine.Release();
    EXPECT_EQ(engine.GetAdTotalCount(), 8);
}

// The folder rules run for a section with a folder rule of its own, or whose file rules named folders and
// found a trace; a section with neither has nothing for them (their step is not called).
TEST_F(ScanStep, FolderRulesRunOnlyWithSomethingToJudge) {
    struct Case {
        const char* section;
        const char* records;
        const char* named;
        bool traced;
        bool judged;
    };
    // Untraced sections first: the flag is the scan's, set by a file rule that found a trace.
    const Case cases[] = {
        {"Adware.None", "F=c:\\a.exe\n", "", false, false},
        {"Adware.NamedOnly", "F=c:\\a.exe\n", "c:\\named|", false, false},
        {"Adware.Own", "D=c:\\own\n", "", false, true},
        {"Adware.Random", "RD_DIR=c:\\parent\n", "", false, true},
        {"Adware.TracedOnly", "F=c:\\a.exe\n", "", true, false},
        {"Adware.NamedTraced", "F=c:\\a.exe\n", "c:\\named|", true, true},
    };
    std::string text;
    for (const Case& row : cases) {
        text += std::string("[") + row.section + "]\n" + row.records;
        g_found.named[row.section] = row.named;
        if (row.traced)
            g_found.traced.insert(row.section);
        g_found.folders[row.section] = "c:\\found\r\n";
    }
    Load(text.c_str());
    for (const Case& row : cases) {
        SCOPED_TRACE(row.section);
        const ScanResultRecord r = Step();
        if (row.judged)
            EXPECT_STREQ(r.folderList, "c:\\found\r\n");
        else
            EXPECT_EQ(r.folderList, nullptr);
    }
}

// A rule step that fails finds nothing in its section and says why in the scan log; the section's other
// rules still report, and the next section's file rules run again.
TEST_F(ScanStep, AFailedRuleStepIsLoggedAndTheSectionKeepsItsOtherFindings) {
    Load("[Adware.Broken]\nF=c:\\broken.exe\nR=hklm\\software\\broken\nD=c:\\broken\n[Adware.Whole]\nF=c:"
         "\\whole.exe\n");
    g_found.failing.insert("Adware.Broken");
    g_found.files["Adware.Broken"] = "c:\\broken.exe\r\n";
    g_found.registry["Adware.Broken"] = "HKLM\\software\\broken\r\n";
    g_found.files["Adware.Whole"] = "c:\\whole.exe\r\n";

    ScanResultRecord broken = Step();
    EXPECT_EQ(broken.status, kScanStatusDetected);
    EXPECT_STREQ(broken.registryList, "HKLM\\software\\broken\r\n");
    EXPECT_EQ(broken.fileList, nullptr);
    EXPECT_EQ(Result("Adware.Broken", "F"), "");
    ScanResultRecord whole = Step();
    EXPECT_EQ(whole.status, kScanStatusDetected);
    EXPECT_STREQ(whole.fileList, "c:\\whole.exe\r\n");

    const std::string log = engine.ScanLog().GetString();
    EXPECT_NE(log.find("file rules failed: Adware.Broken"), std::string::npos) << log;
    EXPECT_NE(log.find("folder rules failed: Adware.Broken"), std::string::npos) << log;
    EXPECT_EQ(log.find("not built"), std::string::npos) << log;
}

// A step not built finds nothing, as before, but says so in the scan log: once, however often it ran.
// A plain "nothing there" (NotFound) is no failure and stays out of the log.
TEST_F(ScanStep, StepsNotBuiltAreLoggedOnceAndTheScanGoesOn) {
    Load("[Adware.Alpha]\nF=c:\\alpha.exe\n[Adware.Beta]\nF=c:\\beta.exe\n");
    g_found.files["Adware.Beta"] = "c:\\beta.exe\r\n";
    int detected = 0;
    for (ScanResultRecord r = Step(); r.status != kScanStatusEnd; r = Step())
        detected += r.status == kScanStatusDetected;
    EXPECT_EQ(detected, 1);

    const std::string log = engine.ScanLog().GetString();
    for (const char* step : {"CheckSuspiciousPolicies", "CheckSuspiciousRegistryValues"}) {
        SCOPED_TRACE(step);
        const std::string line = std::string("not built: ") + step + "\r\n";
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged twice:\n" << log;
    }
    EXPECT_EQ(log.find("CheckUrlPrefix"), std::string::npos) << log;
    EXPECT_EQ(log.find("unchanged"), std::string::npos) << log;
}
