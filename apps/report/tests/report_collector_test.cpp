// The report collector on a target made by targetgen with a planted adware family ("Glimmer"): its program
// files carry version resources written by LLVM's resource compiler and linker, one of its programs runs as
// a process of the target, and its traces sit in the Run values, the uninstall list, the browser plug-in
// keys, a service, a downloaded control and the logon values. The page's rows are compared as text, the
// archive opened with Info-ZIP's unzip, the mail received by aiosmtpd and decoded by Python's email package.

#include "mail_test_support.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "qv_paths.h"
#include "report/report_collector.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks the report collector in three ways: its text helpers on tables of input and expected
// output, its survey on a planted target and on a real Wine prefix, and its full run down to the
// mail a local server received. The fixture builds the planted target and starts its process once
// per suite, and each fixture test then opens its own resolver and registry on that shared prefix.
// A survey leaves a page, which PageRows turns into text rows for HasRun to look up, and a sample
// list compared whole. Tests skip when an outside tool they need is absent.
extern char** environ;

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using namespace report_test;

// Runs the command through the shell and returns its standard output, final newline included, so
// callers compare with "yes\n" or "0\n". The exit status is dropped; a caller that needs it lets
// the command print it with echo $?. A pipe that can't be opened gives the empty string.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returns 0 at the end of the output, which ends the loop. Appending by count keeps
        // zero bytes that a string append would stop at.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A loopback port that was free a moment ago: nothing listens there.
std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves sin_port at 0, which asks bind to let the system pick an unused
    // port; getsockname then tells which one it took.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Returned when the socket, the bind or the name lookup fails.
    std::uint16_t port = 1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    // The socket was bound but never put into listening, and closing it gives the port back, so a
    // later connect to it is refused unless another process has taken the port meanwhile.
    if (fd >= 0)
        close(fd);
    return port;
}

// The echo runs only if both tools are found, so one missing tool gives an empty string and false.
// Both the suite set-up and each test's SetUp ask this, and must get the same answer.
bool HaveResourceTools() {
    return Shell("command -v llvm-rc >/dev/null && command -v lld-link >/dev/null && echo yes") == "yes\n";
}

// A DLL holding only a version resource with the given strings, as a resource compiler writes it.
std::string MakeVersionedDll(const stdfs::path& dir, const std::string& name, const std::string& company,
                             const std::string& description) {
    const stdfs::path rc = dir / (name + ".rc");
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before the resource compiler opens it. The block name and the Translation pair have to
    // agree: 040904b0 is language 0x0409 followed by code page 0x04b0, which is 1200 in decimal.
    std::ofstream(rc)
        << "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
           "  BLOCK \"040904b0\"\n  BEGIN\n   VALUE \"CompanyName\", \""
        << company << "\"\n   VALUE \"FileDescription\", \"" << description
        << "\"\n  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n"
           " END\nEND\n";
    const stdfs::path res = dir / (name + ".res");
    const stdfs::path out = dir / name;
    // The linker gets the compiled resource and no object file, so /noentry is needed: there is no
    // code that could hold an entry point. The paths stand in single quotes for the shell, which a
    // path with a single quote of its own would break.
    Shell("llvm-rc -no-preprocess /fo '" + res.string() + "' '" + rc.string() +
          "' && lld-link /noentry /dll "
          "/machine:x64 '" +
          res.string() + "' '/out:" + out.string() + "' >/dev/null 2>&1");
    return out.string();
}

// The page's rows as text: cells joined by " | ", each "&nbsp;" written as "_".
std::vector<std::string> PageRows(const std::string& page) {
    std::vector<std::string> rows;
    // The marker includes two opening cells, so the cells gathered below are those that follow it.
    // Text between the marker and the next "<TD>" is dropped.
    constexpr std::string_view kRow = "<TR><TD><TD>";
    for (std::size_t at = page.find(kRow); at != std::string::npos;) {
        at += kRow.size();
        const std::size_t next = page.find(kRow, at);
        // A row runs to the next marker, or to the end of the page for the last one. The cut at
        // "</TABLE>" keeps the mark-up after a table, such as the next section's title, out of its
        // last row.
        std::string row = page.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (auto table = row.find("</TABLE>"); table != std::string::npos)
            row.resize(table);
        std::string text;
        std::size_t cell = 0;
        while ((cell = row.find("<TD>", cell)) != std::string::npos) {
            cell += 4;
            // Two non-breaking spaces and a line break close a cell. If they are missing, end is
            // npos: substr takes the rest of the row, and the search from npos finds nothing,
            // which ends the loop.
            std::size_t end = row.find("&nbsp;&nbsp;\r\n", cell);
            // The separator goes in only once there is text, so empty cells after a filled one
            // still show: a file without company and description reads "glimhelp.dll |  | ".
            if (!text.empty())
                text += " | ";
            text += row.substr(cell, end - cell);
            cell = end;
        }
        // Indentation thus becomes countable in the expected rows: "&nbsp;" four times before a
        // name reads "____". The search starts again at the front each time, and ends because an
        // underscore never forms a new match.
        for (std::size_t n; (n = text.find("&nbsp;")) != std::string::npos;)
            text.replace(n, 6, "_");
        rows.push_back(text);
        at = next;
    }
    return rows;
}

// True when `expected` stands in `rows` as one run of consecutive rows.
::testing::AssertionResult HasRun(const std::vector<std::string>& rows,
                                  const std::vector<std::string>& expected) {
    // The rows must be adjacent as well as in order, so a run that ends with the next section's
    // heading also proves that no further row stands before that heading.
    if (std::search(rows.begin(), rows.end(), expected.begin(), expected.end()) != rows.end())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "rows not found in this order:\n";
    for (const auto& row : expected)
        failure << "  " << row << "\n";
    failure << "near:\n";
    // For the failure message only: up to 12 rows from the first one that equals the head of the
    // expected run, which shows where the two part. If that head is absent, nothing is printed
    // after "near:".
    auto first = std::find(rows.begin(), rows.end(), expected.front());
    for (auto it = first; it != rows.end() && it - first < 12; ++it)
        failure << "  " << *it << "\n";
    return failure;
}

// A progress sink that records each status text and can ask for a cancel at a chosen point.
// SetStatus arms it, StepIt counts down and raises the flag, and the collector learns of it
// through IsCancelled. Without cancel_at it never cancels.
class CountingProgress : public CReportProgress {
public:
    // Cancels once SetStatus has shown `status` (any status when empty) and `steps` more steps were taken.
    std::optional<std::string> cancel_at;
    // With 0 the first step after arming cancels; with 3 three steps pass and the fourth cancels.
    int steps_before_cancel = 0;
    std::vector<std::string> statuses;

    void SetStatus(std::string_view text) override {
        statuses.emplace_back(text);
        // An empty cancel_at matches whichever status comes first, while an unset one matches
        // none. Once armed it stays armed, so later statuses don't matter.
        if (cancel_at && !armed && (cancel_at->empty() || *cancel_at == text))
            armed = true;
    }
    void StepIt() override {
        // The countdown stands behind the armed test, so steps taken before the awaited status use
        // up none of it.
        if (armed && steps_before_cancel-- <= 0)
            cancelled = true;
    }
    bool IsCancelled() const override { return cancelled; }

private:
    // Neither flag is ever cleared, so each run needs an object of its own.
    bool armed = false;
    bool cancelled = false;
};

// The planted traces in targetgen's description language; SetUpTestSuite appends the files they
// point to. Several entries are there for one rule each: Legit leads to a Microsoft file, Limit
// and Over to the two sides of the size limit, Echo holds characters that HTML must escape, two of
// the search hooks lead to files both called common.dll, and GlimSvc has no display name. Helper
// is written before Echo, yet the page is expected to show Echo first.
constexpr const char* kFamily = R"(
dir C:\windows\system32
[HKLM\Software\Microsoft\Windows\CurrentVersion\Run]
Glimmer = sz:"C:\Program Files\Glimmer\glimtray.exe" /tray
Legit = sz:rundll32.exe mslegit.dll,Run
Limit = sz:C:\Glimmer\limit.dll
Over = sz:C:\Glimmer\over.dll
[HKCU\Software\Microsoft\Windows\CurrentVersion\Run]
Helper = sz:rundll32.exe glimhelp.dll,Entry
Echo = sz:cmd /c echo <hi> & bye
[HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Glimmer]
DisplayName = sz:Glimmer Toolbar
UninstallString = sz:C:\Program Files\Glimmer\uninst.exe
[HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{11111111-2222-3333-4444-555555555555}]
[HKLM\Software\Classes\CLSID\{11111111-2222-3333-4444-555555555555}\InProcServer32]
@ = sz:C:\Program Files\Glimmer\glimbar.dll
[HKLM\Software\Classes\CLSID\{11111111-2222-3333-4444-555555555555}\ProgID]
@ = sz:Glimmer.Bar.1
[HKLM\Software\Microsoft\Internet Explorer\URLSearchHooks]
{66666666-2222-3333-4444-555555555555} = sz:
{77777777-2222-3333-4444-555555555555} = sz:
{88888888-2222-3333-4444-555555555555} = sz:
[HKLM\Software\Classes\CLSID\{66666666-2222-3333-4444-555555555555}\InProcServer32]
@ = sz:C:\Glimmer\common.dll
[HKLM\Software\Classes\CLSID\{77777777-2222-3333-4444-555555555555}\InProcServer32]
@ = sz:C:\Program Files\Glimmer\dup\common.dll
[HKLM\Software\Classes\CLSID\{88888888-2222-3333-4444-555555555555}\InProcServer32]
@ = sz:C:\Program Files\Glimmer\keepme.dll
[HKLM\System\CurrentControlSet\Services\GlimSvc]
ImagePath = expand:\??\C:\Program Files\Glimmer\glimtray.exe -service
[HKLM\System\CurrentControlSet\Services\LegitSvc]
DisplayName = sz:Legit service
ImagePath = expand:system32\mslegit.dll
[HKLM\Software\Microsoft\Code Store Database\Distribution Units\{99999999-2222-3333-4444-555555555555}\DownloadInformation]
CODEBASE = sz:http://glimmer.example/glimx.cab
[HKLM\Software\Microsoft\Code Store Database\Distribution Units\{99999999-2222-3333-4444-555555555555}\Contains\Files]
C:\windows\Downloaded Program Files\glimx.ocx = sz:
[HKLM\Software\Classes\CLSID\{99999999-2222-3333-4444-555555555555}]
@ = sz:Glimmer Control
[HKLM\Software\Microsoft\Windows NT\CurrentVersion\Windows]
AppInit_DLLs = sz:C:\Glimmer\common.dll
[HKCU\Software\Glimmer]
)";

// One target for every test: building it (and the version-resource files) takes a second.
class ReportCollectorTest : public ::testing::Test {
protected:
    // Order matters here: the version files come before the description that names their host
    // paths, the target before the program copied into it, and the copy before the spawn. Without
    // the tools s_dir stays null and each test skips in SetUp.
    static void SetUpTestSuite() {
        if (!HaveResourceTools())
            return;
        s_dir = new qv_test::TempFolder("qv-report-collector");
        const stdfs::path files = s_dir->path() / "files";
        stdfs::create_directories(files);
        const std::string glimbar = MakeVersionedDll(files, "glimbar.dll", "Glimmer Soft", "Glimmer toolbar");
        // Made the same way as the libraries despite its .exe name: these files are never run, and
        // only their version strings count.
        const std::string glimtray = MakeVersionedDll(files, "glimtray.exe", "Glimmer Soft", "Glimmer tray");
        const std::string mslegit = MakeVersionedDll(files, "mslegit.dll", "Microsoft Corporation", "Legit");
        // One file of exactly 1,500,000 bytes and one of 1,500,001: the first is expected among
        // the samples, the second is not.
        std::ofstream(files / "limit.dll", std::ios::binary) << std::string(1'500'000, 'L');
        std::ofstream(files / "over.dll", std::ios::binary) << std::string(1'500'001, 'O');
        std::string description = kFamily;
        description += "copy C:\\Program Files\\Glimmer\\glimbar.dll = " + glimbar + "\n";
        description += "copy C:\\Program Files\\Glimmer\\glimtray.exe = " + glimtray + "\n";
        // keepme.dll has the very bytes of glimbar.dll under another path, so finding both among
        // the samples shows that equal content doesn't merge them. SendsTheArchive later excepts
        // this file by name.
        description += "copy C:\\Program Files\\Glimmer\\keepme.dll = " + glimbar + "\n";
        description += "copy C:\\windows\\system32\\mslegit.dll = " + mslegit + "\n";
        description += "copy C:\\Glimmer\\limit.dll = " + (files / "limit.dll").string() + "\n";
        description += "copy C:\\Glimmer\\over.dll = " + (files / "over.dll").string() + "\n";
        // The file lines give content in place of a host path. These files have no version
        // resource, so their company and description cells come out empty, and the differing texts
        // "MZ one" and "MZ two" tell the two common.dll files apart in the archive.
        description += "file C:\\windows\\system32\\glimhelp.dll = MZ helper\n";
        description += "file C:\\Glimmer\\common.dll = MZ one\n";
        description += "file C:\\Program Files\\Glimmer\\dup\\common.dll = MZ two\n";
        auto parsed = targetgen::parse_description(description);
        // A failed ASSERT returns from this function at once, so nothing below runs on a
        // description that didn't parse.
        ASSERT_TRUE(parsed) << parsed.error().message();
        s_prefix = (s_dir->path() / "prefix").string();
        auto built = targetgen::build_target(*parsed, s_prefix, {});
        ASSERT_TRUE(built) << built.error().message();
        // A program of the family running: a host executable inside the target, as its process shows it.
        const stdfs::path proc = stdfs::path(s_prefix) / "drive_c/Glimmer/glimproc.exe";
        // The folder drive_c/Glimmer already exists because the build put common.dll and others
        // there. The program must lie inside the prefix for its process to show up under a drive C
        // path.
        stdfs::copy_file("/bin/sleep", proc);
        const std::string procPath = proc.string();
        // posix_spawn wants pointers to non-const characters though it doesn't change the strings.
        // procPath has to live until the call returns, since argv points into it. The argument
        // makes the program sleep for 30 seconds, so the tests that expect its row must get there
        // within that time.
        char* argv[] = {const_cast<char*>(procPath.c_str()), const_cast<char*>("30"), nullptr};
        // On failure the id goes back to 0, which the tests read as "no running program": they
        // then leave the process out of the rows and samples they expect.
        if (posix_spawn(&s_child, procPath.c_str(), nullptr, nullptr, argv, environ) != 0)
            s_child = 0;
    }
    static void TearDownTestSuite() {
        // The test for a positive id matters: kill with 0 would signal the whole process group,
        // this test program included. waitpid collects the ended child before its folder is
        // deleted.
        if (s_child > 0) {
            kill(s_child, SIGKILL);
            waitpid(s_child, nullptr, 0);
        }
        delete s_dir;
        s_dir = nullptr;
    }

    // Runs before each test and opens the shared prefix anew, so no test sees a resolver or
    // registry that another has used. The skip must come before the check of s_dir, which is null
    // when the tools are missing.
    void SetUp() override {
        if (!HaveResourceTools())
            GTEST_SKIP() << "llvm-rc and lld-link (Debian's llvm and lld) are not installed";
        ASSERT_NE(s_dir, nullptr);
        auto target = qv::platform::target::Target::open(s_prefix);
        ASSERT_TRUE(target);
        // The target moves into the resolver, so from here on it is reached through
        // m_resolver->target(); the local variable must not be read again.
        m_resolver.emplace(std::move(*target));
        auto reg =
            registry::Registry::open({m_resolver->target().system_reg(), m_resolver->target().user_reg(),
                                      m_resolver->target().userdef_reg()});
        ASSERT_TRUE(reg);
        m_registry.emplace(std::move(*reg));
    }

    // Gives the name of each entry in the folder, files as well as folders and whatever they are
    // called. A test can therefore only expect an empty list if it puts nothing of its own there.
    static std::vector<std::string> QvReportFolders(const stdfs::path& temp) {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(temp))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite. Null means that
    // the target was never begun.
    static inline qv_test::TempFolder* s_dir = nullptr;
    static inline std::string s_prefix;
    static inline pid_t s_child = 0;
    // Both are optional because they can only be made from an opened target, which SetUp provides.
    std::optional<qv::platform::path::Resolver> m_resolver;
    std::optional<registry::Registry> m_registry;
};

} // namespace

TEST(ReportCollectorText, PathRules) {
    struct Row {
        const char* input;
        const char* image;   // NormalizeImagePath
        const char* service; // ServiceImageFile
    };
    const Row rows[] = {
        {"\\SystemRoot\\System32\\smss.exe", "C:\\windows\\System32\\smss.exe",
         "C:\\windows\\System32\\smss.exe"},
        {"\\??\\C:\\Program Files\\a\\b.exe", "C:\\Program Files\\a\\b.exe", "C:\\Program Files\\a\\b.exe"},
        {"\\Device\\HarddiskVolume1\\x\\y.exe", "C:\\x\\y.exe", "C:\\x\\y.exe"},
        // Volume numbers of two digits lose them all, not one.
        {"\\Device\\HarddiskVolume12\\x\\y.exe", "C:\\x\\y.exe", "C:\\x\\y.exe"},
        {"%SystemRoot%\\system32\\svchost.exe -k netsvcs", "%SystemRoot%\\system32\\svchost.exe -k netsvcs",
         "C:\\windows\\system32\\svchost.exe"},
        {"system32\\drivers\\glim.sys", "system32\\drivers\\glim.sys",
         "C:\\windows\\system32\\drivers\\glim.sys"},
        {"\"C:\\Program Files\\G\\svc.exe\" -run", "\"C:\\Program Files\\G\\svc.exe\" -run",
         "C:\\Program Files\\G\\svc.exe"},
        // A prefix counts only up to a separator.
        {"system32x\\a.exe", "system32x\\a.exe", "system32x\\a.exe"},
        {"SystemRootFake\\a.exe", "SystemRootFake\\a.exe", "SystemRootFake\\a.exe"},
    };
    // The table shows where the two functions part. NormalizeImagePath rewrites the kernel-style
    // prefixes but leaves arguments, quotes and %SystemRoot% as they stand; ServiceImageFile goes
    // on to a plain file path. "system32\drivers\glim.sys" stays unchanged in the first and gains
    // "C:\windows\" in the second.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(NormalizeImagePath(row.input, "C:\\windows"), row.image);
        EXPECT_EQ(ServiceImageFile(row.input, "C:\\windows"), row.service);
    }
}

TEST(ReportCollectorText, RunValueSamples) {
    struct Row {
        const char* data;
        const char* sample; // nullptr: none
    };
    const Row rows[] = {
        {"rundll32.exe foo.dll,Entry", "C:\\windows\\system32\\foo.dll"},
        {"RUNDLL32 \"C:\\Glim\\a.dll\",Run", "C:\\Glim\\a.dll"},
        {"\"C:\\Program Files\\G\\tray.EXE\" /tray", "C:\\Program Files\\G\\tray.EXE"},
        {"C:\\G\\setup.tmp.exe", "C:\\G\\setup.tmp.exe"}, // ".exe" first, wherever ".tmp" stands
        {"C:\\G\\x.com /q", "C:\\G\\x.com"},
        {"cmd /c echo hi", nullptr},
        {"", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data);
        // The second argument is the folder for a bare library name: "rundll32.exe foo.dll,Entry"
        // gives foo.dll in system32, while a path with a drive keeps its own folder. For rundll32
        // the sample is the library before the comma, not rundll32 itself.
        auto sample = RunValueSampleFile(row.data, "C:\\windows\\system32");
        if (row.sample)
            EXPECT_EQ(sample.value_or("(none)"), row.sample);
        else
            EXPECT_FALSE(sample) << *sample;
    }
    // The match ignores case and accepts the word anywhere in the company text, but "Micro Soft"
    // with its space doesn't count, nor does an empty company.
    EXPECT_TRUE(IsMicrosoftCompany("Microsoft Corporation"));
    EXPECT_TRUE(IsMicrosoftCompany("(c) MICROSOFT"));
    EXPECT_FALSE(IsMicrosoftCompany("Micro Soft"));
    EXPECT_FALSE(IsMicrosoftCompany(""));
}

TEST(ReportCollectorText, MailSettings) {
    qv_test::TempFolder dir("qv-report-ini");
    // A file that doesn't exist is no error: each setting takes its default.
    const CReportMailSettings defaults = ReadReportMailSettings((dir.path() / "missing.ini").string());
    EXPECT_EQ(defaults.host, kDefaultReportMailServer);
    EXPECT_EQ(defaults.port, 25);
    EXPECT_EQ(defaults.mailbox, kDefaultAnalystsMailbox);
    const std::string ini = dir.Write("QvReport.ini", "[MAIL]\r\nSERVER=127.0.0.1\r\nPORT=2525\r\n"
                                                      "MAILBOX=lab@example.org\r\n");
    const CReportMailSettings read = ReadReportMailSettings(ini);
    EXPECT_EQ(read.host, "127.0.0.1");
    EXPECT_EQ(read.port, 2525);
    EXPECT_EQ(read.mailbox, "lab@example.org");
    // 70000 is above 65535, the highest port. Cut to 16 bits it would become 4464, so the expected
    // 25 shows that the value is refused and the default used, not wrapped round.
    const std::string bad = dir.Write("bad.ini", "[MAIL]\r\nPORT=70000\r\n");
    EXPECT_EQ(ReadReportMailSettings(bad).port, 25);
}

// Every section over the planted family: its rows, in order, and the samples chosen.
TEST_F(ReportCollectorTest, PageRowsAndSamples) {
    CountingProgress progress;
    CReportCollector collector(*m_resolver, *m_registry, progress);
    // The survey alone, without archive or mail. It fills both the page and the sample list that
    // the rest of this test reads.
    ASSERT_TRUE(collector.CollectSections());
    const auto rows = PageRows(collector.Page().Page());

    EXPECT_TRUE(HasRun(rows, {"<b>HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run</b>",
                              "____\"Glimmer=&quot;C:\\Program Files\\Glimmer\\glimtray.exe&quot; /tray\"",
                              "____\"Legit=rundll32.exe mslegit.dll,Run\"",
                              "____\"Limit=C:\\Glimmer\\limit.dll\"", "____\"Over=C:\\Glimmer\\over.dll\"",
                              "<b>HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run</b>",
                              "____\"Echo=cmd /c echo &lt;hi&gt; &amp; bye\"",
                              "____\"Helper=rundll32.exe glimhelp.dll,Entry\""}));
    // The first row is the uninstall key's name; the second joins its DisplayName and
    // UninstallString with "=".
    EXPECT_TRUE(HasRun(
        rows, {"____<b>Glimmer</b>", "______\"Glimmer Toolbar=C:\\Program Files\\Glimmer\\uninst.exe\""}));
    // glimbar.dll follows the dup folder directly, so the common.dll inside dup gets no row here:
    // the listing names a subfolder without going into it.
    EXPECT_TRUE(HasRun(rows, {"<b>C:\\Program Files</b>", "____<b>C:\\Program Files\\Common Files</b>",
                              "____<b>C:\\Program Files\\Glimmer</b>", "__________<b>dup</b>",
                              "__________glimbar.dll | Glimmer Soft | Glimmer toolbar",
                              "__________glimtray.exe | Glimmer Soft | Glimmer tray",
                              "__________keepme.dll | Glimmer Soft | Glimmer toolbar"}));
    // The Windows drive's root: folders, and files that are not Microsoft's.
    EXPECT_TRUE(HasRun(rows, {"<b>C:\\</b>"}));
    EXPECT_TRUE(HasRun(rows, {"______<b>Glimmer</b>"}));
    // The system folder lists the helper, not the Microsoft library.
    EXPECT_TRUE(HasRun(rows, {"______glimhelp.dll |  | "}));
    // The " |" after the name limits the search to file rows with company cells. The Run value and
    // the service also mention mslegit.dll, and those mentions are allowed.
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(),
                      [](const std::string& r) { return r.find("mslegit.dll |") != std::string::npos; }),
        0);
    EXPECT_TRUE(
        HasRun(rows, {"<b>ActiveX Control</b>", "______<b>Glimmer Control</b>", "____________<b>CLSID</b>",
                      "____________{99999999-2222-3333-4444-555555555555}", "____________<b>CODEBASE</b>",
                      "____________http://glimmer.example/glimx.cab", "____________<b>Files</b>",
                      "____________C:\\windows\\Downloaded Program Files\\glimx.ocx", "<br/>"}));
    EXPECT_TRUE(HasRun(
        rows, {"<b>HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects</b>",
               "____\"{11111111-2222-3333-4444-555555555555}=C:\\Program Files\\Glimmer\\glimbar.dll\"",
               "<b>HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar</b>"}));
    // One row for each of the three planted hooks: the class id found as the value's name, then
    // the file from that class's InProcServer32 key.
    EXPECT_TRUE(HasRun(
        rows, {"<b>HKLM\\SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks</b>",
               "____\"{66666666-2222-3333-4444-555555555555}=C:\\Glimmer\\common.dll\"",
               "____\"{77777777-2222-3333-4444-555555555555}=C:\\Program Files\\Glimmer\\dup\\common.dll\"",
               "____\"{88888888-2222-3333-4444-555555555555}=C:\\Program Files\\Glimmer\\keepme.dll\"",
               "<b>HKCU\\SOFTWARE\\Microsoft\\Internet Explorer\\URLSearchHooks</b>"}));
    // A service without a display name; a Microsoft one has its name row alone.
    EXPECT_TRUE(
        HasRun(rows, {"<b>GlimSvc</b>", "NULL=\\??\\C:\\Program Files\\Glimmer\\glimtray.exe -service",
                      "<b>LegitSvc</b>"}));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Legit service=system32\\mslegit.dll"), 0);
    EXPECT_TRUE(HasRun(rows, {"<b>HKCU\\SOFTWARE</b>", "Glimmer"}));
    EXPECT_TRUE(HasRun(rows, {"<b>{11111111-2222-3333-4444-555555555555}</b>",
                              "___InprocServer32=C:\\Program Files\\Glimmer\\glimbar.dll",
                              "___ProgID=Glimmer.Bar.1"}));
    // The AppInit_DLLs value names the same common.dll as the first search hook, which is why that
    // path still stands only once among the samples.
    EXPECT_TRUE(HasRun(rows, {"<b>HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows</b>",
                              "AppInit_DLLs=C:\\Glimmer\\common.dll"}));

    // The running program of the family, with the host libraries it maps listed but never sampled.
    std::vector<std::string> expected = {
        "C:\\Program Files\\Glimmer\\glimtray.exe", // Run HKLM
        "C:\\Glimmer\\limit.dll",                   // exactly 1,500,000 bytes; over.dll is one byte more
        "C:\\windows\\system32\\glimhelp.dll",      // Run HKCU through rundll32
        "C:\\Program Files\\Glimmer\\glimbar.dll",  // browser helper
        "C:\\Glimmer\\common.dll",                  // two files of one name
        "C:\\Program Files\\Glimmer\\dup\\common.dll",
        "C:\\Program Files\\Glimmer\\keepme.dll",
    };
    // The process row and its sample are expected only if the spawn worked. The sample goes to the
    // front because the running programs are surveyed before the Run values.
    if (s_child > 0) {
        EXPECT_TRUE(HasRun(rows, {"<b>C:\\Glimmer\\glimproc.exe</b> | <b></b> | <b></b>"}));
        expected.insert(expected.begin(), "C:\\Glimmer\\glimproc.exe");
    }
    // Compared whole and in order, so an extra sample fails too. glimtray.exe is named by both the
    // Run value and GlimSvc but stands once, whereas keepme.dll and glimbar.dll, equal in content,
    // both stand: duplicates are told by path. mslegit.dll, whose maker is Microsoft, is absent.
    EXPECT_EQ(collector.Samples(), expected);
}

// The whole run: the archive holds the page, the samples (the excepted one left out) and the attachment,
// and the analysts' server receives it; nothing stays in the temporary folder.
TEST_F(ReportCollectorTest, SendsTheArchive) {
    if (!HaveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    qv_test::TempFolder dir("qv-report-run");
    stdfs::create_directories(dir / "server");
    stdfs::create_directories(dir / "decoded");
    stdfs::create_directories(dir / "temp");
    stdfs::create_directories(dir / "program");
    // The exception list holds a bare file name, without a folder, and is matched against samples
    // that are full paths.
    dir.Write("list.txt", "keepme.dll\r\n");
    // The list is packed by the project's own qvdb tool into the program folder that is later
    // handed to the collector. The cd lets the command use relative names, and a result other than
    // 0 stops the test, since an archive made without the list would contain keepme.dll.
    ASSERT_EQ(
        std::system(("cd '" + dir.path().string() +
                     "' && '" QV_BIN_DIR "/qvdb' pack --text-body --tag 'Qv Report Except List' --key '" +
                     MakeExceptListKey() + "' list.txt program/qvrpt_ecpt.dat >/dev/null")
                        .c_str()),
        0);
    const std::string attachment = dir.Write("notes.txt", "what I saw\n");
    TestServer server("smtp_sink.py", dir / "server");
    // A port of 0 means there is no server to send to, so the test ends here.
    ASSERT_NE(server.port(), 0);

    CountingProgress progress;
    CReportCollector collector(*m_resolver, *m_registry, progress);
    CReportForm form{.name = "Hong",
                     .email = "hong@example.org",
                     .title = "toolbar appeared",
                     .details = "line one\r\nline <two>",
                     .attachment = attachment,
                     .consent = true};
    CReportMailSettings mail{.host = "127.0.0.1", .port = server.port(), .mailbox = "lab@example.org"};
    // A fixed time makes the results comparable: tm_year counts from 1900 and tm_mon from 0, so
    // 107 and 11 stand for December 2007. The archive's name becomes 20071204153045.zip, and the
    // page's date row shows the same moment.
    std::tm when{};
    when.tm_year = 2007 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 4;
    when.tm_hour = 15;
    when.tm_min = 30;
    when.tm_sec = 45;
    EXPECT_EQ(collector.CollectAndSendReport(form, mail, dir / "temp", dir / "program", when),
              ReportOutcome::Sent);
    server.Stop();
    EXPECT_TRUE(QvReportFolders(dir / "temp").empty());
    // keepme.dll is gone from the list itself, not just from the archive. PageRowsAndSamples,
    // which runs the survey alone, still expects it.
    EXPECT_EQ(std::count(collector.Samples().begin(), collector.Samples().end(),
                         "C:\\Program Files\\Glimmer\\keepme.dll"),
              0);

    // The envelope's first line is cut off; the substring starts at the newline that ended it,
    // hence the leading "\n". What remains is the sender, taken from the form's address, and then
    // the mailbox from the mail settings.
    EXPECT_EQ(platform_test::read_text(dir / "server/envelope-1.txt")
                  .substr(platform_test::read_text(dir / "server/envelope-1.txt").find('\n')),
              "\nhong@example.org\nlab@example.org\n");
    ASSERT_TRUE(Decode(dir / "server/message-1.eml", dir / "decoded"));
    // The body is plain text: its line break is a line break, not mark-up.
    EXPECT_EQ(platform_test::read_text(dir / "decoded/body"), "line one\nline <two>\n");
    EXPECT_EQ(platform_test::read_text(dir / "decoded/attachment-1.name"), "20071204153045.zip");
    const stdfs::path zip = dir / "decoded/attachment-1";
    const std::string pw = ReportArchivePassword();
    const std::string names = Shell("unzip -Z1 '" + zip.string() + "'");
    // Members come in a fixed order: the samples in the order they were chosen, then the page,
    // then the form's attachment.
    std::string expected = s_child > 0 ? "glimproc.exe\n" : "";
    // Two samples of one name are two members of two names: unpacking keeps both.
    expected += "glimtray.exe\nlimit.dll\nglimhelp.dll\nglimbar.dll\ncommon.dll\ncommon_2.dll\nqvreport."
                "html\nnotes.txt\n";
    EXPECT_EQ(names, expected);
    // Shell returns output and not a status, so the command prints unzip's own result. A 0 means
    // that each member could be decrypted with the password and passed its checksum.
    EXPECT_EQ(Shell("unzip -P " + pw + " -t '" + zip.string() + "' >/dev/null 2>&1; echo $?"), "0\n");
    EXPECT_EQ(Shell("unzip -P " + pw + " -p '" + zip.string() + "' notes.txt"), "what I saw\n");
    const std::string page = Shell("unzip -P " + pw + " -p '" + zip.string() + "' qvreport.html");
    const auto rows = PageRows(page);
    // 날짜 : 2007년 12월 04일 15-30-45, then the form's texts, the details escaped with their line breaks.
    EXPECT_TRUE(HasRun(
        rows, {"\xB3\xAF\xC2\xA5 : 2007\xB3\xE2 12\xBF\xF9 04\xC0\xCF 15-30-45", "\xC0\xCC\xB8\xA7 : Hong",
               "e \xB8\xDE\xC0\xCF : hong@example.org", "\xC1\xA6\xB8\xF1 : toolbar appeared",
               "<br/>\xBB\xF3\xBC\xBC\xC1\xA4\xBA\xB8<br/><br/>line one<br/>line &lt;two&gt;"}));
    EXPECT_NE(page.find("AppInit_DLLs=C:\\Glimmer\\common.dll"), std::string::npos);
    // The numbering follows the order of the samples: the file in C:\Glimmer was found first and
    // keeps its name, and the one in dup becomes common_2.dll. The contents prove that the names
    // weren't swapped.
    EXPECT_EQ(Shell("unzip -P " + pw + " -p '" + zip.string() + "' common.dll"), "MZ one");
    EXPECT_EQ(Shell("unzip -P " + pw + " -p '" + zip.string() + "' common_2.dll"), "MZ two");
    // The page says what each member was: 보낸 파일, then member and path, the attachment last.
    EXPECT_TRUE(HasRun(rows, {"<b>common.dll</b> | C:\\Glimmer\\common.dll",
                              "<b>common_2.dll</b> | C:\\Program Files\\Glimmer\\dup\\common.dll",
                              "<b>notes.txt</b> | \xBB\xE7\xBF\xEB\xC0\xDA\xB0\xA1 \xC3\xB7\xBA\xCE\xC7\xD1 "
                              "\xC6\xC4\xC0\xCF: notes.txt"}));
}

// Without consent: no survey, no archive, the form's texts alone.
TEST_F(ReportCollectorTest, WithoutConsentOnlyTheTexts) {
    if (!HaveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    qv_test::TempFolder dir("qv-report-texts");
    stdfs::create_directories(dir / "server");
    stdfs::create_directories(dir / "decoded");
    stdfs::create_directories(dir / "temp");
    TestServer server("smtp_sink.py", dir / "server");
    CountingProgress progress;
    CReportCollector collector(*m_resolver, *m_registry, progress);
    CReportForm form{.name = "Hong",
                     .email = "hong@example.org",
                     .title = "t",
                     .details = "a\r\nb",
                     .attachment = "",
                     .consent = false};
    CReportMailSettings mail{.host = "127.0.0.1", .port = server.port(), .mailbox = "lab@example.org"};
    // The same empty folder serves as temporary and program folder, so there is no exception list
    // here and the run must do without one.
    EXPECT_EQ(collector.CollectAndSendReport(form, mail, dir / "temp", dir / "temp"), ReportOutcome::Sent);
    server.Stop();
    EXPECT_TRUE(QvReportFolders(dir / "temp").empty());
    EXPECT_TRUE(collector.Samples().empty());
    ASSERT_TRUE(Decode(dir / "server/message-1.eml", dir / "decoded"));
    // A single line means a single part: the message is plain text and not a multipart with an
    // archive attached.
    EXPECT_EQ(platform_test::read_text(dir / "decoded/structure"), "text/plain quoted-printable euc-kr\n");
    EXPECT_EQ(platform_test::read_text(dir / "decoded/body"), "a\nb\n");
}

// A cancel in any section, or a mail server that is not there, leaves no archive and no folder behind.
TEST_F(ReportCollectorTest, CancelAndFailureLeaveNothing) {
    struct Row {
        const char* status; // cancel once this status shows ("" any); nullptr: never
        int steps;
        ReportOutcome outcome;
    };
    // 프로세스를 분석중입니다, 설치된 프로그램을 분석중입니다, 레지스트리 분석중입니다
    const Row rows[] = {
        {"", 0, ReportOutcome::Cancelled},
        {"\xBC\xB3\xC4\xA1\xB5\xC8 \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5\xC0\xBB "
         "\xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF"
         "\xB4\xD9",
         3, ReportOutcome::Cancelled},
        {"\xB7\xB9\xC1\xF6\xBD\xBA\xC6\xAE\xB8\xAE \xBA\xD0\xBC\xAE\xC1\xDF\xC0\xD4\xB4\xCF\xB4\xD9", 0,
         ReportOutcome::Cancelled},
        {nullptr, 0, ReportOutcome::Failed},
    };
    // One port serves all rows, though only the row without a cancel gets as far as trying to
    // connect to it.
    const std::uint16_t closedPort = FreePort();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status ? row.status : "no cancel");
        qv_test::TempFolder dir("qv-report-cancel");
        CountingProgress progress;
        // A null status leaves cancel_at unset, so that run goes through to the mail. An empty
        // string is a different case: it sets cancel_at and matches the first status shown.
        if (row.status) {
            progress.cancel_at = row.status;
            progress.steps_before_cancel = row.steps;
        }
        CReportCollector collector(*m_resolver, *m_registry, progress);
        CReportForm form{.name = "Hong",
                         .email = "hong@example.org",
                         .title = "t",
                         .details = "d",
                         .attachment = "",
                         .consent = true};
        CReportMailSettings mail{.host = "127.0.0.1", .port = closedPort};
        // Keeps the wait for a reply short, so that the row meant to fail can't hold up the suite.
        mail.replyTimeout = std::chrono::milliseconds(500);
        // Consent is given in each row, so the survey starts each time. The folder is new for each
        // row and nothing else is put in it, so a single entry left afterwards comes from the run
        // itself.
        EXPECT_EQ(collector.CollectAndSendReport(form, mail, dir.path(), dir.path()), row.outcome);
        EXPECT_TRUE(QvReportFolders(dir.path()).empty());
        // A cancelled run sends nothing: the mail's status (메일을 ...) never shows.
        const bool mailed =
            std::any_of(progress.statuses.begin(), progress.statuses.end(),
                        [](const std::string& s) { return s.starts_with("\xB8\xDE\xC0\xCF"); });
        // The failing row must have shown the mail's status, which proves that it got as far as
        // sending and didn't stop earlier for another reason.
        EXPECT_EQ(mailed, row.outcome != ReportOutcome::Cancelled);
    }
}

// Wine's own fresh prefix. Its libraries that carry a maker name Microsoft, so no class gets rows of its
// own and nothing is chosen as a sample; its service programs carry no version information at all, and 7-Zip,
// reading each service's program, decides which services get their "name=path" row.
TEST(ReportCollectorWine, WinesOwnPrefix) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    if (!source || !stdfs::exists(stdfs::path(source) / "system.reg"))
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    if (Shell("command -v 7z").empty())
        GTEST_SKIP() << "7z is not installed";
    // Opens the prefix named by the environment variable directly, without the fixture, so this
    // test depends neither on the resource tools nor on the planted family.
    auto target = qv::platform::target::Target::open(source);
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    auto reg = registry::Registry::open(
        {resolver.target().system_reg(), resolver.target().user_reg(), resolver.target().userdef_reg()});
    ASSERT_TRUE(reg);
    CReportProgress progress;
    CReportCollector collector(resolver, *reg, progress);
    ASSERT_TRUE(collector.CollectSections());
    // Compared with an empty list, not just tested for emptiness, so a failure prints the paths
    // that were chosen.
    EXPECT_EQ(collector.Samples(), std::vector<std::string>{});
    const std::string page = collector.Page().Page();
    // The rows of the section under a title, up to the next title.
    auto section = [&](std::string_view title) {
        // The ">" before and the "<TR>" after make the whole title match, so a longer title that
        // merely contains this one isn't taken.
        const std::size_t at = page.find(">" + std::string(title) + "<TR>");
        // A marker row in place of an empty list makes a missing section fail with a readable
        // message.
        if (at == std::string::npos)
            return std::vector<std::string>{"(no section)"};
        // The search for the next title starts behind this section's own tag attribute. After the
        // last section it finds nothing, and the huge length that results makes substr run to the
        // end of the page.
        return PageRows(page.substr(at, page.find("CLASS=title", at) - at));
    };
    // 클래스아이디
    EXPECT_EQ(section("\xC5\xAC\xB7\xA1\xBD\xBA\xBE\xC6\xC0\xCC\xB5\xF0"), std::vector<std::string>{"<br/>"});

    // The expected rows are worked out from the registry and 7-Zip's reading of the programs,
    // without using the page. The services are taken in the order the registry lists them, and the
    // page must follow the same order.
    std::vector<std::string> expected;
    auto services = reg->open_key(registry::Root::LocalMachine, "System\\CurrentControlSet\\Services");
    ASSERT_TRUE(services);
    for (const auto& name : services->subkey_names().value_or(std::vector<std::string>{})) {
        expected.push_back("<b>" + name + "</b>");
        auto key = services->open(name);
        ASSERT_TRUE(key);
        auto image = key->query_string("ImagePath");
        // A service without an ImagePath has no program to check, so it keeps its second row,
        // which then ends right after the "=".
        if (image) {
            auto host = resolver.to_host(ServiceImageFile(*image, "C:\\windows"));
            // sed keeps just the CompanyName value. A path that has no host file, or a program
            // without version information, gives an empty company, which isn't Microsoft's, so the
            // row stays.
            const std::string company =
                host ? Shell("7z l -slt '" + *host + "' 2>/dev/null | sed -n 's/^CompanyName: //p'") : "";
            if (IsMicrosoftCompany(company))
                continue;
        }
        // The row shows the ImagePath as the registry holds it, with its arguments and variables;
        // the resolved path served only to find the maker. A missing display name reads "NULL", as
        // for GlimSvc in the planted target.
        expected.push_back(key->query_string("DisplayName").value_or("NULL") + "=" + image.value_or(""));
    }
    expected.push_back("<br/>");
    // If the services couldn't be listed, value_or would leave no names and "<br/>" would be the
    // only expected row. This check keeps the comparison from passing on an empty section.
    ASSERT_GT(expected.size(), 20u);
    // 서비스 프로그램
    EXPECT_EQ(section("\xBC\xAD\xBA\xF1\xBD\xBA \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5"), expected);
}
