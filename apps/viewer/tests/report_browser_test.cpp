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
#include <gtest/gtest.h>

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
                t.Add({}, 0, {Cell{Cp949(label), {}}, Cell{Cp949("한국어 ") + cell, {}}});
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

} // namespace
