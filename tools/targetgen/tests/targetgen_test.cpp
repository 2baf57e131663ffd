/*
 * Follows a description from text to a finished prefix. The parse tests look at the items and
 * error messages alone, without touching the disk. The build tests make prefixes in temporary
 * folders and read them back, partly as plain host files and partly through the platform layer, so
 * that both views have to agree. The last test runs the real program through the shell and checks
 * its exit codes and results.
 */
#include "../../../support/tests/temp_folder.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "qv_paths.h"
#include "targetgen/targetgen.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using registry::Root;
using registry::ValueType;

namespace {

// Binary mode keeps CR LF and zero bytes as they are on disk. A file that cannot be opened comes
// back as an empty string, so a comparison with expected text fails for a missing file, but a
// comparison with "" would not notice it.
std::string read_file(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Opens the three registry files that the build leaves at the top of the prefix. The check is an
// EXPECT because the ASSERT macros return without a value and so cannot be used in a function that
// returns one.
registry::Registry open_registry(const stdfs::path& prefix) {
    auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                         (prefix / "userdef.reg").string()});
    EXPECT_TRUE(reg) << reg.error().message();
    return std::move(*reg);
}

} // namespace

TEST(TargetgenParse, ItemsOfEachKind) {
    auto d = targetgen::parse_description(R"(# comment
; another
drive D: = cdrom
dir C:\Program Files\Adware
file C:\a.txt
file C:\b.txt = two  words
line C:\hosts = 127.0.0.1 ads.example
line C:\hosts =
bytes C:\mz.bin = 4D 5A,90 0
copy C:\t.exe = data/t.bin
[HKLM\Software\Adware]
@ = sz:default
Path = sz:C:\Program Files\Adware
"Odd = name" = expand:%SystemRoot%\x
List = multi:a|b||c
Count = dword:0x10
Big = qword:4294967296
Blob = hex:01,ff
Old = -
dir = sz:a value named dir
[-HKEY_CURRENT_USER\Software\Gone]
)");
    ASSERT_TRUE(d) << d.error().message();
    // The text has 21 lines; the two comments give no item, which leaves 19. Key lines and value
    // lines count as items of their own.
    ASSERT_EQ(d->lines.size(), 19u);
    const auto& lines = d->lines;

    auto drive = std::get<targetgen::DriveItem>(lines[0].item);
    EXPECT_EQ(lines[0].number, 3);
    EXPECT_EQ(drive.letter, 'D');
    EXPECT_EQ(drive.folder, "cdrom");
    EXPECT_EQ(std::get<targetgen::FolderItem>(lines[1].item).path, "C:\\Program Files\\Adware");
    EXPECT_EQ(std::get<targetgen::FileItem>(lines[2].item).data, "");
    // Spaces inside the text are kept; only those at the ends of a line are dropped.
    EXPECT_EQ(std::get<targetgen::FileItem>(lines[3].item).data, "two  words");
    // An item written with "line" carries its CR LF in the data already, unlike one written with
    // "file". With no text after the equals sign, the line end alone remains, as the next check
    // shows.
    EXPECT_EQ(std::get<targetgen::FileItem>(lines[4].item).data, "127.0.0.1 ads.example\r\n");
    EXPECT_EQ(std::get<targetgen::FileItem>(lines[5].item).data, "\r\n");
    // Spaces and commas both separate bytes, and the single digit 0 is a whole byte. The length 4
    // is given because the expected string ends in a zero byte, which would otherwise be taken for
    // its end.
    EXPECT_EQ(std::get<targetgen::FileItem>(lines[6].item).data, std::string("MZ\x90\x00", 4));
    auto copy = std::get<targetgen::FileItem>(lines[7].item);
    // For a copy, data holds the host path and not the content. The parser does not need the file
    // to exist; the build opens it later.
    EXPECT_EQ(copy.kind, targetgen::FileItem::Kind::Copy);
    EXPECT_EQ(copy.data, "data/t.bin");
    auto key = std::get<targetgen::KeyItem>(lines[8].item);
    EXPECT_EQ(key.root, Root::LocalMachine);
    EXPECT_EQ(key.path, "Software\\Adware");

    // Index 8 is the key line, 9 to 17 are its values in the order written, and 18 is the deleted
    // key. A new line in the text above shifts these numbers.
    auto value = [&](std::size_t i) { return std::get<targetgen::ValueItem>(lines[i].item); };
    // The default value, written "@", is stored under an empty name.
    EXPECT_EQ(value(9).name, "");
    // A value item repeats the path of the key line above it, so it can be applied without looking
    // back at earlier items.
    EXPECT_EQ(value(9).key, "Software\\Adware");
    EXPECT_EQ(value(10).strings, std::vector<std::string>{"C:\\Program Files\\Adware"});
    EXPECT_EQ(value(11).name, "Odd = name");
    EXPECT_EQ(value(11).type, ValueType::ExpandString);
    // Two bars in a row give an empty string in the middle of the list, and it is kept.
    EXPECT_EQ(value(12).strings, (std::vector<std::string>{"a", "b", "", "c"}));
    // Numbers are stored as little-endian bytes: 0x10 fills the first of four. The qword below is
    // 2 to the power 32, so its first four bytes are zero and the fifth is 1.
    EXPECT_EQ(value(13).bytes, (std::vector<std::uint8_t>{0x10, 0, 0, 0}));
    EXPECT_EQ(value(14).bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(value(15).bytes, (std::vector<std::uint8_t>{0x01, 0xff}));
    EXPECT_TRUE(value(16).remove);
    // Below a key line, "dir = ..." is read as a value named "dir" and not as a folder item.
    EXPECT_EQ(value(17).name, "dir");
    auto gone = std::get<targetgen::KeyItem>(lines[18].item);
    EXPECT_TRUE(gone.remove);
    EXPECT_EQ(gone.root, Root::CurrentUser);

    // UTF-8 text becomes the target's code page 949.
    auto korean = targetgen::parse_description("dir C:\\\xED\x95\x9C\n");
    ASSERT_TRUE(korean);
    // The one Korean character takes three bytes in UTF-8 and two in code page 949.
    EXPECT_EQ(std::get<targetgen::FolderItem>(korean->lines[0].item).path, "C:\\\xC7\xD1");
}

TEST(TargetgenParse, MistakesNameTheirLine) {
    struct Row {
        std::string text;
        std::string message;
    } rows[] = {
        {"Name = sz:x", "line 1: a value line needs a key line"},
        {"[HKLM\\A]\nName = str:x", "line 2: unknown value type \"str\""},
        {"[HKLM\\A]\nName = dword:0x100000000", "line 2: not a dword"},
        {"[HKLM\\A]\nName = dword:ten", "line 2: not a dword"},
        {"[HKLM\\A]\nName = hex:4g", "line 2: not hexadecimal bytes"},
        {"[HKLM\\A]\nName sz:x", "line 2: not an item"},
        {"[HKLM\\A]\nName = x", "line 2: a value is written"},
        {"[HKLM\\A]\n\"Name = sz:x", "line 2: a quoted value name is not closed"},
        {"[HKLM\\A]\n = sz:x", "line 2: a value needs a name"},
        {"[HKXX\\A]", "line 1: unknown registry root"},
        {"[HKLM]", "line 1: a root key itself"},
        {"[HKLM\\A", "line 1: a key line ends with"},
        {"\n\ndrive E = x", "line 3: a drive is written"},
        {"drive C: = x", "line 1: C: and Z: are made by targetgen"},
        {"drive D: = ../x", "line 1: a drive needs a folder inside the prefix"},
        {"dir C:\\a = b", "line 1: \"dir\" takes only a path"},
        {"bytes C:\\a", "line 1: \"bytes\" needs hexadecimal bytes"},
        {"copy C:\\a =", "line 1: \"copy\" needs the host file"},
        {"file", "line 1: a path is missing after \"file\""},
        {"dir C:\\\xF0\x9F\x98\x80", "line 1: text that code page 949 cannot hold"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto d = targetgen::parse_description(row.text);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().code(), qv::ErrorCode::Format);
        // Only the beginning is compared, so a message may go on with details or hints without
        // breaking the row.
        EXPECT_EQ(d.error().message().substr(0, row.message.size()), row.message) << d.error().message();
    }
}

TEST(TargetgenBuild, MakesTheTreeAndRegistryItDescribes) {
    qv_test::TempFolder tmp("qv-targetgen-test");
    stdfs::create_directories(tmp.path() / "src");
    {
        // The stream is a temporary and closes at the end of the statement, so the content is on
        // disk before the build copies it. The length 11 is four bytes up to \x01 plus the seven
        // letters of "payload"; without it the string would stop at the zero byte.
        std::ofstream(tmp.path() / "src" / "payload.bin", std::ios::binary)
            << std::string("MZ\0\x01payload", 11);
    }
    // Several lines lean on what came before them. The copy names its folder in another case and
    // must land in the one made by the dir line, the hosts line adds to the file from the
    // skeleton, and the last line deletes a value that the skeleton has set.
    auto d = targetgen::parse_description(R"(drive D: = cdrom
dir C:\Program Files\Adware\plugins
file C:\Program Files\Adware\readme.txt = Hello, world
line C:\windows\system32\drivers\etc\hosts = 127.0.0.1 ads.example
copy C:\PROGRAM FILES\adware\adware.exe = payload.bin
bytes D:\autorun.bin = 00 ff
[HKCU\Software\Microsoft\Windows\CurrentVersion\Run]
Adware = sz:C:\Program Files\Adware\adware.exe
[HKLM\System\CurrentControlSet\Services\adsvc]
Type = dword:1
DependOnService = multi:a|b
[HKLM\Software\Microsoft\Windows NT\CurrentVersion]
CSDVersion = -
)");
    ASSERT_TRUE(d) << d.error().message();
    stdfs::path prefix = tmp.path() / "prefix";
    targetgen::Options options;
    options.user = "kim";
    // "payload.bin" in the copy line is looked up from here, as main does with the description's
    // own folder.
    options.source_folder = (tmp.path() / "src").string();
    auto built = targetgen::build_target(*d, prefix.string(), options);
    ASSERT_TRUE(built) << built.error().message();

    // Files, found without regard to case as Windows would.
    stdfs::path adware = prefix / "drive_c" / "Program Files" / "Adware";
    EXPECT_TRUE(stdfs::is_directory(adware / "plugins"));
    EXPECT_EQ(read_file(adware / "readme.txt"), "Hello, world");
    EXPECT_EQ(read_file(adware / "adware.exe"), std::string("MZ\0\x01payload", 11));
    // The skeleton is applied first, so its localhost line comes before the described one.
    EXPECT_EQ(read_file(prefix / "drive_c" / "windows" / "system32" / "drivers" / "etc" / "hosts"),
              "127.0.0.1 localhost\r\n127.0.0.1 ads.example\r\n");
    EXPECT_EQ(read_file(prefix / "cdrom" / "autorun.bin"), std::string("\0\xff", 2));
    for (const auto& e : stdfs::directory_iterator(adware)) // no temporary file left behind
        EXPECT_FALSE(e.path().filename().string().starts_with(".qv-")) << e.path();

    // The platform layer reads it as a Windows system.
    auto target = qv::platform::target::Target::open(prefix.string());
    ASSERT_TRUE(target);
    ASSERT_NE(target->drive('D'), nullptr);
    // D: points to a folder within the prefix. Z: exists as well, although the description does
    // not mention it, but leads outside.
    EXPECT_TRUE(target->drive('D')->in_prefix);
    EXPECT_FALSE(target->drive('Z')->in_prefix);

    auto reg = open_registry(prefix);
    EXPECT_TRUE(reg.load_warnings().empty());
    auto run = reg.open_key(Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->query_string("Adware").value_or(""), "C:\\Program Files\\Adware\\adware.exe");
    auto svc = reg.open_key(Root::LocalMachine, "System\\CurrentControlSet\\Services\\adsvc");
    ASSERT_TRUE(svc);
    EXPECT_EQ(svc->query_dword("Type").value_or(0), 1u);
    EXPECT_EQ(svc->query_multi_string("DependOnService").value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"a", "b"}));
    auto nt = reg.open_key(Root::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_TRUE(nt);
    EXPECT_EQ(nt->query_string("CurrentVersion").value_or(""), "5.1");
    // The skeleton sets this to "Service Pack 3" and the description removes it again, while its
    // neighbour CurrentVersion keeps the skeleton's value.
    EXPECT_FALSE(nt->has_value("CSDVersion"));

    // The skeleton's folders are where the shell says they are.
    auto sh = qv::platform::shell::Shell::open(reg);
    ASSERT_TRUE(sh);
    // The resolver takes over the target, so the drive checks on it have to come before this line.
    qv::platform::path::Resolver resolver(std::move(*target));
    for (auto folder :
         {qv::platform::shell::Folder::Startup, qv::platform::shell::Folder::Desktop,
          qv::platform::shell::Folder::CommonStartup, qv::platform::shell::Folder::InternetCache,
          qv::platform::shell::Folder::Cookies, qv::platform::shell::Folder::System}) {
        SCOPED_TRACE(static_cast<int>(folder));
        auto windows = sh->folder(folder);
        ASSERT_TRUE(windows);
        EXPECT_TRUE(windows->starts_with("C:\\"));
        // Turns the Windows path from the registry into a host path. This ties the shell folder
        // values of the skeleton to its dir lines: changing one without the other fails here.
        auto host = resolver.to_host(*windows);
        ASSERT_TRUE(host);
        EXPECT_TRUE(stdfs::is_directory(*host)) << *host;
    }
    EXPECT_EQ(sh->folder(qv::platform::shell::Folder::Profile).value_or(""), "C:\\users\\kim");
    // The user's own TEMP value is expected, not the system one in C:\windows\temp, and the shell
    // adds the closing backslash.
    EXPECT_EQ(sh->temp_folder(), "C:\\users\\kim\\Temp\\");

    // A path longer than MAX_PATH, for the suite to meet in a scan.
    const std::string deep = "C:\\" + std::string(120, 'a') + "\\" + std::string(120, 'b') + "\\long.txt";
    auto long_path = targetgen::parse_description("file " + deep + " = far down");
    ASSERT_TRUE(long_path);
    // This is the second build into the same prefix. It is accepted because targetgen made the
    // folder before, and the file item creates the missing parent folders itself, as no dir line
    // names them.
    ASSERT_TRUE(targetgen::build_target(*long_path, prefix.string(), options));
    EXPECT_EQ(read_file(prefix / "drive_c" / std::string(120, 'a') / std::string(120, 'b') / "long.txt"),
              "far down");
}

TEST(TargetgenBuild, RefusesForeignFoldersAndPathsOutsideTheTarget) {
    qv_test::TempFolder tmp("qv-targetgen-test");
    stdfs::create_directories(tmp.path() / "foreign");
    std::ofstream(tmp.path() / "foreign" / "precious.txt") << "keep me";
    // An empty description is valid and has no items, so the refusal below can only come from the
    // state of the folder.
    auto empty = targetgen::parse_description("");
    ASSERT_TRUE(empty);
    auto refused = targetgen::build_target(*empty, (tmp.path() / "foreign").string(), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), qv::ErrorCode::Denied);
    EXPECT_EQ(read_file(tmp.path() / "foreign" / "precious.txt"), "keep me");
    // The refusal comes before anything is created, so the foreign folder does not gain a drive_c.
    EXPECT_FALSE(stdfs::exists(tmp.path() / "foreign" / "drive_c"));

    stdfs::path prefix = tmp.path() / "prefix";
    targetgen::Options bare;
    bare.bare = true;
    // Code is the error a row should end with. Io is used as a marker instead: the row that
    // carries it is expected to succeed.
    struct Row {
        std::string text;
        qv::ErrorCode code;
    } rows[] = {
        {"file Z:\\tmp\\escaped.txt = x", qv::ErrorCode::Denied},
        {"dir Q:\\nowhere", qv::ErrorCode::NotFound},
        {"file C:\\..\\..\\escaped.txt = x", qv::ErrorCode::Io}, // ".." stops at the drive's root
        {"copy C:\\x = /nonexistent/file", qv::ErrorCode::NotFound},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto d = targetgen::parse_description(row.text);
        // All rows are well formed; what is wrong with them shows only when they are built.
        ASSERT_TRUE(d);
        // The rows share one prefix, so the third one also shows that a build can succeed there
        // after two that failed.
        auto r = targetgen::build_target(*d, prefix.string(), bare);
        if (row.code == qv::ErrorCode::Io) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_TRUE(stdfs::exists(prefix / "drive_c" / "escaped.txt"));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().code(), row.code) << r.error().message();
            EXPECT_EQ(r.error().message().substr(0, 7), "line 1:");
        }
    }
    EXPECT_FALSE(stdfs::exists("/tmp/escaped.txt"));
    // Followed literally from prefix/drive_c, the two ".." steps would end in the temporary folder
    // itself, and the file would appear here instead of in drive_c.
    EXPECT_FALSE(stdfs::exists(tmp.path() / "escaped.txt"));
    // A bare target has no skeleton.
    EXPECT_FALSE(stdfs::exists(prefix / "drive_c" / "windows"));
}

TEST(TargetgenProgram, HelpAndARun) {
    std::string program = std::string(QV_BIN_DIR) + "/targetgen";
    std::string help_file = ::testing::TempDir() + "targetgen-help.txt";
    // std::system returns a wait status, not the exit code. WIFEXITED first makes sure the program
    // ended by itself, and only then does WEXITSTATUS give a meaningful number.
    int status = std::system((program + " --help > " + help_file).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string help = read_file(help_file);
    for (const char* word : {"drive D:", "dword:", "expand:", "--bare", "[-HKLM"})
        EXPECT_NE(help.find(word), std::string::npos) << word;

    qv_test::TempFolder tmp("qv-targetgen-test");
    std::ofstream(tmp.path() / "t.txt") << "[HKLM\\Software\\Demo]\nName = sz:value\n";
    // Without --bare the skeleton is included, so the checks below find both the described key and
    // the profile folder named after --user.
    status = std::system(
        (program + " --user demo " + (tmp.path() / "t.txt").string() + " " + (tmp.path() / "prefix").string())
            .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto reg = open_registry(tmp.path() / "prefix");
    auto key = reg.open_key(Root::LocalMachine, "Software\\Demo");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->query_string("Name").value_or(""), "value");
    EXPECT_TRUE(stdfs::is_directory(tmp.path() / "prefix" / "drive_c" / "users" / "demo" / "Desktop"));

    // The first line lacks its path, which is a mistake in the description and not in the
    // arguments, so the program should end with 1 and not 2. The message it prints is sent to
    // /dev/null to keep the test output short.
    std::ofstream(tmp.path() / "bad.txt") << "dir\n[HKLM\\A]\nx = y\n";
    status = std::system((program + " " + (tmp.path() / "bad.txt").string() + " " +
                          (tmp.path() / "prefix2").string() + " 2>/dev/null")
                             .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}
