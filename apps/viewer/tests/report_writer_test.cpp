// The report wizard's tree and writer on page tables made here: what a checked category adds, the cut of
// long addresses, cancel, and hostile cell texts.

#include "temp_folder.h"
#include "viewer/navigation.h"
#include "viewer/page_fill.h"
#include "viewer/report_writer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace viewer;

// Runs the report writer on known page contents and searches the HTML it builds for the texts that
// must or must not be there. Fill plays the part of the pages' own fill routine: WriteReport calls
// it with a page number, and the tests then read the result through page.Page(). The storage test
// swaps it for FillPage and PageDetail over a small block-device tree. The tree, the dates and the
// cut are tested directly, without a writer run.
PageTable KeyValues(std::vector<std::pair<const char*, std::string>> rows) {
    PageTable t;
    t.columns = {{"k", 100}, {"v", 100}};
    for (auto& [k, v] : rows)
        t.Add({}, 0, {Cell{cp949(k), {}}, Cell{v, {}}});
    return t;
}

// The memory test leaves the operating-system page unchecked and still expects BOX in the report,
// so this page must be answered for the basic table. On the memory page one label stands twice,
// the second time with the value "swap", to show that only the first of the two reaches the
// report.
std::optional<PageContent> Fill(int page) {
    if (page == kOperatingSystemPage)
        return PageContent{{KeyValues({{"OS이름", "Windows 10"},
                                       {"언어", ""},
                                       {"버전", "10.0"},
                                       {"컴퓨터 이름", "BOX"},
                                       {"사용자ID", "kim"}})},
                           {}};
    if (page == kMemoryPage)
        return PageContent{{KeyValues({{"물리적 메모리", ""},
                                       {"총용량", "4096 MB"},
                                       {"사용량", "1024 MB"},
                                       {"남은용량", "3072 MB"},
                                       {"사용률", "25%"},
                                       {"총용량", "swap"}})},
                           {}};
    // Any other page gets one row of seven filled cells, so a section that reads columns 0 to 6
    // finds a text in each. The first cell holds the markup that must come out escaped.
    PageTable t;
    t.columns.resize(7);
    t.Add({}, 0,
          {Cell{"<script>alert(1)</script>", {}}, Cell{"1 KB", {}}, Cell{"c2", {}}, Cell{"c3", {}},
           Cell{"c4", {}}, Cell{"c5", {}}, Cell{"c6", {}}});
    return PageContent{{std::move(t)}, {}};
}

// The search moves on by one character after a hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(ReportTree, GroupsPassTheirStateDownAndLeavesPassItUp) {
    ReportTree tree;
    const int os = tree.Find(cp949("운영체제"));
    // A page of -1 marks a group, which has no page of its own.
    ASSERT_EQ(tree.Items()[os].page, -1);
    EXPECT_TRUE(tree.Items()[os].checked);
    tree.Click(os); // unchecks the group and its five leaves
    for (const auto& item : tree.Items()) {
        if (item.parent == os) {
            EXPECT_FALSE(item.checked) << item.text;
        }
    }
    EXPECT_FALSE(tree.Items()[os].checked);
    const int process = tree.Find(cp949("프로세스"));
    tree.Click(process); // checking one leaf checks the group
    EXPECT_TRUE(tree.Items()[process].checked);
    EXPECT_TRUE(tree.Items()[os].checked);
    const int dll = tree.Find("DLL");
    // DLL is checked before the process leaf is clicked off, so one checked leaf remains and the
    // group must hold until that one goes as well.
    tree.Click(dll);
    tree.Click(process); // another leaf stays checked: the group keeps its check
    EXPECT_TRUE(tree.Items()[os].checked);
    tree.Click(dll); // the last one: the group goes too
    EXPECT_FALSE(tree.Items()[os].checked);

    // A fresh tree, since the clicks above changed the other one: by default pages 0 and 5 to 10
    // are checked out of 17.
    const auto pages = ReportTree().CheckedPages();
    const std::vector<bool> expected{true, false, false, false, false, true,  true,  true, true,
                                     true, true,  false, false, false, false, false, false};
    EXPECT_EQ(pages, expected);
}

TEST(ReportWriter, OnlyMemoryGivesTheBasicTableAndThreeMemoryRows) {
    std::vector<bool> checked(kPageCount, false);
    checked[kMemoryPage] = true;
    std::vector<std::string> statuses;
    std::tm now{};
    // std::tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
    now.tm_year = 126, now.tm_mon = 11, now.tm_mday = 13, now.tm_hour = 13, now.tm_min = 5;
    common::CHtmlBuilder page;
    ASSERT_TRUE(WriteReport(
        checked, {Fill, [&](const std::string& s) { statuses.push_back(s); }, nullptr, now, nullptr}, page));
    const std::string html = page.Page();
    // The memory section takes the total, used and free amounts. The usage rate and the second row
    // with the total's label stay out, which the next two checks confirm.
    EXPECT_EQ(Count(html, "4096 MB") + Count(html, "1024 MB") + Count(html, "3072 MB"), 3u);
    EXPECT_EQ(Count(html, "25%"), 0u);
    EXPECT_EQ(Count(html, "swap"), 0u);
    EXPECT_NE(html.find("BOX"), std::string::npos);
    // One text joined from two rows, the system's name and its version; the empty language row
    // between them leaves no trace.
    EXPECT_NE(html.find("Windows 10 10.0"), std::string::npos);
    EXPECT_NE(html.find(cp949("2026-12-13 오후 01:05")), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(statuses.back(), cp949("보고서 분석이 완료되었습니다."));
}

TEST(ReportWriter, DatesAndCutsAsTheReportWritesThem) {
    struct Case {
        int hour;
        const char* text;
    };
    // The switch to afternoon comes at 13, not at noon: 13 becomes 01 with the afternoon word,
    // while 12 keeps the morning word and midnight is written 00.
    for (const Case& c : {Case{12, "오전 12:30"}, Case{13, "오후 01:30"}, Case{0, "오전 00:30"}}) {
        std::tm now{};
        now.tm_year = 107, now.tm_mon = 0, now.tm_mday = 2, now.tm_hour = c.hour, now.tm_min = 30;
        EXPECT_EQ(ReportDate(now), "2007-01-02 " + cp949(c.text));
    }
    const std::string url = "http://a/" + std::string(92, 'x'); // 101 bytes
    ASSERT_EQ(url.size(), 101u);
    // The limit counts the kept bytes only: 101 bytes become 100 plus three dots, while a text of
    // exactly 100 is returned unchanged.
    EXPECT_EQ(CutWithEllipsis(url, 100), url.substr(0, 100) + "...");
    EXPECT_EQ(CutWithEllipsis(url.substr(0, 100), 100), url.substr(0, 100));
    // A Korean character across the 100th byte is left out whole, never halved.
    const std::string korean = std::string(99, 'x') + cp949("한") + "y";
    // The character takes two bytes in CP949, the 100th and 101st here, so the cut falls back to
    // 99 bytes before the dots.
    EXPECT_EQ(CutWithEllipsis(korean, 100), std::string(99, 'x') + "...");
}

TEST(ReportWriter, CancelStopsTheRunAndHostileCellsStayText) {
    std::atomic<bool> cancel{false};
    std::vector<bool> all(kPageCount, true);
    common::CHtmlBuilder page;
    int fills = 0;
    // The flag goes up during the third fill, which still returns its page. A count that stays at
    // 3 shows that the writer looks at the flag before it asks for another page.
    auto fill = [&](int p) {
        if (++fills == 3)
            cancel = true;
        return Fill(p);
    };
    EXPECT_FALSE(WriteReport(all, {fill, nullptr, &cancel, {}, nullptr}, page));
    EXPECT_EQ(fills, 3);

    // The flag has to be lowered first, or the second run would stop as well.
    cancel = false;
    ASSERT_TRUE(WriteReport(all, {Fill, nullptr, &cancel, {}, nullptr}, page));
    const std::string html = page.Page();
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
    // The ActiveX control row (it has a size) is in bold.
    EXPECT_NE(html.find("<B>&lt;script&gt;alert(1)&lt;/script&gt;</B>"), std::string::npos);
}

// The storage section over a fixture sysfs tree, with the pages' own fill and detail routines: each disk
// and volume gets its subtitle and the detail rows that have a value, as the page shows them when chosen.
TEST(ReportWriter, StorageDevicesCarryTheirDetails) {
    qv_test::TempFolder sys("qv-viewer-report-block");
    // Parent folders are made on each write, so the files can be listed in any order; the newline
    // matches how sysfs ends its values.
    auto write = [&](const std::string& file, const std::string& text) {
        const std::filesystem::path path = sys.path() / "block" / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
    };
    write("sdb/dev", "8:16");
    // Sysfs gives sizes in 512-byte sectors: 156301488 of them are 80026361856 bytes, shown below
    // as 80 GB.
    write("sdb/size", "156301488");
    write("sdb/device/model", "ST380011A");
    write("sdb/device/rev", "3.06");
    write("sdb/sdb1/partition", "1");
    write("sdb/sdb1/size", "2048");
    HardwareSources sources;
    sources.sys_root = sys.path().string();
    std::vector<bool> checked(kPageCount, false);
    checked[kStoragePage] = true;
    ReportRun run;
    // The operating-system page is refused, so the report rests on the fixture alone; the run must
    // still succeed without it.
    run.fill = [&](int page) -> std::optional<PageContent> {
        PageContent content;
        if (page == kOperatingSystemPage || !FillPage(page, sources, content))
            return std::nullopt;
        return content;
    };
    run.detail = [&](int page, const std::string& key) { return PageDetail(page, sources, key); };
    common::CHtmlBuilder page;
    ASSERT_TRUE(WriteReport(checked, run, page));
    const std::string html = page.Page();
    const size_t disk = html.find("ST380011A (sdb)");
    // The disk's subtitle is 15 characters long, so starting 16 further on looks for the volume
    // behind it. The test for npos keeps the addition from wrapping round when the disk is not
    // found.
    const size_t volume = html.find("sdb1", disk == std::string::npos ? 0 : disk + 16);
    ASSERT_NE(disk, std::string::npos);
    ASSERT_NE(volume, std::string::npos);
    // The disk's rows sit between its subtitle and the volume's.
    const size_t revision = html.find("3.06", disk);
    // A text that is not found gives npos, the largest value, so these comparisons fail for a
    // missing row as well as for a misplaced one.
    EXPECT_LT(revision, volume);
    EXPECT_LT(html.find("80 GB", disk), volume);
    // A key no device has, and a good disk key asked of another page, both give no detail.
    EXPECT_EQ(PageDetail(kStoragePage, sources, "disk:nothing"), std::nullopt);
    EXPECT_EQ(PageDetail(kMemoryPage, sources, "disk:sdb"), std::nullopt);
}

} // namespace
