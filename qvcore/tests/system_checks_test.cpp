/*
 * Runs the engine's system checks, trusted-file tests and network repairs against Windows trees on
 * disk and compares the exact report text, trace counts and repair flags. Tests that need their
 * own registry or files copy one skeleton tree, write a short description over it and start a scan
 * on the result. Two tests work directly on the prefix made by wineboot instead, one to compare
 * names with exiftool and one to expect no findings. Checks with the common signature go through
 * one helper that also verifies the record's status. The repair flags live in the engine, so a
 * scan must be started before they are read.
 */
#include "platform/fs.h"
#include "platform/registry.h"
#include "qv_paths.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "qvcore/system_checks.h"
#include "qvcore/trusted_file.h"
#include "steps.h"
#include "target_engine.h"
#include "targetgen/targetgen.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using qvcore_test::TempFolder;
namespace registry = qv::platform::registry;

// Must stay above the sample path below: both are built during static initialization, and within
// one source file that follows the order of definition.
const std::string kWinePrefix = QV_WINE_PREFIX_DIR;
// A program of Wine's that names "Microsoft Corporation" as its company (exiftool agrees, see below).
const std::string kTrustedSample = kWinePrefix + "/drive_c/windows/system32/mswsock.dll";

// The last line gets its line break too, so the text has exactly one "\r\n" for each entry and an
// empty list gives an empty string. The expected trace counts rely on this.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The skeleton Windows every target of this file starts from, made once: copying it is far cheaper than
// writing its registry value by value.
const std::filesystem::path& BasePrefix() {
    // Declared before the path so that it is constructed first and destroyed last. Being static,
    // it stays in place for all the tests that copy the skeleton.
    static TempFolder folder;
    // The lambda runs on the first call only; later calls return the same path without building
    // anything.
    static const std::filesystem::path prefix = [] {
        const std::filesystem::path made = folder.path() / "base";
        auto parsed = targetgen::parse_description(
            "copy C:\\windows\\system32\\mswsock.dll = " + kTrustedSample + "\n");
        // An EXPECT is used because the lambda returns a value, and a fatal ASSERT would need a
        // plain return. With default options the whole skeleton is built; the targets made from it
        // later add only their own description.
        EXPECT_TRUE(parsed && targetgen::build_target(*parsed, made.string(), {}));
        return made;
    }();
    // This refers to a static object, so callers may keep the reference.
    return prefix;
}

// A target made from the skeleton and a description, and an engine on it, reset for a new scan.
class Target : public qvcore_test::TargetEngine {
public:
    // Init comes last because the build first sets the engine's folder and reads its special
    // folders. A fatal assertion in the build leaves only that method, so the constructor still
    // goes on to Init and the test body still runs, with the failure already recorded.
    explicit Target(const std::string& description) {
        BuildOn(BasePrefix(), description);
        engine.Init();
    }

    // Goes through the engine, so a test can change a value between two scans and have the next
    // check see it, or read back what a repair wrote.
    registry::Registry& Registry() { return *EngineRegistry(engine).value(); }
};

// The outcome of one check, with both lists copied into plain strings so that they compare
// directly with what Lines builds.
struct CheckRun {
    bool found = false;
    ScanResultRecord record{};
    std::string files;
    std::string registry;
};

using CheckStep = qv::Result<bool> (*)(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&);

// Runs one check with fresh lists and an empty record, so nothing carries over from an earlier run
// except what the engine itself keeps. It also verifies the status for each caller, which
// therefore compares only lines, counts and flags.
CheckRun RunCheck(CScanEngine& engine, CheckStep check) {
    CheckRun run;
    // A marker that the check has to overwrite: if it left the status alone, the comparison at the
    // end would see 77 and fail.
    run.record.status = 77;
    CTextString files;
    CTextString registryList;
    auto found = check(engine, run.record, files, registryList);
    EXPECT_TRUE(found) << found.error().message();
    // The value is read only when the call succeeded. A failed call is recorded by the line above
    // and then counts as nothing found.
    run.found = found && *found;
    run.files = files.GetString();
    run.registry = registryList.GetString();
    EXPECT_EQ(run.record.status, run.found ? kScanStatusDetected : kScanStatusNothing);
    return run;
}

// Counts line breaks, stepping over both characters of each. For "a\r\nb\r\n" it finds them at 1
// and 4, then searches from 6, the end, and returns 2. Text after the last break would not be
// counted.
int CountLines(const std::string& text) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++n;
    return n;
}

// ---- Trusted files

// The company names the version-information reader gives agree with exiftool's on every program and library
// of a prefix made by wineboot; a file is trusted exactly when that name holds "microsoft".
TEST(TrustedFile, CompanyNamesAgreeWithExiftool) {
    const std::string system32 = kWinePrefix + "/drive_c/windows/system32";
    // The -T option prints one file per line with its fields separated by tabs and "-" for a field
    // that is absent. The single quotes keep a folder with spaces together as one shell argument.
    std::FILE* pipe = ::popen(
        ("exiftool -q -q -T -FileName -CompanyName -ext dll -ext exe '" + system32 + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::string> companies; // file name -> exiftool's CompanyName ("-" for none)
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // fgets keeps the line end, which would otherwise become part of the company name and make
        // each comparison fail.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto tab = text.find('\t');
        // Splitting at the first tab leaves any later tab in the company name. Lines without a tab
        // are not file rows and are skipped.
        if (tab != std::string::npos)
            companies[text.substr(0, tab)] = text.substr(tab + 1);
    }
    // Closing the pipe yields the exit status of the command, so a shell that cannot find exiftool
    // shows up here rather than as an empty list.
    ASSERT_EQ(::pclose(pipe), 0) << "exiftool (libimage-exiftool-perl) must be installed";
    // Without a lower limit, an empty or nearly empty list would let the loop below pass while
    // testing next to nothing.
    ASSERT_GT(companies.size(), 100u);

    CScanEngine engine;
    // The folder has to be set before the special folders are read, since they are those of the
    // target. The prefix is used in place, without a copy, so this test must only read from it.
    engine.Target().folder = kWinePrefix;
    InitSpecialFolders(engine);
    auto opened = EngineMachine(engine);
    ASSERT_TRUE(opened) << opened.error().message();
    CTargetMachine* machine = *opened;
    int trusted = 0;
    for (const auto& [name, company] : companies) {
        SCOPED_TRACE(name);
        const std::string path = "C:\\windows\\system32\\" + name;
        auto ours = qv::platform::fs::read_version_string(machine->Resolver(), path, "CompanyName");
        // A file without a company name is written as "-", exiftool's own mark, so that files
        // lacking the name on both sides agree.
        EXPECT_EQ(ours ? *ours : std::string("-"), company);
        // The expectation comes from exiftool's answer, not from the reader under test, so a wrong
        // name cannot confirm itself. Each path lies in system32, inside the Windows folder, so
        // the company name alone decides the result.
        const bool expected = CScanEngine::ToLower(company).Find("microsoft") >= 0;
        EXPECT_EQ(IsTrustedSystemFile(engine, path), expected);
        trusted += expected;
    }
    // Shows that the trusted case really occurred; otherwise a prefix with no matching names would
    // pass with only negative answers.
    EXPECT_GT(trusted, 10);
}

TEST(TrustedFile, InsideFolderComparesWholeComponents) {
    struct Row {
        const char* path;
        const char* folder;
        bool inside;
    };
    // Case and a closing backslash on the folder make no difference. "C:\windowsevil\x.dll" shares
    // its first ten characters with "C:\windows", but the next one is "e" and not a backslash, so
    // it is outside. The folder itself, with or without a closing backslash, is not inside itself,
    // and an empty folder name contains nothing.
    const Row rows[] = {
        {"C:\\windows\\system32\\x.dll", "C:\\windows", true},
        {"c:\\WINDOWS\\x.dll", "C:\\windows\\", true},
        {"C:\\windowsevil\\x.dll", "C:\\windows", false},
        {"C:\\windows2\\system32\\x.dll", "C:\\windows", false},
        {"C:\\windows", "C:\\windows", false},
        {"C:\\windows\\", "C:\\windows", false},
        {"C:\\x.dll", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(IsInsideFolder(row.path, row.folder), row.inside);
    }
}

// A trusted file counts as a system file only inside the Windows folder: a copy of it beside a folder
// whose name merely begins the same is not one.
TEST(TrustedFile, OnlyInsideTheWindowsFolder) {
    Target t("copy C:\\windowsevil\\mswsock.dll = " + kTrustedSample + "\n" +
             "copy C:\\Program Files\\m.dll = " + kTrustedSample + "\n");
    // This file comes from the skeleton; the description adds only the two copies outside the
    // Windows folder.
    EXPECT_TRUE(IsTrustedSystemFile(t.engine, "C:\\windows\\system32\\mswsock.dll"));
    EXPECT_FALSE(IsTrustedSystemFile(t.engine, "C:\\windowsevil\\mswsock.dll"));
    EXPECT_FALSE(IsTrustedSystemFile(t.engine, "C:\\Program Files\\m.dll"));
    // The same copy passes the test that looks at the file alone, which proves that its location
    // caused the refusal above.
    EXPECT_TRUE(IsTrustedFile(t.engine, "C:\\Program Files\\m.dll"));
}

// ---- URL prefixes

TEST(SystemChecks, UrlPrefixes) {
    // Written in the spelling of the report, with "SOFTWARE" in capitals, while the descriptions
    // say "Software". The expected lines are compared with case, so the two must not be made
    // alike.
    const std::string key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\URL";
    struct Row {
        const char* name;
        std::string description;
        std::vector<std::string> found; // kinds 0 to 3: the line, or "" for none
    };
    const Row rows[] = {
        {"clean",
         "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\URL\\DefaultPrefix]\n@ = sz:http://\n"
         "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes]\nhome = sz:HTTP://\nwww = "
         "sz:\n",
         {"", "", "", ""}},
        {"hijacked",
         "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\URL\\DefaultPrefix]\n"
         "@ = sz:http://search.glimmerbar.example/?q=\n"
         "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\URL\\Prefixes]\nmosaic = "
         "sz:http://m.example/\n"
         "www = sz:ftp://\n",
         {key + "\\DefaultPrefix \"=http://search.glimmerbar.example/?q=\"", "",
          key + "\\Prefixes \"mosaic=http://m.example/\"", key + "\\Prefixes \"www=ftp://\""}},
        {"no keys", "", {"", "", "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Target t(row.description);
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(kind);
            auto line = CheckUrlPrefix(t.engine, kind);
            const std::string expected = row.found[static_cast<std::size_t>(kind)];
            if (expected.empty()) {
                // Fatal, because the next line asks for the error, which exists only when the call
                // gave no line. NotFound is required by name so that some other failure is not
                // taken for an unchanged prefix.
                ASSERT_FALSE(line);
                EXPECT_EQ(line.error().code(), qv::ErrorCode::NotFound);
            } else {
                ASSERT_TRUE(line);
                EXPECT_EQ(line->View(), expected);
            }
        }
    }
}

// ---- Hidden-file settings

TEST(SystemChecks, HiddenFileSettings) {
    const std::string folder =
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder";
    // Rows append to this text and may name a key and value a second time. The later setting wins:
    // "CheckedValue = sz:0" after "dword:1" gives the expected "CheckedValue=0". Additions must
    // therefore follow this text, not precede it.
    const std::string cleanXp =
        "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\Hidden\\SHOWALL]\n"
        "CheckedValue = dword:1\n"
        "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\SuperHidden]\n"
        "CheckedValue = dword:0\nUncheckedValue = dword:1\n"
        "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\Hidden]\n"
        "Type = sz:group\n"
        "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\HideFileExt]\n"
        "Type = sz:CheckBox\n"
        "[HKLM\\Software\\Classes\\exefile]\n@ = sz:Application\n";
    struct Row {
        const char* name;
        std::string description;
        std::string lines;
        int hidden;
        int superHidden;
    };
    // A number stored as text is judged like a dword. A changed "Type" under Hidden raises the
    // hidden-files flag just as a changed CheckedValue does, while the NeverShowExt findings add
    // lines but raise no flag. An empty "Type" is reported, yet the last row, with none of these
    // keys described, reports nothing.
    const Row rows[] = {
        {"a clean XP", cleanXp, "", 0, 0},
        {"hidden files kept hidden, as text",
         cleanXp + "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\Hidden\\"
                   "SHOWALL]\n"
                   "CheckedValue = sz:0\n",
         Lines({folder + "\\Hidden\\SHOWALL \"CheckedValue=0\""}), 1, 0},
        {"super-hidden files shown",
         cleanXp +
             "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\SuperHidden]\n"
             "CheckedValue = dword:1\nUncheckedValue = dword:0\n",
         Lines({folder + "\\SuperHidden \"CheckedValue=1\"", folder + "\\SuperHidden \"UncheckedValue=0\""}),
         0, 1},
        {"option types changed",
         cleanXp +
             "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\Hidden]\n"
             "Type = sz:radio\n"
             "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\HideFileExt]\n"
             "Type = sz:\n",
         Lines({folder + "\\Hidden \"Type=radio\"", folder + "\\HideFileExt \"Type=\""}), 1, 0},
        // NeverShowExt hides an extension by being there, empty as it usually is; each row names its own key.
        {"extensions of programs hidden",
         cleanXp +
             "[HKLM\\Software\\Classes\\exefile]\nNeverShowExt = sz:\n[HKLM\\Software\\Classes\\comfile]\n"
             "NeverShowExt = sz:1\n",
         Lines({"HKLM\\SOFTWARE\\Classes\\exefile \"NeverShowExt=\"",
                "HKLM\\SOFTWARE\\Classes\\comfile \"NeverShowExt=1\""}),
         0, 0},
        {"nothing set at all", "", "", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Target t(row.description);
        CheckRun run = RunCheck(t.engine, CheckSuspiciousRegistryValues);
        EXPECT_EQ(run.registry, row.lines);
        EXPECT_EQ(run.found, !row.lines.empty());
        // Each reported line stands for one trace, so the count must move together with the text.
        EXPECT_EQ(run.record.traceCount, CountLines(row.lines));
        EXPECT_EQ(t.engine.Repair().hiddenFilesFlag, row.hidden);
        EXPECT_EQ(t.engine.Repair().superHiddenFlag, row.superHidden);
    }
}

// ---- Policy restrictions

TEST(SystemChecks, PolicyRestrictions) {
    // The lower-case "policies" matters: the search in the second run below is case-sensitive and
    // finds only this spelling, not the "Policies" of the restriction lines.
    const std::string run = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run";
    struct Row {
        const char* name;
        std::string description;
        std::string lines;
    };
    // In the second row "NoFind = dword:2" is left out because only 1 counts, while the text "1"
    // of NoFileMenu does count. DisableRegistryTools comes first although the description names it
    // after the Explorer values, so the order is not that of the description.
    const Row rows[] = {
        {"policy Run values",
         "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\policies\\Explorer\\Run]\n"
         "Glim = sz:C:\\Program Files\\Glimmerbar\\glim.exe\nCount = dword:7\n",
         // In the registry's order of the values.
         Lines({run + " \"Count=7\"", run + " \"Glim=C:\\Program Files\\Glimmerbar\\glim.exe\""})},
        {"restrictions of 1 only, in the table's order",
         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer]\nNoRun = dword:1\nNoFind "
         "= dword:2\n"
         "NoFileMenu = sz:1\n"
         "[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System]\nDisableRegistryTools = "
         "dword:1\n"
         "[HKCU\\Software\\Policies\\Microsoft\\Internet Explorer\\Toolbars\\Restrictions]\nNoAddressBar = "
         "dword:1\n",
         Lines({"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System "
                "\"DisableRegistryTools=1\"",
                "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer \"NoFileMenu=1\"",
                "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer \"NoRun=1\"",
                "HKCU\\SOFTWARE\\Policies\\Microsoft\\Internet Explorer\\Toolbars\\Restrictions "
                "\"NoAddressBar=1\""})},
        {"nothing",
         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer]\nNoRun = dword:0\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Target t(row.description);
        CheckRun first = RunCheck(t.engine, CheckSuspiciousPolicies);
        EXPECT_EQ(first.registry, row.lines);
        EXPECT_EQ(first.record.traceCount, CountLines(row.lines));
        // The Run values are reported once a scan; the restrictions every time.
        CheckRun second = RunCheck(t.engine, CheckSuspiciousPolicies);
        // Same engine, no Init in between: the Run lines must be gone, although the key is still
        // there.
        EXPECT_EQ(second.registry.find("policies\\Explorer\\Run"), std::string::npos);
        // Starting a new scan makes the Run values reportable again, so the full list of the first
        // run has to return.
        t.engine.Init();
        EXPECT_EQ(RunCheck(t.engine, CheckSuspiciousPolicies).registry, row.lines);
    }
}

// ---- Autorun entries

TEST(SystemChecks, AutorunEntries) {
    const std::string winlogon = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
    const std::string mount2 = "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2";
    struct Row {
        const char* name;
        std::string description;
        std::string files;
        std::string registry;
        int appInit = 0;
        int shell = 0;
        int userinit = 0;
    };
    // A mount point is reported by its key; its program joins the file list only if present, so
    // {aa} gives both and {bb} only the key. {cc} names drive Q:, which the target does not have,
    // and gives nothing. In the AppInit_DLLs row two values are reported but the flag is still 1,
    // and the trusted DLL named under HKCU adds no file line. Report lines keep the quotes of the
    // stored data.
    const Row rows[] = {
        {"AutoRun.inf starting a program of the drive",
         "line C:\\AutoRun.inf = [AutoRun]\nline C:\\AutoRun.inf = open=bad.exe\nfile C:\\bad.exe = MZ\n",
         Lines({"C:\\AutoRun.inf", "C:\\bad.exe"}), ""},
        {"AutoRun.inf starting a trusted program in the root is reported, in a folder it is not",
         "line C:\\AutoRun.inf = [autorun]\nline C:\\AutoRun.inf = OPEN=mswsock.dll\ncopy C:\\mswsock.dll "
         "= " +
             kTrustedSample + "\nline D:\\AutoRun.inf = [autorun]\n" +
             "line D:\\AutoRun.inf = open=D:\\sys\\mswsock.dll\ncopy D:\\sys\\mswsock.dll = " +
             kTrustedSample + "\ndrive D: = disk_d\n",
         Lines({"C:\\AutoRun.inf", "C:\\mswsock.dll", "D:\\AutoRun.inf"}), ""},
        {"AutoRun.inf on a CD and on the host's root is not looked at",
         "drive D: = cd\nline D:\\AutoRun.inf = [autorun]\nline D:\\AutoRun.inf = open=x.exe\nfile D:\\x.exe "
         "= MZ\n"
         "[HKLM\\Software\\Wine\\Drives]\nd: = sz:cdrom\n",
         "", ""},
        {"mount point commands: a program of a fixed drive, and a missing one",
         "file C:\\recycled\\x.exe = MZ\n"
         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\{aa}"
         "\\Shell\\AutoRun\\command]\n"
         "@ = sz:C:\\recycled\\x.exe -run\n"
         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\{bb}"
         "\\Shell\\open\\command]\n"
         "@ = sz:C:\\gone.exe\n"
         "[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\{cc}"
         "\\Shell\\open\\command]\n"
         "@ = sz:Q:\\elsewhere.exe\n",
         Lines({"C:\\recycled\\x.exe"}), Lines({mount2 + "\\{aa}", mount2 + "\\{bb}"})},
        {"AppInit_DLLs: always the value, the file only when there and untrusted",
         "file C:\\windows\\system32\\hook.dll = MZ\n"
         "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows]\nAppInit_DLLs = sz:\"hook.dll\"\n"
         "[HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows]\nAppInit_DLLs = sz:mswsock.dll\n",
         Lines({"C:\\windows\\system32\\hook.dll"}),
         Lines(
             {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows \"AppInit_DLLs=\"hook.dll\"\"",
              "HKCU\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows \"AppInit_DLLs=mswsock.dll\""}),
         1},
        {"Shell: Explorer in quotes is clean, a second program is not",
         "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\nShell = sz:\"Explorer.exe\"\n"
         "[HKCU\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\nShell = sz:explorer.exe "
         "glim.exe\n",
         "",
         Lines({"HKCU\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon \"Shell=explorer.exe "
                "glim.exe\""}),
         0, 1},
        {"Userinit naming the system's own program is clean",
         "file C:\\windows\\system32\\userinit.exe = MZ\n"
         "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
         "Userinit = sz:C:\\windows\\system32\\userinit.exe,\n",
         "", ""},
        {"Userinit naming a missing program",
         "file C:\\windows\\system32\\userinit.exe = MZ\n"
         "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\n"
         "Userinit = sz:C:\\windows\\system32\\userinit.exe, C:\\windows\\glimwsk.exe\n",
         "",
         Lines({winlogon + " \"Userinit=C:\\windows\\system32\\userinit.exe, C:\\windows\\glimwsk.exe\""}), 0,
         0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Target t(row.description);
        CheckRun run = RunCheck(t.engine, CheckSuspiciousObjects);
        EXPECT_EQ(run.files, row.files);
        EXPECT_EQ(run.registry, row.registry);
        // Files and registry entries share one trace count, so a program reported together with
        // its key counts twice.
        EXPECT_EQ(run.record.traceCount, CountLines(row.files) + CountLines(row.registry));
        EXPECT_EQ(t.engine.Repair().appInitDllsFlag, row.appInit);
        EXPECT_EQ(t.engine.Repair().winlogonShellFlag, row.shell);
        EXPECT_EQ(t.engine.Repair().winlogonUserinitFlag, row.userinit);
    }
}

TEST(SystemChecks, UserinitEntries) {
    // The set holds lower-case paths and compares exactly. The first row, with "C:\WINDOWS", is
    // therefore found only if the path is lowered before the callback is asked.
    const std::set<std::string> existing = {"c:\\windows\\system32\\userinit.exe"};
    auto exists = [&](const std::string& path) { return existing.contains(path); };
    struct Row {
        const char* value;
        bool missing;
    };
    // One missing program among several is enough, as with wsaupdater.exe in the fourth row.
    // Quotes, spaces and a closing comma do not create an entry of their own. The ending is
    // matched without regard to case, so "c:\gone.DLL" is judged as a program.
    const Row rows[] = {
        {"C:\\WINDOWS\\system32\\userinit.exe,", false},
        {"C:\\WINDOWS\\system32\\userinit.exe", false},
        {"\"C:\\windows\\system32\\userinit.exe\",  ", false},
        {"C:\\windows\\system32\\userinit.exe,c:\\windows\\wsaupdater.exe,", true},
        {"userinit.exe, wsaupdater.exe", false},                         // not absolute: not judged
        {"C:\\windows\\system32\\userinit.exe, c:\\x.txt", false},       // not a program
        {"C:\\windows\\system32\\userinit.exe, c:\\a c:\\b.exe", false}, // a second ":\": not judged
        {"c:\\gone.DLL", true},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(UserinitNamesMissingProgram(row.value, exists), row.missing);
    }
}

// The Shell flag is cleared with the others when a new scan starts.
TEST(SystemChecks, RepairFlagsAreClearedAtEachNewScan) {
    // Neither value needs a file behind it: the values alone raise the two flags.
    Target t("[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\nShell = sz:glim.exe\n"
             "[HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows]\nAppInit_DLLs = sz:x.dll\n");
    RunCheck(t.engine, CheckSuspiciousObjects);
    EXPECT_EQ(t.engine.Repair().winlogonShellFlag, 1);
    EXPECT_EQ(t.engine.Repair().appInitDllsFlag, 1);
    auto winlogon = t.Registry().open_key(registry::Root::LocalMachine,
                                          "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
    ASSERT_TRUE(winlogon);
    // Only Shell is put right. AppInit_DLLs keeps x.dll, so the last run below still has something
    // to report and its status is still "detected".
    ASSERT_TRUE(winlogon->set_string("Shell", "explorer.exe"));
    // The flags must drop here, before any check runs again; the last check would otherwise be
    // unable to show whether it left Shell alone or never cleared it.
    t.engine.Init();
    EXPECT_EQ(t.engine.Repair().winlogonShellFlag, 0);
    EXPECT_EQ(t.engine.Repair().appInitDllsFlag, 0);
    RunCheck(t.engine, CheckSuspiciousObjects);
    EXPECT_EQ(t.engine.Repair().winlogonShellFlag, 0) << "a repaired Shell value is not written again";
}

// ---- The registry condition of a section

TEST(SystemChecks, RegistryCondition) {
    Target t("[HKLM\\Software\\Glimmerbar]\nVersion = sz:2.1\nPage = sz:http://a.example/\n"
             "[HKCU\\Software\\Glimmerbar\\Sub]\n@ = sz:Default Data\n");
    struct Row {
        const char* condition;
        bool holds;
    };
    // The last component may be a key or a value, so "version" holds as a value of Glimmerbar.
    // Data is compared without regard to case, as "default data" matches "Default Data".
    // Alternatives are separated by "|" and one that holds is enough.
    const Row rows[] = {
        {"hklm\\software\\glimmerbar", true},
        {"HKLM\\SOFTWARE\\GLIMMERBAR\\", true},
        {"hklm\\software\\glimmerbar\\version", true},     // a value of the key before it
        {"hklm\\software\\glimmerbar\\\"version\"", true}, // quoted
        {"hklm\\software\\glimmerbar\\\"version\"=\"2.1\"", true},
        {"hklm\\software\\glimmerbar\\\"version\"=\"2.2\"", false},
        {"hklm\\software\\glimmerbar\\version=2.1", true}, // unquoted data keeps its last character
        {"hklm\\software\\glimmerbar\\\"page\"=http://a.example/", true}, // the last character is data too
        {"hkcu\\software\\glimmerbar\\sub\\\"\"=\"default data\"", true}, // the default value
        {"hklm\\software\\none|hkcu\\software\\glimmerbar\\sub", true},
        {"hklm\\software\\none|hklm\\software\\glimmerbar\\missing", false},
        {"hkxx\\software\\glimmerbar", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        auto holds = CheckRegistryCondition(t.engine, row.condition);
        // A condition that does not hold, has an unknown root or is empty is still a successful
        // call with the answer false, not an error.
        ASSERT_TRUE(holds);
        EXPECT_EQ(*holds, row.holds);
    }
}

// ---- Network and browser repairs

TEST(NetworkRepairs, WinsockCatalogEntry) {
    const std::string catalog =
        "SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters\\Protocol_Catalog9\\Catalog_Entries";
    // A hijacked entry: the provider path, then the protocol description that must survive.
    std::string item = "hex:";
    // Builds 600 bytes in three parts: the old path of 19 characters with its closing zero, zeros
    // up to byte 260, then a pattern. Byte 260 holds 260 % 251 = 9, so a description that was
    // shifted or overwritten would not match.
    for (int i = 0; i < 600; ++i) {
        const int byte = i < 20 ? "C:\\glim\\glimlsp.dll"[i] : (i >= 260 ? (i % 251) : 0);
        // Room for two hex digits and the closing zero. The mask keeps the number within one byte,
        // so the output cannot grow longer.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", byte & 0xFF);
        item += std::string(i ? "," : "") + hex;
    }
    Target t("[HKLM\\" + catalog + "\\000000000001]\nPackedCatalogItem = " + item + "\n" + "[HKLM\\" +
             catalog + "\\000000000002]\n");
    struct Row {
        std::string key;
        bool repaired;
        std::size_t size; // of the value afterwards; 0: none
    };
    // The key is accepted with or without "HKLM\" in front. A size of 0 marks the refused rows,
    // for which no value is read back.
    const Row rows[] = {
        {catalog + "\\000000000001", true, 600},
        {"HKLM\\" + catalog + "\\000000000002", true, 1024},             // without an item: the whole new one
        {catalog + "\\000000000009", false, 0},                          // missing entry: left alone
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false, 0}, // not an entry: refused
        {catalog, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(static_cast<bool>(RepairWinsockCatalogEntry(t.engine, row.key)), row.repaired);
        if (row.size == 0)
            continue;
        std::string key = row.key;
        // The registry takes the root separately, so the five characters of "HKLM\" are removed
        // before the key is opened.
        if (key.rfind("HKLM\\", 0) == 0)
            key.erase(0, 5);
        auto entry = t.Registry().open_key(registry::Root::LocalMachine, key);
        ASSERT_TRUE(entry);
        auto value = entry->query_raw("PackedCatalogItem");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, registry::ValueType::Binary);
        ASSERT_EQ(value->data.size(), row.size);
        const std::string path = "%SystemRoot%\\System32\\mswsock.dll";
        // The path is stored with %SystemRoot% unexpanded, so the comparison is with that literal
        // text.
        EXPECT_EQ(std::string(value->data.begin(), value->data.begin() + static_cast<long>(path.size())),
                  path);
        // The rest of the 260-byte path field must be zero, so that nothing of the former path
        // remains behind the new one.
        for (std::size_t i = path.size(); i < 260; ++i)
            ASSERT_EQ(value->data[i], 0) << i;
        // The 600-byte item must still hold the pattern it was built with, from 9 at byte 260
        // onward. The item made anew has no description to keep, so its bytes up to 1024 are zero.
        for (std::size_t i = 260; i < value->data.size(); ++i)
            ASSERT_EQ(value->data[i], row.size == 600 ? i % 251 : 0)
                << "the protocol description is kept, byte " << i;
    }
}

TEST(NetworkRepairs, BrowserToolbarLayout) {
    const char* toolbar = "Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser";
    // Without the key the reset must still succeed, and must not create the key. With it, only
    // ITBarLayout goes and its neighbour stays.
    for (bool withKey : {true, false}) {
        SCOPED_TRACE(withKey);
        Target t(withKey ? "[HKCU\\Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser]\n"
                           "ITBarLayout = hex:11,00,00,00\nOther = dword:1\n"
                         : "");
        ASSERT_TRUE(ResetBrowserToolbarLayout(t.engine));
        auto key = t.Registry().open_key(registry::Root::CurrentUser, toolbar);
        EXPECT_EQ(static_cast<bool>(key), withKey);
        if (key) {
            EXPECT_FALSE(key->has_value("ITBarLayout"));
            EXPECT_TRUE(key->has_value("Other"));
        }
        // Nothing is started on the host: the registration is left to the user, and the log says so.
        EXPECT_NE(std::string(t.engine.ScanLog().View()).find("REGSVR32 /s /i BROWSEUI.DLL"),
                  std::string::npos);
    }
}

// ---- A fresh prefix made by wineboot is the clean control: none of the checks finds anything in it.
TEST(SystemChecks, WinebootPrefixIsClean) {
    CScanEngine engine;
    engine.Target().folder = kWinePrefix;
    InitSpecialFolders(engine);
    // Follows the same order as the built targets: folder, special folders, then Init. It runs
    // once, so the flags read at the end cover all three checks.
    engine.Init();
    for (CheckStep check : {CheckSuspiciousPolicies, CheckSuspiciousRegistryValues, CheckSuspiciousObjects}) {
        CheckRun run = RunCheck(engine, check);
        EXPECT_FALSE(run.found) << run.files << run.registry;
    }
    for (int kind = 0; kind < 4; ++kind) {
        auto line = CheckUrlPrefix(engine, kind);
        // The line is read for the message only when the expectation fails, which is when there is
        // a line to read.
        EXPECT_FALSE(line) << line->View();
    }
    // The flags are 0 or 1 in the cases tested here, so a sum of 0 means that none of the five was
    // raised.
    EXPECT_EQ(engine.Repair().hiddenFilesFlag + engine.Repair().superHiddenFlag +
                  engine.Repair().appInitDllsFlag + engine.Repair().winlogonShellFlag +
                  engine.Repair().winlogonUserinitFlag,
              0);
}

} // namespace
