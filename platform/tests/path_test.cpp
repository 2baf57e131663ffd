#include "platform/path.h"
#include "platform/text.h"
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace path = qv::platform::path;
namespace target = qv::platform::target;
namespace stdfs = std::filesystem;
using qv::ErrorCode;

namespace {

TEST(PathParse, NormalisesAsWindowsDoes) {
    struct Row {
        std::string in;
        std::string out;   // when it parses
        ErrorCode error{}; // else
    };
    const Row rows[] = {
        {"C:\\Windows\\System32", "C:\\Windows\\System32"},
        {"c:/windows//system32/", "C:\\windows\\system32"},
        {"C:", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
        {"C:\\..\\..\\Windows", "C:\\Windows"}, // ".." stops at the root
        {"C:\\a\\..\\..\\..\\etc\\passwd", "C:\\etc\\passwd"},
        {"C:\\dir.\\file.txt. . ", "C:\\dir\\file.txt"},
        {"C:\\a...\\b", "C:\\a..\\b"},
        {"C:\\...\\b", "C:\\...\\b"}, // three dots is a name
        {"\\\\?\\C:\\x", "C:\\x"},
        {"\\??\\D:\\drivers\\x.sys", "D:\\drivers\\x.sys"},
        {"C:\\\xC7\xD1\xB1\xDB\\A", "C:\\\xC7\xD1\xB1\xDB\\A"}, // code page 949 passes through
        {"Windows\\System32", "", ErrorCode::Invalid},
        {"\\Windows", "", ErrorCode::Invalid},
        {"C:Windows", "", ErrorCode::Invalid},
        {"1:\\x", "", ErrorCode::Invalid},
        {"", "", ErrorCode::Invalid},
        {"C:\\a*b", "", ErrorCode::Invalid},
        {"C:\\a?b", "", ErrorCode::Invalid},
        {"C:\\a\\b:stream", "", ErrorCode::Invalid},
        {"C:\\a\tb", "", ErrorCode::Invalid},
        {"\\\\server\\share\\x", "", ErrorCode::Unsupported},
        {"\\\\.\\pipe\\x", "", ErrorCode::Unsupported},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        auto p = path::normalize(row.in);
        if (row.error != ErrorCode{}) {
            ASSERT_FALSE(p);
            EXPECT_EQ(p.error().code(), row.error);
        } else {
            ASSERT_TRUE(p) << p.error().message();
            EXPECT_EQ(*p, row.out);
        }
    }
}

TEST(PathParse, KeepsTheMaxPathLimit) {
    std::string fits = "C:\\" + std::string(256, 'a'); // 259 bytes: fits with its NUL
    std::string too_long = fits + "b";
    EXPECT_TRUE(path::normalize(fits));
    auto r = path::normalize(too_long);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), ErrorCode::OutOfRange);
    EXPECT_TRUE(path::normalize(too_long, path::Limit::None));
}

TEST(PathParse, SplitsAndJoinsText) {
    struct Row {
        std::string in, name, parent;
    };
    const Row rows[] = {
        {"C:\\a\\b.txt", "b.txt", "C:\\a"},
        {"C:\\a\\", "a", "C:\\"},
        {"C:\\a", "a", "C:\\"},
        {"C:\\", "", "C:\\"},
        {"C:/x/y", "y", "C:/x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(path::file_name(row.in), row.name);
        EXPECT_EQ(path::parent(row.in), row.parent);
    }
    EXPECT_EQ(path::join("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(path::join("C:\\", "b"), "C:\\b");
    EXPECT_EQ(path::join("C:\\a\\", "\\b"), "C:\\a\\b");
}

// A small prefix in a temporary folder: drive_c with a few files, C: and Z: links.
class PathResolve : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = stdfs::canonical(m_folder.path());
        m_c = m_dir / "drive_c";
        stdfs::create_directories(m_c / "Windows/System32");
        stdfs::create_directories(m_c / "Program Files/App");
        stdfs::create_directories(m_dir / "dosdevices");
        stdfs::create_directory_symlink("../drive_c", m_dir / "dosdevices/c:");
        stdfs::create_directory_symlink("/", m_dir / "dosdevices/z:");
        touch(m_c / "Windows/System32/Kernel32.dll");
        touch(m_c / "Windows/win.ini");
        auto t = target::Target::open(m_dir.string());
        ASSERT_TRUE(t);
        m_resolver = std::make_unique<path::Resolver>(std::move(t).value());
    }
    static void touch(const stdfs::path& p) { std::ofstream(p) << "x"; }
    std::string host(const std::string& rel) const { return (m_c / rel).string(); }

    platform_test::TempDir m_folder{"qv-path"};
    stdfs::path m_dir, m_c;
    std::unique_ptr<path::Resolver> m_resolver;
};

TEST_F(PathResolve, FindsEachComponentWithoutRegardToCase) {
    struct Row {
        std::string win;
        std::string host;
    };
    const Row rows[] = {
        {"C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL", "Windows/System32/Kernel32.dll"},
        {"c:/windows/system32/kernel32.dll", "Windows/System32/Kernel32.dll"},
        {"C:\\program files\\APP", "Program Files/App"},
        {"C:\\Windows\\NEW FILE.TXT", "Windows/NEW FILE.TXT"}, // missing: appended as written
        {"C:\\nothing\\Deeper\\x", "nothing/Deeper/x"},
        {"C:\\Windows\\..\\..\\..\\WIN.INI", "WIN.INI"}, // ".." cannot leave the drive
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.win);
        auto h = m_resolver->to_host(row.win);
        ASSERT_TRUE(h) << h.error().message();
        EXPECT_EQ(*h, host(row.host));
    }
    auto root = m_resolver->to_host("C:\\");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, m_c.string());
    EXPECT_EQ(m_resolver->to_host("Q:\\x").error().code(), ErrorCode::NotFound);
    EXPECT_EQ(m_resolver->to_host("relative\\x").error().code(), ErrorCode::Invalid);
}

TEST_F(PathResolve, LongPathSpellsEachComponentAsItsFolderDoes) {
    stdfs::create_directories(m_c / "Program Files (x86)");
    stdfs::create_directories(m_c / "Documents and Settings/All Users");
    touch(m_c / "Program Files/App/Read Me First.txt");
    touch(m_c / "Program Files/App/report.v1.draft.doc");
    struct Row {
        std::string in;
        std::string out;   // when it resolves
        ErrorCode error{}; // else
    };
    const Row rows[] = {
        {"c:\\windows\\system32\\KERNEL32.DLL", "C:\\Windows\\System32\\Kernel32.dll"},
        {"C:/program files/app", "C:\\Program Files\\App"},
        {"C:\\", "C:\\"},
        // A short name that one entry alone has is resolved; the rest goes on from there.
        {"C:\\DOCUME~1\\ALLUSE~1", "C:\\Documents and Settings\\All Users"},
        {"C:\\Program Files\\App\\README~1.TXT", "C:\\Program Files\\App\\Read Me First.txt"},
        {"C:\\Program Files\\App\\REPORT~1.DOC", "C:\\Program Files\\App\\report.v1.draft.doc"},
        // Two folders have PROGRA~1 as their first short name, and nothing names a short name ~2 or ~5:
        // they stay as written, and so does everything after them.
        {"C:\\progra~1\\app\\x.exe", "C:\\progra~1\\app\\x.exe"},
        {"C:\\Windows\\SYSTEM~2\\x", "C:\\Windows\\SYSTEM~2\\x"},
        {"C:\\Windows\\missing.dll", "", ErrorCode::NotFound},
        {"C:\\Nothing\\Deeper", "", ErrorCode::NotFound},
        {"Q:\\x", "", ErrorCode::NotFound},
        {"relative\\x", "", ErrorCode::Invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        auto p = m_resolver->long_path(row.in);
        if (row.error != ErrorCode{}) {
            ASSERT_FALSE(p);
            EXPECT_EQ(p.error().code(), row.error);
        } else {
            ASSERT_TRUE(p) << p.error().message();
            EXPECT_EQ(*p, row.out);
        }
    }
}

TEST_F(PathResolve, AnExactSpellingWinsOverAnotherCase) {
    // Three spellings among many other names, so that they lie apart in the listing and its index.
    touch(m_c / "Windows/readme.TXT");
    for (int i = 0; i < 300; ++i)
        touch(m_c / ("Windows/file" + std::to_string(i) + ".dll"));
    touch(m_c / "Windows/Readme.txt");
    touch(m_c / "Windows/README.TXT");
    m_resolver->clear();
    EXPECT_EQ(*m_resolver->to_host("C:\\windows\\README.TXT"), host("Windows/README.TXT"));
    EXPECT_EQ(*m_resolver->to_host("C:\\windows\\Readme.txt"), host("Windows/Readme.txt"));
    EXPECT_EQ(*m_resolver->to_host("C:\\windows\\readme.TXT"), host("Windows/readme.TXT"));
    // No spelling of the listing: the first name in byte order, every time.
    EXPECT_EQ(*m_resolver->to_host("C:\\windows\\readme.txt"), host("Windows/README.TXT"));
    EXPECT_EQ(*m_resolver->to_host("C:\\windows\\FILE299.DLL"), host("Windows/file299.dll"));
    EXPECT_EQ(*m_resolver->long_path("C:\\WINDOWS\\FILE7.DLL"), "C:\\Windows\\file7.dll");
}

// A path that begins with the folders of the path asked before goes on from where that one went: the same
// answers as a walk from the drive's root, by any spelling, on another drive, and after a forget().
TEST_F(PathResolve, APathAfterAnotherFindsItsFoldersAsAFreshWalkWould) {
    stdfs::create_directories(m_c / "Dir");
    stdfs::create_directories(m_c / "dir");
    stdfs::create_directory_symlink("Windows/System32", m_c / "sys");
    struct Row {
        std::string win;
        std::string host;        // to_host
        std::string long_form{}; // long_path, when it is asked
    };
    const Row rows[] = {
        {"C:\\Windows\\System32\\x.dll", "Windows/System32/x.dll"},
        {"c:\\WINDOWS\\system32\\KERNEL32.DLL", "Windows/System32/Kernel32.dll",
         "C:\\Windows\\System32\\Kernel32.dll"},
        {"C:\\windows\\WIN.INI", "Windows/win.ini", "C:\\Windows\\win.ini"},
        // Two folders of one folded name: each spelling finds its own, any other the first in byte order.
        {"C:\\Dir\\a.txt", "Dir/a.txt"},
        {"C:\\dir\\a.txt", "dir/a.txt"},
        {"C:\\DIR\\a.txt", "Dir/a.txt"},
        {"C:\\dir\\b.txt", "dir/b.txt"},
        // A link asked last is the link itself; a path below it goes through it.
        {"C:\\sys", "sys"},
        {"C:\\sys\\kernel32.dll", "Windows/System32/Kernel32.dll", "C:\\sys\\Kernel32.dll"},
        {"C:\\SYS\\kernel32.dll", "Windows/System32/Kernel32.dll"},
        {"C:\\Windows\\System32\\kernel32.dll", "Windows/System32/Kernel32.dll"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.win);
        auto h = m_resolver->to_host(row.win);
        ASSERT_TRUE(h) << h.error().message();
        EXPECT_EQ(*h, host(row.host));
        if (!row.long_form.empty()) {
            auto l = m_resolver->long_path(row.win);
            ASSERT_TRUE(l) << l.error().message();
            EXPECT_EQ(*l, row.long_form);
        }
    }
    // The same names on another drive are that drive's.
    auto z = m_resolver->to_host("Z:\\Windows\\System32\\x.dll");
    ASSERT_TRUE(z);
    EXPECT_EQ(*z, "/Windows/System32/x.dll");

    // A folder renamed and forgotten: the next path below it finds the new name.
    EXPECT_EQ(*m_resolver->to_host("C:\\program files\\app\\x.exe"), host("Program Files/App/x.exe"));
    stdfs::rename(host("Program Files/App"), host("Program Files/APP"));
    m_resolver->forget(host("Program Files"));
    EXPECT_EQ(*m_resolver->to_host("C:\\program files\\app\\x.exe"), host("Program Files/APP/x.exe"));
    EXPECT_EQ(*m_resolver->long_path("C:\\program files\\app"), "C:\\Program Files\\APP");
}

// A folder found once answers for its names as the whole path would: long_path is the oracle, for found,
// missing, short and link names, names that parse() trims or refuses, and folders a short name leaves as
// written.
TEST_F(PathResolve, ANameInAFolderFoundOnceHasTheLongFormOfItsWholePath) {
    stdfs::create_directories(m_c / "Documents and Settings/All Users");
    stdfs::create_directories(m_c / "Program Files (x86)");
    touch(m_c / "Program Files/App/Read Me First.txt");
    touch(m_c / "Program Files/App/a.b");
    touch(m_c / "Program Files/App/\xED\x95\x9C\xEA\xB8\x80.txt"); // "한글.txt"
    stdfs::create_symlink("/etc/passwd", m_c / "Program Files/App/outside");
    stdfs::create_symlink("../../Windows/win.ini", m_c / "Program Files/App/inside");
    const std::string folders[] = {
        "C:\\PROGRAM FILES\\APP",
        "c:/program files/app",
        "C:\\PROGRA~3\\APP",
        "C:\\Program Files\\App.",
        "C:\\Program Files\\..\\Program Files\\App",
        "C:\\DOCUME~1\\ALLUSE~1",
        "C:\\progra~1\\app",
        "C:\\Windows\\SYSTEM32",
        "C:\\",
        "C:\\Nothing",
        "C:\\Windows\\win.ini",
    };
    const std::string names[] = {
        "README~1.TXT",
        "read me first.txt",
        "A.B",
        "a.b.",
        "a.b. . ",
        "missing.dll",
        "x~9",
        "...",
        "\xC7\xD1\xB1\xDB.TXT",
        "\xC7",
        "a*b",
        "a?",
        "outside",
        "INSIDE",
        "kernel32.dll",
        ".",
        "..",
        "x\\a.b",
        "",
    };
    for (const std::string& folder : folders) {
        auto found = m_resolver->long_folder(folder);
        for (const std::string& name : names) {
            const std::string whole = folder + "\\" + name;
            SCOPED_TRACE(whole);
            auto expected = m_resolver->long_path(whole);
            if (!found) {
                // A folder without a long form leaves none to the names in it (".." names another folder).
                if (name != "." && name != ".." && name.find('\\') == std::string::npos) {
                    EXPECT_FALSE(expected);
                }
                continue;
            }
            // Asked again after the listings were dropped: the folder found before still answers.
            for (int pass = 0; pass < 2; ++pass) {
                auto got = m_resolver->long_name(*found, name);
                ASSERT_EQ(got.has_value(), expected.has_value()) << (got ? *got : got.error().message());
                if (expected)
                    EXPECT_EQ(*got, *expected);
                else
                    EXPECT_EQ(got.error().code(), expected.error().code()) << got.error().message();
                m_resolver->clear();
            }
        }
    }
    auto documents = m_resolver->long_folder("C:\\DOCUME~1");
    ASSERT_TRUE(documents);
    EXPECT_EQ(documents->windows, "C:\\Documents and Settings");
    EXPECT_FALSE(documents->as_written);
    auto stopped = m_resolver->long_folder("C:\\PROGRA~1\\APP");
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->as_written);
    EXPECT_EQ(m_resolver->long_folder("C:\\Nothing").error().code(), ErrorCode::NotFound);
}

// A folder read in several blocks of directory records, with names of every length around the eight bytes
// the listing copies at a time, in all cases: each is found by any spelling of it.
TEST_F(PathResolve, FindsEveryNameOfABigFolderByAnySpelling) {
    const stdfs::path big = m_c / "Big";
    stdfs::create_directories(big);
    std::vector<std::string> made;
    for (int i = 0; i < 2500; ++i) {
        std::string name = "n" + std::to_string(i);
        name += std::string(static_cast<std::size_t>(i % 23), i % 3 == 0 ? 'q' : 'Q');
        if (i % 5 == 0)
            name += ".DLL";
        if (i % 7 == 0)
            name = "\xEA\xB0\x80" + name; // a non-ASCII first letter
        touch(big / name);
        made.push_back(name);
    }
    m_resolver->clear();
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // Windows paths are code page 949 text; the host spells names in UTF-8.
        for (const std::string& spelling : {upper, lower}) {
            auto h = m_resolver->to_host("C:\\big\\" + qv::platform::text::utf8_to_cp949_lossy(spelling));
            ASSERT_TRUE(h) << h.error().message();
            EXPECT_EQ(*h, host("Big/" + name));
            auto l = m_resolver->long_path("C:\\BIG\\" + qv::platform::text::utf8_to_cp949_lossy(spelling));
            ASSERT_TRUE(l) << l.error().message();
            EXPECT_EQ(*l, "C:\\Big\\" + qv::platform::text::utf8_to_cp949_lossy(name));
        }
    }
    EXPECT_EQ(m_resolver->long_path("C:\\Big\\n2500").error().code(), ErrorCode::NotFound);
}

TEST_F(PathResolve, LinksThatLeaveTheDriveAreNotFollowed) {
    stdfs::create_directory_symlink("/etc", m_c / "Windows/etc");
    stdfs::create_symlink("/etc/passwd", m_c / "passwd");
    stdfs::create_directory_symlink("..", m_c / "up"); // the prefix folder: outside drive_c
    stdfs::create_symlink("/nonexistent/made-later", m_c / "dangling");
    stdfs::create_directory_symlink("Windows/System32", m_c / "sys"); // inside: followed
    struct Row {
        std::string win;
        std::string host;  // when it resolves
        ErrorCode error{}; // else
    };
    const Row rows[] = {
        {"C:\\Windows\\ETC\\passwd", "", ErrorCode::Denied},
        {"C:\\Windows\\etc", "", ErrorCode::Denied},
        {"C:\\PASSWD", "", ErrorCode::Denied},
        {"C:\\up\\system.reg", "", ErrorCode::Denied},
        {"C:\\up\\drive_c\\Windows", "", ErrorCode::Denied},
        {"C:\\dangling", "", ErrorCode::Denied},
        {"C:\\SYS\\kernel32.dll", "Windows/System32/Kernel32.dll"},
        {"C:\\sys", "sys"}, // the link itself, so that deleting it deletes the link
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.win);
        auto h = m_resolver->to_host(row.win);
        if (row.error != ErrorCode{}) {
            ASSERT_FALSE(h) << *h;
            EXPECT_EQ(h.error().code(), row.error);
        } else {
            ASSERT_TRUE(h) << h.error().message();
            EXPECT_EQ(*h, host(row.host));
        }
    }
    // The whole host is reachable only when a caller names Z:.
    auto z = m_resolver->to_host("Z:\\ETC\\PASSWD");
    ASSERT_TRUE(z);
    EXPECT_EQ(*z, stdfs::exists("/etc/passwd") ? "/etc/passwd" : "/ETC/PASSWD");
}

TEST_F(PathResolve, SeesFilesMadeAfterTheFolderWasListed) {
    EXPECT_EQ(*m_resolver->to_host("C:\\windows\\LATER.TXT"), host("Windows/LATER.TXT"));
    touch(m_c / "Windows/later.txt");
    // The folder's modification time changed: a miss reads it again.
    struct stat st {};
    ASSERT_EQ(stat(host("Windows").c_str(), &st), 0);
    EXPECT_EQ(*m_resolver->to_host("C:\\windows\\LATER.TXT"), host("Windows/later.txt"));

    stdfs::rename(host("Windows/later.txt"), host("Windows/Renamed.txt"));
    m_resolver->forget(host("Windows"));
    EXPECT_EQ(*m_resolver->to_host("C:\\windows\\renamed.TXT"), host("Windows/Renamed.txt"));
}

TEST_F(PathResolve, MapsCodePage949NamesToUtf8OnTheHost) {
    touch(m_c / "\xED\x95\x9C\xEA\xB8\x80 Setup.EXE"); // "한글 Setup.EXE"
    auto h = m_resolver->to_host("C:\\\xC7\xD1\xB1\xDB setup.exe");
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, host("\xED\x95\x9C\xEA\xB8\x80 Setup.EXE"));
    auto w = m_resolver->to_windows(*h);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, "C:\\\xC7\xD1\xB1\xDB Setup.EXE");
    EXPECT_EQ(m_resolver->to_host("C:\\\xC7").error().code(), ErrorCode::Format);
}

TEST_F(PathResolve, MapsHostPathsBackToDrives) {
    struct Row {
        std::string host;
        std::string win;
    };
    const Row rows[] = {
        {host("Windows/System32/Kernel32.dll"), "C:\\Windows\\System32\\Kernel32.dll"},
        {host("Windows/../Windows/./win.ini"), "C:\\Windows\\win.ini"},
        {(m_dir / "dosdevices/c:/Windows").string(), "C:\\Windows"}, // through the drive link
        {m_c.string(), "C:\\"},
        {"/usr/bin/env", "Z:\\usr\\bin\\env"},
        {(m_dir / "system.reg").string(), "Z:" + std::string(m_dir) + "\\system.reg"},
        {"/", "Z:\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        auto w = m_resolver->to_windows(row.host);
        ASSERT_TRUE(w) << w.error().message();
        std::string expected = row.win;
        for (auto& c : expected)
            if (c == '/')
                c = '\\';
        EXPECT_EQ(*w, expected);
    }
    EXPECT_EQ(m_resolver->to_windows("relative/x").error().code(), ErrorCode::Invalid);
    std::string deep = host(std::string(300, 'a'));
    EXPECT_EQ(m_resolver->to_windows(deep).error().code(), ErrorCode::OutOfRange);
    EXPECT_TRUE(m_resolver->to_windows(deep, path::Limit::None));
}

TEST(PathWine, ResolvesInAPrefixMadeByWine) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    if (!prefix || !*prefix)
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    auto t = target::Target::open(prefix);
    ASSERT_TRUE(t);
    std::string c = t->drive('C')->root;
    path::Resolver resolver(std::move(t).value());

    auto k = resolver.to_host("C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL");
    ASSERT_TRUE(k) << k.error().message();
    EXPECT_EQ(*k, c + "/windows/system32/kernel32.dll");
    EXPECT_TRUE(stdfs::is_regular_file(*k));
    EXPECT_EQ(*resolver.to_windows(*k), "C:\\windows\\system32\\kernel32.dll");

    // Wine links the user's shell folders to the host's home: such a link leads out of C: and stays shut.
    for (const auto& user : stdfs::directory_iterator(c + "/users")) {
        std::error_code ec;
        for (const auto& e : stdfs::directory_iterator(user.path(), ec)) {
            if (!e.is_symlink())
                continue;
            auto target_path = stdfs::canonical(e.path(), ec);
            if (ec || target_path.string().starts_with(c + "/"))
                continue;
            std::string win =
                "C:\\users\\" + user.path().filename().string() + "\\" + e.path().filename().string();
            SCOPED_TRACE(win);
            auto r = resolver.to_host(win);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().code(), ErrorCode::Denied);
        }
    }
}

TEST(PathWine, DoesNotFollowALinkToEtcInACopyOfTheTree) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    if (!prefix || !*prefix)
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    const platform_test::TempDir folder("qv-path-wine");
    const stdfs::path dir = stdfs::canonical(folder.path());
    stdfs::create_directories(dir / "drive_c/windows/system32");
    stdfs::copy(stdfs::path(prefix) / "drive_c/windows/system32/drivers",
                dir / "drive_c/windows/system32/drivers", stdfs::copy_options::recursive);
    stdfs::copy(stdfs::path(prefix) / "drive_c/windows/win.ini", dir / "drive_c/windows/win.ini");
    stdfs::create_directory_symlink("/etc", dir / "drive_c/windows/system32/drivers/etc2");

    auto t = target::Target::open(dir.string());
    ASSERT_TRUE(t);
    path::Resolver resolver(std::move(t).value());
    EXPECT_TRUE(resolver.to_host("C:\\Windows\\WIN.INI"));
    auto r = resolver.to_host("C:\\WINDOWS\\system32\\DRIVERS\\ETC2\\passwd");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), ErrorCode::Denied);
    auto up = resolver.to_host("C:\\windows\\..\\..\\..\\..\\etc\\passwd");
    ASSERT_TRUE(up);
    EXPECT_EQ(*up, (dir / "drive_c/etc/passwd").string());
    EXPECT_FALSE(stdfs::exists(*up));
}

} // namespace
