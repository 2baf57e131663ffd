/*
 * Tests one download step of the updater against a local HTTP server. A server list is parsed into
 * CUpdateInfo, MakeDownloadItem turns one of its keys into an item with a file name and a place in
 * the Temp folder, and DownloadUpdateFile fetches it while reporting to a view. The tests check
 * the percent rule, which addresses are refused, the bytes that arrive, and that a failed,
 * cancelled or oversized download leaves the Temp folder empty.
 */
#include "../../../platform/tests/download_server.h"
#include "updater/download_step.h"
#include "updater/update_info.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using updater::DownloadItem;

// The window's side: the file bar's positions as they came.
class RecordingView : public updater::IDownloadView {
public:
    void SetFileProgress(int percent) override {
        std::lock_guard lock(m_mutex);
        m_positions.push_back(percent);
    }
    // Returns a copy made under the lock, so a test can walk the positions without holding it.
    std::vector<int> Positions() {
        std::lock_guard lock(m_mutex);
        return m_positions;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_positions;
};

// The percentage is cut, not rounded: 2 of 3 gives 66 and 999 of 1000 gives 99, so 100 shows up
// only once all the announced bytes are there.
TEST(UpdaterDownload, FileBarPositionFollowsTheProgressRule) {
    struct Case {
        std::uint64_t received, total;
        int percent;
    };
    const std::vector<Case> cases{
        {0, 0, 0},
        {5000, 0, 0}, // size not known: the bar stays at 0
        {0, 100, 0},
        {1, 3, 33},
        {2, 3, 66},
        {999, 1000, 99},
        {1000, 1000, 100},
        {1, 200, 0},
        {1200, 1000, 100},                // more than announced stays at the bar's end
        {UINT64_MAX / 2, UINT64_MAX, 50}, // in floating point, as the rule has it: no overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater::FileProgressPercent(c.received, c.total), c.percent)
            << c.received << "/" << c.total;
}

// The file name is what follows the last '/' of the address. For "dir" that is empty, for "dots"
// it is "..", and for "back" it holds backslashes; all three are refused, because the name becomes
// part of a path on disk. "missing" has no address at all.
TEST(UpdaterDownload, ItemNameAndPlaceComeFromTheServersAddress) {
    updater::CUpdateInfo server;
    server.Parse("[DOWN]\n"
                 "QvMain.exe=http://update.example.org/bin/QvMain.exe\n"
                 "db.pat=db.pat\n"
                 "dir=http://update.example.org/bin/\n"
                 "dots=http://update.example.org/..\n"
                 "back=http://update.example.org/..\\..\\x.exe\n"
                 "[FILE]\nQvMain.exe=1\n[DB]\ndb.pat=1\n");
    struct Case {
        std::string key;
        bool valid;
        std::string fileName;
    };
    const std::vector<Case> cases{
        {"qvmain.exe", true, "QvMain.exe"}, // keys in any letter case
        {"db.pat", true, "db.pat"},         // an address without '/' is the name itself
        {"dir", false, ""},
        {"dots", false, ""},
        {"back", false, ""},
        {"missing", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto item = updater::MakeDownloadItem(server, c.key, "/opt/qv");
        // This has to be an ASSERT: the lines below read either the item or its error, and the
        // wrong one may not be touched.
        ASSERT_EQ(bool(item), c.valid);
        if (!c.valid) {
            EXPECT_EQ(item.error().code(), qv::ErrorCode::Invalid);
            continue;
        }
        EXPECT_EQ(item->fileName, c.fileName);
        EXPECT_EQ(item->tempPath, "/opt/qv/Temp/" + c.fileName);
    }
}

TEST(UpdaterDownload, DownloadsIntoTheTempFolderWithTheBarMovingToItsEnd) {
    qv_test::DownloadServer server;
    server.Serve("QvMain.exe", 300 * 1024);
    server.Serve("db.pat", 64 * 1024);
    qv_test::TempFolder programs("qv-updater-download");
    struct Case {
        std::string route;
        std::string name;
        bool sizeKnown;
    };
    // The two routes differ in whether the server announces a length, which decides if a
    // percentage can be worked out at all.
    const std::vector<Case> cases{
        {"/slow/QvMain.exe", "QvMain.exe", true},
        {"/nolength/db.pat", "db.pat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        updater::CUpdateInfo list;
        list.Parse("[DOWN]\n" + c.name + "=" + server.Url(c.route) + "\n");
        auto item = updater::MakeDownloadItem(list, c.name, programs.path().string());
        ASSERT_TRUE(item) << item.error().message();
        RecordingView view;
        auto got = updater::DownloadUpdateFile(*item, view);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, stdfs::file_size(server.File(c.name)));
        // cmp -s prints nothing and ends with 0 only when both files hold the same bytes, which
        // the size check above can't tell.
        EXPECT_EQ(
            std::system(("cmp -s '" + item->tempPath + "' '" + server.File(c.name).string() + "'").c_str()),
            0);
        const std::vector<int> bar = view.Positions();
        ASSERT_FALSE(bar.empty());
        // Strictly rising also rules out the same position being reported twice in a row.
        for (std::size_t i = 1; i < bar.size(); ++i)
            EXPECT_GT(bar[i], bar[i - 1]) << "each position once, rising";
        if (c.sizeKnown) {
            EXPECT_EQ(bar.back(), 100);
            EXPECT_GT(bar.size(), 3u) << "the slow file moves the bar in steps";
        } else {
            EXPECT_EQ(bar, std::vector<int>{0}) << "without a size the bar stays at 0";
        }
    }
}

TEST(UpdaterDownload, AFailedOrCancelledDownloadLeavesNoTemporaryFile) {
    qv_test::DownloadServer server;
    server.Serve("QvMain.exe", 128 * 1024);
    qv_test::TempFolder programs("qv-updater-download");
    for (const std::string route : {"/status/404", "/cut/QvMain.exe", "/stall/QvMain.exe"}) {
        SCOPED_TRACE(route);
        updater::CUpdateInfo list;
        list.Parse("[DOWN]\nQvMain.exe=" + server.Url(route) + "\n");
        auto item = updater::MakeDownloadItem(list, "QvMain.exe", programs.path().string());
        ASSERT_TRUE(item);
        RecordingView view;
        // The stop source stands before the thread that uses it by reference, and outlives the
        // join below.
        std::stop_source stop;
        std::thread canceller;
        // DownloadUpdateFile blocks this thread and the stalled route doesn't finish by itself, so
        // the stop request has to come from a second thread.
        if (route.starts_with("/stall"))
            canceller = std::thread([&] {
                std::this_thread::sleep_for(300ms);
                stop.request_stop();
            });
        auto got = updater::DownloadUpdateFile(*item, view, stop.get_token());
        // Join before the ASSERT: a failed ASSERT returns from the test, and destroying a thread
        // that is still joinable ends the whole process.
        if (canceller.joinable())
            canceller.join();
        ASSERT_FALSE(got);
        if (route.starts_with("/stall")) {
            EXPECT_EQ(got.error().code(), qv::ErrorCode::Cancelled);
        }
        // This form of is_empty throws when the folder doesn't exist, so the check also needs Temp
        // to have been created.
        EXPECT_TRUE(stdfs::is_empty(programs / "Temp")) << "nothing left in the download folder";
    }
}

// A body without end is cut at the size the server list gives for the item, and nothing is left behind.
TEST(UpdaterDownload, ABodyBeyondTheListedSizeIsRefused) {
    qv_test::DownloadServer server;
    server.Serve("db.pat", 64 * 1024);
    qv_test::TempFolder programs("qv-updater-download");
    // The limit is inclusive: db.pat has 64 * 1024 = 65536 bytes, so a listed size of 65536 passes
    // and 1000 is refused. "12x" isn't a number and counts as no size, so the download goes
    // through without that limit.
    struct Case {
        std::string route;
        const char* size; // the list's SIZE entry; null: none
        bool ok;
    } cases[] = {
        {"/endless", "100000", false},    {"/files/db.pat", "1000", false}, {"/files/db.pat", "65536", true},
        {"/files/db.pat", nullptr, true}, {"/files/db.pat", "12x", true}, // no size given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route + " " + (c.size ? c.size : "-"));
        updater::CUpdateInfo list;
        // Without a size the whole [SIZE] section is left out, not written with an empty value.
        list.Parse("[DOWN]\ndb.pat=" + server.Url(c.route) + "\n" +
                   (c.size ? "[SIZE]\ndb.pat=" + std::string(c.size) + "\n" : std::string()));
        auto item = updater::MakeDownloadItem(list, "db.pat", programs.path().string());
        ASSERT_TRUE(item);
        RecordingView view;
        auto got = updater::DownloadUpdateFile(*item, view);
        EXPECT_EQ(got.has_value(), c.ok);
        if (!got) {
            EXPECT_EQ(got.error().code(), qv::ErrorCode::OutOfRange) << got.error().message();
            EXPECT_TRUE(stdfs::is_empty(programs / "Temp")) << "nothing left in the download folder";
        }
        // A download that succeeds leaves its file in Temp. It is removed here so that the next
        // case starts from an empty folder.
        std::error_code ec;
        stdfs::remove(programs / "Temp" / "db.pat", ec);
    }
}

} // namespace
