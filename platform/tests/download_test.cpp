/*
 * Runs net::download_file and net::fetch_text against a local HTTP server and checks both the
 * result and what is left on disk. Tests that need a server start their own, put files into its
 * folder with Serve, and choose its behaviour by the route in the URL, such as /slow or /stall.
 * Downloads go into a fresh temporary folder, and FolderNames lists it afterwards, so a leftover
 * temporary file shows up as an extra name. The failure and cancel tests first put an old file at
 * the target and expect it unchanged.
 */
#include "download_server.h"
#include "platform/download.h"
#include "test_files.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace net = qv::platform::net;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using qv_test::DownloadServer;

namespace {

// Sorted, because directory_iterator gives no fixed order and the tests compare with whole lists.
std::vector<std::string> FolderNames(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// cmp(1) says whether the two files hold the same bytes.
bool SameBytes(const stdfs::path& a, const stdfs::path& b) {
    // cmp exits with 0 only for equal files, so a missing file counts as different too. The paths
    // stand in single quotes for the shell and must not contain one.
    return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

TEST(Download, WritesTheServedBytesAndReportsProgressToTheEnd) {
    DownloadServer server;
    // 204817 bytes, so the body does not end on a round block size.
    server.Serve("db.pat", 200 * 1024 + 17);
    server.Serve("empty.bin", 0);
    struct Case {
        std::string route;
        std::string name;
        bool lengthKnown;
    };
    // lengthKnown is false for the route whose response gives no length; its reports must then
    // carry a total of 0.
    const std::vector<Case> cases{
        {"/files/db.pat", "db.pat", true},       {"/nolength/db.pat", "db.pat", false},
        {"/slow/db.pat", "db.pat", true},        {"/redirect/db.pat", "db.pat", true},
        {"/files/empty.bin", "empty.bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        // A new folder for each case, so the listing below shows this download's files alone.
        qv_test::TempFolder into("qv-download");
        const std::uint64_t size = stdfs::file_size(server.File(c.name));
        std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
        net::DownloadOptions options;
        options.progress = [&](std::uint64_t received, std::uint64_t total) {
            seen.emplace_back(received, total);
            return net::Progress::Continue;
        };
        auto got = net::download_file(server.Url(c.route), (into / "got").string(), options);
        // Ends the whole test on failure, as got has no value to read after that.
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->size, size);
        EXPECT_EQ(got->status, 200);
        EXPECT_TRUE(SameBytes(into / "got", server.File(c.name)));
        EXPECT_EQ(FolderNames(into.path()), std::vector<std::string>{"got"}) << "no temporary file stays";
        // Guards back() below, and also asks for a report on the empty file, whose last one must
        // be (0, 0).
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), std::pair(size, c.lengthKnown ? size : 0))
            << "the last report is the whole file, the total only when the server gave it";
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_GE(seen[i].first, seen[i - 1].first) << "bytes never go back";
            EXPECT_NE(seen[i], seen[i - 1]) << "a report only for a change";
            // A total of 0 is accepted here, since early reports may come before the length is
            // known; any other total must be the full size.
            if (c.lengthKnown && seen[i].second != 0) {
                EXPECT_EQ(seen[i].second, size);
            }
        }
        if (!c.lengthKnown) {
            for (const auto& [received, total] : seen)
                EXPECT_EQ(total, 0u) << "no total when the server gives none";
        }
        // Mode 0644. The mask keeps the nine permission bits and drops set-id and sticky before
        // the comparison.
        EXPECT_EQ(stdfs::status(into / "got").permissions() & stdfs::perms::all,
                  stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read |
                      stdfs::perms::others_read);
    }
}

TEST(Download, FailuresLeaveTheOldFileWholeAndNothingElse) {
    DownloadServer server;
    server.Serve("db.pat", 100 * 1024);
    struct Case {
        std::string url;
        qv::ErrorCode code;
        std::string message; // a part of the error's text
        std::uint64_t maxSize = 0;
        // The timing cases wait 300 ms for a byte and 1 s in all; the others get time enough that a loaded
        // machine never turns their own failure into a timeout.
        bool timing = true;
    };
    // An empty message matches any text, because find("") returns 0. The trickle route runs into
    // the total limit of 1 s and not the stall limit. The size bound is tested with a body that
    // does not end, and with db.pat, 102400 bytes against 1000, both with and without a length
    // given. The .invalid domain is reserved and does not resolve.
    const std::vector<Case> cases{
        {server.Url("/status/404"), qv::ErrorCode::NotFound, "HTTP 404"},
        {server.Url("/files/missing.pat"), qv::ErrorCode::NotFound, "HTTP 404"},
        {server.Url("/status/403"), qv::ErrorCode::Denied, "HTTP 403"},
        {server.Url("/status/500"), qv::ErrorCode::Io, "HTTP 500"},
        {server.Url("/cut/db.pat"), qv::ErrorCode::Io, "cut short"},
        {server.Url("/stall/db.pat"), qv::ErrorCode::Io, "timed out"},
        {server.Url("/silent"), qv::ErrorCode::Io, "timed out"},
        {server.Url("/trickle"), qv::ErrorCode::Io, "took longer than 1000 ms"},
        {server.Url("/endless"), qv::ErrorCode::OutOfRange, "", 1 << 20, false},
        {server.Url("/files/db.pat"), qv::ErrorCode::OutOfRange, "", 1000, false},
        {server.Url("/nolength/db.pat"), qv::ErrorCode::OutOfRange, "", 1000, false},
        {"file:///etc/hostname", qv::ErrorCode::Unsupported, "file:///etc/hostname"},
        {"gopher://127.0.0.1/", qv::ErrorCode::Unsupported, ""},
        {"", qv::ErrorCode::Unsupported, ""},
        {"http://name.invalid/db.pat", qv::ErrorCode::NotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        qv_test::TempFolder into("qv-download");
        // Written at the download's own target, so a failure that touched the target would show
        // below.
        const std::string old = into.Write("db.pat", "the old database");
        net::DownloadOptions options;
        options.stall_timeout = c.timing ? 300ms : 30s;
        options.total_timeout = c.timing ? 1s : 60s;
        // Most cases pass 0, which must not act as a bound of zero bytes: /cut/db.pat has to fail
        // as cut short and not as too large.
        options.max_size = c.maxSize;
        const auto start = std::chrono::steady_clock::now();
        auto got = net::download_file(c.url, (into / "db.pat").string(), options);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code(), c.code) << got.error().message();
        EXPECT_NE(got.error().message().find(c.message), std::string::npos) << got.error().message();
        // The limits end these cases after about 1 s; 5 s leaves room for a slow machine.
        if (c.timing) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        }
        EXPECT_EQ(platform_test::read_text(into / "db.pat"), "the old database");
        EXPECT_EQ(FolderNames(into.path()), std::vector<std::string>{"db.pat"});
    }
}

TEST(Download, AClosedPortFailsAtOnce) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one, and getsockname then writes it into the same
    // struct in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe); // bound, never listened on, now free: nobody answers there
    qv_test::TempFolder into("qv-download");
    auto got = net::download_file("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x",
                                  (into / "x").string());
    ASSERT_FALSE(got);
    // A refused connection is Io, unlike a host name that does not resolve, which is NotFound.
    EXPECT_EQ(got.error().code(), qv::ErrorCode::Io);
    EXPECT_TRUE(FolderNames(into.path()).empty());
}

TEST(Download, ACancelStopsItFromTheCallbackOrAnotherThread) {
    DownloadServer server;
    server.Serve("db.pat", 256 * 1024);
    for (bool fromThread : {false, true}) {
        SCOPED_TRACE(fromThread ? "another thread" : "the callback");
        qv_test::TempFolder into("qv-download");
        into.Write("db.pat", "old");
        std::stop_source stop;
        net::DownloadOptions options;
        options.stop = stop.get_token();
        // In the callback run, the first report with any bytes cancels. In the thread run this
        // returns Continue throughout, so the stop token alone can end the download.
        options.progress = [&](std::uint64_t received, std::uint64_t) {
            return !fromThread && received > 0 ? net::Progress::Cancel : net::Progress::Continue;
        };
        std::thread canceller;
        if (fromThread)
            canceller = std::thread([&] {
                std::this_thread::sleep_for(300ms);
                stop.request_stop();
            });
        const auto start = std::chrono::steady_clock::now();
        // The stalling route: without the cancel this would wait for its 60 s stall time-out.
        auto got = net::download_file(server.Url(fromThread ? "/stall/db.pat" : "/slow/db.pat"),
                                      (into / "db.pat").string(), options);
        // Taken before the join, so that waiting for the thread does not count.
        const auto took = std::chrono::steady_clock::now() - start;
        // Must come before the ASSERT below: leaving the scope with a joinable std::thread ends
        // the process, and the thread uses stop by reference.
        if (canceller.joinable())
            canceller.join();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code(), qv::ErrorCode::Cancelled);
        // The thread asks for the stop after 300 ms, which leaves the download about 1.7 s to
        // react.
        EXPECT_LT(took, 2s);
        EXPECT_EQ(platform_test::read_text(into / "db.pat"), "old");
        EXPECT_EQ(FolderNames(into.path()), std::vector<std::string>{"db.pat"});
    }
}

TEST(Download, FetchTextReturnsTheBodyWithinItsBound) {
    DownloadServer server;
    const std::string list = "[SERVER]\r\nSERVER_01=http://a/\r\n[FILE]\r\nQvMain.exe=12\r\n";
    // Serve fills files with generated bytes, so it makes an empty one here and the real text is
    // written over it. The temporary stream closes at the end of its statement, so the text is on
    // disk before the fetch.
    server.Serve("list.ini", 0);
    std::ofstream(server.File("list.ini"), std::ios::binary) << list;
    auto text = net::fetch_text(server.Url("/files/list.ini"), 1 << 20);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, list);
    // The list is longer than 10 bytes and the route gives no length, so the bound has to be
    // noticed while reading.
    auto small = net::fetch_text(server.Url("/nolength/list.ini"), 10);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().code(), qv::ErrorCode::OutOfRange);
    auto missing = net::fetch_text(server.Url("/status/410"), 1 << 20);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "HTTP 410");
}

// A download killed with SIGKILL leaves its temporary file; the next download into the folder removes it,
// and leaves alone the file of a download still running (it holds its lock) and files of other names.
TEST(Download, TheNextDownloadRemovesWhatAKilledOneLeft) {
    DownloadServer server;
    server.Serve("db.pat", 100 * 1024);
    qv_test::TempFolder into("qv-download");
    const std::string target = (into / "db.pat").string();
    const pid_t child = ::fork();
    // The child leaves through _exit, without destructors: the server's would kill the process the
    // parent still uses.
    if (child == 0) {
        (void)net::download_file(server.Url("/stall/db.pat"), target);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    // Used both to watch the child's file grow and to see what the kill left behind.
    auto left = [&] {
        std::vector<std::string> temps;
        for (const std::string& name : FolderNames(into.path()))
            if (name.starts_with(".qv-download-"))
                temps.push_back(name);
        return temps;
    };
    // Until the child's file holds half the body (the route then stalls for a minute).
    for (int i = 0; i < 3000; ++i) {
        // 3000 rounds of 10 ms limit the wait to about 30 s; if no file has appeared by then, the
        // count of stale files below fails.
        auto temps = left();
        if (!temps.empty() && stdfs::file_size(into / temps[0]) >= 50 * 1024)
            break;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it has ended and its descriptors are closed, and with them
    // its lock, before the next download looks at the file.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::vector<std::string> stale = left();
    ASSERT_EQ(stale.size(), 1u) << "the killed download left its temporary file";

    // Stands in for a live download: a name of the temporary files' form, with its lock held.
    const std::string running = into.Write(".qv-download-00112233445566ff.tmp", "a live download");
    // An flock lock belongs to the open file description, so it also conflicts with a second open
    // in this same process, where download_file runs. The descriptor must stay open until that
    // call returns.
    const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Two near misses, one without the "download-" part and one without the hex digits; both must
    // survive.
    into.Write(".qv-0011223344556677.tmp", "another writer's");
    into.Write(".qv-download-note.tmp", "not our pattern");
    auto got = net::download_file(server.Url("/files/db.pat"), target);
    ::close(held);
    ASSERT_TRUE(got) << got.error().message();
    // The stale file is the one name missing. The list is in the byte order FolderNames sorts by.
    EXPECT_EQ(FolderNames(into.path()),
              (std::vector<std::string>{".qv-0011223344556677.tmp", ".qv-download-00112233445566ff.tmp",
                                        ".qv-download-note.tmp", "db.pat"}));
}

} // namespace
