// A saved report seen by real tools: Debian's chromium (headless) reads one title cell per checked
// category, keeps hostile cell texts as text and draws the Korean texts (the screenshot is kept for a
// person to look at); Debian's tidy finds nothing more wrong with a page of hostile data than with one of
// plain data.

#include "command_output.h"
#include "qv_paths.h"
#include "temp_folder.h"
#include "viewer/navigation.h"
#include "viewer/report_writer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace viewer;
namespace stdfs = std::filesystem;
using qv_viewer_test::CommandOutput;

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Every page filled with the same cell text in every column; the operating system page in Korean.
ReportRun Run(const std::string& cell) {
    auto fill = [cell](int page) -> std::optional<PageContent> {
        PageTable t;
        t.columns.resize(7);
        if (page == kOperatingSystemPage || page == kMemoryPage || page == kProcessorPage) {
            for (const char* label :
                 {"OS이름", "버전", "컴퓨터 이름", "사용자ID", "총용량", "사용량", "남은용량"})
                t.Add({}, 0, {Cell{cp949(label), {}}, Cell{cp949("한국어 ") + cell, {}}});
            return PageContent{{t, t}, {}};
        }
        for (int row = 0; row < 2; ++row)
            t.Add({}, 0,
                  {Cell{cell, {}}, Cell{cell, {}}, Cell{cell, {}}, Cell{cell, {}}, Cell{cell, {}},
                   Cell{cell, {}}, Cell{cell, {}}});
        return PageContent{{t, t}, {}};
    };
    std::tm now{};
    now.tm_year = 126, now.tm_mon = 11, now.tm_mday = 13, now.tm_hour = 9;
    return {fill, nullptr, nullptr, now, nullptr};
}

std::string Save(const std::vector<bool>& checked, const std::string& cell, const stdfs::path& file) {
    common::CHtmlBuilder page;
    EXPECT_TRUE(WriteReport(checked, Run(cell), page));
    EXPECT_TRUE(page.SaveToFile(file.string()));
    return file.string();
}

int TidyFindings(const std::string& file) {
    const std::string out = CommandOutput("tidy -q -e '" + file + "' 2>&1; true");
    int lines = 0;
    for (char c : out)
        lines += c == '\n';
    return lines + (out.empty() ? 0 : 1);
}

TEST(ReportBrowser, ChromiumReadsOneTitlePerCategoryKeepsScriptsAsTextAndDrawsKorean) {
    if (!Have("chromium") || !Have("tidy"))
        GTEST_SKIP() << "chromium or tidy is not installed (scripts/install-deps)";
    qv_test::TempFolder folder("qv-report");
    std::vector<bool> checked(kPageCount, false);
    for (int page : {kOperatingSystemPage, 1, kMemoryPage, 12, 14, 15})
        checked[page] = true;
    const std::string hostile = "<script>document.title='pwned'</script>\"'&<b>x</b>";
    const std::string bad = Save(checked, hostile, folder.path() / "hostile.html");
    const std::string plain = Save(checked, "plain text", folder.path() / "plain.html");

    const std::string chromium = "chromium --headless --no-sandbox --disable-gpu --user-data-dir='" +
                                 (folder.path() / "profile").string() + "' ";
    const std::string dom = CommandOutput(chromium + "--dump-dom 'file://" + bad + "' 2>/dev/null");
    size_t titles = 0;
    for (size_t at = dom.find("class=\"title\""); at != std::string::npos;
         at = dom.find("class=\"title\"", at + 1))
        ++titles;
    EXPECT_EQ(titles, 1u + 6u) << dom.substr(0, 2000); // the basic table and one per checked category
    EXPECT_EQ(dom.find("<script>"), std::string::npos);
    EXPECT_EQ(dom.find("pwned</title>"), std::string::npos);
    EXPECT_NE(dom.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(dom.find("한국어"), std::string::npos); // euc-kr read as such

    EXPECT_LE(TidyFindings(bad), TidyFindings(plain));

#ifdef QV_VIEWER_ARTEFACTS
    const stdfs::path shot = stdfs::path(QV_VIEWER_ARTEFACTS) / "report.png";
    stdfs::create_directories(shot.parent_path());
    stdfs::remove(shot);
    CommandOutput(chromium + "--window-size=900,1200 --screenshot='" + shot.string() + "' 'file://" + plain +
                  "' >/dev/null 2>&1; true");
    EXPECT_TRUE(stdfs::exists(shot));
#endif
}

// Measures the saved page as chromium lays it out: a script added at the end of a copy of the page writes,
// for every label cell (the first text cell of a two-cell row), every heading cell and every table that
// holds rows, what a reader sees, into an element --dump-dom prints.
constexpr const char* kMeasure = R"JS(<script>
var out = [];
var page = document.body.clientWidth;
function lines(cell) {
  var r = document.createRange(); r.selectNodeContents(cell);
  var tops = {}; var rects = r.getClientRects();
  for (var i = 0; i < rects.length; ++i) if (rects[i].width > 0) tops[Math.round(rects[i].top)] = 1;
  return Object.keys(tops).length;
}
document.querySelectorAll('table').forEach(function (t) {
  var rows = Array.prototype.filter.call(t.rows, function (r) { return r.cells.length > 2; });
  if (rows.length === 0) return;
  if (t.getBoundingClientRect().width < page * 0.9)
    out.push('NARROW ' + Math.round(t.getBoundingClientRect().width) + ' of ' + page + ': ' +
             rows[0].innerText.trim());
  rows.forEach(function (r) {
    var heading = r.cells[2].querySelector('b') !== null;
    var cells = heading ? Array.prototype.slice.call(r.cells, 2) : (r.cells.length === 4 ? [r.cells[2]] : []);
    cells.forEach(function (c) {
      if (c.innerText.trim() !== '' && lines(c) !== 1)
        out.push('WRAPPED ' + lines(c) + ' lines, ' + Math.round(c.getBoundingClientRect().width) + ' px: ' +
                 c.innerText.trim());
    });
  });
});
var pre = document.createElement('pre'); pre.id = 'measured';
pre.textContent = 'BEGIN\n' + out.join('\n') + '\nEND';
document.body.appendChild(pre);
</script>)JS";

std::string Chromium(const stdfs::path& profile) {
    return "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
           "--disable-background-networking --disable-component-update --disable-sync --user-data-dir='" +
           profile.string() + "' ";
}

// Between the measuring script's BEGIN and END lines.
std::string Measured(const std::string& dom) {
    const size_t begin = dom.find("BEGIN\n");
    const size_t end = dom.find("\nEND", begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos)
        return "(no measurement in the page: " + dom.substr(0, 500) + ")";
    return dom.substr(begin + 6, end - begin - 6);
}

TEST(ReportBrowser, LabelsStayOnOneLineTablesSpanThePageAndAnEmptySectionSaysSo) {
    if (!Have("chromium"))
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps)";
    qv_test::TempFolder folder("qv-report-layout");
    ReportRun run = ::Run("plain text");
    // The installed programs page is empty and says why, the cookie page is empty without a word.
    const std::string why = cp949("제거 정보가 있는 프로그램이 없습니다.");
    run.fill = [inner = run.fill, why](int page) -> std::optional<PageContent> {
        if (page == 12 || page == 13) {
            PageTable empty;
            empty.columns.resize(3);
            return PageContent{{empty}, page == 12 ? why : std::string()};
        }
        return inner(page);
    };
    std::vector<bool> checked(kPageCount, false);
    for (int page : {kOperatingSystemPage, kMemoryPage, 12, 13, 14})
        checked[page] = true;
    common::CHtmlBuilder page;
    ASSERT_TRUE(WriteReport(checked, run, page));
    std::string text = page.Page();
    text.insert(text.rfind("</BODY>"), kMeasure);
    const stdfs::path file = folder.path() / "measured.html";
    std::ofstream(file, std::ios::binary) << text;

    const std::string dom = qv_viewer_test::CommandOutput(Chromium(folder.path() / "profile") +
                                                          "--window-size=1000,1400 --dump-dom 'file://" +
                                                          file.string() + "' 2>/dev/null");
    EXPECT_EQ(Measured(dom), "");
    // The empty sections: the page's reason where it gave one, else that there is nothing to list.
    EXPECT_NE(dom.find("제거 정보가 있는 프로그램이 없습니다."), std::string::npos);
    EXPECT_NE(dom.find("항목이 없습니다."), std::string::npos);
}

} // namespace
