/*
 * Turns page contents, obtained through the callbacks in ReportRun, into one HTML document.
 * ReportTree holds the tick boxes, and CheckedPages flattens them into flags indexed by page
 * number. WriteReport walks those flags in page order, fetches each ticked page's content and
 * hands it to a section function; plain lists go through a recipe, the rest have a function of
 * their own. The sections share one HTML builder and each closes the tables it opens, so their
 * output simply follows in call order. Cancellation is looked at between pages, and a cancelled
 * run leaves the part already written in the builder.
 */
#include "viewer/report_writer.h"

#include "support/ascii.h"
#include "support/cp949.h"
#include "viewer/navigation.h"

#include <cstdio>

namespace viewer {

namespace {

using common::Break;
using common::HtmlText;
using common::Rule;

constexpr const char* kReportTitle = "Morva System Information - 2007";
constexpr const char* kHomeAddress = "http://www.morva.example/";

// A section made of the columns of a page's first list.
struct Recipe {
    // The page number that WriteReport compares with the page being written.
    int page;
    const char* title;
    unsigned indent;
    // Headings and columns pair up by position, so both lists need the same length and order.
    std::vector<const char*> headings;
    // Indexes into the columns of the page's first list. Reordering a page's table therefore
    // changes the report without any compile error.
    std::vector<int> columns;
};

const std::vector<Recipe>& Recipes() {
    // For pages 2 and 3 the indexes 0, 1, 2, 4, 6 follow the table of ServicesContent: they leave
    // out 3 (start type) and 5 (driver type or account). Page 11 leaves out 1, the location column
    // of StartupTable.
    static const std::vector<Recipe> recipes{
        {1, "프로세스", 5, {"이름", "파일", "사이즈", "설명", "만든날짜"}, {0, 1, 2, 3, 4}},
        {2, "시스템드라이버", 5, {"이름", "설명", "상태", "날짜", "파일"}, {0, 1, 2, 4, 6}},
        {3, "서비스", 5, {"이름", "설명", "상태", "날짜", "파일"}, {0, 1, 2, 4, 6}},
        {4, "DLL", 5, {"이름", "버전", "사이즈", "설명", "날짜"}, {0, 1, 2, 3, 4}},
        {11, "시작프로그램", 5, {"이름", "명령", "설명", "만든날짜"}, {0, 2, 3, 4}},
        {12, "설치된 프로그램", 3, {"프로그램 이름", "크기", "설치날짜"}, {0, 1, 2}},
        {13, "인터넷 쿠기", 2, {"마지막 접근 날짜", "URL"}, {0, 1}},
        {14, "인터넷 방문기록", 3, {"마지막 접근 날짜", "제목", "URL"}, {0, 1, 2}},
        {15, "ActiveX", 5, {"이름", "설치크기", "버전", "설치날짜", "코드베이스"}, {0, 1, 2, 3, 4}},
        {16, "브라우저 플러그인", 4, {"이름", "종류", "설치날짜", "파일"}, {0, 1, 2, 3}},
    };
    return recipes;
}

const char* StatusText(int page) {
    // Indexed directly by page number with no range check. The array has a fixed size, so a new
    // page without a text here would leave a null pointer in the last place.
    static const char* const texts[kPageCount] = {"운영체제 정보를 분석중입니다...",
                                                  "프로세스 정보를 분석중입니다...",
                                                  "시스템드라이버 정보를 분석중입니다...",
                                                  "서비스 정보를 분석중입니다...",
                                                  "DLL 정보를 분석중입니다...",
                                                  "CPU 정보를 분석중입니다...",
                                                  "VGA 정보를 분석중입니다...",
                                                  "메모리 정보를 분석중입니다...",
                                                  "멀티미디어 정보를 분석중입니다...",
                                                  "네트워크 정보를 분석중입니다...",
                                                  "저장장치 정보를 분석중입니다...",
                                                  "시작프로그램 정보를 분석중입니다...",
                                                  "설치된 프로그램 정보를 분석중입니다...",
                                                  "인터넷 쿠기 정보를 분석중입니다...",
                                                  "인터넷 방문기록 정보를 분석중입니다...",
                                                  "ActiveX 정보를 분석중입니다...",
                                                  "브라우저 플러그인 정보를 분석중입니다..."};
    return texts[page];
}

// Gives null both for a page that could not be filled and for one with too few lists, so callers
// need a single test. The pointer refers into `content` and is good only as long as that object
// lives unchanged.
const PageTable* List(const std::optional<PageContent>& content, size_t list) {
    return content && list < content->lists.size() ? &content->lists[list] : nullptr;
}

// A null table counts as zero rows, which lets the loops below run over it without a test of their
// own. The count is signed to match row numbers, where -1 means not found.
int Rows(const PageTable* t) {
    return t ? static_cast<int>(t->rows.size()) : 0;
}

// The first row whose label is `label`: the recipes name rows by what they show, not by their place.
int RowLabelled(const PageTable* t, std::string_view label) {
    // The first match wins. The comparison is byte for byte, so callers pass the label through
    // cp949 first, in the encoding the tables hold.
    for (int i = 0; i < Rows(t); ++i)
        if (t->Text(i, 0) == label)
            return i;
    return -1;
}

// The row an empty section shows in place of its rows: the page's reason when it gave one.
void NothingToList(common::CHtmlBuilder& page, const std::optional<PageContent>& content) {
    page.AddRow({content && !content->status.empty() ? content->status : cp949("항목이 없습니다.")});
}

// Ignores a null table and a row out of range, so the -1 from RowLabelled can be passed straight
// in and a missing row is simply left out.
void KeyValue(common::CHtmlBuilder& page, const PageTable* t, int row) {
    if (t && row >= 0 && row < Rows(t))
        page.AddRow({t->Text(row, 0), t->Text(row, 1)});
}

// The title gets a table of its own, because what follows is one or more separate tables that each
// begin with a subtitle row.
void TitleOnly(common::CHtmlBuilder& page, const char* title) {
    page.BeginTable();
    page.AddTitleRow(cp949(title), 2, Rule::Yes);
    page.EndTable(Break::No);
}

// Writes one recipe section: the title, the headings, then every row of the page's first list
// reduced to the recipe's columns.
void Columns(common::CHtmlBuilder& page, const Recipe& recipe, const std::optional<PageContent>& content) {
    const PageTable* t = List(content, 0);
    page.BeginTable();
    page.AddTitleRow(cp949(recipe.title), recipe.indent, Rule::Yes);
    if (Rows(t) == 0) {
        // Headings over no rows read as a broken page; the section says there is nothing instead.
        NothingToList(page, content);
        page.EndTable(Break::Yes);
        return;
    }
    std::vector<std::string> headings;
    for (const char* h : recipe.headings)
        headings.push_back(cp949(h));
    page.AddHeadingRow(headings);
    for (int row = 0; row < Rows(t); ++row) {
        std::vector<std::string> cells;
        for (int column : recipe.columns) {
            std::string text = t->Text(row, column);
            // The URL column of the history page is cut before it is escaped. Cutting afterwards
            // could split an entity such as &amp; in the middle, and the limit would count escape
            // characters too.
            if (recipe.page == 14 && column == 2)
                text = CutWithEllipsis(text, 100);
            // The row is added as markup so that a cell can carry the bold tag below, which means
            // each text has to be escaped here first.
            cells.push_back(HtmlText(text));
        }
        // A control row (it has a size) is set in bold above its files.
        if (recipe.page == 15 && !t->Text(row, 1).empty())
            cells[0] = "<B>" + cells[0] + "</B>";
        page.AddMarkupRow(cells);
    }
    page.EndTable(Break::Yes);
}

// Heads the report whatever is ticked, using rows picked from the operating system page. Rows that
// page does not have are left out, while the home page and the report date are written even when
// there is no content at all.
void Basic(common::CHtmlBuilder& page, const std::optional<PageContent>& os, const std::tm& now) {
    const PageTable* t = List(os, 0);
    page.BeginTable();
    page.AddTitleRow(kReportTitle, 2, Rule::Yes);
    // The second cell is a real link, so this row is added as markup and the label is escaped by
    // hand.
    page.AddMarkupRow(
        {HtmlText(cp949("홈페이지")) + "&nbsp;&nbsp;",
         std::string("<A HREF=\"") + kHomeAddress + "\" TARGET=\"_blank\">" + kHomeAddress + "</A>"});
    KeyValue(page, t, RowLabelled(t, cp949("컴퓨터 이름")));
    KeyValue(page, t, RowLabelled(t, cp949("사용자ID")));
    // Name and version are two rows on the page but become one here, under the name's label:
    // "Linux" and "6.1" give "Linux 6.1". Without a name row the version is not shown either.
    if (const int name = RowLabelled(t, cp949("OS이름")); name >= 0) {
        const int version = RowLabelled(t, cp949("버전"));
        page.AddRow({t->Text(name, 0), t->Text(name, 1) + " " + (version >= 0 ? t->Text(version, 1) : "")});
    }
    page.AddRow({cp949("보고서 날짜"), ReportDate(now)});
    page.EndTable(Break::Yes);
}

void OperatingSystem(common::CHtmlBuilder& page, const std::optional<PageContent>& os) {
    const PageTable* t = List(os, 0);
    page.BeginTable();
    page.AddTitleRow(cp949("운영체제"), 2, Rule::Yes);
    // Tracks whether a row was really written. A page whose rows all have empty values then gets
    // the same notice as a page with no rows.
    bool any = false;
    for (int row = 0; row < Rows(t); ++row)
        if (!t->Text(row, 1).empty()) {
            KeyValue(page, t, row);
            any = true;
        }
    if (!any)
        NothingToList(page, os);
    page.EndTable(Break::Yes);
}

// The value of row 0 serves as the subtitle, without its label, so the key and value rows start at
// row 1.
void Processor(common::CHtmlBuilder& page, const std::optional<PageContent>& content) {
    const PageTable* t = List(content, 0);
    TitleOnly(page, "CPU");
    page.BeginTable();
    if (Rows(t) == 0) {
        page.AddSubtitleRow({}, 2, Rule::No);
        NothingToList(page, content);
        page.EndTable(Break::Yes);
        return;
    }
    page.AddSubtitleRow(Rows(t) > 0 ? t->Text(0, 1) : std::string(), 2, Rule::No);
    // Every row the page has, not a fixed count of them.
    for (int row = 1; row < Rows(t); ++row) {
        const std::string key = t->Text(row, 0);
        // Skips rows without a value and these three identification numbers, whatever the case of
        // their labels.
        if (t->Text(row, 1).empty() || ascii::EqualsNoCase(key, "Family") ||
            ascii::EqualsNoCase(key, "Model") || ascii::EqualsNoCase(key, "Stepping"))
            continue;
        KeyValue(page, t, row);
    }
    page.EndTable(Break::Yes);
}

// Uses two lists: the first row of list 0 gives the subtitle, and list 1 gives the key and value
// rows. Further cards in list 0 are not named in the report.
void Display(common::CHtmlBuilder& page, const std::optional<PageContent>& content) {
    const PageTable* cards = List(content, 0);
    const PageTable* details = List(content, 1);
    TitleOnly(page, "VGA");
    page.BeginTable();
    // The notice appears only if both lists are empty. With just one of them filled, the section
    // shows what there is, if need be under an empty subtitle.
    if (Rows(cards) == 0 && Rows(details) == 0) {
        page.AddSubtitleRow({}, 2, Rule::No);
        NothingToList(page, content);
        page.EndTable(Break::Yes);
        return;
    }
    page.AddSubtitleRow(Rows(cards) > 0 ? cards->Text(0, 0) : std::string(), 2, Rule::No);
    for (int row = 0; row < Rows(details); ++row)
        if (!details->Text(row, 1).empty())
            KeyValue(page, details, row);
    page.EndTable(Break::Yes);
}

void Memory(common::CHtmlBuilder& page, const std::optional<PageContent>& content) {
    const PageTable* t = List(content, 0);
    page.BeginTable();
    page.AddTitleRow(cp949("메모리"), 2, Rule::Yes);
    bool any = false;
    // The labels fix both the choice and the order of the rows, whatever order the page has. A row
    // that is found counts even when its value is empty.
    for (const char* label : {"총용량", "사용량", "남은용량"}) {
        const int row = RowLabelled(t, cp949(label));
        KeyValue(page, t, row);
        any = any || row >= 0;
    }
    if (!any)
        NothingToList(page, content);
    page.EndTable(Break::Yes);
}

// One table per device row: its name as the subtitle, then the rows of its details that have a value
// (the network page's details without their last two rows, the storage page's whole).
void Devices(common::CHtmlBuilder& page, const ReportRun& run, int page_index,
             const std::optional<PageContent>& content, const char* title, bool name_row) {
    const PageTable* t = List(content, 0);
    TitleOnly(page, title);
    // No return is needed after the notice, since the loop below then runs zero times.
    if (Rows(t) == 0) {
        page.BeginTable();
        page.AddSubtitleRow({}, 2, Rule::No);
        NothingToList(page, content);
        page.EndTable(Break::Yes);
    }
    for (int row = 0; row < Rows(t); ++row) {
        page.BeginTable();
        page.AddSubtitleRow(t->Text(row, 0), 2, Rule::No);
        // Repeats the device name as an ordinary row under the subtitle; WriteReport asks for this
        // on the multimedia page alone.
        if (name_row)
            page.AddRow({cp949("장치이름"), t->Text(row, 0)});
        // The callback is optional and may have no answer for a device; the table then holds the
        // subtitle and, if asked for, the name row. The row's key, not its text, tells the
        // callback which device is meant.
        if (run.detail)
            if (const auto detail = run.detail(page_index, t->rows[static_cast<size_t>(row)].key)) {
                // For pages other than storage the last two detail rows are dropped: 9 rows write
                // 0 to 6. With two rows or fewer the count is zero or negative and nothing is
                // written.
                const int rows = page_index == kStoragePage ? Rows(&*detail) : Rows(&*detail) - 2;
                for (int i = 0; i < rows; ++i)
                    if (!detail->Text(i, 1).empty())
                        KeyValue(page, &*detail, i);
            }
        page.EndTable(Break::Yes);
    }
}

} // namespace

ReportTree::ReportTree() {
    // Returns the index of the new item, which its children store as their parent, so a group has
    // to be added before its leaves. A group gets page -1 because its text can equal a leaf's: the
    // first group and its first leaf are both "운영체제", and by text alone both would claim the same
    // page.
    auto add = [&](const char* text, int parent, bool checked, bool group = false) {
        m_items.push_back({cp949(text), parent, group ? -1 : PageOfText(cp949(text)), checked});
        return static_cast<int>(m_items.size()) - 1;
    };
    // The group starts ticked because one of its leaves does, which agrees with the rule Click
    // keeps.
    const int os = add("운영체제", -1, true, true);
    add("운영체제", os, true);
    for (const char* leaf : {"프로세스", "시스템드라이버", "서비스", "DLL"})
        add(leaf, os, false);
    for (const char* leaf : {"CPU", "디스플레이", "메모리", "멀티미디어", "네트워크", "저장장치"})
        add(leaf, -1, true);
    const int software = add("소프트웨어", -1, false, true);
    add("시작프로그램", software, false);
    add("설치된 프로그램", software, false);
    const int internet = add("인터넷", -1, false, true);
    for (const char* leaf : {"인터넷 쿠기", "인터넷 방문기록", "ActiveX", "브라우저 플러그인"})
        add(leaf, internet, false);
}

// Expects the text in code page 949, as the items are stored. The first match wins, so "운영체제"
// finds the group at index 0 and not the leaf at index 1. Returns -1 when nothing matches.
int ReportTree::Find(std::string_view text) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].text == text)
            return static_cast<int>(i);
    return -1;
}

// Toggles one item and keeps groups in step: a group's new state is copied to its children, and a
// leaf's change may alter its group.
void ReportTree::Click(int item) {
    if (item < 0 || item >= static_cast<int>(m_items.size()))
        return;
    // Every decision below rests on the state before the click; the item itself is changed last.
    const bool was = m_items[item].checked;
    // Reaches direct children only, which is enough for a tree of groups and leaves. A deeper
    // level would need recursion here and in the parent step.
    for (auto& child : m_items)
        if (&child != &m_items[item] && child.parent == item)
            child.checked = !was;
    if (const int parent = m_items[item].parent; parent >= 0) {
        if (!was) {
            m_items[parent].checked = true;
        } else {
            // A group stays ticked while another of its leaves is. From the starting state,
            // unticking leaf 1 also clears group 0, as leaves 2 to 5 are unticked; had leaf 2 been
            // ticked first, the group would stay ticked.
            bool other = false;
            for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
                other = other || (i != item && m_items[i].parent == parent && m_items[i].checked);
            if (!other)
                m_items[parent].checked = false;
        }
    }
    m_items[item].checked = !was;
}

std::vector<bool> ReportTree::CheckedPages() const {
    std::vector<bool> pages(kPageCount, false);
    // Groups have page -1 and are passed over, so a group's tick has no effect of its own on the
    // report.
    for (const auto& item : m_items)
        if (item.page >= 0)
            pages[item.page] = item.checked;
    return pages;
}

std::string ReportDate(const std::tm& now) {
    const bool afternoon = now.tm_hour > 12;
    char text[64];
    // The struct counts years from 1900 and months from 0: tm_year 107 prints as 2007. Hour 14 and
    // minute 5 print as "오후 02:05".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s %02d:%02d", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, cp949(afternoon ? "오후" : "오전").c_str(),
                  afternoon ? now.tm_hour - 12 : now.tm_hour, now.tm_min);
    return text;
}

// A text of exactly `bytes` bytes is returned whole. A longer one is shortened on code page terms,
// not at a blind byte offset, and the three dots come on top of the part that is kept.
std::string CutWithEllipsis(std::string_view text, size_t bytes) {
    if (text.size() <= bytes)
        return std::string(text);
    return std::string(cp949::FitInBuffer(text, bytes + 1)) + "...";
}

// Returns false if the run was cancelled, in which case the builder holds an unfinished report.
// The flag vector is indexed by page number, as CheckedPages returns it.
bool WriteReport(const std::vector<bool>& checked_pages, const ReportRun& run, common::CHtmlBuilder& page) {
    auto cancelled = [&] { return run.cancel && run.cancel->load(); };
    auto status = [&](const std::string& text) {
        if (run.status)
            run.status(text);
    };
    // Without a callback each page counts as having no content, and its section then shows the
    // notice for an empty list.
    auto fill = [&](int p) { return run.fill ? run.fill(p) : std::nullopt; };
    // The builder is emptied first, so one used for an earlier report can be passed again.
    page.Clear();
    page.SetTitle(kReportTitle);
    page.SetStyle();
    page.SetBody("#FFFFFF");
    status(cp949("기본 정보를 분석중입니다..."));
    // Filled even when the page is not ticked, because the basic section needs it. The loop reuses
    // this result instead of filling the page a second time.
    const std::optional<PageContent> os = fill(kOperatingSystemPage);
    Basic(page, os, run.now);
    for (int p = 0; p < kPageCount; ++p) {
        // Tested once before each page. A fill already under way runs to its end before a cancel
        // takes effect.
        if (cancelled())
            return false;
        // Pages beyond the end of a short vector count as unticked.
        if (p >= static_cast<int>(checked_pages.size()) || !checked_pages[p])
            continue;
        status(cp949(StatusText(p)));
        const std::optional<PageContent> content = p == kOperatingSystemPage ? os : fill(p);
        switch (p) {
        case kOperatingSystemPage:
            OperatingSystem(page, content);
            break;
        case kProcessorPage:
            Processor(page, content);
            break;
        case kDisplayPage:
            Display(page, content);
            break;
        case kMemoryPage:
            Memory(page, content);
            break;
        case 8:
            Devices(page, run, p, content, "멀티미디어", true);
            break;
        case 9:
            Devices(page, run, p, content, "NETWORK", false);
            break;
        case kStoragePage:
            Devices(page, run, p, content, "저장장치", false);
            break;
        default:
            // A page that has neither a case above nor a recipe writes nothing.
            for (const auto& recipe : Recipes())
                if (recipe.page == p)
                    Columns(page, recipe, content);
        }
    }
    // Catches a cancel that came during the last page, so the completion text is not sent for a
    // cancelled run.
    if (cancelled())
        return false;
    status(cp949("보고서 분석이 완료되었습니다."));
    return true;
}

} // namespace viewer
