/*
 * Checks reading an index, freeing records in it, and the two small conversions for history
 * addresses and FAT times. Most tests start from the same three built entries: they parse the
 * bytes as they are, parse copies with one thing damaged, or free the middle record and compare
 * the parse before and after. The damage and the checks on raw bytes use the offsets that Build
 * stored, so Build has to run first.
 */
#include "platform/url_cache.h"
#include "url_cache_fixture.h"

#include <gtest/gtest.h>

namespace url_cache = qv::platform::url_cache;

namespace {

// The span borrows the string's bytes, so the string must outlive it; the callers here pass
// strings that have a name, not temporaries.
std::span<const uint8_t> BytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A cookie, a cached page in the first sub-folder and a visited address with a Korean title.
qv_test::UrlCacheIndex ThreeEntries() {
    qv_test::UrlCacheIndex index;
    index.folders = {"Q1W2E3R4", "ZXCV5678"};
    // Each of the three needs two blocks, so they are written at 0x5000, 0x5100 and 0x5200 and the
    // index ends at 0x5300. Tests rely on this order. Folder numbers start at zero, so the page's
    // 1 means ZXCV5678.
    index.records = {
        qv_test::UrlCacheRecord("Cookie:kim@example.com/", "kim@example[1].txt", url_cache::kCookieEntry)
            .Accessed(128166372000000000),
        qv_test::UrlCacheRecord("http://example.com/index.html", "index[1].htm", 1, 1)
            .Modified(128166372000000000)
            .Expires(0x00210000),
        qv_test::UrlCacheRecord("Visited: kim@http://example.com/\xC7\xD1", "", url_cache::kUrlHistoryEntry)
            .Title(u"\uD55C\uAE00 page"),
    };
    return index;
}

} // namespace

TEST(UrlCacheIndex, ReadsEveryRecordWithItsFields) {
    // Kept in a variable because Build stores the offsets in it, and the cookie's offset is
    // compared with them below.
    auto fixture = ThreeEntries();
    const std::string bytes = fixture.Build();
    auto index = url_cache::parse_index(BytesOf(bytes));
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(index->signature, "Client UrlCache MMF Ver 5.2");
    EXPECT_EQ(index->folders, (std::vector<std::string>{"Q1W2E3R4", "ZXCV5678"}));
    // An assertion that stops the test, since the lines below index the entries.
    ASSERT_EQ(index->entries.size(), 3u);
    const auto& cookie = index->entries[0];
    EXPECT_EQ(cookie.url, "Cookie:kim@example.com/");
    EXPECT_EQ(cookie.local_file, "kim@example[1].txt");
    EXPECT_EQ(cookie.folder, -1);
    EXPECT_EQ(cookie.type, url_cache::kCookieEntry);
    EXPECT_EQ(cookie.last_accessed, 128166372000000000u);
    EXPECT_EQ(cookie.offset, fixture.offsets[0]);
    const auto& page = index->entries[1];
    EXPECT_EQ(page.folder, 1);
    EXPECT_EQ(page.last_modified, 128166372000000000u);
    EXPECT_EQ(page.expires, 119600064000000000u); // 1980-01-01 00:00:00 UTC
    const auto& visit = index->entries[2];
    EXPECT_TRUE(visit.local_file.empty());
    EXPECT_EQ(visit.title, "\xC7\xD1\xB1\xDB page"); // the UTF-16 title in code page 949
    EXPECT_EQ(url_cache::history_address(visit.url), "http://example.com/\xC7\xD1");
}

// Damaged indexes: what is whole is read, what is not is passed over, and nothing reads past the bytes.
TEST(UrlCacheIndex, DamagedIndexes) {
    auto good = ThreeEntries();
    const std::string whole = good.Build();
    // Hands each case its own copy of the whole index, so one case's damage does not reach the
    // next.
    auto with = [&](auto change) {
        std::string b = whole;
        change(b);
        return b;
    };
    auto put32 = [](std::string& b, size_t at, uint32_t v) {
        qv::StoreLe32(reinterpret_cast<unsigned char*>(&b[at]), v);
    };
    const uint32_t first = good.offsets[0], second = good.offsets[1], third = good.offsets[2];
    // When readable is false the parse must fail as a whole. Otherwise urls lists the entries that
    // must survive, in their order: one bad record costs that record and not its neighbours.
    struct Case {
        const char* what;
        std::string bytes;
        bool readable;
        std::vector<std::string> urls;
    } cases[] = {
        {"empty file", "", false, {}},
        {"other signature", with([](std::string& b) { b[0] = 'X'; }), false, {}},
        {"header cut short", whole.substr(0, 0x200), false, {}},
        {"header only", qv_test::UrlCacheIndex{}.Build().substr(0, 0x4000), true, {}},
        {"no records", qv_test::UrlCacheIndex{}.Build(), true, {}},
        {"last record cut",
         whole.substr(0, third + 0x40),
         true,
         {"Cookie:kim@example.com/", "http://example.com/index.html"}},
        {"address past its record",
         with([&](std::string& b) { put32(b, first + 0x34, 0x4000); }),
         true,
         {"http://example.com/index.html", "Visited: kim@http://example.com/\xC7\xD1"}},
        {"address without an end",
         with([&](std::string& b) {
             // Overwrites everything from the address to the next record, so no zero byte is left
             // in this one. The reader must stop at the record's end and not run on into the
             // following record for a terminator.
             for (size_t i = first + 0x68; i < second; ++i)
                 b[i] = 'a';
         }),
         true,
         {"http://example.com/index.html", "Visited: kim@http://example.com/\xC7\xD1"}},
        {"block count past the file",
         with([&](std::string& b) { put32(b, second + 4, 0x7FFFFFFF); }),
         true,
         {"Cookie:kim@example.com/", "Visited: kim@http://example.com/\xC7\xD1"}},
        {"folder count past the table",
         with([&](std::string& b) { put32(b, 0x48, 0xFFFFFFFF); }),
         true,
         {"Cookie:kim@example.com/", "http://example.com/index.html",
          "Visited: kim@http://example.com/\xC7\xD1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto index = url_cache::parse_index(BytesOf(c.bytes));
        ASSERT_EQ(index.has_value(), c.readable);
        // A refused index has no entries to look at; the check above has already compared the
        // refusal with what the case expects.
        if (!index)
            continue;
        std::vector<std::string> urls;
        for (const auto& e : index->entries)
            urls.push_back(e.url);
        EXPECT_EQ(urls, c.urls);
    }

    // A title whose length runs past the record's data keeps the entry without a title.
    std::string bad_title = with([&](std::string& b) { put32(b, third + 0x48, 0x1000); });
    // The title data is really 24 bytes long. The 0x1000 written over that size runs far past the
    // record's 0x100 bytes, which are also the last in the file.
    auto index = url_cache::parse_index(BytesOf(bad_title));
    ASSERT_TRUE(index);
    ASSERT_EQ(index->entries.size(), 3u);
    EXPECT_EQ(index->entries[2].title, "");
}

// Frees the page, the middle record, and checks that the file keeps its size and the other two
// records keep their places. The parse shows what a reader sees; the raw reads after it show that
// the hash entry, the bitmap and the folder's file count were updated together.
TEST(UrlCacheIndex, FreedRecordsLeaveTheOthersAsTheyWere) {
    auto fixture = ThreeEntries();
    const std::string bytes = fixture.Build();
    const std::vector<uint32_t> freed = {fixture.offsets[1]};
    auto changed = url_cache::without_records(bytes, freed);
    ASSERT_TRUE(changed) << changed.error().message();
    ASSERT_EQ(changed->size(), bytes.size());
    auto before = url_cache::parse_index(BytesOf(bytes));
    auto after = url_cache::parse_index(BytesOf(*changed));
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->entries.size(), 2u);
    for (size_t i : {0u, 1u}) {
        const auto& a = after->entries[i];
        // With the middle record gone, entry 1 afterwards is entry 2 from before.
        const auto& b = before->entries[i == 0 ? 0 : 2];
        EXPECT_EQ(a.url, b.url);
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.title, b.title);
    }
    // The freed record's hash entry is marked deleted and its blocks are free in the bitmap.
    const auto* data = reinterpret_cast<const unsigned char*>(changed->data());
    // Hash entry i starts at 0x4010 + i * 8, value first and record offset second. Entry 1 is
    // therefore at 0x4018 and 0x401C, and entry 0's offset at 0x4014 must be untouched.
    EXPECT_EQ(qv::LoadLe32(data + 0x4000 + 16 + 8), 1u);
    EXPECT_EQ(qv::LoadLe32(data + 0x4000 + 16 + 12), 0u);
    EXPECT_EQ(qv::LoadLe32(data + 0x4000 + 16 + 4), fixture.offsets[0]);
    // For the page at 0x5100 this is 0x1100 / 0x80 = 34, so bit 2 of the byte at 0x254. It is the
    // first of the record's two blocks.
    const size_t block = (fixture.offsets[1] - 0x4000) / 0x80;
    EXPECT_FALSE(data[0x250 + block / 8] & (1 << (block % 8)));
    // The sub-folder it used has one file less.
    EXPECT_EQ(qv::LoadLe32(reinterpret_cast<const unsigned char*>(bytes.data()) + 0x4C + 12), 1u);
    // The page was the one cached file in folder 1, whose table row is 12 bytes after the first,
    // so the count drops from 1 to 0.
    EXPECT_EQ(qv::LoadLe32(data + 0x4C + 12), 0u);

    // The page's second block: inside the file and on a block boundary, but no hash entry points
    // to it. Such an offset must be refused as invalid.
    const std::vector<uint32_t> not_a_record = {fixture.offsets[1] + 0x80};
    auto refused = url_cache::without_records(bytes, not_a_record);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), qv::ErrorCode::Invalid);
}

TEST(UrlCacheIndex, HistoryAddressesAndFatTimes) {
    // The prefix is matched in either case, with or without a space, and a user name is dropped
    // when its '@' comes before the address. An '@' inside the address stays, and so does an
    // address that has no prefix.
    const std::pair<const char*, const char*> addresses[] = {
        {"Visited: kim@http://a.example/", "http://a.example/"},
        {"visited:kim@file:///C:/x.htm", "file:///C:/x.htm"},
        {"Visited: http://user@a.example/", "http://user@a.example/"},
        {"http://a.example/", "http://a.example/"},
        {"Visited: ", ""},
    };
    for (const auto& [url, address] : addresses)
        EXPECT_EQ(url_cache::history_address(url), address) << url;

    // The date is in the high 16 bits and the time in the low 16. 0x0021 is year 0, month 1, day
    // 1; zero stands for no time and gives zero.
    EXPECT_EQ(url_cache::fat_to_filetime(0), 0u);
    EXPECT_EQ(url_cache::fat_to_filetime(0x00210000), 119600064000000000u);
    // 2007-03-04 13:05:06: date (27 << 9) | (3 << 5) | 4, time (13 << 11) | (5 << 5) | 3.
    EXPECT_EQ(
        url_cache::fat_to_filetime((((27u << 9) | (3u << 5) | 4u) << 16) | ((13u << 11) | (5u << 5) | 3u)),
        (1173013506ull + 11644473600ull) * 10000000ull);
    // 0x0020 is month 1 with day 0, which is no calendar day, so the answer is zero as for an
    // unset time.
    EXPECT_EQ(url_cache::fat_to_filetime(0x00200000), 0u); // day 0
}
