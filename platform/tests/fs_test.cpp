/*
 * Runs the fs functions on a real folder tree and checks what they return as well as what they
 * leave on disk. The fixture builds a small Wine-style prefix, opens it as a Target and hands that
 * to a Resolver; tests then pass Windows paths to fs and inspect the same files through
 * std::filesystem. SetUp runs anew before a fixture test, so changes made by one test do not reach
 * the next. Wildcard and time conversion are tested without files, and the last test reads a real
 * Wine prefix named by the environment, or is skipped.
 */
#include "platform/fs.h"
#include "platform/text.h"
#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace target = qv::platform::target;
namespace stdfs = std::filesystem;
using qv::ErrorCode;

namespace {

TEST(FsWildcard, MatchesAsWindowsDoes) {
    struct Row {
        std::string mask, name;
        bool match;
    };
    // The mask has to use up the whole name. With "*a*b" on "xxaYYbZZ" the "b" is found but "ZZ"
    // is left over, so there is no match; the closing star of "*a*b*" takes it. A final ".*" may
    // stand for nothing, so "readme.*" fits "README", yet it cannot absorb the "2" of "readme2",
    // which is not a dot.
    const Row rows[] = {
        {"*.*", "README", true}, // no dot, still matched
        {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},
        {"*", "anything.at.all", true},
        {"*.exe", "SETUP.EXE", true},
        {"*.exe", "setup.exe.bak", false},
        {"*.exe", "setupexe", false},
        {"*.ex?", "a.exa", true},
        {"*.ex?", "a.ex", false},
        {"readme.*", "README", true},
        {"readme.*", "readme.txt", true},
        {"readme.*", "readme2", false},
        {"*.", "Makefile", true}, // names without an extension
        {"*.", "a.txt", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"KIV_*.BIN", "kiv_12345.bin", true},
        {"*a*b*", "xxaYYbZZ", true},
        {"*a*b", "xxaYYbZZ", false},
        {"file.txt", "FILE.TXT", true},
        {"file.txt", "file.tx", false},
        // "?" is one character, a two-byte one included: "한?" matches "한글".
        {"\xC7\xD1?", "\xC7\xD1\xB1\xDB", true},
        {"\xC7\xD1??", "\xC7\xD1\xB1\xDB", false},
        {"*\xB1\xDB.TXT", "\xC7\xD1\xB1\xDB.txt", true},
    };
    // The trace puts mask and name into a failure message, and EXPECT lets the remaining rows run
    // after a mismatch.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mask + " ~ " + row.name);
        EXPECT_EQ(fs::matches_wildcard(row.mask, row.name), row.match);
    }
}

TEST(FsTime, CountsFrom1601) {
    // The result counts steps of 100 ns from 1601. The Unix epoch lies 11644473600 seconds later,
    // and times 10,000,000 steps a second that gives 116444736000000000.
    EXPECT_EQ(fs::to_filetime(0, 0), 116444736000000000u);
    // One second adds 10,000,000 steps and 500 ns adds 5, hence the ending 10000005.
    EXPECT_EQ(fs::to_filetime(1, 500), 116444736010000005u);
    // Exactly the start of 1601, so the count is zero.
    EXPECT_EQ(fs::to_filetime(-11644473600, 0), 0u);
    // One second before 1601 stays at zero; an unsigned count would otherwise wrap round to a
    // huge, far future time.
    EXPECT_EQ(fs::to_filetime(-11644473601, 0), 0u);
}

// A small prefix in a temporary folder: drive_c with a few files, C: and Z: links.
class FsTest : public ::testing::Test {
protected:
    // The tree has to exist before Target::open is called on it. canonical resolves links in the
    // temporary path, so m_dir and m_c name the real location. The ASSERT ends SetUp on failure,
    // and gtest then does not run the test body, which would dereference a null m_resolver.
    void SetUp() override {
        m_dir = stdfs::canonical(m_folder.path());
        m_c = m_dir / "drive_c";
        stdfs::create_directories(m_c / "Windows/Temp/Sub");
        stdfs::create_directories(m_dir / "dosdevices");
        // The link text is relative to dosdevices, so it reaches the drive_c folder next to it.
        stdfs::create_directory_symlink("../drive_c", m_dir / "dosdevices/c:");
        // Z: shows the host's root, which gives the tests a drive that lies outside the prefix.
        stdfs::create_directory_symlink("/", m_dir / "dosdevices/z:");
        write(m_c / "Windows/Temp/Setup.EXE", "MZ setup");
        write(m_c / "Windows/Temp/readme", "no extension");
        write(m_c / "Windows/Temp/notes.txt", "text");
        write(m_c / "Windows/Temp/Sub/deep.dll", "MZ");
        auto t = target::Target::open(m_dir.string());
        ASSERT_TRUE(t);
        m_resolver = std::make_unique<path::Resolver>(std::move(t).value());
    }

    // The stream is a temporary that dies at the end of the statement, so the bytes are flushed
    // and the file closed before the caller goes on. An existing file is truncated first.
    static void write(const stdfs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // fails when the file is missing.
    static std::string read(const stdfs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Keeps the order in which find returned the entries, so callers check sorting too. An error
    // is recorded as a test failure and gives an empty list; a caller that expects an empty list
    // therefore cannot pass by way of an error.
    std::vector<std::string> names(std::string_view pattern) {
        std::vector<std::string> out;
        auto r = fs::find(*m_resolver, pattern);
        EXPECT_TRUE(r) << r.error().message();
        if (r)
            for (auto& e : *r)
                out.push_back(e.name);
        return out;
    }
    // Whether the temporary folder keeps user extended attributes (tmpfs before Linux 6.6 does not).
    bool has_xattrs() {
        // The probe file sits beside drive_c, not in it, so it cannot turn up in a listing of C:.
        write(m_dir / "probe", "");
        return setxattr((m_dir / "probe").c_str(), "user.probe", "1", 1, 0) == 0;
    }

    // Members are destroyed in reverse order, so the resolver goes before the temporary folder it
    // works on.
    platform_test::TempDir m_folder{"qv-fs"};
    stdfs::path m_dir, m_c;
    std::unique_ptr<path::Resolver> m_resolver;
};

TEST_F(FsTest, FindListsMatchesSortedWithoutDotEntries) {
    using V = std::vector<std::string>;
    // The order ignores case: by plain bytes "Setup.EXE" and "Sub" would come before "notes.txt".
    EXPECT_EQ(names("C:\\WINDOWS\\TEMP\\*.*"), (V{"notes.txt", "readme", "Setup.EXE", "Sub"}));
    EXPECT_EQ(names("C:\\windows\\temp\\*.exe"), (V{"Setup.EXE"}));
    EXPECT_EQ(names("C:\\windows\\temp\\SETUP.exe"), (V{"Setup.EXE"}));
    // A mask ending in a dot picks names without an extension, and folders count as well as files.
    EXPECT_EQ(names("C:\\windows\\temp\\*."), (V{"readme", "Sub"}));
    // No match in an existing folder is a success with an empty list; only the missing folder
    // below is an error.
    EXPECT_EQ(names("C:\\windows\\temp\\*.zip"), V{});

    auto missing = fs::find(*m_resolver, "C:\\nowhere\\*.*");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), ErrorCode::NotFound);
    // A file used as a folder gives the same code as a folder that does not exist.
    auto file_as_folder = fs::find(*m_resolver, "C:\\windows\\temp\\notes.txt\\*.*");
    ASSERT_FALSE(file_as_folder);
    EXPECT_EQ(file_as_folder.error().code(), ErrorCode::NotFound);

    auto entries = fs::find(*m_resolver, "C:\\Windows\\Temp\\*.*");
    ASSERT_TRUE(entries);
    for (const auto& e : *entries) {
        SCOPED_TRACE(e.name);
        if (e.name == "Sub") {
            // The comparison is exact, so a folder must not carry the archive bit that plain files
            // get.
            EXPECT_EQ(e.attributes, fs::kDirectory);
        } else {
            EXPECT_EQ(e.attributes, fs::kArchive);
            EXPECT_EQ(e.size, stdfs::file_size(m_c / "Windows/Temp" / e.name));
        }
        // The bound is a moment in 2017 on the 1601 scale. A time left in Unix seconds would be
        // far below it and fail.
        EXPECT_GT(e.last_write_time, fs::to_filetime(1500000000, 0));
    }
}

TEST_F(FsTest, FindSkipsLinksThatLeaveTheDrive) {
    stdfs::create_directory_symlink("/etc", m_c / "Windows/Temp/etc");
    stdfs::create_symlink("/etc/passwd", m_c / "Windows/Temp/passwd");
    // Three steps up from Temp pass Windows and drive_c and end in the prefix, so the target lies
    // beside drive_c and off the drive.
    stdfs::create_symlink("../../../system.reg", m_c / "Windows/Temp/reg");
    stdfs::create_symlink("nowhere", m_c / "Windows/Temp/dangling");
    // The one link here whose target exists on the drive; it has to stay in the listing.
    stdfs::create_symlink("notes.txt", m_c / "Windows/Temp/inside.txt");
    using V = std::vector<std::string>;
    EXPECT_EQ(names("C:\\Windows\\Temp\\*.*"), (V{"inside.txt", "notes.txt", "readme", "Setup.EXE", "Sub"}));
    // exists answers plain false for a link that leaves the drive, while stat on a path through
    // such a link reports Denied.
    EXPECT_FALSE(fs::exists(*m_resolver, "C:\\Windows\\Temp\\passwd"));
    EXPECT_EQ(fs::stat(*m_resolver, "C:\\Windows\\Temp\\etc\\passwd").error().code(), ErrorCode::Denied);
}

TEST_F(FsTest, ListingBeneathTheDriveMarksLinksAndRefusesASwappedFolder) {
    stdfs::create_directory_symlink("/etc", m_c / "Windows/Temp/etc");
    stdfs::create_symlink("notes.txt", m_c / "Windows/Temp/inside.txt");
    // Unlike find, this listing keeps links that leave the drive and flags them, so a caller can
    // see them without following them.
    auto entries = fs::list_folder_beneath(*m_resolver, "C:\\windows\\temp");
    ASSERT_TRUE(entries) << entries.error().message();
    std::vector<std::string> listed;
    // Adding the flag to the text lets one comparison check names, order and link marks together.
    for (const auto& e : *entries)
        listed.push_back(e.name + (e.link ? " (link)" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"etc (link)", "inside.txt (link)", "notes.txt", "readme",
                                                "Setup.EXE", "Sub"}));
    for (const auto& e : *entries) {
        if (e.name == "Sub") {
            EXPECT_EQ(e.attributes, fs::kDirectory);
        } else if (e.name == "notes.txt") {
            EXPECT_EQ(e.size, 4u);
        }
    }
    // The folder is known to the resolver; then it is swapped for a link out of the drive.
    ASSERT_TRUE(fs::find(*m_resolver, "C:\\Windows\\Temp\\Sub\\*.*"));
    // Sub was a real folder when find went through it just above. The refusal must therefore come
    // from what is on disk at the time of listing, not from what an earlier lookup found.
    stdfs::rename(m_c / "Windows/Temp/Sub", m_c / "Windows/Temp/Sub.old");
    stdfs::create_directory_symlink("/etc", m_c / "Windows/Temp/Sub");
    auto swapped = fs::list_folder_beneath(*m_resolver, "C:\\Windows\\Temp\\Sub");
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().code(), ErrorCode::Denied);
    // So is a folder below it, and a folder on a drive outside the prefix.
    auto below = fs::list_folder_beneath(*m_resolver, "C:\\Windows\\Temp\\Sub\\ssl");
    ASSERT_FALSE(below);
    // Z: leads to the host's root, so /etc is refused for lying outside the prefix, whereas a
    // missing folder on C: is NotFound.
    EXPECT_EQ(fs::list_folder_beneath(*m_resolver, "Z:\\etc").error().code(), ErrorCode::Denied);
    EXPECT_EQ(fs::list_folder_beneath(*m_resolver, "C:\\nowhere").error().code(), ErrorCode::NotFound);
    auto root = fs::list_folder_beneath(*m_resolver, "C:\\");
    ASSERT_TRUE(root) << root.error().message();
    // SetUp puts only Windows directly into drive_c; the count of one also shows that "." and ".."
    // are left out.
    EXPECT_EQ(root->size(), 1u);
}

TEST_F(FsTest, FindShowsHostNamesInCodePage949) {
    write(m_c / "Windows/Temp/\xED\x95\x9C\xEA\xB8\x80.txt", "ko"); // 한글.txt
    // A character that code page 949 lacks is shown as a single "?", though it takes four bytes in
    // the host name.
    write(m_c / "Windows/Temp/\xF0\x9F\x98\x80.txt", "emoji");      // no code page 949 form
    using V = std::vector<std::string>;
    // The order goes by unsigned byte value: "?" is 0x3F, "n" is 0x6E and the Korean name starts
    // with 0xC7. Compared as signed chars, the Korean name would come first.
    EXPECT_EQ(names("C:\\Windows\\Temp\\*.txt"), (V{"?.txt", "notes.txt", "\xC7\xD1\xB1\xDB.txt"}));
    // The opposite direction: a code page 949 path has to find the UTF-8 host file, and the
    // extension may differ in case. The name returned has the case stored on disk.
    auto info = fs::stat(*m_resolver, "C:\\Windows\\Temp\\\xC7\xD1\xB1\xDB.TXT");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "\xC7\xD1\xB1\xDB.txt");
    EXPECT_EQ(info->size, 2u);
}

TEST_F(FsTest, AttributesFollowWine) {
    // No attribute is stored for this file; the leading dot alone makes it hidden.
    write(m_c / "Windows/.profile", "");
    // Taking the write permission from owner, group and others is what makes the file show as
    // read-only below.
    stdfs::permissions(m_c / "Windows/Temp/notes.txt",
                       stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write,
                       stdfs::perm_options::remove);
    struct Row {
        std::string path;
        uint32_t attributes;
    };
    const Row rows[] = {
        {"C:\\", fs::kDirectory},
        {"C:\\windows", fs::kDirectory},
        {"C:\\windows\\temp\\setup.exe", fs::kArchive},
        {"C:\\windows\\temp\\notes.txt", fs::kArchive | fs::kReadOnly},
        {"C:\\windows\\.profile", fs::kArchive | fs::kHidden},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto a = fs::attributes(*m_resolver, row.path);
        ASSERT_TRUE(a) << a.error().message();
        EXPECT_EQ(*a, row.attributes);
    }
    EXPECT_EQ(fs::attributes(*m_resolver, "C:\\windows\\nothing").error().code(), ErrorCode::NotFound);
}

TEST_F(FsTest, KeepsHiddenSystemAndReadOnlyInDosattribAsWineDoes) {
    if (!has_xattrs())
        GTEST_SKIP() << "no user extended attributes on this file system";
    const std::string file = "C:\\Windows\\Temp\\Setup.exe";
    const auto host = m_c / "Windows/Temp/Setup.EXE";
    auto dosattrib = [&](const stdfs::path& p) {
        char buf[64];
        ssize_t n = getxattr(p.c_str(), "user.DOSATTRIB", buf, sizeof buf);
        return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
    };

    ASSERT_TRUE(fs::set_attributes(*m_resolver, file, fs::kHidden | fs::kSystem | fs::kReadOnly));
    // Read-only is 1, hidden 2 and system 4, together 7. The archive bit is not stored.
    EXPECT_EQ(dosattrib(host), "0x7");
    // For a file, read-only is also carried by the host permissions: the write bits go and the
    // read bits stay.
    EXPECT_EQ(stdfs::status(host).permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
    // The archive bit comes back although it was not set, because a plain file reports it in any
    // case.
    EXPECT_EQ(*fs::attributes(*m_resolver, file), fs::kArchive | fs::kHidden | fs::kSystem | fs::kReadOnly);
    auto removed = fs::remove_file(*m_resolver, file);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code(), ErrorCode::Denied); // as DeleteFile on a read-only file

    // kNormal removes the stored attribute instead of writing a zero, and it lifts the read-only
    // state, so the delete below now succeeds.
    ASSERT_TRUE(fs::set_attributes(*m_resolver, file, fs::kNormal));
    EXPECT_EQ(dosattrib(host), "<none>");
    EXPECT_EQ(*fs::attributes(*m_resolver, file), fs::kArchive);
    EXPECT_TRUE(fs::remove_file(*m_resolver, file));

    // What Wine's own "attrib +h" leaves on a file (checked with Wine 8: user.DOSATTRIB="0x2").
    ASSERT_EQ(setxattr((m_c / "Windows/Temp/readme").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    EXPECT_EQ(*fs::attributes(*m_resolver, "C:\\Windows\\Temp\\README"), fs::kArchive | fs::kHidden);
    // A read-only folder keeps its write permission; the bit lives in the attribute alone.
    ASSERT_TRUE(fs::set_attributes(*m_resolver, "C:\\Windows\\Temp\\Sub", fs::kReadOnly | fs::kHidden));
    // Read-only 1 plus hidden 2 gives 3.
    EXPECT_EQ(dosattrib(m_c / "Windows/Temp/Sub"), "0x3");
    EXPECT_EQ(*fs::attributes(*m_resolver, "C:\\Windows\\Temp\\Sub"),
              fs::kDirectory | fs::kReadOnly | fs::kHidden);
    // A new file can still be created inside, which would fail if the folder had lost its write
    // permission.
    EXPECT_TRUE(fs::write_file(*m_resolver, "C:\\Windows\\Temp\\Sub\\new.txt", "x"));
    // The command-line tool agrees on what is stored.
    std::string cmd =
        "getfattr --only-values -n user.DOSATTRIB '" + (m_c / "Windows/Temp/Sub").string() + "' 2>/dev/null";
    // A non-zero exit, as when getfattr is not installed, skips the comparison instead of failing
    // the test. The value is printed without a newline, so the text can be compared exactly.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[32] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        if (pclose(p) == 0) {
            EXPECT_EQ(std::string(buf, n), "0x3");
        }
    }
}

TEST_F(FsTest, CopiesWholeFilesOnly) {
    const auto temp = m_c / "Windows/Temp";
    // The source is made two days old, so equal times below can only come from the copy taking
    // over the source's time, not from both files being new.
    stdfs::last_write_time(temp / "notes.txt", stdfs::file_time_type::clock::now() - std::chrono::hours(48));
    ASSERT_TRUE(fs::copy_file(*m_resolver, "C:\\windows\\temp\\NOTES.TXT", "C:\\windows\\temp\\Copy.txt",
                              fs::Overwrite::No));
    EXPECT_EQ(read(temp / "Copy.txt"), "text");
    EXPECT_EQ(fs::stat(*m_resolver, "C:\\windows\\temp\\copy.txt")->last_write_time,
              fs::stat(*m_resolver, "C:\\windows\\temp\\notes.txt")->last_write_time);

    // One refused copy and the error it has to give. The first row relies on Copy.txt, made by the
    // successful copy above.
    struct Row {
        const char* name;
        std::string from, to;
        fs::Overwrite overwrite;
        ErrorCode error;
    };
    const Row rows[] = {
        {"existing, no overwrite", "C:\\windows\\temp\\readme", "C:\\windows\\temp\\copy.txt",
         fs::Overwrite::No, ErrorCode::Exists},
        {"onto a folder", "C:\\windows\\temp\\readme", "C:\\windows\\temp\\sub", fs::Overwrite::Yes,
         ErrorCode::Denied},
        {"a folder", "C:\\windows\\temp\\sub", "C:\\windows\\temp\\sub2", fs::Overwrite::Yes,
         ErrorCode::Denied},
        {"missing source", "C:\\windows\\temp\\none", "C:\\windows\\temp\\x", fs::Overwrite::Yes,
         ErrorCode::NotFound},
        {"onto itself", "C:\\windows\\temp\\readme", "C:\\WINDOWS\\TEMP\\README", fs::Overwrite::Yes,
         ErrorCode::Invalid},
        {"out through a link", "C:\\windows\\temp\\readme", "C:\\out\\x", fs::Overwrite::Yes,
         ErrorCode::Denied},
    };
    // The link leads to the prefix, the parent of drive_c, so C:\out\x would land outside the
    // drive.
    stdfs::create_directory_symlink(m_dir, m_c / "out");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = fs::copy_file(*m_resolver, row.from, row.to, row.overwrite);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), row.error);
    }
    // The refused copies must leave both files as they were; copying readme onto itself, for
    // instance, must not empty it.
    EXPECT_EQ(read(temp / "Copy.txt"), "text");
    EXPECT_EQ(read(temp / "readme"), "no extension");
    // The destination is given in lower case but replaces Copy.txt, instead of adding a second
    // file that differs only in case.
    ASSERT_TRUE(fs::copy_file(*m_resolver, "C:\\windows\\temp\\readme", "C:\\windows\\temp\\copy.txt",
                              fs::Overwrite::Yes));
    EXPECT_EQ(read(temp / "Copy.txt"), "no extension");
    // No temporary file is left behind, whatever happened.
    for (const auto& e : stdfs::directory_iterator(temp))
        EXPECT_FALSE(e.path().filename().string().starts_with(".qv-")) << e.path();
}

// A FIFO planted in the tree blocks whoever opens it for reading until a writer comes: reading and
// copying refuse it at once instead.
TEST_F(FsTest, APipeInTheTreeNeverStallsAReader) {
    // Mode 0600 lets the owner read, so the refusals below are about the kind of file and not its
    // permissions. If a call did open the pipe and wait, the test would hang here.
    ASSERT_EQ(mkfifo((m_c / "Windows/Temp/pipe.exe").c_str(), 0600), 0);
    auto version = fs::read_version_info(*m_resolver, "C:\\windows\\temp\\pipe.exe");
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().code(), ErrorCode::Invalid);
    auto copy = fs::copy_file(*m_resolver, "C:\\windows\\temp\\pipe.exe", "C:\\windows\\temp\\copy.exe",
                              fs::Overwrite::No);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().code(), ErrorCode::Denied);
    // The refused copy must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(*m_resolver, "C:\\windows\\temp\\copy.exe"));
}

TEST_F(FsTest, MovesFilesAndFolders) {
    const auto temp = m_c / "Windows/Temp";
    ASSERT_TRUE(
        fs::move(*m_resolver, "C:\\windows\\temp\\notes.txt", "C:\\windows\\Moved.txt", fs::Overwrite::No));
    EXPECT_FALSE(stdfs::exists(temp / "notes.txt"));
    EXPECT_EQ(read(m_c / "Windows/Moved.txt"), "text");
    EXPECT_TRUE(fs::exists(*m_resolver, "C:\\windows\\moved.TXT"));

    // The destination exists as "Moved.txt"; another case in the request does not make it a free
    // name.
    auto exists =
        fs::move(*m_resolver, "C:\\windows\\temp\\readme", "C:\\windows\\moved.txt", fs::Overwrite::No);
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().code(), ErrorCode::Exists);
    ASSERT_TRUE(
        fs::move(*m_resolver, "C:\\windows\\temp\\readme", "C:\\windows\\moved.txt", fs::Overwrite::Yes));
    // The replaced file keeps the spelling it had on disk, "Moved.txt".
    EXPECT_EQ(read(m_c / "Windows/Moved.txt"), "no extension");

    // Another case of the same name renames it.
    ASSERT_TRUE(fs::move(*m_resolver, "C:\\windows\\temp\\setup.exe", "C:\\windows\\temp\\SETUP.exe",
                         fs::Overwrite::No));
    // Overwrite::No does not stand in the way, since the destination that already exists is the
    // source itself.
    EXPECT_TRUE(stdfs::exists(temp / "SETUP.exe"));
    EXPECT_FALSE(stdfs::exists(temp / "Setup.EXE"));
    EXPECT_EQ(fs::stat(*m_resolver, "C:\\windows\\temp\\setup.exe")->name, "SETUP.exe");

    // Two hard links of one file: the source name goes, as with any other destination.
    stdfs::create_hard_link(temp / "SETUP.exe", temp / "hard.exe");
    // Both names belong to one file, but they are two separate entries, so without overwrite this
    // is Exists and not a change of case.
    EXPECT_EQ(fs::move(*m_resolver, "C:\\windows\\temp\\hard.exe", "C:\\windows\\temp\\setup.exe",
                       fs::Overwrite::No)
                  .error()
                  .code(),
              ErrorCode::Exists);
    // POSIX rename does nothing and reports success when both names are links to the same file.
    // The source name would then remain, which the next check rules out.
    ASSERT_TRUE(fs::move(*m_resolver, "C:\\windows\\temp\\hard.exe", "C:\\windows\\temp\\setup.exe",
                         fs::Overwrite::Yes));
    EXPECT_FALSE(stdfs::exists(temp / "hard.exe"));
    EXPECT_TRUE(stdfs::exists(temp / "SETUP.exe"));

    ASSERT_TRUE(fs::move(*m_resolver, "C:\\windows\\temp\\sub", "C:\\Folder", fs::Overwrite::No));
    EXPECT_EQ(read(m_c / "Folder/deep.dll"), "MZ");
    EXPECT_FALSE(fs::exists(*m_resolver, "C:\\windows\\temp\\sub\\deep.dll"));
    // The root of a drive cannot be moved.
    EXPECT_EQ(fs::move(*m_resolver, "C:\\", "C:\\x", fs::Overwrite::No).error().code(), ErrorCode::Denied);
}

TEST_F(FsTest, DeletesFilesFoldersAndTreesButNeverThroughLinks) {
    stdfs::create_directories(m_dir / "outside");
    write(m_dir / "outside/keep.txt", "keep");
    stdfs::create_directory_symlink("../../../outside", m_c / "Windows/Temp/Sub/link");
    // This link points back to a folder above itself. A delete that followed it would empty
    // Windows, including the folder it was started on.
    stdfs::create_directory_symlink(m_c / "Windows", m_c / "Windows/Temp/Sub/inside");
    // A read-only file inside the tree does not stop remove_tree, although remove_file refuses a
    // read-only file when asked for it by name.
    stdfs::permissions(m_c / "Windows/Temp/Sub/deep.dll", stdfs::perms::owner_read);

    EXPECT_EQ(fs::remove_file(*m_resolver, "C:\\windows\\temp").error().code(), ErrorCode::Denied);
    EXPECT_EQ(fs::remove_file(*m_resolver, "C:\\windows\\temp\\none").error().code(), ErrorCode::NotFound);
    EXPECT_FALSE(fs::remove_directory(*m_resolver, "C:\\windows\\temp")); // not empty
    EXPECT_EQ(fs::remove_tree(*m_resolver, "C:\\").error().code(), ErrorCode::Denied);
    // A lower-case drive letter and a forward slash still name the root, so this is refused as
    // well.
    EXPECT_EQ(fs::remove_directory(*m_resolver, "c:/").error().code(), ErrorCode::Denied);

    ASSERT_TRUE(fs::remove_file(*m_resolver, "C:\\windows\\temp\\sub\\INSIDE")); // the link, not Windows
    EXPECT_TRUE(stdfs::exists(m_c / "Windows/Temp/notes.txt"));
    ASSERT_TRUE(fs::remove_tree(*m_resolver, "C:\\windows\\temp\\SUB"));
    EXPECT_FALSE(stdfs::exists(m_c / "Windows/Temp/Sub"));
    EXPECT_EQ(read(m_dir / "outside/keep.txt"), "keep");

    ASSERT_TRUE(fs::create_directory(*m_resolver, "C:\\windows\\temp\\Empty"));
    // A name that differs only in case from an existing folder counts as taken.
    EXPECT_EQ(fs::create_directory(*m_resolver, "C:\\windows\\temp\\EMPTY").error().code(),
              ErrorCode::Exists);
    ASSERT_TRUE(fs::remove_directory(*m_resolver, "C:\\windows\\temp\\empty"));
    EXPECT_FALSE(stdfs::exists(m_c / "Windows/Temp/Empty"));

    ASSERT_TRUE(fs::create_directory(*m_resolver, "C:\\WINDOWS\\New\\Deeper\\Still", fs::Parents::Yes));
    EXPECT_TRUE(stdfs::is_directory(m_c / "Windows/New/Deeper/Still")); // existing "Windows" reused
    EXPECT_TRUE(fs::exists(*m_resolver, "C:\\windows\\new\\deeper\\still"));
}

TEST_F(FsTest, WritesFilesWhole) {
    // The name in another case replaces the existing notes.txt, whose spelling on disk stays.
    ASSERT_TRUE(fs::write_file(*m_resolver, "C:\\windows\\temp\\NOTES.TXT", "replaced"));
    EXPECT_EQ(read(m_c / "Windows/Temp/notes.txt"), "replaced");
    EXPECT_EQ(
        fs::write_file(*m_resolver, "C:\\windows\\temp\\notes.txt", "x", fs::Overwrite::No).error().code(),
        ErrorCode::Exists);
    // The explicit length of 3 keeps the zero byte and the "b" after it; without it the string
    // would end after "a".
    ASSERT_TRUE(fs::write_file(*m_resolver, "C:\\windows\\temp\\fresh.dat", std::string("a\0b", 3)));
    EXPECT_EQ(read(m_c / "Windows/Temp/fresh.dat"), std::string("a\0b", 3));
    stdfs::permissions(m_c / "Windows/Temp/notes.txt", stdfs::perms::owner_read);
    // On POSIX a rename can replace a file whose own mode forbids writing, so both the refusal and
    // the unchanged content are checked.
    EXPECT_EQ(fs::write_file(*m_resolver, "C:\\windows\\temp\\notes.txt", "x").error().code(),
              ErrorCode::Denied);
    EXPECT_EQ(read(m_c / "Windows/Temp/notes.txt"), "replaced");
}

TEST_F(FsTest, TemporaryNamesAreNewAndUnguessable) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto name = fs::create_temp_file(*m_resolver, "C:\\Windows\\Temp\\", "_", ".TMP");
        ASSERT_TRUE(name) << name.error().message();
        EXPECT_TRUE(name->starts_with("C:\\Windows\\Temp\\_")) << *name;
        EXPECT_TRUE(name->ends_with(".TMP"));
        // Between prefix and ending there are 16 generated characters, and ".TMP" adds 4.
        EXPECT_EQ(name->size(), std::string("C:\\Windows\\Temp\\_").size() + 16 + 4);
        // insert reports false for a name already in the set, so a repeat among the 50 fails.
        EXPECT_TRUE(seen.insert(*name).second);
        auto host = m_resolver->to_host(*name);
        ASSERT_TRUE(host);
        struct stat st {};
        // lstat does not follow links, so a link at that name would show as a link and fail the
        // regular file check.
        ASSERT_EQ(lstat(host->c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Only the owner may read or write the new file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
    EXPECT_EQ(fs::create_temp_file(*m_resolver, "C:\\nowhere", "_", ".TMP").error().code(),
              ErrorCode::NotFound);
    // A separator in the prefix would move the file to another folder, so it is refused as
    // Invalid.
    EXPECT_EQ(fs::create_temp_file(*m_resolver, "C:\\Windows", "a\\b", ".TMP").error().code(),
              ErrorCode::Invalid);
    // 250 + 16 + 4 makes 270 characters, more than the 255 bytes Linux file systems commonly allow
    // for one name.
    EXPECT_EQ(fs::create_temp_file(*m_resolver, "C:\\Windows", std::string(250, 'x'), ".TMP").error().code(),
              ErrorCode::OutOfRange);
}

TEST(FsWine, ReadsTheVersionOfWinesOwnDlls) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    // An unset and an empty variable are treated alike: the test is skipped, not failed.
    if (!prefix || !*prefix)
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    auto t = target::Target::open(prefix);
    ASSERT_TRUE(t);
    path::Resolver resolver(std::move(t).value());
    auto company = fs::read_version_string(resolver, "C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL", "CompanyName");
    ASSERT_TRUE(company) << company.error().message();
    EXPECT_EQ(*company, "Microsoft Corporation");
    auto description =
        fs::read_version_string(resolver, "C:\\Windows\\System32\\kernel32.dll", "FileDescription");
    ASSERT_TRUE(description);
    EXPECT_EQ(*description, "Wine kernel DLL");
    EXPECT_EQ(fs::read_version_string(resolver, "C:\\windows\\notepad.exe", "CompanyName").error().code(),
              ErrorCode::NotFound);
    // A folder has no version data to read and gives Invalid, the code the pipe gets above.
    EXPECT_EQ(fs::read_version_string(resolver, "C:\\windows", "CompanyName").error().code(),
              ErrorCode::Invalid);

    auto system32 = fs::find(resolver, "C:\\WINDOWS\\SYSTEM32\\KERNEL3?.*");
    ASSERT_TRUE(system32);
    // This has to be an ASSERT, since the lines below index the first entry. The "?" stands for
    // the "2", and the name comes back in the lower case used on disk.
    ASSERT_EQ(system32->size(), 1u);
    EXPECT_EQ((*system32)[0].name, "kernel32.dll");
    EXPECT_EQ((*system32)[0].size,
              stdfs::file_size(std::string(prefix) + "/drive_c/windows/system32/kernel32.dll"));
}

} // namespace
