// Every cleaner on a copy of a real prefix made by wineboot, with browser-like traces planted in Wine's own
// folders and keys: exactly the traces go, the rest of Wine's registry stays byte for byte, and Wine still
// starts in the prefix afterwards.

#include "cleaner_table.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
namespace shell = qv::platform::shell;
using registry::Root;

namespace {

// A copy of the prefix the build made, for changing; the copy's wineserver is stopped and the copy removed
// at the end.
class CPrefixCopy {
public:
    // The source prefix is only read, so later runs can copy it again. CopyTree creates the target
    // folder itself.
    explicit CPrefixCopy(const std::string& source) {
        std::random_device random;
        m_folder = testing::TempDir() + "/qvopt-wine-" + std::to_string(random());
        CopyTree(source, m_folder);
        // The copy gets a wineserver of its own, not the source's.
        stdfs::remove(m_folder + "/wineserver");
        stdfs::remove(m_folder + "/.qv-ready");
    }
    ~CPrefixCopy() {
        // Comes before the removal because a live wineserver saves its registry into the prefix
        // and could write into the folder while it is being deleted.
        Wine("wineserver -k");
        std::error_code ec;
        stdfs::remove_all(m_folder, ec);
    }
    const std::string& Folder() const { return m_folder; }

    // Runs a Wine command line in the copy; its exit status.
    int Wine(const std::string& commandLine) const {
        // The single quotes allow blanks in the folder's path, which therefore must not hold a
        // single quote itself. commandLine goes to the shell unquoted, so it may carry arguments.
        std::string command =
            "WINEPREFIX='" + m_folder + "' WINEDEBUG=-all " + commandLine + " >/dev/null 2>&1";
        // Compare the result only with 0. On Linux std::system gives a wait status, so an exit
        // code of 1 comes back as 256.
        return std::system(command.c_str());
    }

private:
    std::string m_folder;
};

// The temporary stream closes at the end of the statement, so the content is on disk before the
// next step looks for it.
void Write(const std::string& hostFile, const std::string& content) {
    stdfs::create_directories(stdfs::path(hostFile).parent_path());
    std::ofstream(hostFile, std::ios::binary) << content;
}

TEST(WinePrefix, CleanedPrefixStillStarts) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    // The null check has to come first, as a std::string can't be built from a null pointer. An
    // unset variable or a folder without system.reg skips the test instead of failing it.
    if (!source || !stdfs::exists(std::string(source) + "/system.reg"))
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    CPrefixCopy copy(source);

    auto opened = CCleanerTarget::Open(copy.Folder());
    ASSERT_TRUE(opened) << opened.error().message();
    // Only a reference: opened owns the target and has to outlive its use.
    CCleanerTarget& target = **opened;
    std::string driveC = target.Resolver().target().drive('C')->root;
    // Host path and path under drive_c of a special folder.
    auto folder = [&](shell::Folder which) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return a pair.
        auto windows = target.Shell().folder(which);
        EXPECT_TRUE(windows);
        auto host = target.Resolver().to_host(*windows);
        EXPECT_TRUE(host) << *windows;
        // The + 1 skips the slash after the drive's root. With the root /p/drive_c (10
        // characters), /p/drive_c/users/x gives users/x, the form in which snapshots name their
        // files.
        return std::pair{*host, host->substr(driveC.size() + 1)};
    };
    auto [cookies, cookiesRel] = folder(shell::Folder::Cookies);
    auto [cache, cacheRel] = folder(shell::Folder::InternetCache);
    auto [history, historyRel] = folder(shell::Folder::History);
    auto [recent, recentRel] = folder(shell::Folder::Recent);
    auto temp = target.Resolver().to_host(target.Shell().temp_folder());
    ASSERT_TRUE(temp);
    std::string tempRel = temp->substr(driveC.size() + 1);
    // Snapshot paths carry no trailing slash, so a temp folder spelled with one would never match.
    while (!tempRel.empty() && tempRel.back() == '/')
        tempRel.pop_back();

    // Browser-like traces where Wine keeps them.
    Write(cookies + "/root@example[1].txt", "id\n42\nexample.com/\n");
    // A cookie in a subfolder, so that emptying only the top level isn't enough.
    Write(cookies + "/Low/root@ads[2].txt", "track\n1\nads.example/\n");
    Write(cookies + "/desktop.ini", "[.ShellClassInfo]\r\n");
    Write(cache + "/Content.IE5/ABCD1234/page[1].htm", "<html></html>");
    Write(cache + "/Content.IE5/index.dat", "Client UrlCache MMF Ver 5.2");
    Write(history + "/History.IE5/MSHist012026121220261213/index.dat", "Client UrlCache MMF Ver 5.2");
    Write(recent + "/report.doc.lnk", "L");
    // Recent has to lose this too, not just the .lnk shortcuts.
    Write(recent + "/notes", "no extension");
    Write(*temp + "/setup.tmp", "t");
    Write(*temp + "/unpacked/readme.txt", "r");
    Write(driveC + "/windows/temp/installer.log", "log");
    Write(driveC + "/$Recycle.Bin/S-1-5-21-0-0-0-1000/$RAB12CD.txt", "deleted");
    Write(driveC + "/$Recycle.Bin/S-1-5-21-0-0-0-1000/$IAB12CD.txt", "info");
    // Lies outside the folders being cleaned and appears in no expectation, so losing it fails the
    // comparison.
    Write(driveC + "/sentinel/keep.txt", "stays");

    const auto& reg = target.Registry();
    // ASSERT leaves only this lambda. After a failed set the test is marked as failed, but
    // planting goes on.
    auto set = [&](Root root, const std::string& key, const std::string& name, const std::string& value) {
        auto created = reg.create_key(root, key);
        ASSERT_TRUE(created) << key << ": " << created.error().message();
        ASSERT_TRUE(created->set_string(name, value));
    };
    const std::string typed = "Software\\Microsoft\\Internet Explorer\\TypedURLs";
    const std::string runMru = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
    const std::string player = "Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList";
    const std::string search = "Software\\Microsoft\\Search Assistant\\ACMru\\5001";
    const std::string forms = "Software\\Microsoft\\Internet Explorer\\IntelliForms";
    // The key contains the user's SID, which depends on the prefix, so it is put together at run
    // time.
    const std::string formData = "Software\\Microsoft\\Protected Storage System Provider\\" + reg.user_sid() +
                                 "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db";
    const std::string paint =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Paint\\Recent File List";
    const std::string wordpad =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Wordpad\\Recent File List";
    // Only the stem of the key name: the loops append 1 to 10, giving MostRecentClips1 to
    // MostRecentClips10.
    const std::string clips = "Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips";
    const std::string telnet = "Software\\Microsoft\\Telnet";
    set(Root::CurrentUser, typed, "url1", "http://example.com/");
    set(Root::CurrentUser, typed, "url2", "http://ads.example/");
    set(Root::CurrentUser, runMru, "a", "regedit\\1");
    set(Root::CurrentUser, runMru, "MRUList", "a");
    set(Root::CurrentUser, player, "File0", "C:\\users\\Public\\Music\\song.mp3");
    set(Root::CurrentUser, search + "\\sub", "000", "secret search");
    set(Root::CurrentUser, search, "000", "secret search");
    set(Root::CurrentUser, forms + "\\SPW", "x", "y");
    set(Root::CurrentUser, formData, "item", "form data");
    set(Root::CurrentUser, paint, "File1", "C:\\a.bmp");
    set(Root::CurrentUser, wordpad, "File1", "C:\\a.rtf");
    for (int i = 1; i <= 10; ++i) {
        set(Root::CurrentUser, clips + std::to_string(i), "", "C:\\clip.rm");
        set(Root::LocalMachine, clips + std::to_string(i), "", "C:\\clip.rm");
    }
    // Two kinds of registry result: the first list names keys that disappear, the second keys that
    // stay without their values. The sub-keys planted under search and forms aren't listed
    // themselves, only their parents.
    CleanerExpectation expect{
        .removedUserKeys = {typed, search, forms, formData, paint, wordpad},
        .emptiedUserKeys = {runMru, player},
        .cleanedFolders = {cookiesRel, cacheRel, historyRel, recentRel, tempRel, "windows/temp",
                           "$Recycle.Bin"},
        .keptEntries = {cookiesRel + "/desktop.ini"},
    };
    for (int i = 1; i <= 8; ++i)
        for (const char* name : {"Machine", "Service", "TermType"}) {
            set(Root::CurrentUser, telnet, name + std::to_string(i), "host");
            // 8 numbers times 3 names make 24 values, and the three Last values below bring it to
            // 27. They are listed singly because the Telnet key itself has to stay with its Keep
            // value.
            expect.removedUserValues.emplace_back(telnet, name + std::to_string(i));
        }
    for (const char* name : {"LastMachine", "LastService", "LastTermType"}) {
        set(Root::CurrentUser, telnet, name, "host");
        expect.removedUserValues.emplace_back(telnet, name);
    }
    set(Root::CurrentUser, telnet, "Keep", "stays");
    set(Root::CurrentUser, "Software\\Sentinel", "Keep", "stays");
    // The clip keys were planted under both roots, so ten are expected to go from each hive.
    for (int i = 1; i <= 10; ++i) {
        expect.removedUserKeys.push_back(clips + std::to_string(i));
        expect.removedMachineKeys.push_back(clips + std::to_string(i));
    }
    // Has to follow the last planted trace and come before the first cleaner; a trace added later
    // would look like something a cleaner created.
    auto before = CTestPrefix::SnapshotOf(copy.Folder());

    CPrivacyCleaner cleaner(copy.Folder());
    // No status is checked for this one; the snapshot comparison has to show its effect.
    cleaner.QvClearAutoForm();
    EXPECT_EQ(cleaner.QvClearCookie(), QVOPT_FOLDER_WALKED);
    EXPECT_EQ(cleaner.QvClearHistory(), QVOPT_FOLDER_WALKED);
    EXPECT_EQ(cleaner.QvClearIECache(), QVOPT_FOLDER_WALKED);
    EXPECT_EQ(cleaner.QvClearMediaPlayLog(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearPaintLog(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearRealPlayLog(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearRecent(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearRecycleBin(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearRunList(), QVOPT_SUCCESS);
    // Of the ACMru keys only 5001 was planted, so one of the four search cleaners has work and the
    // other three report that they found nothing.
    EXPECT_EQ(cleaner.QvClearSearchComputerAndPeople(), QVOPT_NOT_FOUND);
    EXPECT_EQ(cleaner.QvClearSearchFileFolder(), QVOPT_NOT_FOUND);
    EXPECT_EQ(cleaner.QvClearSearchInternet(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearSearchPictureAndMusicAndVideo(), QVOPT_NOT_FOUND);
    EXPECT_EQ(cleaner.QvClearSiteVisitedLog(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearTelnet(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearTemp(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearWinTemp(), QVOPT_SUCCESS);
    EXPECT_EQ(cleaner.QvClearWordpadLog(), QVOPT_SUCCESS);
    // One comparison covers all the cleaners together, which is why the expectation is the sum of
    // their traces.
    ExpectOnlyTracesRemoved(before, CTestPrefix::SnapshotOf(copy.Folder()), expect);

    // Wine may run only after the comparison, because starting it can rewrite the registry files
    // and add files of its own.
    EXPECT_EQ(copy.Wine("wine cmd /c exit"), 0);

    // While the prefix's wineserver runs it owns the registry: a registry cleaner is refused and says so.
    copy.Wine("wineserver -k");
    // -p30 keeps the server alive for 30 seconds without a client, so the checks below run while
    // it still holds the prefix. The earlier server is stopped first so that this one starts with
    // that setting.
    ASSERT_EQ(copy.Wine("wineserver -p30"), 0);
    auto running = CTestPrefix::SnapshotOf(copy.Folder());
    Write(copy.Folder() + "/drive_c/windows/temp/late.log", "log");
    EXPECT_EQ(cleaner.QvClearRunList(), QVOPT_ACCESS_DENIED);
    // Deleting temp files doesn't touch the registry, so a running server is no reason to refuse
    // it.
    EXPECT_EQ(cleaner.QvClearWinTemp(), QVOPT_SUCCESS);
    // Only the user's hive is compared, since late.log was written after the snapshot and the
    // refused cleaner works on that hive.
    EXPECT_EQ(CTestPrefix::SnapshotOf(copy.Folder()).user, running.user);
}

} // namespace
