// The report page: its exact mark-up, piece by piece; hostile item names read back by outside HTML parsers
// (Python's html.parser and libxml2's, each taking the page as the euc-kr it declares); whole-file saving.

#include "../../../platform/tests/test_files.h"
#include "common/html_builder.h"
#include "platform/text.h"
#include "temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using common::Break;
using common::CHtmlBuilder;
using common::HtmlText;
using common::Rule;
namespace stdfs = std::filesystem;

// An outside parser's answer without its last line ends.
std::string CommandOutput(const std::string& command) {
    // The line ends are cut here so that the expected strings below can be written without one; an
    // empty answer stays empty.
    std::string out = platform_test::run_command(command);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The start shared by every expected page. The charset in it matters beyond the comparison:
// xmllint, further down, learns from it how to read the Korean bytes.
constexpr const char* kHead = "<HTML>\r\n<HEAD>\r\n"
                              "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=euc-kr\">\r\n";

TEST(HtmlBuilderTest, AnEmptyBuilderSavesTheBarePage) {
    CHtmlBuilder page;
    // With nothing set, the places of title, style and body tag are empty and their line ends
    // remain, which is why </BODY> stands here without an opening tag.
    const std::string bare = std::string(kHead) + "\r\n\r\n</HEAD>\r\n\r\n\r\n</BODY>\r\n</HTML>";
    EXPECT_EQ(page.Page(), bare);

    page.SetTitle("t");
    page.SetStyle();
    page.SetBody("#FFFFFF");
    page.BeginTable();
    // Clear has to drop the title, the style and the body tag as well as the content; any one left
    // over would make the page differ from the bare one.
    page.Clear();
    EXPECT_EQ(page.Page(), bare);
}

TEST(HtmlBuilderTest, HeadPiecesStandWhereTheReaderExpectsThem) {
    CHtmlBuilder page;
    page.SetTitle("Morva System Information - 2007");
    page.SetStyle();
    page.SetBody("#FFFFFF");
    // The page is compared whole, so the order of the pieces and each line end count too: the
    // title ends its own line, and the body tag follows </HEAD> directly.
    EXPECT_EQ(page.Page(),
              std::string(kHead) +
                  "<TITLE>Morva System Information - 2007</TITLE>\r\n"
                  "\r\n<STYLE>\r\n"
                  "TD { font: 80% verdana, tahoma, ms sans serif, arial; color: #000000; vertical-align: "
                  "text-center; text-align: left; word-break: keep-all }\r\n"
                  "TD.title { font: bold 120% verdana, tahoma, ms sans serif, arial; color: #000000; "
                  "vertical-align: text-center }\r\n"
                  "TD.subtitle { font: bold 90% verdana, tahoma, ms sans serif, arial; color: #000000; "
                  "vertical-align: text-center }\r\n"
                  "</STYLE>\r\n\r\n"
                  "</HEAD><BODY BGCOLOR=#FFFFFF>\r\n\r\n"
                  "\r\n</BODY>\r\n</HTML>");
}

// Each operation appends its piece of the content, the same whatever came before.
TEST(HtmlBuilderTest, EachTableOperationAppendsItsMarkup) {
    using Step = void (*)(CHtmlBuilder&);
    struct Row {
        const char* name;
        // The lambdas in the table capture nothing and so convert to a plain function pointer; a
        // row can then carry the very call it tests.
        Step step;
        std::string appended;
    };
    const std::string td = "<TD WIDTH=15>";
    // A title or subtitle row closes its table and opens a new one, whose first row sets two
    // 15-wide cells and then one empty cell for each step of indent: 3 gives <TD><TD><TD>, 0 gives
    // none. Rule::Yes changes nothing but the <HR> in the row below the title.
    const Row rows[] = {
        {"begin", [](CHtmlBuilder& b) { b.BeginTable(); }, "<TABLE WIDTH=100%>"},
        {"title with rule", [](CHtmlBuilder& b) { b.AddTitleRow("CPU", 0, Rule::Yes); },
         "<TD CLASS=title>CPU<TR><TD><HR></TABLE><TABLE WIDTH=100%><TR>" + td + td},
        {"title indent 3, no rule", [](CHtmlBuilder& b) { b.AddTitleRow("DLL", 3, Rule::No); },
         "<TD CLASS=title>DLL<TR><TD></TABLE><TABLE WIDTH=100%><TR>" + td + td + "<TD><TD><TD>"},
        {"subtitle", [](CHtmlBuilder& b) { b.AddSubtitleRow("Intel", 2, Rule::No); },
         "<TD CLASS=subtitle>Intel<TR><TD></TABLE><TABLE WIDTH=100%><TR>" + td + td + "<TD><TD>"},
        {"row",
         [](CHtmlBuilder& b) {
             // A row begins with two empty cells, which fall under the two 15-wide ones, so the
             // items line up to their right. Each item is followed by two no-break spaces and a
             // line end; with no items just the two empty cells are left.
             b.AddRow({"Name", "Value"});
         },
         "<TR><TD><TD><TD>Name&nbsp;&nbsp;\r\n<TD>Value&nbsp;&nbsp;\r\n"},
        {"empty row", [](CHtmlBuilder& b) { b.AddRow({}); }, "<TR><TD><TD>"},
        {"heading row",
         [](CHtmlBuilder& b) {
             // A heading row differs from a plain one by the <B> in front of each item, which is
             // not closed.
             b.AddHeadingRow({"a", "b"});
         },
         "<TR><TD><TD><TD><B>a&nbsp;&nbsp;\r\n<TD><B>b&nbsp;&nbsp;\r\n"},
        {"mark-up row",
         [](CHtmlBuilder& b) {
             // The cells of a mark-up row go in as they are, tags and entities included, so a
             // caller must escape any outside text in them beforehand.
             b.AddMarkupRow({"<b>x</b>", "&nbsp;y"});
         },
         "<TR><TD><TD><TD><b>x</b>&nbsp;&nbsp;\r\n<TD>&nbsp;y&nbsp;&nbsp;\r\n"},
        {"end with break", [](CHtmlBuilder& b) { b.EndTable(Break::Yes); }, "</TABLE><BR><BR>\r\n\r\n"},
        {"end without break", [](CHtmlBuilder& b) { b.EndTable(Break::No); }, "</TABLE>\r\n\r\n"},
    };
    CHtmlBuilder page;
    const std::string empty = page.Page();
    // The content belongs directly before the fixed 18-byte end of the page, so its offset is the
    // length of the empty page less 18.
    const size_t at = empty.size() - std::string("\r\n</BODY>\r\n</HTML>").size();
    std::string content;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.step(page);
        content += row.appended;
        // The content grows from row to row, so each step is checked together with all that came
        // before it. The empty page is copied first because insert() changes the string it is
        // called on.
        EXPECT_EQ(page.Page(), std::string(empty).insert(at, content));
    }
}

// What a reader of the page sees: the text of every table cell, in order, as an outside parser decodes it.
struct HostileCase {
    // Used in the failure message, where it tells the cases apart.
    const char* what;
    std::string cp949; // the item's name as the viewer holds it
};

// Each name could be misread in its own way. "&amp; &lt;", for one, must come back as those very
// letters; if the ampersands were left alone, a reader would show "& <". The list is built anew on
// each call and in the same order, which the test relies on when it pairs rows with expected
// lines.
std::vector<HostileCase> HostileNames() {
    return {
        {"script tag", "<script>alert(1)</script>"},
        {"table end", "</TABLE></BODY>tail"},
        {"ampersand", "Tom & Jerry"},
        {"an entity written out", "&amp; &lt;"},
        {"quotes", "say \"hi\" 'there'"},
        {"Korean with mark-up", "\xC7\xD1\xB1\xDB <b>\xC5\xD7\xBD\xBA\xC6\xAE</b>"}, // 한글 <b>테스트</b>
        {"comment opener", "<!-- x"},
        {"plain", "kernel32.dll"},
    };
}

// Python's html.parser: the text of each TD, with the two no-break spaces and line end after it cut off.
constexpr const char* kPythonCells = R"PY(
import html.parser, sys
class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cells = None
        self.all = []
    def handle_starttag(self, tag, attrs):
        if tag == "td":
            self.all.append("")
    def handle_data(self, data):
        if self.all:
            self.all[-1] += data
    def handle_comment(self, data):
        if self.all:
            self.all[-1] += "<!--" + data
page = sys.stdin.buffer.read().decode("euc-kr")
p = Cells()
p.feed(page)
p.close()
for cell in p.all:
    cell = cell.rstrip("\r\n").removesuffix("\xa0\xa0")
    if cell:
        sys.stdout.write(cell.encode("unicode_escape").decode("ascii") + "\n")
)PY";

std::string Escaped(const std::string& utf8) {
    // The same escaping Python's unicode_escape gives, for ASCII text and Korean letters.
    std::string out;
    for (char32_t c : qv::platform::text::decode_utf8(utf8)) {
        char buffer[16];
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x80)
            out += static_cast<char>(c);
        else {
            // Python writes two hex digits below 0x100 and four above, in lower case. The form
            // holds up to U+FFFF, beyond which Python uses a longer one; the longest text here,
            // six characters and the NUL, fits the buffer with room to spare.
            std::snprintf(buffer, sizeof buffer, c < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

TEST(HtmlBuilderTest, HostileItemNamesReadBackAsTheirTextInAnOutsideParser) {
    qv_test::TempFolder folder("qv-html");
    CHtmlBuilder page;
    // The page title goes through the escaping too; xmllint reads it back below.
    page.SetTitle("<Report & \"more\">");
    page.SetStyle();
    page.SetBody("#FFFFFF");
    page.BeginTable();
    page.AddTitleRow("Items <all>", 0, Rule::Yes);
    page.AddHeadingRow({"Name & <kind>"});
    for (const auto& name : HostileNames())
        page.AddRow({name.cp949});
    page.EndTable(Break::Yes);
    const std::string file = (folder / "report.html").string();
    ASSERT_TRUE(page.SaveToFile(file));

    // The expected lines follow the order of the cells: title row, heading, names. The indent
    // cells do not appear because the script skips empty cells, and neither does the page title,
    // since the script gathers text only after the first TD.
    std::string expected = Escaped("Items <all>") + "\n" + Escaped("Name & <kind>") + "\n";
    for (const auto& name : HostileNames()) {
        // The builder takes code page 949 and the script answers in escaped Unicode, so the names
        // are converted before they are compared.
        auto utf8 = qv::platform::text::cp949_to_utf8(name.cp949);
        ASSERT_TRUE(utf8) << name.what;
        expected += Escaped(*utf8) + "\n";
    }
    const stdfs::path script = folder.Write("cells.py", kPythonCells);
    // CommandOutput cuts the last line end off the answer, so it is cut here as well.
    expected.pop_back();
    EXPECT_EQ(CommandOutput("python3 '" + script.string() + "' < '" + file + "'"), expected);

    // libxml2 reads the charset from the META line and must find one table cell per row, the title whole.
    const std::string xpath = "xmllint --html --nowarning --noout --xpath ";
    // The parser's complaints about the mark-up go to /dev/null, so that the answer alone is
    // compared.
    EXPECT_EQ(CommandOutput(xpath + "'string(//title)' '" + file + "' 2>/dev/null"), "<Report & \"more\">");
    // One cell holds the script's words as text, and the last check finds no script element:
    // together they show that the tag arrived as letters and not as mark-up.
    EXPECT_EQ(
        CommandOutput(xpath + "'count(//td[contains(text(), \"alert(1)\")])' '" + file + "' 2>/dev/null"),
        "1");
    // The Korean cell comes back as UTF-8 through the page's own euc-kr declaration.
    const std::string korean =
        CommandOutput(xpath + "'string(//td[contains(., \"<b>\")])' '" + file + "' 2>/dev/null");
    // The text is searched for rather than compared, because the cell also holds the two no-break
    // spaces and the line end that follow an item.
    EXPECT_NE(korean.find("\xED\x95\x9C\xEA\xB8\x80 <b>\xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8</b>"),
              std::string::npos)
        << korean;
    EXPECT_EQ(CommandOutput(xpath + "'count(//script)' '" + file + "' 2>/dev/null"), "0");
}

TEST(HtmlBuilderTest, EscapingLeavesKoreanBytesAlone) {
    struct Row {
        std::string in, out;
    };
    // Four characters are replaced: <, >, & and the double quote; the apostrophe stays. Working
    // byte by byte does no harm in code page 949, whose trail bytes start at 0x41, above all four
    // (0x22, 0x26, 0x3C, 0x3E).
    const Row rows[] = {
        {"", ""},
        {"a<b>c", "a&lt;b&gt;c"},
        {"&&", "&amp;&amp;"},
        {"\"", "&quot;"},
        {"'", "'"},
        {"\xB0\x41\xC7\xD1<", "\xB0\x41\xC7\xD1&lt;"}, // trail bytes in the letters' range stay
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(HtmlText(row.in), row.out);
    }
}

TEST(HtmlBuilderTest, SavingWritesThePageWholeAndNothingOnFailure) {
    qv_test::TempFolder folder("qv-html");
    CHtmlBuilder page;
    page.SetTitle("first");
    const stdfs::path file = folder / "Report.html";
    ASSERT_TRUE(page.SaveToFile(file.string()));
    // The file is compared with Page() byte for byte, so its CR LF line ends must reach the disk
    // unchanged.
    EXPECT_EQ(platform_test::read_text(file), page.Page());
    EXPECT_TRUE(page.SaveToFile(file.string())) << "saved again from the same page";

    page.SetTitle("second");
    ASSERT_TRUE(page.SaveToFile(file.string()));
    EXPECT_EQ(platform_test::read_text(file), page.Page()) << "an earlier report is replaced";

    // A missing folder is a failure and is not made on the way, unlike the Log folder of the log
    // lines.
    EXPECT_FALSE(page.SaveToFile((folder / "missing" / "Report.html").string()));
    EXPECT_FALSE(stdfs::exists(folder / "missing"));
    EXPECT_FALSE(page.SaveToFile((folder / "").string())) << "a folder is no file name";
    stdfs::create_directory(folder / "sub");
    EXPECT_FALSE(page.SaveToFile((folder / "sub").string())) << "a folder stands at the name";
    EXPECT_TRUE(stdfs::is_directory(folder / "sub"));

    // Root is not held back by permission bits, so the save would succeed there and the check
    // would mean nothing.
    if (::geteuid() != 0) {
        // Without write permission on the folder the earlier report stays as it was.
        stdfs::permissions(folder.path(), stdfs::perms::owner_read | stdfs::perms::owner_exec);
        page.SetTitle("third");
        // The file itself can still be written; what is forbidden is a new entry in the folder.
        // The save therefore has to fail before it touches the earlier report.
        EXPECT_FALSE(page.SaveToFile(file.string()));
        // The permission comes back before the folder is used again, and so that its contents can
        // be deleted at the end.
        stdfs::permissions(folder.path(), stdfs::perms::owner_all);
        EXPECT_NE(platform_test::read_text(file).find("second"), std::string::npos);
    }
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Report.html", "sub"}));
}

} // namespace
