// The cookie and history pages from fixture URL-cache indexes, and their removals on a fixture tree.

#include "date_oracle.h"
#include "platform/fs.h"
#include "qvopt/privacy_cleaner.h"
#include "scripted_asker.h"
#include "test_prefix.h"
#include "url_cache_fixture.h"
#include "viewer/internet_pages.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace url_cache = qv::platform::url_cache;
using viewer::cp949;

namespace {

// The same cookie folder in two spellings: the path the fixture writes files under, and the
// Windows path that the rows' keys are expected to begin with. Change both together.
const std::string kCookies = "users/tester/AppData/Local/Microsoft/Windows/INetCookies";
const std::string kCookiesWin = "C:\\users\\tester\\AppData\\Local\\Microsoft\\Windows\\INetCookies";
const std::string kHistory = "users/tester/AppData/Local/Microsoft/Windows/History";
constexpr uint32_t kCookie = url_cache::kCookieEntry | url_cache::kNormalEntry;
// The Unix epoch as a FILETIME, the count of 100-nanosecond steps since 1601. A Unix time in
// seconds is multiplied by 10,000,000 before this is added.
constexpr uint64_t kUnixEpochFiletime = 116444736000000000ull;

// Reads a store of the prefix as the pages do.
qv::Result<url_cache::Store> Store(CTestPrefix& prefix, url_cache::Container container) {
    // The prefix is opened anew for each read, so a store read after a removal shows what is on
    // disk by then.
    auto target = QV_TRY(CCleanerTarget::Open(prefix.Folder()));
    return url_cache::read_store(target->Resolver(), target->Shell(), container);
}

// Gives one column from top to bottom, so a single comparison covers the number of rows, their
// order and their text.
std::vector<std::string> Column(const viewer::PageTable& table, int column) {
    std::vector<std::string> out;
    for (size_t r = 0; r < table.rows.size(); ++r)
        out.push_back(table.Text(static_cast<int>(r), column));
    return out;
}

// Cookies of three sites; the second one's file is missing from the folder.
void PlantCookies(CTestPrefix& prefix) {
    // The index and the folder disagree on purpose. The index names a cookie whose file is absent
    // and a page that is no cookie, while the folder has desktop.ini and a cookie under Low that
    // the index does not name.
    qv_test::UrlCacheIndex index;
    index.records = {
        qv_test::UrlCacheRecord("Cookie:tester@example.com/", "tester@example[1].txt", kCookie),
        qv_test::UrlCacheRecord("Cookie:tester@gone.example/", "tester@gone[1].txt", kCookie),
        qv_test::UrlCacheRecord("Cookie:tester@\xC7\xD1.example/path/", "tester@kr[1].txt", kCookie),
        qv_test::UrlCacheRecord("http://example.com/not-a-cookie", "page.htm"),
    };
    prefix.WriteFile(kCookies + "/index.dat", index.Build());
    prefix.WriteFile(kCookies + "/tester@example[1].txt", "a\n1\n");
    prefix.WriteFile(kCookies + "/tester@kr[1].txt", "b\n2\n");
    prefix.WriteFile(kCookies + "/page.htm", "<p>");
    prefix.WriteFile(kCookies + "/desktop.ini", "[.ShellClassInfo]");
    prefix.WriteFile(kCookies + "/Low/tester@low[1].txt", "c\n3\n");
}

void PlantHistory(CTestPrefix& prefix) {
    // Only the first visit has a title. Its time, 1173013506, becomes 128174871060000000 as a
    // FILETIME, which is 13:05:06 UTC on 2007-03-04.
    qv_test::UrlCacheIndex index;
    index.records = {
        qv_test::UrlCacheRecord("Visited: tester@http://example.com/", "", url_cache::kUrlHistoryEntry | 1)
            .Accessed((1173013506ull) * 10000000ull + kUnixEpochFiletime)
            .Title(u"Example \uD55C\uAE00"),
        qv_test::UrlCacheRecord("Visited: tester@file:///C:/a.txt", "", url_cache::kUrlHistoryEntry | 1)
            .Accessed((1173010500ull) * 10000000ull + kUnixEpochFiletime), // 12:15:00 UTC
    };
    prefix.WriteFile(kHistory + "/History.IE5/index.dat", index.Build());
    // This is not a real index. It puts a subfolder into the history that a removal has to take
    // along, and it adds no row to the page.
    prefix.WriteFile(kHistory + "/History.IE5/MSHist012007030420070305/index.dat", "daily");
    // The key goes into the user registry, which the tests write with WriteRegistry after
    // planting.
    prefix.AddUserKey("Software\\Microsoft\\Internet Explorer\\TypedURLs",
                      {"\"url1\"=\"http://example.com/\""});
}

} // namespace

TEST(InternetPages, CookieRowsComeFromTheIndexAndTheFilesThere) {
    qv_viewer_test::TimeZone zone("Asia/Seoul");
    CTestPrefix prefix;
    PlantCookies(prefix);
    prefix.WriteRegistry();
    // 2007-03-04 13:05:06 UTC is 22:05:06 in Seoul.
    struct utimbuf times {
        // Access time first, then modification time. The page's date comes from the access time,
        // through the callback below.
        1173013506, 1173013506
    };
    ASSERT_EQ(::utime(prefix.Host(kCookies + "/tester@example[1].txt").c_str(), &times), 0);

    auto target = CCleanerTarget::Open(prefix.Folder());
    ASSERT_TRUE(target);
    viewer::PageContent page =
        viewer::CookieContent(Store(prefix, url_cache::Container::Cookies),
                              [&](const std::string& file) -> std::optional<uint64_t> {
                                  // A file that cannot be looked up gives no time, and the page
                                  // then drops its row. That is how the cookie of gone.example
                                  // disappears.
                                  auto info = qv::platform::fs::stat((*target)->Resolver(), file);
                                  if (!info)
                                      return std::nullopt;
                                  return info->last_access_time;
                              });
    EXPECT_EQ(page.status, "");
    const auto& table = page.lists.at(0);
    // Four records give two rows: one file is missing and one record is no cookie. The "Cookie:"
    // prefix and all from the first slash on are cut, so "/path/" is not shown. The cookie under
    // Low is absent because rows start from the index.
    EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"tester@example.com", "tester@\xC7\xD1.example"}));
    // The key is the full Windows path of the cookie's file, not the name shown in the row.
    EXPECT_EQ(table.rows.at(0).key, kCookiesWin + "\\tester@example[1].txt");
    EXPECT_EQ(table.rows.at(0).image, 34);
    EXPECT_EQ(table.Text(0, 0), qv_viewer_test::DateOracle("Asia/Seoul", 1173013506));
}

TEST(InternetPages, EmptyDamagedAndMissingStores) {
    // The flag is for the cookie page alone: it stays silent when a readable index has no cookies
    // and speaks up when the index is missing or damaged. The history page has a status in all
    // four cases.
    struct Case {
        const char* what;
        std::string index; // empty: no index file
        bool cookies_status_empty;
    } cases[] = {
        {"no index", "", false},
        {"damaged index", "Client UrlCache MMF", false},
        {"empty index", qv_test::UrlCacheIndex{}.Build(), true},
        {"index without a cookie",
         [] {
             qv_test::UrlCacheIndex i;
             i.records = {qv_test::UrlCacheRecord("http://example.com/", "a.htm")};
             return i.Build();
         }(),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestPrefix prefix;
        if (!c.index.empty()) {
            // The same bytes serve as both indexes, so one table of cases covers both pages.
            prefix.WriteFile(kCookies + "/index.dat", c.index);
            prefix.WriteFile(kHistory + "/History.IE5/index.dat", c.index);
        }
        prefix.WriteRegistry();
        // The callback claims that every file exists, so the empty list can only come from the
        // index.
        auto cookies = viewer::CookieContent(Store(prefix, url_cache::Container::Cookies),
                                             [](const std::string&) { return uint64_t{1}; });
        EXPECT_TRUE(cookies.lists.at(0).rows.empty());
        EXPECT_EQ(cookies.status.empty(), c.cookies_status_empty) << cookies.status;
        auto history = viewer::HistoryContent(Store(prefix, url_cache::Container::History));
        EXPECT_TRUE(history.lists.at(0).rows.empty());
        EXPECT_FALSE(history.status.empty());
    }
}

TEST(InternetPages, HistoryRowsWithTitlesAndVisitTimesAsStored) {
    qv_viewer_test::TimeZone zone("Asia/Seoul"); // the visit time is not turned into local time
    CTestPrefix prefix;
    PlantHistory(prefix);
    prefix.WriteRegistry();
    auto page = viewer::HistoryContent(Store(prefix, url_cache::Container::History));
    const auto& table = page.lists.at(0);
    ASSERT_EQ(table.rows.size(), 2u);
    // The "Visited: tester@" in front of each address is cut off, and the rows keep the order of
    // the index.
    EXPECT_EQ(Column(table, 2), (std::vector<std::string>{"http://example.com/", "file:///C:/a.txt"}));
    // The title is stored as UTF-16 and shown in code page 949, where the two Korean letters take
    // two bytes each. A visit without a title keeps its row with an empty cell.
    EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"Example \xC7\xD1\xB1\xDB", ""}));
    // 13:05:06 UTC is shown on a twelve-hour clock as 01:05:06 with the afternoon word. Turned
    // into Seoul time it would read 10:05:06.
    EXPECT_EQ(table.Text(0, 0), "2007-03-04 " + std::string(qv_viewer_test::kAfternoon) + " 01:05:06");
    EXPECT_EQ(table.Text(1, 0), "2007-03-04 " + std::string(qv_viewer_test::kMorning) + " 12:15:00");
    EXPECT_EQ(table.rows.at(0).image, 35);
}

TEST(InternetPages, RemovalsAskFirstAndNoChangesNothing) {
    CTestPrefix prefix;
    PlantCookies(prefix);
    PlantHistory(prefix);
    prefix.WriteRegistry();
    const auto before = prefix.Snapshot();
    auto target = CCleanerTarget::Open(prefix.Folder());
    ASSERT_TRUE(target);
    // The answers are used in order, one for each removal.
    qv_viewer_test::ScriptedAsker asker({false, false});
    // The result's asked is false here although the question was put: it tells whether the user
    // agreed. The asker's own asked list holds the questions, each as title, bar and text.
    EXPECT_FALSE(viewer::RemoveCookies(asker, **target).asked);
    EXPECT_FALSE(viewer::RemoveHistory(asker, **target).asked);
    EXPECT_EQ(asker.asked,
              (std::vector<std::string>{cp949("인터넷 쿠기 제거|인터넷 쿠기를 제거하시겠습니까?"),
                                        cp949("인터넷 방문기록 제거|인터넷 방문기록을 제거하시겠습니까?")}));
    const auto after = prefix.Snapshot();
    // Comparing the files and the user registry as a whole also catches a change to something the
    // test does not name.
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.user, before.user);
}

TEST(InternetPages, CookieRemovalTakesEveryCookieButWhatCannotGo) {
    CTestPrefix prefix;
    PlantCookies(prefix);
    // A read-only cookie that has a second name elsewhere: its attributes are never changed through one of
    // two names, and a read-only file is not deleted, so it stays, and so does its row.
    prefix.WriteFile(kCookies + "/tester@kept[1].txt", "k\n4\n");
    // Both names are one file, so making it read-only through the first makes the second read-only
    // too.
    std::filesystem::create_hard_link(prefix.Host(kCookies + "/tester@kept[1].txt"),
                                      prefix.Host("kept-twin.txt"));
    prefix.MakeReadOnly(kCookies + "/tester@kept[1].txt");
    // Replaces the index PlantCookies wrote: the cookie without a file gives way to the kept one,
    // so all three records now have files.
    qv_test::UrlCacheIndex index;
    index.records = {
        qv_test::UrlCacheRecord("Cookie:tester@example.com/", "tester@example[1].txt", kCookie),
        qv_test::UrlCacheRecord("Cookie:tester@kept.example/", "tester@kept[1].txt", kCookie),
        qv_test::UrlCacheRecord("Cookie:tester@\xC7\xD1.example/path/", "tester@kr[1].txt", kCookie),
    };
    prefix.WriteFile(kCookies + "/index.dat", index.Build());
    prefix.WriteRegistry();

    auto target = CCleanerTarget::Open(prefix.Folder());
    ASSERT_TRUE(target);
    qv_viewer_test::ScriptedAsker asker({true});
    auto done = viewer::RemoveCookies(asker, **target);
    EXPECT_TRUE(done.asked);
    // Agreeing is not enough for removed to be true; a single cookie that stays makes it false.
    EXPECT_FALSE(done.removed);
    // The two are the cookies of example.com and of the Korean site. The page.htm file and the
    // cookie under Low go as well but are not counted.
    EXPECT_EQ(done.status, cp949("쿠키 2개를 지웠습니다. 1개는 지우지 못했습니다."));
    EXPECT_FALSE(prefix.Exists(kCookies + "/tester@example[1].txt"));
    EXPECT_FALSE(prefix.Exists(kCookies + "/tester@kr[1].txt"));
    // The new index no longer names this file, so the removal works through the folder's contents
    // and not just the records. Of the planted files, desktop.ini is passed over.
    EXPECT_FALSE(prefix.Exists(kCookies + "/page.htm"));
    EXPECT_FALSE(prefix.Exists(kCookies + "/Low"));
    EXPECT_TRUE(prefix.Exists(kCookies + "/desktop.ini"));
    EXPECT_TRUE(prefix.Exists(kCookies + "/tester@kept[1].txt"));
    EXPECT_TRUE(prefix.Exists("kept-twin.txt"));

    // The page filled again shows the cookie that stayed, and only it.
    auto page = viewer::CookieContent(Store(prefix, url_cache::Container::Cookies),
                                      [](const std::string&) { return uint64_t{1}; });
    // The callback again claims that every file exists, so the removed cookies could not drop out
    // for want of a file. Their records must be gone from the index, which itself stays as long as
    // a cookie does.
    EXPECT_EQ(Column(page.lists.at(0), 1), (std::vector<std::string>{"tester@kept.example"}));

    // With nothing in the way everything goes, the index too.
    std::filesystem::remove(prefix.Host("kept-twin.txt"));
    // The first asker had a single answer and has used it, so the second removal gets its own.
    qv_viewer_test::ScriptedAsker again({true});
    // With one name left the read-only attribute no longer protects the file: it is deleted, and
    // the index can follow.
    done = viewer::RemoveCookies(again, **target);
    EXPECT_TRUE(done.removed) << done.status;
    EXPECT_FALSE(prefix.Exists(kCookies + "/index.dat"));
    EXPECT_FALSE(prefix.Exists(kCookies + "/tester@kept[1].txt"));
}

TEST(InternetPages, HistoryRemovalTakesTheTypedAddressesOnlyWhenItWorked) {
    // Worked: the history and its folder's contents go, then the typed addresses.
    {
        CTestPrefix prefix;
        PlantHistory(prefix);
        prefix.WriteRegistry();
        auto target = CCleanerTarget::Open(prefix.Folder());
        ASSERT_TRUE(target);
        qv_viewer_test::ScriptedAsker asker({true});
        auto done = viewer::RemoveHistory(asker, **target);
        EXPECT_TRUE(done.removed) << done.status;
        // The count is of the visits in the main index. The daily folder goes too without adding
        // to it.
        EXPECT_EQ(done.status, cp949("방문기록 2개를 지웠습니다."));
        // History.IE5 goes as part of the contents, while the History folder that holds it stays.
        EXPECT_FALSE(prefix.Exists(kHistory + "/History.IE5"));
        EXPECT_TRUE(prefix.Exists(kHistory));
        // The snapshot's keys are in lower case with doubled backslashes. Any other spelling would
        // count 0 even with the key still there, and the check would prove nothing.
        EXPECT_EQ(prefix.Snapshot().user.count("software\\\\microsoft\\\\internet explorer\\\\typedurls"),
                  0u);
    }
    // No history at all: the typed addresses still go.
    {
        CTestPrefix prefix;
        prefix.AddUserKey("Software\\Microsoft\\Internet Explorer\\TypedURLs", {"\"url1\"=\"http://a/\""});
        prefix.WriteRegistry();
        auto target = CCleanerTarget::Open(prefix.Folder());
        ASSERT_TRUE(target);
        qv_viewer_test::ScriptedAsker asker({true});
        // Having no history to delete counts as success, and success is what lets the typed
        // addresses be cleared.
        EXPECT_TRUE(viewer::RemoveHistory(asker, **target).removed);
        EXPECT_EQ(prefix.Snapshot().user.count("software\\\\microsoft\\\\internet explorer\\\\typedurls"),
                  0u);
    }
    // A damaged history index is not "no history": nothing is cleared, so the history folder and the
    // typed addresses stay.
    {
        CTestPrefix prefix;
        PlantHistory(prefix);
        // Overwrites the good index that PlantHistory wrote with a text too short to be one, so
        // the store exists but cannot be read.
        prefix.WriteFile(kHistory + "/History.IE5/index.dat", "Client UrlCache MMF Ver 5.2 but cut");
        prefix.WriteRegistry();
        auto target = CCleanerTarget::Open(prefix.Folder());
        ASSERT_TRUE(target);
        // Taken after the registry is written and just before the removal, so any difference later
        // comes from the removal.
        const auto before = prefix.Snapshot();
        qv_viewer_test::ScriptedAsker asker({true});
        auto done = viewer::RemoveHistory(asker, **target);
        EXPECT_FALSE(done.removed);
        // Finding the text at position 0 means the status starts with it; what follows is left
        // open.
        EXPECT_EQ(done.status.rfind(cp949("방문기록을 지우지 못했습니다."), 0), 0u) << done.status;
        const auto after = prefix.Snapshot();
        EXPECT_TRUE(after.user == before.user);
        EXPECT_TRUE(after.files == before.files);
    }
}
