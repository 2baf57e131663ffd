// The viewer's navigation without a window: which page each tree item shows, the delete button's text,
// groups and the root, and when a page is filled.

#include "viewer/navigation.h"
#include "viewer/page_table.h"

#include <gtest/gtest.h>

namespace {

using namespace viewer;

// One Navigator serves every row, so each selection also leaves the page of the row before it.
TEST(Navigation, EveryLeafShowsItsPageWithTheDeleteTextOfTheTable) {
    const struct {
        const char* text;
        int page;
        const char* delete_text;
    } table[] = {
        {"운영체제", 0, ""},
        {"프로세스", 1, "프로세스 끝내기"},
        {"시스템드라이버", 2, ""},
        {"서비스", 3, ""},
        {"DLL", 4, ""},
        {"CPU", 5, ""},
        {"디스플레이", 6, ""},
        {"메모리", 7, ""},
        {"멀티미디어", 8, ""},
        {"네트워크", 9, ""},
        {"저장장치", 10, ""},
        {"시작프로그램", 11, "시작 프로그램 제거"},
        {"설치된 프로그램", 12, "프로그램 제거"},
        {"인터넷 쿠기", 13, "인터넷 쿠기 제거"},
        {"인터넷 방문기록", 14, "인터넷 방문기록 제거"},
        {"ActiveX", 15, "ActiveX 삭제"},
        {"브라우저 플러그인", 16, "브라우저 플러그인 제거"},
    };
    Navigator nav;
    int leaves = 0;
    // Groups add 0 and leaves add 1, so a leaf added to the tree without raising kPageCount fails
    // here.
    for (const auto& item : CategoryTree())
        leaves += item.group ? 0 : 1;
    EXPECT_EQ(leaves, kPageCount);
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        // The second field marks a group; the third is false only for the root in these tests.
        const Step step = nav.Select({cp949(row.text), false, true});
        EXPECT_EQ(step.show_page, row.page);
        EXPECT_EQ(step.current, row.page);
        EXPECT_EQ(nav.Current(), row.page);
        // An empty text starts with its terminating NUL, so page 0 expects a hidden button and
        // page 1 a shown one.
        EXPECT_EQ(step.delete_shown, *row.delete_text != 0);
        EXPECT_EQ(step.delete_text, cp949(row.delete_text));
        EXPECT_TRUE(step.fill);
        nav.Filled(row.page);
    }
}

TEST(Navigation, GroupsHideTheDeleteButtonAndTheRootKeepsThePage) {
    Navigator nav;
    nav.Select({cp949("프로세스"), false, true});
    ASSERT_EQ(nav.Current(), 1);
    for (const char* group : {"운영체제", "소프트웨어", "인터넷"}) {
        // The group chosen in the previous pass left no current page. Going back to page 1, which
        // has a delete button, makes each group prove that it hides the button and clears the
        // page.
        nav.Select({cp949("프로세스"), false, true});
        const Step step = nav.Select({cp949(group), true, true});
        EXPECT_EQ(step.show_page, -1) << group;
        EXPECT_FALSE(step.delete_shown) << group;
        EXPECT_EQ(nav.Current(), -1) << group;
    }
    // The root follows a group, so the -1 expected below is what that group left behind.
    const Step root = nav.Select({cp949("내컴퓨터 정보"), true, false});
    EXPECT_EQ(root.show_page, -1);
    EXPECT_FALSE(root.delete_shown);
    EXPECT_EQ(nav.Current(), -1);
    // No current page: refresh does nothing.
    EXPECT_FALSE(nav.Refresh().fill);
}

TEST(Navigation, APageFillsOnceUntilRefresh) {
    Navigator nav;
    // Start asks for a page to be shown and filled, but Current() stays -1 until an item is
    // selected.
    const Step start = nav.Start();
    EXPECT_EQ(start.show_page, kOperatingSystemPage);
    EXPECT_TRUE(start.fill);
    EXPECT_FALSE(start.delete_shown);
    EXPECT_EQ(nav.Current(), -1);
    // Chosen while its fill runs: shown, not filled a second time.
    EXPECT_FALSE(nav.Select({cp949("운영체제"), false, true}).fill);
    nav.Filled(kOperatingSystemPage);
    EXPECT_FALSE(nav.Select({cp949("운영체제"), false, true}).fill);
    // Refresh needs a current page, which the selections above set, and asks for a fill although
    // the page is already filled.
    EXPECT_TRUE(nav.Refresh().fill);
    nav.Filled(kOperatingSystemPage);
    EXPECT_TRUE(nav.IsFilled(kOperatingSystemPage));

    // Plain ASCII has the same bytes in code page 949, so no conversion is needed.
    EXPECT_TRUE(nav.Select({"CPU", false, true}).fill);
    // Without this call the page would still count as being filled, and the next selection would
    // not ask for a fill.
    nav.Filled(kProcessorPage, false); // cut short: filled when chosen again
    EXPECT_TRUE(nav.Select({"CPU", false, true}).fill);
    nav.Filled(kProcessorPage);
    EXPECT_FALSE(nav.Select({"CPU", false, true}).fill);
}

} // namespace
