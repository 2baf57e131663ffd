// The home page's news files, notice and protection state.
#include "platform/text.h"
#include "qvmain/home_page.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace qvmain;
using namespace std::string_literals;

// Runs both readers over the same file: ReadUpdateNews keeps the lines apart, while ReadAddonNews
// joins them with nothing between. An empty file gives no items and no joined text at all, which
// differs from an empty text.
TEST(HomeNews, UpdateAndAddonFiles) {
    qv_test::TempFolder dir("qv-home");
    const std::string korean = qv::platform::text::cp949("새 엔진");
    // In CP949 the 14 Korean characters take two bytes each, at bytes 600 to 627 of 1228, so a cut
    // within that stretch can fall inside a character.
    const std::string long_korean = qv::platform::text::cp949(
        std::string(600, 'x') + "가나다라마바사아자차카타파하" + std::string(600, 'y'));
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> items;
        std::optional<std::string> joined;
    } cases[] = {
        {"empty", "", {}, std::nullopt},
        {"one line without an end", "a", {"a"}, "a"},
        {"CR LF and CP949",
         "one\r\n" + korean + "\r\nthree\r\n",
         {"one", korean, "three"},
         "one" + korean + "three"},
        {"an empty line in the middle", "a\n\nb\n", {"a", "", "b"}, "ab"},
    };
    // The end of the last line opens no further item, but an empty line in the middle counts:
    // "a\n\nb\n" gives three items and joins to "ab".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Write("UpInf.html", c.bytes);
        EXPECT_EQ(ReadUpdateNews(path), c.items);
        EXPECT_EQ(ReadAddonNews(path), c.joined);
    }
    EXPECT_TRUE(ReadUpdateNews((dir.path() / "missing").string()).empty());
    // An over-long line is cut at a character boundary: never half a Korean character.
    const std::string path = dir.Write("long.html", long_korean + "\r\n");
    const auto items = ReadUpdateNews(path);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_LE(items[0].size(), kNewsLineLimit);
    // Half a character at the end would make this conversion fail. The next check shows that the
    // rest is the unchanged start of the line.
    EXPECT_TRUE(qv::platform::text::cp949_to_utf8(items[0]).has_value());
    EXPECT_EQ(items[0], long_korean.substr(0, items[0].size()));
    EXPECT_EQ(UpdateItemAddress("http://x/news/", "item1"), "http://x/news/item1");
}

// The first line is the address and the lines after it are the markup, joined without their ends.
// The blank before "text" comes from the file and is kept.
TEST(HomeNews, TheNotice) {
    qv_test::TempFolder dir("qv-home");
    const struct {
        const char* bytes;
        std::string address, markup;
    } cases[] = {
        {"http://x/\r\n<b>new</b>\r\n text\r\n", "http://x/", "<b>new</b> text"},
        {"http://x/only", "http://x/only", ""},
        {"\r\nshown anyway\r\n", "", "shown anyway"}, // an empty address: a click does nothing
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Notice n = ReadNotice(dir.Write("alim.html", c.bytes));
        EXPECT_EQ(n.address, c.address);
        EXPECT_EQ(n.markup, c.markup);
    }
}

// Maps each answer of the monitor to the check, the words and the setting to write. A setting of
// nullopt means that nothing is written, which is different from writing 0: a monitor that fails
// to answer leaves the user's setting alone, while an absent one has it set to 0.
TEST(HomeStatus, WrittenOnlyWhenTheMonitorIsAbsentOrAnswered) {
    const struct {
        MonitorAnswer answer;
        bool checked;
        std::optional<int> written;
        std::string words; // the state in words beside the check
    } cases[] = {
        {{MonitorReach::Answered, 1}, true, 1, "ID_QVMON_STATE_RUNNING"},
        {{MonitorReach::Answered, 0}, false, 0, "ID_QVMON_STATE_PAUSED"},
        // Still starting: nothing is protected yet, and the switch the user turned on is not turned off.
        {{MonitorReach::Answered, 2}, false, std::nullopt, "ID_QVMON_STATE_STARTING"},
        {{MonitorReach::Absent, 0}, false, 0, "ID_QVMON_STATE_OFF"},
        {{MonitorReach::Failed, 0}, false, std::nullopt, "ID_QVMON_STATE_NO_ANSWER"},
    };
    for (const auto& c : cases) {
        // The trace shows only the reach, so the three answered cases look alike in it.
        SCOPED_TRACE(static_cast<int>(c.answer.reach));
        const ProtectionShown p = ProtectionOf(c.answer);
        EXPECT_EQ(p.checked, c.checked);
        EXPECT_EQ(p.realtime_written, c.written);
        EXPECT_EQ(p.words_key, c.words);
    }
}

} // namespace
