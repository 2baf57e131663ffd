// The URL-cache walk on a fixture cache: mode 1 deletes the cookie entries with their files, mode 0 the
// others, and nothing else of the tree changes, file by file.

#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"
#include "test_prefix.h"
#include "url_cache_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace url_cache = qv::platform::url_cache;

namespace {

// Paths under drive_c that match the shell folders CTestPrefix registers. The cookie store has its
// index directly in its folder, while the other two use a subfolder.
const std::string kContent = "users/tester/AppData/Local/Microsoft/Windows/INetCache/Content.IE5";
const std::string kCookies = "users/tester/AppData/Local/Microsoft/Windows/INetCookies";
const std::string kHistory = "users/tester/AppData/Local/Microsoft/Windows/History/History.IE5";
// The type is a set of bits, and a cookie entry here carries both.
constexpr uint32_t kCookie = url_cache::kCookieEntry | url_cache::kNormalEntry;

// A content cache holding a page, a read-only picture, a cookie entry and an entry without a file; a
// cookie store holding two cookies and one entry of another kind; a history; files no index names.
void PlantCache(CTestPrefix& prefix) {
    // Records made with a trailing 0 have their files in Q1W2E3R4, the cache's one subfolder; the
    // cookie store's records name files that lie beside its index.dat.
    qv_test::UrlCacheIndex content;
    content.folders = {"Q1W2E3R4"};
    content.records = {
        qv_test::UrlCacheRecord("http://example.com/", "index[1].htm", 1, 0),
        qv_test::UrlCacheRecord("http://example.com/a.gif", "a[1].gif", 1, 0),
        qv_test::UrlCacheRecord("Cookie:tester@content.example/", "tester@content[1].txt", kCookie, 0),
        qv_test::UrlCacheRecord("http://example.com/gone.js"),
    };
    prefix.WriteFile(kContent + "/index.dat", content.Build());
    prefix.WriteFile(kContent + "/Q1W2E3R4/index[1].htm", "<html>");
    prefix.WriteFile(kContent + "/Q1W2E3R4/a[1].gif", "GIF89a");
    // Mode 0 is expected to delete this picture without a failure, so the walk has to cope with
    // read-only files.
    prefix.MakeReadOnly(kContent + "/Q1W2E3R4/a[1].gif");
    prefix.WriteFile(kContent + "/Q1W2E3R4/tester@content[1].txt", "c\n1\n");
    // This file and desktop.ini are in no index and must survive both modes, which shows that the
    // walk follows the index and not the folder's content.
    prefix.WriteFile(kContent + "/Q1W2E3R4/unlisted.htm", "<p>");
    prefix.WriteFile(kContent + "/desktop.ini", "[.ShellClassInfo]");

    qv_test::UrlCacheIndex cookies;
    // odd.txt sits in the cookie store without the cookie type. Mode 1 must leave it and mode 0
    // must take it, so the choice depends on the entry and not on the store.
    cookies.records = {
        qv_test::UrlCacheRecord("Cookie:tester@example.com/", "tester@example[1].txt", kCookie),
        qv_test::UrlCacheRecord("Cookie:tester@ad.example/", "tester@ad[2].txt", kCookie),
        qv_test::UrlCacheRecord("http://example.com/odd.txt", "odd.txt"),
    };
    prefix.WriteFile(kCookies + "/index.dat", cookies.Build());
    prefix.WriteFile(kCookies + "/tester@example[1].txt", "a\n1\n");
    prefix.WriteFile(kCookies + "/tester@ad[2].txt", "b\n2\n");
    prefix.WriteFile(kCookies + "/odd.txt", "odd");
    prefix.WriteFile(kCookies + "/stray.txt", "not in the index");

    qv_test::UrlCacheIndex history;
    // The history entry names no file. Its index must come through both modes unchanged.
    history.records = {
        qv_test::UrlCacheRecord("Visited: tester@http://example.com/", "", url_cache::kUrlHistoryEntry)};
    prefix.WriteFile(kHistory + "/index.dat", history.Build());
}

// Reads the index back from disk, so the checks see what was really saved. An index that doesn't
// parse fails the test and gives an empty set; duplicate URLs would count once.
std::set<std::string> UrlsIn(CTestPrefix& prefix, const std::string& index) {
    std::ifstream in(prefix.Host(index), std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = url_cache::parse_index({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_TRUE(parsed) << index;
    std::set<std::string> urls;
    if (parsed)
        for (const auto& e : parsed->entries)
            urls.insert(e.url);
    return urls;
}

} // namespace

TEST(UrlCacheWalk, EachModeDeletesItsEntriesWithTheirFilesAndNothingElse) {
    // The two stores hold 4 + 3 = 7 entries. Mode 1 drops three and deletes three files. Mode 0
    // drops four but deletes only three files, because gone.js never had one.
    struct Case {
        int mode;
        std::set<std::string> removed; // files under drive_c
        std::set<std::string> content_left, cookies_left;
    } cases[] = {
        {1,
         {kContent + "/Q1W2E3R4/tester@content[1].txt", kCookies + "/tester@example[1].txt",
          kCookies + "/tester@ad[2].txt"},
         {"http://example.com/", "http://example.com/a.gif", "http://example.com/gone.js"},
         {"http://example.com/odd.txt"}},
        {0,
         {kContent + "/Q1W2E3R4/index[1].htm", kContent + "/Q1W2E3R4/a[1].gif", kCookies + "/odd.txt"},
         {"Cookie:tester@content.example/"},
         {"Cookie:tester@example.com/", "Cookie:tester@ad.example/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // A walk destroys its input, so each mode starts from a newly planted prefix.
        CTestPrefix prefix;
        PlantCache(prefix);
        prefix.WriteRegistry();
        // Taken before the target is opened, so a change made by opening alone would be noticed
        // too.
        const auto before = prefix.Snapshot();

        auto target = CCleanerTarget::Open(prefix.Folder());
        ASSERT_TRUE(target) << target.error().message();
        CPrivacyCleaner cleaner(prefix.Folder());
        UrlCacheReport report;
        EXPECT_EQ(cleaner.DeleteUrlCacheEntries(**target, c.mode, &report), QVOPT_FOLDER_WALKED);
        for (const auto& removal : report.removals)
            EXPECT_FALSE(removal.failure) << removal.url << ": " << removal.failure->message();
        EXPECT_TRUE(report.index_failures.empty());

        const auto after = prefix.Snapshot();
        // Only files known beforehand are sorted into gone and changed; a new file would be in
        // neither set, and the size check below catches it.
        std::set<std::string> gone, changed;
        for (const auto& [file, state] : before.files) {
            auto it = after.files.find(file);
            if (it == after.files.end())
                gone.insert(file);
            else if (it->second != state)
                changed.insert(file);
        }
        EXPECT_EQ(gone, c.removed);
        // Both modes drop entries from both stores, so these two indexes are rewritten each time
        // and no other file may differ.
        EXPECT_EQ(changed, (std::set<std::string>{kContent + "/index.dat", kCookies + "/index.dat"}));
        EXPECT_EQ(after.files.size(), before.files.size() - c.removed.size());
        EXPECT_EQ(after.user, before.user);
        EXPECT_EQ(after.machine, before.machine);
        EXPECT_EQ(UrlsIn(prefix, kContent + "/index.dat"), c.content_left);
        EXPECT_EQ(UrlsIn(prefix, kCookies + "/index.dat"), c.cookies_left);

        // Walked again, the same mode finds nothing of its kind and changes nothing.
        const auto walked = prefix.Snapshot();
        // The indexes still parse after the first walk, so the answer is again "walked" and not
        // "nothing there". The report argument may be left out.
        EXPECT_EQ(cleaner.DeleteUrlCacheEntries(**target, c.mode), QVOPT_FOLDER_WALKED);
        EXPECT_EQ(prefix.Snapshot().files, walked.files);
    }
}

// Entries whose file cannot go stay listed and are reported; a name that would leave the cache is
// refused, and the file it names outside stays.
TEST(UrlCacheWalk, FailedDeletionsStayAndAreReported) {
    CTestPrefix prefix;
    qv_test::UrlCacheIndex cookies;
    // One entry for each outcome: a name that belongs to a folder, a name that leads out of the
    // cookie store, and an ordinary cookie. The checks below rely on removals being reported in
    // this order.
    cookies.records = {
        qv_test::UrlCacheRecord("Cookie:tester@folder.example/", "tester@folder[1].txt", kCookie),
        qv_test::UrlCacheRecord("Cookie:tester@escape.example/", "..", kCookie),
        qv_test::UrlCacheRecord("Cookie:tester@ok.example/", "tester@ok[1].txt", kCookie),
    };
    prefix.WriteFile(kCookies + "/index.dat", cookies.Build());
    // A folder in the file's place makes the deletion fail. A read-only file wouldn't do, since
    // the walk deletes those.
    prefix.MakeFolder(kCookies + "/tester@folder[1].txt");
    prefix.WriteFile(kCookies + "/tester@ok[1].txt", "ok");
    prefix.WriteRegistry();

    auto target = CCleanerTarget::Open(prefix.Folder());
    ASSERT_TRUE(target);
    UrlCacheReport report;
    // The walk counts as done even though two of three deletions fail, so a caller learns of
    // failures only from the report.
    EXPECT_EQ(CPrivacyCleaner(prefix.Folder()).DeleteUrlCacheEntries(**target, 1, &report),
              QVOPT_FOLDER_WALKED);
    // Has to be an ASSERT, because the next lines index into the vector.
    ASSERT_EQ(report.removals.size(), 3u);
    EXPECT_TRUE(report.removals[0].failure);
    EXPECT_TRUE(report.removals[1].failure);
    EXPECT_FALSE(report.removals[2].failure);
    EXPECT_TRUE(prefix.Exists(kCookies + "/tester@folder[1].txt"));
    EXPECT_FALSE(prefix.Exists(kCookies + "/tester@ok[1].txt"));
    // An entry leaves the index only when its file was deleted, so the two failed ones can be
    // tried again later.
    EXPECT_EQ(UrlsIn(prefix, kCookies + "/index.dat"),
              (std::set<std::string>{"Cookie:tester@folder.example/", "Cookie:tester@escape.example/"}));
}

TEST(UrlCacheWalk, NoCacheIsNotWalked) {
    CTestPrefix prefix;
    // Two ways of having nothing to walk: an index built without records, and a file that is no
    // index at all. Neither may be repaired or removed.
    prefix.WriteFile(kCookies + "/index.dat", qv_test::UrlCacheIndex{}.Build());
    prefix.WriteFile(kContent + "/index.dat", "not an index");
    prefix.WriteRegistry();
    auto target = CCleanerTarget::Open(prefix.Folder());
    ASSERT_TRUE(target);
    const auto before = prefix.Snapshot();
    // One prefix serves both modes because neither may change it; the single comparison at the end
    // covers both.
    for (int mode : {0, 1})
        EXPECT_EQ(CPrivacyCleaner(prefix.Folder()).DeleteUrlCacheEntries(**target, mode),
                  QVOPT_FOLDER_NOT_WALKED);
    EXPECT_EQ(prefix.Snapshot().files, before.files);
}

// The cookie cleaner's walk takes the content cache's cookie entries too: their files lie outside the
// cookies folder that it empties afterwards.
TEST(UrlCacheWalk, CookieCleanerTakesCookieEntriesOfTheContentCache) {
    CTestPrefix prefix;
    PlantCache(prefix);
    prefix.WriteRegistry();
    // Unlike the bare walk in mode 1, this also empties the cookies folder, so stray.txt goes here
    // although no index names it. The ordinary page in the content cache and the history index
    // have to stay.
    EXPECT_EQ(CPrivacyCleaner(prefix.Folder()).QvClearCookie(), QVOPT_FOLDER_WALKED);
    EXPECT_FALSE(prefix.Exists(kContent + "/Q1W2E3R4/tester@content[1].txt"));
    EXPECT_TRUE(prefix.Exists(kContent + "/Q1W2E3R4/index[1].htm"));
    EXPECT_FALSE(prefix.Exists(kCookies + "/stray.txt"));
    EXPECT_TRUE(prefix.Exists(kHistory + "/index.dat"));
}
