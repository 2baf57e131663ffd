// The machine model on a wineboot prefix that an attacker controls: folders swapped for links after they
// were looked up, FIFOs and devices in place of the registry files, a wineserver run by another user,
// temporary hives left by a killed writer. Files outside the prefix never change, nothing hangs, and a
// refused change is reported as a failure.

#include "hostile_tree.h"
#include "platform/beneath.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/protection.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qv::platform;
using hostile_test::CHostileTree;
using hostile_test::ReturnsWithin;
namespace stdfs = std::filesystem;

namespace {

// Each test works on its own CHostileTree copy of the prefix and is skipped when there is none to
// copy. File changes go through a path::Resolver on that copy, registry changes through a Registry
// on its three hive files. The order of planting matters: a folder is swapped after the resolver
// has looked it up, while special files, stale hives and the server are in place before the
// registry is opened. Calls that could block for good run in a forked child under a time limit,
// and their outcome comes back as its exit status.
std::unique_ptr<path::Resolver> OpenResolver(const stdfs::path& prefix) {
    auto target = target::Target::open(prefix.string());
    EXPECT_TRUE(target) << target.error().message();
    return std::make_unique<path::Resolver>(std::move(*target));
}

// All three members are plain strings, so the compiler would not notice a wrong order: machine
// hive, user hive, then the default user's.
registry::HivePaths Hives(const stdfs::path& prefix) {
    return {(prefix / "system.reg").string(), (prefix / "user.reg").string(),
            (prefix / "userdef.reg").string()};
}

// A folder of the tree looked up (its listing cached), then swapped for a link to the host folder: each
// change named through it must fail and leave the host alone.
TEST(HostileTree, FolderSwappedForALinkAfterItsLookupLeadsNowhere) {
    // A change gets the Windows path of the swapped folder, such as C:\victim1, and adds the name
    // it works on.
    struct Row {
        const char* what;
        std::function<qv::Result<void>(path::Resolver&, const std::string& victim)> change;
    };
    const Row rows[] = {
        {"delete a file",
         [](path::Resolver& r, const std::string& v) { return fs::remove_file(r, v + "\\sentinel1"); }},
        {"set attributes",
         [](path::Resolver& r, const std::string& v) {
             // The host's readonly.txt has mode 0444 and the snapshot records modes, so write
             // permission gained through the link would show even with the content unchanged.
             return fs::set_attributes(r, v + "\\readonly.txt", fs::kNormal);
         }},
        {"write a file",
         [](path::Resolver& r, const std::string& v) { return fs::write_file(r, v + "\\sentinel2", "x"); }},
        {"move a file out",
         [](path::Resolver& r, const std::string& v) {
             // The target, C:\victim4-moved for this fourth row, lies outside the swapped folder
             // and is a new name, so Overwrite::No is not what makes the move fail; only the
             // source leads through the link.
             return fs::move(r, v + "\\sentinel3", v + "-moved", fs::Overwrite::No);
         }},
        {"move a file in",
         [](path::Resolver& r, const std::string& v) {
             // Overwrite::Yes keeps the existing sentinel3 from being the reason for a refusal,
             // which would hide whether the link was noticed.
             return fs::move(r, "C:\\windows\\win.ini", v + "\\sentinel3", fs::Overwrite::Yes);
         }},
        {"copy a file in",
         [](path::Resolver& r, const std::string& v) {
             return fs::copy_file(r, "C:\\windows\\win.ini", v + "\\sentinel1", fs::Overwrite::Yes);
         }},
        {"remove a folder",
         [](path::Resolver& r, const std::string& v) { return fs::remove_tree(r, v + "\\sub"); }},
        {"create a folder",
         [](path::Resolver& r, const std::string& v) { return fs::create_directory(r, v + "\\new"); }},
        {"empty a folder",
         [](path::Resolver& r, const std::string& v) -> qv::Result<void> {
             // The result of emptying carries a value this table has no use for; QV_TRY passes an
             // error on, and success becomes an empty result.
             QV_TRY(beneath::empty_folder(r, v + "\\sub"));
             return {};
         }},
    };
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    // Taken once for all rows: they share one tree, and each gets a folder name of its own, so the
    // host must still match this first state after every row.
    auto before = tree.HostSnapshot();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "victim" + std::to_string(++n);
        const stdfs::path folder = tree.DriveC() / name;
        // The decoys bear the names of the host's files, so a change that followed the link would
        // find something to damage there instead of failing for a missing name.
        for (const char* file :
             {"a.exe", "sentinel1", "sentinel2", "sentinel3", "readonly.txt", "sub/deep.txt"})
            CHostileTree::Write(folder / file, "decoy");
        auto resolver = OpenResolver(tree.Prefix());
        const std::string victim = "C:\\" + name;
        // These lookups must come before the swap, since they fill the resolver's listing with the
        // real folder. Without them the resolver would meet the link at its first look, which is a
        // different case.
        for (const char* file : {"a.exe", "sentinel1", "sentinel2", "sentinel3", "readonly.txt", "sub"})
            ASSERT_TRUE(fs::exists(*resolver, victim + "\\" + file)) << file;

        // Renaming frees the name for the link and keeps the looked-up folder alive beside it.
        stdfs::rename(folder, folder.string() + ".old");
        stdfs::create_directory_symlink(tree.Host(), folder);

        // Both checks are needed: a change may report failure after it has already touched the
        // host, or report success without having done anything there.
        auto changed = row.change(*resolver, victim);
        EXPECT_FALSE(changed) << "the change reached through the link";
        EXPECT_EQ(tree.HostSnapshot(), before);
    }
}

// Each row needs a fresh tree because planting destroys one of its hives. The child ends with 0 if
// the registry opened, 1 if it was denied and 2 for another error, and only 1 passes.
TEST(HostileTree, SpecialFilesInPlaceOfRegistryFilesFailWithoutHanging) {
    struct Row {
        const char* what;
        // Returns nothing because the ASSERT macros used in the rows need a void function.
        std::function<void(const CHostileTree&)> plant;
    };
    const Row rows[] = {
        {"FIFO as user.reg",
         [](const CHostileTree& t) {
             stdfs::remove(t.Prefix() / "user.reg");
             // A plain blocking open of a FIFO for reading waits until someone opens it for
             // writing, which nobody does here.
             ASSERT_EQ(mkfifo((t.Prefix() / "user.reg").c_str(), 0644), 0);
         }},
        {"user.reg linked to /dev/zero",
         [](const CHostileTree& t) {
             stdfs::remove(t.Prefix() / "user.reg");
             // This device never reaches an end of file, so a reader that wants the whole file
             // would not stop.
             stdfs::create_symlink("/dev/zero", t.Prefix() / "user.reg");
         }},
        {"FIFO as system.reg",
         [](const CHostileTree& t) {
             stdfs::remove(t.Prefix() / "system.reg");
             ASSERT_EQ(mkfifo((t.Prefix() / "system.reg").c_str(), 0644), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CHostileTree tree;
        if (!tree.Ready())
            GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
        row.plant(tree);
        int status = -1;
        // The child sets an alarm for 60 seconds. The alarm's signal or a crash ends it without a
        // normal exit, and both make this false.
        bool returned = ReturnsWithin(
            60,
            [&] {
                auto reg = registry::Registry::open(Hives(tree.Prefix()));
                return reg ? 0 : reg.error().code() == qv::ErrorCode::Denied ? 1 : 2;
            },
            &status);
        ASSERT_TRUE(returned) << "opening the registry hung or crashed";
        EXPECT_EQ(status, 1) << "a special file was read as a registry file";
    }
}

// Exit status 2 means the registry did not open, 1 that the write was refused and 0 that the key
// was created. Only 0 passes: a FIFO must neither block the check nor count as a running server.
TEST(HostileTree, FifoInPlaceOfTheWineserverFileDoesNotHangTheWriteCheck) {
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    ASSERT_EQ(mkfifo((tree.Prefix() / "wineserver").c_str(), 0644), 0);
    int status = -1;
    ASSERT_TRUE(ReturnsWithin(
        60,
        [&] {
            auto reg = registry::Registry::open(Hives(tree.Prefix()));
            if (!reg)
                return 2;
            // Opening alone is not enough for this test, as it is the write that looks for a
            // running server.
            auto key = reg->create_key(registry::Root::CurrentUser, "Software\\QvHostile");
            return key ? 0 : 1;
        },
        &status));
    EXPECT_EQ(status, 0);
}

// A writer killed mid-write leaves its temporary hive; the next write removes it under the hive's lock,
// and nothing that is not of that pattern.
TEST(HostileTree, StaleTemporaryHivesAreRemovedByTheNextWrite) {
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    // Between the shared start and ending this name has sixteen hex digits; the other file's
    // middle part has not, so that one must survive.
    const stdfs::path stale = tree.Prefix() / ".qv-0123456789abcdef.tmp";
    stdfs::copy_file(tree.Prefix() / "user.reg", stale);
    const stdfs::path other = tree.Prefix() / ".qv-notours.tmp";
    CHostileTree::Write(other, "not ours");
    auto reg = registry::Registry::open(Hives(tree.Prefix()));
    ASSERT_TRUE(reg) << reg.error().message();
    EXPECT_TRUE(stdfs::exists(stale)) << "reading alone removes nothing";
    // The key lies in the current user's hive, so creating it is the write that must clear the
    // leftover.
    auto key = reg->create_key(registry::Root::CurrentUser, "Software\\QvHostile");
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_FALSE(stdfs::exists(stale));
    EXPECT_TRUE(stdfs::exists(other));
}

// The prefix's wineserver run by its owner, another user, with no pointer file in the prefix: a write
// must still see it and be refused.
TEST(HostileTree, WineserverOfAnotherUserIsFoundWithoutItsPointerFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a wineserver as another user";
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    const std::string uid = "65534";
    const std::string prefix = tree.Prefix().string();
    // Wine's server refuses a prefix that its own user does not own, so the whole copy changes
    // hands first.
    ASSERT_EQ(std::system(("chown -R " + uid + ":" + uid + " '" + prefix + "'").c_str()), 0);
    // The server runs in the foreground as this test's child, so that it ends with the test whatever
    // happens: one started in the background outlived its test when the test stopped early.
    const pid_t server = ::fork();
    // Both setpriv and env replace themselves with the program they start, so the pid from fork
    // ends up being the server's own, and killing it reaches the server. If setpriv cannot be
    // started, the child exits with 127 and the wait loop below notices.
    if (server == 0) {
        const std::string prefixVariable = "WINEPREFIX=" + prefix;
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("setpriv", "setpriv", ("--reuid=" + uid).c_str(), ("--regid=" + uid).c_str(),
                 "--clear-groups", "env", "HOME=/tmp", "WINEDEBUG=-all", prefixVariable.c_str(), "wineserver",
                 "-f", "-p30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(server, 0);
    // Its destructor runs on every way out of the test, including a failed ASSERT or a skip. The
    // check for a positive pid matters, since kill with -1 would signal every process it may
    // reach.
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{server};
    // Its lock is there once it listens.
    bool listening = false;
    // At most 300 rounds of 100 ms, so about 30 seconds.
    for (int i = 0; i < 300 && !listening; ++i) {
        listening = stdfs::exists(tree.Prefix() / "wineserver");
        if (!listening && ::waitpid(server, nullptr, WNOHANG) == server) {
            // The child has just been reaped and its pid may be given to another process, so the
            // destructor must not touch it.
            reap.pid = -1;
            GTEST_SKIP() << "cannot start a wineserver as uid " << uid;
        }
        if (!listening)
            ::usleep(100000);
    }
    ASSERT_TRUE(listening) << "the wineserver made no lock file";
    // The server keeps running; only the file that points to it goes, so the write check has to
    // find it by other means.
    stdfs::remove(tree.Prefix() / "wineserver");

    // Reading is still allowed beside a running server; the refusal, as Busy, comes with the
    // write.
    auto reg = registry::Registry::open(Hives(tree.Prefix()));
    ASSERT_TRUE(reg) << reg.error().message();
    auto key = reg->create_key(registry::Root::CurrentUser, "Software\\QvHostile");
    EXPECT_FALSE(key) << "wrote the registry under a running wineserver";
    if (!key) {
        EXPECT_EQ(key.error().code(), qv::ErrorCode::Busy);
    }
}

// Places no cleaner or repair may empty or remove, reached under any spelling.
TEST(HostileTree, ProtectedPlacesOfAWinebootPrefix) {
    CHostileTree tree;
    if (!tree.Ready())
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    auto resolver = OpenResolver(tree.Prefix());
    auto places = protection::Places::collect(*resolver);
    ASSERT_TRUE(places) << places.error().message();
    auto reg = registry::Registry::open(Hives(tree.Prefix()));
    ASSERT_TRUE(reg);
    auto shell = shell::Shell::open(*reg);
    ASSERT_TRUE(shell);
    // These paths come from the prefix's own registry, so the rows below follow its folder
    // settings instead of fixed names.
    std::string cookies = shell->folder(shell::Folder::Cookies).value();
    std::string desktop = shell->folder(shell::Folder::Desktop).value();
    std::string profile = shell->folder(shell::Folder::Profile).value();
    stdfs::create_directories(tree.DriveC() / "users/root/Temp/work");

    using protection::Use;
    // The optional folder is the shell folder the caller claims as its own to clean; empty means
    // no such claim.
    struct Row {
        std::string folder;
        Use use;
        std::optional<shell::Folder> own;
        bool expected;
    };
    const Row rows[] = {
        {"C:\\", Use::Empty, {}, true},
        {"c:/windows/", Use::Empty, {}, true},
        {"C:\\WINDOWS\\system32\\drivers", Use::Empty, {}, true},
        {"C:\\windows\\inf", Use::Empty, {}, true},
        {"C:\\windows\\temp", Use::Empty, {}, false},
        {"C:\\Program Files", Use::Empty, {}, true},
        {"C:\\Program Files (x86)", Use::Empty, {}, true},
        {"C:\\PROGRA~1\\..\\users", Use::Empty, {}, true},
        {"C:\\users\\Public", Use::Empty, {}, true},
        {profile, Use::Empty, {}, true},
        {desktop, Use::Empty, {}, true},
        {cookies, Use::Empty, {}, true},
        {cookies, Use::Empty, shell::Folder::Cookies, false},
        {cookies, Use::Empty, shell::Folder::History, true},
        {cookies, Use::Remove, shell::Folder::Cookies, true},
        {profile + "\\Temp", Use::Empty, {}, false},
        {profile + "\\Temp\\work", Use::Remove, {}, false},
        {"C:\\no such folder", Use::Remove, {}, false},
    };
    for (const Row& row : rows) {
        // Two answers in one: whether the question could be answered, then the verdict. Testing
        // the result alone would take "not protected" for true, hence the dereference below.
        auto protects = places->protects(*resolver, row.folder, row.use, row.own);
        ASSERT_TRUE(protects) << row.folder << ": " << protects.error().message();
        EXPECT_EQ(*protects, row.expected) << row.folder << (row.use == Use::Empty ? " emptied" : " removed");
    }
}

} // namespace
