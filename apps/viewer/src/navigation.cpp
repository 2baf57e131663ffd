/*
 * Holds the list of pages, the category tree and the state that decides which page is shown and
 * when it is loaded. Tree items lead to pages by their text alone, so a leaf's text must equal
 * that of its page. Navigator loads nothing itself: it returns a Step, and a caller that gets fill
 * set must load the page and report back through Filled.
 */
#include "viewer/navigation.h"

#include "viewer/page_table.h"

namespace viewer {

const std::vector<PageInfo>& Pages() {
    static const std::vector<PageInfo> pages = [] {
        // A page's index is its row here, and other code uses these numbers, so rows cannot be
        // reordered freely. The row count must match kPageCount, as a missing row would leave null
        // pointers. An empty second text means the page has no delete command.
        const char* const table[kPageCount][2] = {
            {"운영체제", ""},
            {"프로세스", "프로세스 끝내기"},
            {"시스템드라이버", ""},
            {"서비스", ""},
            {"DLL", ""},
            {"CPU", ""},
            {"디스플레이", ""},
            {"메모리", ""},
            {"멀티미디어", ""},
            {"네트워크", ""},
            {"저장장치", ""},
            {"시작프로그램", "시작 프로그램 제거"},
            {"설치된 프로그램", "프로그램 제거"},
            {"인터넷 쿠기", "인터넷 쿠기 제거"},
            {"인터넷 방문기록", "인터넷 방문기록 제거"},
            {"ActiveX", "ActiveX 삭제"},
            {"브라우저 플러그인", "브라우저 플러그인 제거"},
        };
        std::vector<PageInfo> out;
        for (int i = 0; i < kPageCount; ++i)
            out.push_back({i, cp949(table[i][0]), cp949(table[i][1])});
        return out;
    }();
    return pages;
}

// Compares the whole text exactly and returns -1 for an item that is no page, such as the root.
int PageOfText(std::string_view text) {
    for (const auto& page : Pages())
        if (page.tree_text == text)
            return page.index;
    return -1;
}

const std::vector<TreeItem>& CategoryTree() {
    static const std::vector<TreeItem> tree = [] {
        std::vector<TreeItem> t;
        // Returns the position of the new item, which its children use as their parent, so a group
        // has to be added before its items.
        auto add = [&](const char* text, int image, int parent, bool group) {
            t.push_back({cp949(text), image, parent, group});
            return static_cast<int>(t.size()) - 1;
        };
        const int root = add("내컴퓨터 정보", 0, -1, true);
        // This group has the same text as the page below it, so PageOfText would match it too;
        // Select therefore checks for groups before it compares texts.
        const int os = add("운영체제", 1, root, true);
        add("운영체제", 1, os, false);
        add("프로세스", 32, os, false);
        add("시스템드라이버", 25, os, false);
        add("서비스", 28, os, false);
        add("DLL", 31, os, false);
        add("CPU", 2, root, false);
        add("디스플레이", 3, root, false);
        add("메모리", 4, root, false);
        add("멀티미디어", 6, root, false);
        add("네트워크", 7, root, false);
        add("저장장치", 8, root, false);
        const int software = add("소프트웨어", 12, root, true);
        add("시작프로그램", 33, software, false);
        add("설치된 프로그램", 12, software, false);
        const int internet = add("인터넷", 34, root, true);
        add("인터넷 쿠기", 34, internet, false);
        add("인터넷 방문기록", 35, internet, false);
        add("ActiveX", 36, internet, false);
        add("브라우저 플러그인", 36, internet, false);
        return t;
    }();
    return tree;
}

// Needs a page from 0 to kPageCount - 1, as the index is not checked. It leaves current for the
// caller to set.
Step Navigator::ShowPage(int page, bool force) {
    Step step;
    step.show_page = page;
    // A page already loading is not started again, not even by force. The filled mark is dropped
    // until Filled reports success, so a failed load is tried again at the next selection.
    step.fill = (force || !m_filled[page]) && !m_filling[page];
    if (step.fill) {
        m_filled[page] = false;
        m_filling[page] = true;
    }
    const auto& info = Pages()[static_cast<size_t>(page)];
    step.delete_shown = !info.delete_text.empty();
    step.delete_text = info.delete_text;
    return step;
}

Step Navigator::Select(const Selected& item) {
    // A group below the root: nothing shown, no current page.
    if (item.has_children && item.has_parent) {
        m_current = -1;
        return Step{};
    }
    const int page = PageOfText(item.text);
    if (page < 0) {
        // The root: the page shown stays, but there is no current page.
        m_current = -1;
        return Step{};
    }
    Step step = ShowPage(page, false);
    m_current = step.current = page;
    return step;
}

// Shows the first page before anything is selected in the tree. With no current page, Refresh does
// nothing until a selection is made, and the delete command stays hidden.
Step Navigator::Start() {
    Step step = ShowPage(kOperatingSystemPage, false);
    step.delete_shown = false;
    step.delete_text.clear();
    m_current = -1;
    return step;
}

Step Navigator::Refresh() {
    if (m_current < 0)
        return Step{};
    Step step = ShowPage(m_current, true);
    step.current = m_current;
    return step;
}

// Must follow each Step with fill set, also after a failure; otherwise the page stays marked as
// loading and is never filled again.
void Navigator::Filled(int page, bool ok) {
    if (page < 0 || page >= kPageCount)
        return;
    m_filling[page] = false;
    m_filled[page] = ok;
}

bool Navigator::IsFilled(int page) const {
    return page >= 0 && page < kPageCount && m_filled[page];
}

} // namespace viewer
