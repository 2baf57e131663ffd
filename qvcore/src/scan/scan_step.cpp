#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "qvcore/system_checks.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/copy_bytes.h"
#include "support/cp949.h"
#include "support/find_byte.h"
#include "support/leading_number.h"
#include "support/pattern_text.h"
#include "support/split.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

constexpr const char* kNoType = "NoType";
constexpr const char* kSuspiciousPrefix = "Suspicious Prefix";
constexpr const char* kWinlogonKey = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

struct SystemCheck {
    const char* title;
    decltype(&CheckSuspiciousPolicies) check;
};

// Positions m+1 to m+3, after the m sections and the empty step m.
constexpr std::array<SystemCheck, 3> kSystemChecks = {{
    {"Suspicious Policies", &CheckSuspiciousPolicies},
    {"Suspicious Registry Values", &CheckSuspiciousRegistryValues},
    {"Suspicious Objects", &CheckSuspiciousObjects},
}};

struct UrlPrefix {
    const char* key;
    const char* valueName;
};

constexpr std::array<UrlPrefix, 4> kUrlPrefixes = {{
    {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\DefaultPrefix", ""},
    {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes", "home"},
    {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes", "mosaic"},
    {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes", "www"},
}};

struct ClassLevel {
    const char* word;
    std::int32_t level;
};

constexpr std::array<ClassLevel, 17> kClassLevels = {{
    {"Adware", 3},
    {"Hijack", 3},
    {"Clicker", 3},
    {"Downloader", 3},
    {"Dropper", 3},
    {"Userware", 2},
    {"Trickware", 2},
    {"HackingTool", 5},
    {"Virus", 5},
    {"Worm", 5},
    {"Win32", 5},
    {"Trojan", 5},
    {"Exploit", 5},
    {"Backdoor", 5},
    {"Spyware", 5},
    {"KeyLogger", 5},
    {"Rootkit", 5},
}};

// A class word of up to sixteen ASCII bytes as two words, capitals lowered and the bytes past its end zero:
// two such words are the same word without regard to case when both halves and the sizes are equal.
struct FoldedClassWord {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::size_t size = 0;
    bool operator==(const FoldedClassWord&) const = default;
};
constexpr std::size_t kFoldedClassWordMost = 16;

constexpr FoldedClassWord FoldClassWord(std::string_view word) {
    FoldedClassWord folded;
    folded.size = word.size();
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        const auto byte =
            static_cast<std::uint64_t>(static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        (i < 8 ? folded.low : folded.high) |= byte << (8 * (i % 8));
    }
    return folded;
}

constexpr std::array<FoldedClassWord, kClassLevels.size()> kFoldedClassLevels = [] {
    std::array<FoldedClassWord, kClassLevels.size()> words{};
    for (std::size_t i = 0; i < kClassLevels.size(); ++i)
        words[i] = FoldClassWord(kClassLevels[i].word);
    return words;
}();

template <std::size_t N>
void CopyText(char (&buffer)[N], std::string_view text) {
    cp949::CopyToBuffer(buffer, N, text);
}

// A name FitInBuffer gave for a record's name field (no NUL, shorter than the field) into such a field.
void PutFittedName(char* buffer, std::string_view name) {
    qv::CopyBytes(buffer, name.data(), name.size()); // a name of a few dozen bytes: no call
    buffer[name.size()] = '\0';
}

// The scan position moves on after every step, also when the step was cut short by an exception, so that a
// caller looping until the end always gets there.
class AdvanceOnExit {
public:
    explicit AdvanceOnExit(std::int32_t& position) : m_position(position) {}
    AdvanceOnExit(const AdvanceOnExit&) = delete;
    AdvanceOnExit& operator=(const AdvanceOnExit&) = delete;
    ~AdvanceOnExit() {
        if (m_position < INT32_MAX)
            ++m_position;
    }

private:
    std::int32_t& m_position;
};

} // namespace

std::int32_t CScanEngine::ThreatLevelOfClass(std::string_view classWord) {
    // Every detection asks this: an ASCII word is folded once and compared with the table's words two
    // words at a time, as EqualsNoCase compares ASCII texts (the table's words are ASCII, and an ASCII
    // text of another size equals none of them). A word with a byte past ASCII takes EqualsNoCase's
    // comparison of the code page.
    if (classWord.size() <= kFoldedClassWordMost) {
        char bytes[2 * 8] = {};
        qv::CopyShortBytes(bytes, classWord.data(), classWord.size());
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, bytes, 8);
        std::memcpy(&high, bytes + 8, 8);
        if (((low | high) & 0x8080808080808080u) == 0) {
            const FoldedClassWord folded{ascii::LowerWord(low), ascii::LowerWord(high), classWord.size()};
            for (std::size_t i = 0; i < kFoldedClassLevels.size(); ++i)
                if (kFoldedClassLevels[i] == folded)
                    return kClassLevels[i].level;
            return 1;
        }
    }
    for (const ClassLevel& row : kClassLevels) {
        if (EqualsNoCase(classWord, row.word))
            return row.level;
    }
    return 1;
}

std::uint32_t CScanEngine::GetScanPercent() const {
    if (Patterns().sectionCount == 0)
        return 0;
    return static_cast<std::uint32_t>(Scan().scanPosition) * 100u /
           static_cast<std::uint32_t>(Patterns().sectionCount);
}

std::int32_t CScanEngine::GetAdTotalCount() {
    if (Patterns().adTotalCount != 0)
        return Patterns().adTotalCount;
    std::int64_t total = 0;
    for (int section = 0; section < Patterns().sections.GetSectionCount(); ++section) {
        for (PatternKeyCode code : {PatternKeyCode::Reg, PatternKeyCode::File, PatternKeyCode::Dir,
                                    PatternKeyCode::Reboot, PatternKeyCode::Mr}) {
            CTextString value = Patterns().sections.GetRecord(section, code);
            ForEachField(value.View(), "|", [&](std::string_view) { ++total; });
        }
    }
    Patterns().adTotalCount = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
    return Patterns().adTotalCount;
}

bool CScanEngine::AppendUserinitLine(CTextString& registryList) {
    CTextString value;
    if (!ReadWinlogonUserinit(*this, value))
        return false;
    registryList.Append(kWinlogonKey);
    registryList.Append(" \"Userinit=");
    registryList.AppendString(value);
    registryList.Append("\"\r\n");
    return true;
}

namespace {

// Appends a step's lines to a list; most sections find nothing, and an empty text costs no call.
void AppendLines(CTextString& list, const CTextString& lines) {
    if (!lines.IsEmpty())
        list.AppendString(lines);
}

// The file rules' findings of a section whose step failed.
const FileRuleFindings kNoFileFindings{};

// Whether the section holds the record, and its name's hash, looked up in place: flattened, as the step is
// long enough that the store's small lookups would otherwise stay calls at every section.
[[gnu::flatten]] bool HasSectionRecord(const CKeyedStringStore& sections, int section, PatternKeyCode code) {
    return !sections.RecordView(section, code).empty();
}
// Whether the section holds a condition (IF_FILE or a registry condition): both looked up in one call,
// since nearly every section has neither.
[[gnu::flatten]] bool HasSectionCondition(const CKeyedStringStore& sections, int section) {
    return !sections.RecordView(section, PatternKeyCode::IfFile).empty() ||
           !sections.RecordView(section, PatternKeyCode::RegCondition).empty();
}
[[gnu::flatten]] std::uint64_t SectionNameHash(const CKeyedStringStore& sections, int section) {
    return sections.SectionNameHash(section);
}

} // namespace

[[gnu::flatten]] bool SectionHasFolderRule(const CScanEngine& engine) {
    const CKeyedStringStore& sections = engine.Patterns().sections;
    const int section = engine.Scan().scanPosition;
    return !sections.RecordView(section, PatternKeyCode::RdDir).empty() ||
           !sections.RecordView(section, PatternKeyCode::Dir).empty();
}

namespace {

// An item of that name has been reported in this scan. Inline: every section asks, and nearly every name is
// answered by the table's bit of it, without the table's call.
[[gnu::always_inline]] inline bool ResultNameTaken(CArenaKeyedTable& table,
                                                   const CArenaKeyedTable::Item& name) {
    return table.HasEntryOfAny(name, {ResultKind::kRegistry, ResultKind::kFile, ResultKind::kFolder});
}

// Sets the item's entry of that kind; an empty value removes the entry. A section's records are mostly
// empty, and a new item has no entry to remove: that is answered inline, without the table's call.
[[gnu::always_inline]] inline void SetSectionEntry(CArenaKeyedTable& table,
                                                   const CArenaKeyedTable::Item& item, std::string_view kind,
                                                   std::string_view value) {
    if (value.empty() && !table.HasEntryOfAny(item, {kind}))
        return;
    table.SetEntry(item, kind, value);
}

// The first of name.2, name.3, ... that no item took, put together in `numbered`; its item is hashed once,
// for the caller's questions too.
CArenaKeyedTable::Item NumberedItem(CArenaKeyedTable& table, std::string_view name, CTextString& numbered) {
    for (int number = 2;; ++number) {
        CTextString suffix;
        suffix.Format(".%d", number);
        std::size_t room = sizeof ScanResultRecord{}.itemName - static_cast<std::size_t>(suffix.GetLength());
        numbered = CTextString(cp949::FitInBuffer(name, room));
        numbered.AppendString(suffix);
        const CArenaKeyedTable::Item item = CArenaKeyedTable::ItemOf(numbered.View());
        if (!ResultNameTaken(table, item))
            return item;
    }
}

} // namespace

// A second item of the same name in one scan is reported as name.2, a third as name.3, and so on, each
// under its own number; the suffix always fits the record's name field.
CTextString CScanEngine::UniqueResultName(std::string_view name) {
    if (!ResultNameTaken(Results().table, CArenaKeyedTable::ItemOf(name)))
        return CTextString(name);
    CTextString numbered;
    NumberedItem(Results().table, name, numbered);
    return numbered;
}

ScanResultRecord CScanEngine::ScanStep(char* itemName, char* currentObject) {
    Results().fileList.Empty();
    Results().registryList.Empty();
    Results().recordFileList.Empty();
    Results().folderList.Empty();
    Results().recordRegistryList.Empty();
    // The Winlogon list: the files of this step's item that stand in the Userinit value (the trace
    // expansion's, AddRegistryTraces).
    Repair().userinitFiles.Empty();
    Scan().traceFound = 0;

    AdvanceOnExit advance(Scan().scanPosition);
    const std::int64_t m = Patterns().sectionCount;
    const std::int64_t p = Scan().scanPosition;
    if (p <= m)
        return ScanSection(static_cast<int>(p), itemName, currentObject);
    if (p <= m + 3)
        return ScanSystemCheck(static_cast<int>(p - m - 1));
    if (p == m + 4)
        return ScanUnlinkedObjects();
    if (p == m + 5)
        return ScanUrlPrefixes();

    ScanResultRecord record{};
    record.status = kScanStatusEnd;
    Scan().reported.Clear();
    Scan().protectedClasses.Clear();
    Scan().serverFiles.Clear();
    m_context->EndScan();
    return record;
}

ScanResultRecord CScanEngine::ScanSystemCheck(int check) {
    const SystemCheck& row = kSystemChecks.at(static_cast<std::size_t>(check));
    ScanResultRecord record{};
    record.status = kScanStatusNothing;
    if (!CallStep(*this, false, row.check, *this, record, Results().recordFileList,
                  Results().recordRegistryList)) {
        record = ScanResultRecord{};
        record.status = kScanStatusNothing;
        return record;
    }
    CopyText(record.itemName, row.title);
    CopyText(record.classWord, kNoType);
    record.threatLevel = 3;
    record.fileList = Results().recordFileList.GetString();
    record.registryList = Results().recordRegistryList.GetString();
    Results().table.SetEntry(row.title, ResultKind::kRegistry, Results().recordRegistryList);
    if (check == 2)
        Results().table.SetEntry(row.title, ResultKind::kFile, Results().recordFileList);
    return record;
}

ScanResultRecord CScanEngine::ScanUnlinkedObjects() {
    ScanResultRecord record{};
    record.status = kScanStatusNothing;
    CTextString lines = Results().table.GetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry);
    CTextString winlogon = Results().table.GetEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit);

    ForEachField(lines.View(), "\r\n", [&](std::string_view line) {
        if (!MarkReportedOnce(line))
            return;
        Results().recordRegistryList.Append(CTextString(line).GetString());
        Results().recordRegistryList.Append("\r\n");
        ++record.traceCount;
    });
    if (!winlogon.IsEmpty() && AppendUserinitLine(Results().registryList)) {
        record.status = kScanStatusDetected;
        ++record.traceCount;
    }
    if (record.traceCount > 0) {
        CopyText(record.itemName, kUnlinkedObjectsItem);
        CopyText(record.classWord, kNoType);
        record.status = kScanStatusDetected;
        Results().registryList.AppendString(Results().recordRegistryList);
        record.threatLevel = 1;
        record.registryList = Results().registryList.GetString();
    }
    return record;
}

ScanResultRecord CScanEngine::ScanUrlPrefixes() {
    ScanResultRecord record{};
    record.status = kScanStatusNothing;
    CTextString valueEdits;
    for (int kind = 0; kind < static_cast<int>(kUrlPrefixes.size()); ++kind) {
        CTextString finding = CallStep(*this, CTextString(), CheckUrlPrefix, *this, kind);
        if (finding.IsEmpty())
            continue;
        CopyText(record.itemName, kSuspiciousPrefix);
        CopyText(record.classWord, kNoType);
        record.status = kScanStatusDetected;
        Results().recordRegistryList.AppendString(finding);
        Results().recordRegistryList.Append("\r\n");
        const UrlPrefix& prefix = kUrlPrefixes.at(static_cast<std::size_t>(kind));
        if (!valueEdits.IsEmpty())
            valueEdits.Append("|");
        valueEdits.Append(prefix.key);
        valueEdits.Append(" \"");
        valueEdits.Append(prefix.valueName);
        valueEdits.Append("=http://\"");
        ++record.traceCount;
    }
    if (record.traceCount > 0) {
        Results().table.SetEntry(kSuspiciousPrefix, ResultKind::kValueEdits, valueEdits);
        record.threatLevel = 1;
        record.registryList = Results().recordRegistryList.GetString();
    }
    return record;
}

bool AnyFileExists(CScanEngine& engine, const CTextString& list) {
    bool any = false;
    ForEachField(list.View(), "|", [&](std::string_view part) {
        if (any)
            return;
        CTextString path(part);
        ExpandPathMacros(engine, path);
        any = TargetPathExists(engine, path.View());
    });
    return any;
}

ScanResultRecord CScanEngine::ScanSection(int section, char* itemName, char* currentObject) {
    ScanResultRecord record{};
    record.status = kScanStatusNothing;

    // Most sections have neither record: looked at in place, copied only when there.
    if (HasSectionCondition(Patterns().sections, section)) {
        if (HasSectionRecord(Patterns().sections, section, PatternKeyCode::IfFile) &&
            !AnyFileExists(*this, Patterns().sections.GetRecord(section, PatternKeyCode::IfFile)))
            return record;
        // A condition that cannot be judged (the target's registry unreadable) skips the section, as one
        // that does not hold does: its rules are for a system in that state only.
        if (HasSectionRecord(Patterns().sections, section, PatternKeyCode::RegCondition) &&
            !CallStep(*this, false, CheckRegistryCondition, *this,
                      Patterns().sections.GetRecord(section, PatternKeyCode::RegCondition)))
            return record;
    }

    // The name is cut to the record's field first, so the result table is keyed by what the caller sees.
    // The result table is asked about this one name again and again: hashed once. A name that fits the
    // field whole (nearly all) is its own cut, with the hash the pattern store made of it at load. It is the
    // section's own (read in place: nothing in a scan changes the pattern store) unless an item took it
    // before.
    CArenaKeyedTable::Item item{Patterns().sections.SectionNameView(section),
                                SectionNameHash(Patterns().sections, section)};
    if (item.first.size() >= sizeof record.itemName)
        item = CArenaKeyedTable::ItemOf(cp949::FitInBuffer(item.first, sizeof record.itemName));
    PutFittedName(itemName, item.first);
    CTextString numbered;
    if (ResultNameTaken(Results().table, item))
        item = NumberedItem(Results().table, item.first, numbered);
    const std::string_view name = item.first;
    PutFittedName(record.itemName, name);

    // The registry traces in the order the rules ran: registry, file, folder. Each step's findings are read
    // where the step made them.
    {
        const qv::Result<CTextString> registryRules =
            CallStepResult(*this, CheckRegistryRecord, *this, record, record.itemName, currentObject);
        if (registryRules)
            AppendLines(Results().recordRegistryList, *registryRules);
    }
    qv::Result<FileRuleFindings> fileStep =
        CallStepResult(*this, ScanPatternRecord, *this, record, record.itemName, currentObject);
    const FileRuleFindings& fileRules = fileStep ? *fileStep : kNoFileFindings;
    AppendLines(Results().recordRegistryList, fileRules.registry);
    // The file list is empty until here (no rule before writes it; the file rules wrote their lines in its
    // room): the file rules' lines become it, not copied into it. fileRules.files is not read again.
    if (fileStep && !fileStep->files.IsEmpty() && Results().recordFileList.IsEmpty())
        Results().recordFileList.Swap(fileStep->files);
    else
        AppendLines(Results().recordFileList, fileRules.files);
    // Most sections have no folder rule to judge: their step is not called.
    if (FolderRulesMayFind(*this, fileRules.namedFolders)) {
        const qv::Result<FolderRuleFindings> folderRules =
            CallStepResult(*this, ScanPatternDirectories, *this, record, record.itemName, currentObject,
                           fileRules.namedFolders);
        if (folderRules) {
            AppendLines(Results().recordRegistryList, folderRules->registry);
            AppendLines(Results().folderList, folderRules->folders);
        }
    }

    // The section's detection entries, noted at the first call that finds it detected.
    bool detectionNoted = false;
    std::string_view classWordNoted; // what record.classWord holds once noted, not measured again
    auto noteDetection = [&] {
        if (detectionNoted)
            return;
        detectionNoted = true;
        // The name holds no NUL: a class word that fits its field (all but the longest) is copied as it is.
        const std::string_view classWord = name.substr(0, qv::FindEitherByte(name, 0, '.', '.'));
        if (classWord.size() < sizeof record.classWord) {
            PutFittedName(record.classWord, classWord);
            classWordNoted = classWord;
        } else {
            CopyText(record.classWord, classWord);
            classWordNoted = record.classWord;
        }
        // The section's records are read in place: nothing here changes the pattern store.
        const std::string_view reboot = Patterns().sections.RecordView(section, PatternKeyCode::Reboot);
        SetSectionEntry(Results().table, item, ResultKind::kReboot, reboot);
        if (reboot.substr(0, reboot.find('\0')) == "1") {
            CTextString all = Patterns().sections.GetRecord(section, PatternKeyCode::Reg);
            all.Replace("|", "\r\n");
            Results().table.SetEntry(item, ResultKind::kRegistryAll, all);
        }
        SetSectionEntry(Results().table, item, ResultKind::kValueEdits,
                        Patterns().sections.RecordView(section, PatternKeyCode::Mr));
    };
    if (record.status == kScanStatusDetected)
        noteDetection();

    // Without HOSTS lines (nearly always) the record's file list is the section's, shown where it lies.
    const CTextString* fileList = &Results().recordFileList;
    if (!fileRules.hosts.IsEmpty()) {
        AppendLines(Results().fileList, Results().recordFileList);
        AppendLines(Results().fileList, fileRules.hosts);
        fileList = &Results().fileList;
    }
    if (!Results().recordFileList.IsEmpty() || !fileRules.hosts.IsEmpty()) {
        if (!fileRules.hosts.IsEmpty())
            Results().table.SetEntry(item, ResultKind::kHosts, fileRules.hosts);
        record.fileList = fileList->GetString();
        Results().table.SetTextEntry(item, ResultKind::kFile, Results().recordFileList);
    }

    if (!Results().folderList.IsEmpty()) {
        record.folderList = Results().folderList.GetString();
        CTextString folders = Results().table.GetEntry(item, ResultKind::kFolder);
        folders.AppendString(Results().folderList);
        if (folders.GetLength() < 2 || folders.Right(2).Compare("\r\n") != 0)
            folders.Append("\r\n");
        Results().table.SetEntry(item, ResultKind::kFolder, folders);
    }

    // The files the rules above found in the Winlogon Userinit value: the repair takes them out of it.
    const CTextString& winlogon = Repair().userinitFiles;
    AppendLines(Results().registryList, Results().recordRegistryList);
    if (!Results().registryList.IsEmpty() || !winlogon.IsEmpty()) {
        if (!winlogon.IsEmpty() && AppendUserinitLine(Results().registryList)) {
            Results().table.SetEntry(item, ResultKind::kWinlogonUserinit, winlogon);
            record.status = kScanStatusDetected;
            ++record.traceCount;
        }
        record.registryList = Results().registryList.GetString();
        Results().table.SetTextEntry(item, ResultKind::kRegistry, Results().recordRegistryList);
        Results().table.SetEntry(item, ResultKind::kPattern,
                                 Patterns().sections.RecordView(section, PatternKeyCode::Pt));
    }
    // A detection made only by the Winlogon line above still gets its class word and section entries.
    if (record.status == kScanStatusDetected)
        noteDetection();

    if (record.traceCount > 0) {
        record.threatLevel = qv::LeadingNumber(Patterns().sections.RecordView(section, PatternKeyCode::Mr));
        if (record.threatLevel == 0)
            record.threatLevel =
                Results().recordFileList.IsEmpty()
                    ? 1
                    : ThreatLevelOfClass(detectionNoted ? classWordNoted
                                                        : std::string_view(record.classWord));
    }
    return record;
}
