// The system-setting checks after the pattern sections: policy restrictions, hidden-file settings, autorun
// entries and URL prefixes, and the registry condition of a section.

#include "qvcore/system_checks.h"

#include "platform/drive_type.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/windows_keys.h"
#include "qvcore/engine.h"
#include "qvcore/file_check.h"
#include "qvcore/path_macros.h"
#include "qvcore/registry_entry.h"
#include "qvcore/scan_context.h"
#include "qvcore/trusted_file.h"
#include "steps.h"
#include "support/cp949.h"
#include "support/split.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace registry = qv::platform::registry;
namespace fs = qv::platform::fs;
using registry::Root;

namespace {

constexpr std::size_t kStringBuffer = 1024; // ReadRegistryString's buffer

// An absent value comes back as nullopt and an empty one as an empty string.
// CheckSuspiciousRegistryValues needs the difference: a NeverShowExt with no data is still a
// finding, which a plain empty string for both cases would hide.
std::optional<std::string> ReadString(CScanEngine& engine, Root root, const char* key, const char* name) {
    char buffer[kStringBuffer];
    if (!ReadRegistryString(engine, root, key, name, buffer))
        return std::nullopt;
    return std::string(buffer);
}

// A failed read gives nullopt instead of 0, because 0 is a real answer here: UncheckedValue = 0 is
// a finding, while a missing UncheckedValue is not.
std::optional<int> ReadNumber(CScanEngine& engine, Root root, const char* key, const char* name) {
    int number = 0;
    if (!ReadRegistryInt(engine, root, key, name, number))
        return std::nullopt;
    return number;
}

// The three checks that fill a ScanResultRecord set its status to kScanStatusNothing at the start
// and answer by comparing it at the end, so a finding that skips this call would be listed but not
// returned as detected. traceCount is not reset there and goes on from the caller's number.
void Count(ScanResultRecord& result) {
    result.status = kScanStatusDetected;
    ++result.traceCount;
}

void AppendLine(CTextString& list, std::string_view line) {
    list.AppendString(CTextString(line));
    list.Append("\r\n");
}

// Reports the line once in this scan: appended and counted unless the reported-items table holds it.
void ReportOnce(CScanEngine& engine, ScanResultRecord& result, CTextString& list, std::string_view line) {
    // The test and the marking are one call, so the line is in the table before it is appended.
    // The registry rules of the pattern sections mark their lines in the same engine, and what
    // they have reported is not listed or counted a second time here.
    if (!engine.MarkReportedOnce(line))
        return;
    AppendLine(list, line);
    Count(result);
}

// Drops every quote, not just an outer pair, so that a quoted path and a bare one compare and look
// up alike.
std::string WithoutQuotes(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '"')
            out += c;
    return out;
}

// "C:\x\prog.exe /a" -> "C:\x\prog.exe": cut after the three characters that follow the first ".", or
// after the first three characters when there is no ".".
std::string CutAfterExtension(std::string_view text) {
    // With "C:\x\prog.exe /a" the dot is at 9, so end is 13 and the first 13 characters stay. The
    // min keeps end within a text that stops sooner, such as "a.b", where dot + 4 would be 5 but
    // the size is 3. The 1 added to the size leaves room for a terminator in the buffer size
    // handed over.
    const std::size_t dot = text.find('.');
    const std::size_t end = dot == std::string_view::npos ? 3 : dot + 4;
    return std::string(cp949::FitInBuffer(text, std::min(end, text.size()) + 1));
}

// Attributes that cannot be read count as "not a folder", so callers check separately that the
// path exists before they draw anything from a false.
bool IsFolder(CScanEngine& engine, std::string_view windowsPath) {
    CTargetMachine* machine = EngineMachineOrLog(engine);
    if (machine == nullptr)
        return false;
    auto attributes = fs::attributes(machine->Resolver(), windowsPath);
    return attributes && (*attributes & fs::kDirectory) != 0;
}

// The length of the folder part of "C:\dir\name": "\dir\" (5); "C:\name" has "\" (1).
std::size_t FolderPartLength(std::string_view path) {
    // For "C:\dir\name" the last backslash is at 6, and 6 + 1 - 2 gives 5; the 2 taken off is the
    // drive letter and colon. A bare name, or a backslash before index 2, gives 0 and keeps the
    // unsigned subtraction from wrapping. Callers read a result below 2 as "not in a folder below
    // the root".
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos || slash < 2)
        return 0;
    return slash + 1 - 2;
}

bool IsFixedDrive(CScanEngine& engine, char letter) {
    CTargetMachine* machine = EngineMachineOrLog(engine);
    return machine != nullptr && machine->TypeOfDrive(letter) == qv::platform::drive_type::DriveType::Fixed;
}

// ---- Hidden-file settings

enum class Flag { None, HiddenFiles, SuperHidden };

// One row of a table walked by CheckSuspiciousRegistryValues, read under HKLM. A row's flag is set
// only when that row is a finding.
struct NumberSetting {
    const char* key;
    const char* name;
    bool findingWhenEqual; // a finding when the value equals `value`; else when it differs
    int value;
    Flag flag;
};

// The two SuperHidden rows look for opposite numbers: CheckedValue is a finding at 1 and
// UncheckedValue at 0. Both set the same flag, so either of them is enough to raise it, but each
// is listed and counted on its own.
constexpr std::array<NumberSetting, 3> kNumberSettings = {{
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\Hidden\\SHOWALL",
     "CheckedValue", false, 1, Flag::HiddenFiles},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\SuperHidden", "CheckedValue",
     true, 1, Flag::SuperHidden},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\SuperHidden",
     "UncheckedValue", true, 0, Flag::SuperHidden},
}};

// The comparison with the expected text ignores letter case, so "Group" passes for "group". A null
// expected text must be tested before any comparison, as the loop over the table does.
struct StringSetting {
    const char* key;
    const char* name;
    const char* expected; // a finding when the value differs from it; null: when the value is there at all
    Flag flag;
};

constexpr std::array<StringSetting, 4> kStringSettings = {{
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\Hidden", "Type", "group",
     Flag::HiddenFiles},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\HideFileExt", "Type",
     "checkbox", Flag::HiddenFiles},
    // NeverShowExt hides the extension by being there; its data is usually empty.
    {"SOFTWARE\\Classes\\exefile", "NeverShowExt", nullptr, Flag::None},
    {"SOFTWARE\\Classes\\comfile", "NeverShowExt", nullptr, Flag::None},
}};

// Flags are only raised here, never cleared, so a later row without a finding cannot undo an
// earlier one. Flag::None changes nothing: its row is reported without a mark in the repair state.
void SetFlag(CScanEngine& engine, Flag flag) {
    if (flag == Flag::HiddenFiles)
        engine.Repair().hiddenFilesFlag = 1;
    else if (flag == Flag::SuperHidden)
        engine.Repair().superHiddenFlag = 1;
}

// ---- Policy restrictions

constexpr const char* kPolicyRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run";

// A row is a finding only when its number is exactly 1. Absent, unreadable or other numbers are
// passed over, which is why the report line can end in a fixed "=1".
struct Restriction {
    Root root;
    const char* key;
    const char* name;
};

constexpr const char* kPoliciesExplorer = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const char* kPoliciesSystem = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const char* kToolbarRestrictions =
    "SOFTWARE\\Policies\\Microsoft\\Internet Explorer\\Toolbars\\Restrictions";

constexpr std::array<Restriction, 12> kRestrictions = {{
    {Root::LocalMachine, kToolbarRestrictions, "NoAddressBar"},
    {Root::LocalMachine, kPoliciesSystem, "DisableRegistryTools"},
    {Root::CurrentUser, kPoliciesExplorer, "DisallowRun"},
    {Root::CurrentUser, kPoliciesSystem, "DisableRegistryTools"},
    {Root::CurrentUser, kPoliciesSystem, "DisableTaskMgr"},
    {Root::CurrentUser, kPoliciesExplorer, "NofolderOptions"},
    {Root::CurrentUser, kPoliciesExplorer, "NoFileMenu"},
    {Root::CurrentUser, kPoliciesExplorer, "NoRun"},
    {Root::CurrentUser, kPoliciesExplorer, "DisableCurrentUserRun"},
    {Root::CurrentUser, kPoliciesExplorer, "NoFind"},
    {Root::CurrentUser, "SOFTWARE\\Policies\\Microsoft\\Internet Explorer\\Restrictions", "NoBrowserOptions"},
    {Root::CurrentUser, kToolbarRestrictions, "NoAddressBar"},
}};

// The data of a value as text: a string's bytes up to its NUL, a number in decimal, other data up to its
// first NUL.
std::string ValueText(const registry::Value& value) {
    // A number of fewer than four bytes is not read as a number, which would go past its data; it
    // falls through to the text branch.
    if (value.type == registry::ValueType::Dword && value.data.size() >= 4) {
        // The bytes are stored lowest first: 01 01 00 00 gives 1 + 256 = 257. The top byte is made
        // unsigned before its shift, because 0x80 or more moved up 24 places does not fit a signed
        // 32-bit int.
        const std::uint32_t n = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                (static_cast<std::uint32_t>(value.data[3]) << 24);
        return std::to_string(n);
    }
    std::string text(value.data.begin(), value.data.end());
    // Without a NUL, find gives npos and the whole text stays. Data holding several strings yields
    // just the first.
    return text.substr(0, text.find('\0'));
}

// ---- Autorun entries

constexpr const char* kWindowsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

std::string RootWordOf(Root root) {
    return std::string(RegistryRootWord(root));
}

// The state shared by the blocks of one CheckSuspiciousObjects call. The engine, the record and
// both lists are references to the caller's objects, so it must not outlive that call; fixedRoots
// is its own and is filled by CheckAutorunFiles.
struct AutorunScan {
    CScanEngine& engine;
    ScanResultRecord& result;
    CTextString& fileList;
    CTextString& registryList;
    std::vector<std::string> fixedRoots; // "c:\", lower case
};

// Block 1: AutoRun.inf in the root of every fixed drive, and the program its OPEN entry starts.
void CheckAutorunFiles(AutorunScan& scan) {
    CTargetMachine* machine = EngineMachineOrLog(scan.engine);
    if (machine == nullptr)
        return;
    for (const auto& drive : machine->Drives()) {
        if (drive.type != qv::platform::drive_type::DriveType::Fixed)
            continue;
        const std::string root = std::string(1, drive.letter) + ":\\";
        // Noted before the search for AutoRun.inf, so that drives without one are in the list too:
        // CheckMountPoints compares program roots with it. Lower case here must match the
        // lower-casing there.
        scan.fixedRoots.push_back(CScanEngine::ToLower(root).GetString());
        const std::string inf = root + "AutoRun.inf";
        if (!TargetPathExists(scan.engine, inf))
            continue;
        // The inf file is a finding by its presence alone. What follows only decides whether its
        // program is reported as well.
        ReportOnce(scan.engine, scan.result, scan.fileList, inf);
        auto text = fs::read_file(machine->Resolver(), inf, 1u << 20);
        if (!text)
            continue;
        const std::string open = std::string(cp949::FitInBuffer(
            qv::platform::ini::Document::parse(*text).get("AUTORUN", "OPEN").value_or(std::string()), 260));
        if (open.empty())
            continue;
        // OPEN is tried as written first, for a full path, then below the drive's root:
        // "setup.exe" on drive D becomes "D:\setup.exe". When neither exists there is no program
        // to report.
        std::string program = open;
        if (!TargetPathExists(scan.engine, program)) {
            program = root + open;
            if (!TargetPathExists(scan.engine, program))
                continue;
        }
        if (IsFolder(scan.engine, program))
            continue;
        // Trust is asked about only for a program inside a folder. One directly in the root, such
        // as "D:\setup.exe" with a folder part of 1, is reported without that question.
        if (FolderPartLength(program) > 1 && IsTrustedFile(scan.engine, program))
            continue;
        ReportOnce(scan.engine, scan.result, scan.fileList, program);
    }
}

// Blocks 2 and 3: the commands of the shell verbs of each mount point.
void CheckMountPoints(AutorunScan& scan, const char* keyName) {
    registry::Registry* reg = EngineRegistryOrLog(scan.engine);
    if (reg == nullptr)
        return;
    const std::string base =
        std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\") + keyName;
    auto mountPoints = reg->open_key(Root::CurrentUser, base);
    if (!mountPoints)
        return;
    for (std::uint32_t i = 0;; ++i) {
        auto name = mountPoints->enum_key(i, 260);
        if (!name || !*name || (*name)->empty())
            break;
        const std::string mountPoint = **name;
        // The line names the mount point and not the verb, so several verbs with findings under
        // one mount point give a single line through ReportOnce.
        const std::string line = "HKCU\\" + base + "\\" + mountPoint;
        auto shell = reg->open_key(Root::CurrentUser, base + "\\" + mountPoint + "\\Shell");
        if (!shell)
            continue;
        for (std::uint32_t v = 0;; ++v) {
            auto verb = shell->enum_key(v, 260);
            if (!verb || !*verb || (*verb)->empty())
                break;
            const std::string commandKey = base + "\\" + mountPoint + "\\Shell\\" + **verb + "\\command";
            auto command = ReadString(scan.engine, Root::CurrentUser, commandKey.c_str(), "");
            if (!command)
                continue;
            const std::string program = CutAfterExtension(std::string(cp949::FitInBuffer(*command, 512)));
            const bool exists = !program.empty() && TargetPathExists(scan.engine, program);
            // A command that starts on a fixed drive makes the mount point's key a finding whether
            // or not its program exists or is trusted. The program file itself is listed only when
            // it exists, is no folder, and either lies in the root or is not trusted. The empty
            // test comes first because program[0] is read.
            if (!program.empty() && IsFixedDrive(scan.engine, program[0])) {
                if (exists && !IsFolder(scan.engine, program) &&
                    (FolderPartLength(program) < 2 || !IsTrustedFile(scan.engine, program)))
                    ReportOnce(scan.engine, scan.result, scan.fileList, program);
                ReportOnce(scan.engine, scan.result, scan.registryList, line);
            }
            // A missing program still counts against the mount point when its first three
            // characters, such as "c:\", are the root of a fixed drive. Where the step above has
            // already reported the line, ReportOnce drops this one. The size test guards the
            // comparison with a full root.
            if (!exists && program.size() >= 3) {
                const std::string root = CScanEngine::ToLower(program.substr(0, 3)).GetString();
                for (const std::string& fixed : scan.fixedRoots)
                    if (fixed == root)
                        ReportOnce(scan.engine, scan.result, scan.registryList, line);
            }
        }
    }
}

// Block 4: a DLL every program loads.
void CheckAppInitDlls(AutorunScan& scan) {
    // Both roots are looked at separately, and each non-empty value gives its own registry line.
    // These lines go through AppendLine and Count, not ReportOnce, so the reported-items table
    // does not hold them back.
    for (Root root : {Root::LocalMachine, Root::CurrentUser}) {
        auto value = ReadString(scan.engine, root, kWindowsKey, "AppInit_DLLs");
        if (!value || value->empty())
            continue;
        std::string path = WithoutQuotes(*value);
        // CutAfterExtension would shorten a name without a dot to three characters, so such a name
        // is left whole.
        if (path.find('.') != std::string::npos)
            path = CutAfterExtension(path);
        // Anything not starting like "C:\" is taken as a name in the system folder: "x.dll"
        // becomes that folder, a backslash and "x.dll". The length is tested first so that compare
        // has its two characters.
        if (path.size() < 3 || path.compare(1, 2, ":\\") != 0)
            path = std::string(scan.engine.Target().specialFolders[kFolderSystem]) + "\\" + path;
        // The trust test decides only about the file line. The registry line, the count and the
        // repair flag follow for any non-empty value, even if the DLL is missing or trusted.
        if (TargetPathExists(scan.engine, path) && !IsTrustedSystemFile(scan.engine, path))
            ReportOnce(scan.engine, scan.result, scan.fileList, path);
        AppendLine(scan.registryList,
                   RootWordOf(root) + "\\" + kWindowsKey + " \"AppInit_DLLs=" + *value + "\"");
        Count(scan.result);
        scan.engine.Repair().appInitDllsFlag = 1;
    }
}

// Block 5: the shell Windows starts at logon.
void CheckWinlogonShell(AutorunScan& scan) {
    for (Root root : {Root::LocalMachine, Root::CurrentUser}) {
        auto value = ReadString(scan.engine, root, qv::platform::windows_keys::kWinlogon, "Shell");
        if (!value || value->empty())
            continue;
        // The whole value must be explorer.exe, quotes and letter case aside. "explorer.exe x.exe"
        // therefore differs and is reported, as is a full path to explorer.exe. An absent or empty
        // value has already been passed over.
        if (CScanEngine::EqualsNoCase(WithoutQuotes(*value), "explorer.exe"))
            continue;
        AppendLine(scan.registryList, RootWordOf(root) + "\\" + qv::platform::windows_keys::kWinlogon +
                                          " \"Shell=" + *value + "\"");
        Count(scan.result);
        scan.engine.Repair().winlogonShellFlag = 1;
    }
}

// Block 6: the programs Windows starts at logon before the shell. An absolute program path that names a
// missing file gives the value away.
void CheckWinlogonUserinit(AutorunScan& scan) {
    // Unlike the shell, this value is read under HKLM alone. The existence test is handed over as
    // a function, so UserinitNamesMissingProgram works on the text without needing the engine.
    auto value =
        ReadString(scan.engine, Root::LocalMachine, qv::platform::windows_keys::kWinlogon, "Userinit");
    if (!value || value->empty())
        return;
    if (UserinitNamesMissingProgram(
            *value, [&](const std::string& path) { return TargetPathExists(scan.engine, path); })) {
        scan.engine.Repair().winlogonUserinitFlag = 1;
        AppendLine(scan.registryList, std::string("HKLM\\") + qv::platform::windows_keys::kWinlogon +
                                          " \"Userinit=" + *value + "\"");
        Count(scan.result);
    }
}

} // namespace

// Splits the value at commas and asks exists about each part that is a single absolute path ending
// in exe, com or dll. One missing file is enough for true. Parts it cannot judge are passed over,
// so an empty value, or one with relative names only, gives false.
bool UserinitNamesMissingProgram(std::string_view value,
                                 const std::function<bool(const std::string&)>& exists) {
    CTextString text(WithoutQuotes(value));
    text.TrimRight();
    // Every program, the last one included, then ends in a comma. The empty test must stand first,
    // since the last character is read at length - 1.
    if (text.IsEmpty() || text.GetAt(text.GetLength() - 1) != ',')
        text.Append(",");
    bool missing = false;
    ForEachField(text.View(), ",", [&](std::string_view part) {
        CTextString entry(part);
        entry.TrimLeft();
        entry.TrimRight();
        entry.MakeLower();
        const std::string_view e = entry.View();
        // A shorter part, such as the empty one between two commas, would make size - 3 wrap
        // around. The return leaves just this part; the walk goes on with the next.
        if (e.size() < 3)
            return;
        // A part with arguments, such as "c:\x.exe /a", ends in none of the three and is not
        // judged, because the text as a whole is not a file name.
        const std::string_view tail = e.substr(e.size() - 3);
        if (tail != "exe" && tail != "com" && tail != "dll")
            return;
        // "userinit.exe" has "se" where ":\" is wanted and is skipped as relative. A second ":\"
        // from index 3 on, as in "c:\a.exe d:\b.exe", means two paths in one part, which could
        // never be found as one file.
        if (e.size() < 3 || e.substr(1, 2) != ":\\" || e.find(":\\", 3) != std::string_view::npos)
            return;
        if (!exists(std::string(e)))
            missing = true;
    });
    return missing;
}

qv::Result<bool> CheckSuspiciousRegistryValues(CScanEngine& engine, ScanResultRecord& result, CTextString&,
                                               CTextString& registryList) {
    result.status = kScanStatusNothing;
    for (const NumberSetting& row : kNumberSettings) {
        auto number = ReadNumber(engine, Root::LocalMachine, row.key, row.name);
        // Skips the row when the comparison and the wanted outcome disagree. SHOWALL wants a
        // finding when the value is not 1: a 0 gives false against false and is reported, a 1
        // gives true against false and is skipped. For SuperHidden's CheckedValue a 1 gives true
        // against true and is reported.
        if (!number || (*number == row.value) != row.findingWhenEqual)
            continue;
        AppendLine(registryList,
                   "HKLM\\" + std::string(row.key) + " \"" + row.name + "=" + std::to_string(*number) + "\"");
        Count(result);
        SetFlag(engine, row.flag);
    }
    for (const StringSetting& row : kStringSettings) {
        auto text = ReadString(engine, Root::LocalMachine, row.key, row.name);
        // For a row with no expected text, being readable is all it takes, so an empty string is
        // reported too.
        if (!text || (row.expected != nullptr && CScanEngine::EqualsNoCase(*text, row.expected)))
            continue;
        AppendLine(registryList, "HKLM\\" + std::string(row.key) + " \"" + row.name + "=" + *text + "\"");
        Count(result);
        SetFlag(engine, row.flag);
    }
    return result.status == kScanStatusDetected;
}

// Two parts: every value under the policy Run key is a finding unless already reported, then each
// row of kRestrictions that is set to 1. A Run key that cannot be opened skips only the first
// part.
qv::Result<bool> CheckSuspiciousPolicies(CScanEngine& engine, ScanResultRecord& result, CTextString&,
                                         CTextString& registryList) {
    result.status = kScanStatusNothing;
    // A registry that cannot be had ends the check with an error for the caller, where
    // CheckMountPoints just returns without findings.
    registry::Registry* reg = QV_TRY(EngineRegistry(engine));
    if (auto run = reg->open_key(Root::LocalMachine, kPolicyRunKey)) {
        for (std::uint32_t i = 0;; ++i) {
            auto value = run->enum_value(i);
            if (!value || !*value || (*value)->name.empty())
                break;
            const std::string name(cp949::FitInBuffer((*value)->name, 260));
            const std::string data(cp949::FitInBuffer(ValueText((*value)->value), 512));
            const std::string item = "HKLM\\" + std::string(kPolicyRunKey) + "\\" + name;
            const std::string line = "HKLM\\" + std::string(kPolicyRunKey) + " \"" + name + "=" + data + "\"";
            // The same value can be known in two spellings: as a path ending in its name, the
            // shape the registry rules give a key-or-value entry, or as this check's own line with
            // the data. Either one holds it back, and both are marked below so that neither form
            // is reported later.
            if (engine.IsReported(item) || engine.IsReported(line))
                continue;
            engine.MarkReported(item);
            engine.MarkReported(line);
            AppendLine(registryList, line);
            Count(result);
        }
    }
    for (const Restriction& row : kRestrictions) {
        auto number = ReadNumber(engine, row.root, row.key, row.name);
        if (!number || *number != 1)
            continue;
        AppendLine(registryList, RootWordOf(row.root) + "\\" + row.key + " \"" + row.name + "=1\"");
        Count(result);
    }
    return result.status == kScanStatusDetected;
}

// Runs the blocks in a fixed order over one shared AutorunScan. CheckAutorunFiles has to come
// before both CheckMountPoints calls, because they compare with the drive roots it collects; with
// an empty list their test for missing programs by root would match nothing.
qv::Result<bool> CheckSuspiciousObjects(CScanEngine& engine, ScanResultRecord& result, CTextString& fileList,
                                        CTextString& registryList) {
    result.status = kScanStatusNothing;
    AutorunScan scan{engine, result, fileList, registryList, {}};
    CheckAutorunFiles(scan);
    CheckMountPoints(scan, "MountPoints");
    CheckMountPoints(scan, "MountPoints2");
    CheckAppInitDlls(scan);
    CheckWinlogonShell(scan);
    CheckWinlogonUserinit(scan);
    return result.status == kScanStatusDetected;
}

// Returns the report line of one changed prefix, chosen by kind from 0 to 3. NotFound covers both
// an absent value and an unchanged one, so a caller must take it as "nothing to report"; Invalid
// means a kind outside the table. Nothing is counted or marked here.
qv::Result<CTextString> CheckUrlPrefix(CScanEngine& engine, int kind) {
    struct Prefix {
        const char* key;
        const char* name;
    };
    static constexpr std::array<Prefix, 4> kPrefixes = {{
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\DefaultPrefix", ""},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes", "home"},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes", "mosaic"},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes", "www"},
    }};
    if (kind < 0 || kind >= static_cast<int>(kPrefixes.size()))
        return qv::Error(qv::ErrorCode::Invalid, "URL prefix kind " + std::to_string(kind));
    const Prefix& prefix = kPrefixes[static_cast<std::size_t>(kind)];
    auto value = ReadString(engine, Root::LocalMachine, prefix.key, prefix.name);
    if (!value)
        return qv::Error(qv::ErrorCode::NotFound, "no URL prefix");
    const std::string text(cp949::FitInBuffer(*value, 512));
    if (text.empty() || CScanEngine::EqualsNoCase(text, "http://"))
        return qv::Error(qv::ErrorCode::NotFound, "URL prefix unchanged");
    CTextString line;
    line.Format("HKLM\\%s \"%s=%s\"", prefix.key, prefix.name, text.c_str());
    return line;
}

// True as soon as one of the entries separated by "|" exists. Entries that cannot be parsed are
// passed over. Without a registry the answer is also false, which is why CheckRegistryCondition
// asks for the registry first.
bool AnyRegistryItemExists(CScanEngine& engine, const CTextString& list) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    if (reg == nullptr)
        return false;
    // The macros are expanded in place, so this works on a copy and leaves the caller's list as it
    // was.
    CTextString expanded = list;
    ExpandPathMacros(engine, expanded);
    bool found = false;
    ForEachField(expanded.View(), "|", [&](std::string_view field) {
        // A return inside the callback ends one field, not the walk; this test makes the remaining
        // fields cost nothing once the answer is known.
        if (found)
            return;
        auto entry = ParseRegistryEntry(field);
        if (!entry)
            return;
        // The whole entry as a key first: "hklm\software\x" may be a key or the value x of hklm\software.
        if (entry->form != RegistryEntryForm::Value && reg->key_exists(entry->root, entry->KeyPath())) {
            found = true;
            return;
        }
        // An entry that can only be a key has had its one chance above. The others go on as a
        // value name below the parent key.
        if (entry->form == RegistryEntryForm::Key)
            return;
        auto key = reg->open_key(entry->root, entry->key);
        if (!key)
            return;
        auto value = key->query(entry->valueName, 500);
        if (!value)
            return;
        // With no data given, the value's presence is enough.
        if (!entry->data) {
            found = true;
            return;
        }
        // Numbers are compared as decimal text, so data "1" matches a DWORD of 1. The plain
        // assignment cannot undo an earlier hit, since this point is reached only while found is
        // false.
        found = CScanEngine::EqualsNoCase(ValueText(*value), *entry->data);
    });
    return found;
}

qv::Result<bool> CheckRegistryCondition(CScanEngine& engine, const CTextString& condition) {
    // Unreadable is not "absent": the caller is told, and says why in its scan log.
    if (auto registry = EngineRegistry(engine); !registry)
        return registry.error();
    // Reached only when the registry could be had, so a false here means that none of the entries
    // was found.
    return AnyRegistryItemExists(engine, condition);
}
