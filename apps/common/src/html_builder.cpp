/*
 * Builds an HTML page in memory and can save it. The setters each replace one piece of the head or
 * the body tag, while the table methods append to one content string, so their call order is the
 * order on the page: BeginTable, a heading, rows, EndTable. Cells and rows are never closed, since
 * HTML lets the next tag end them. Page joins the pieces without changing them, so it can be
 * called at any point.
 */
#include "common/html_builder.h"

#include "platform/host_folder.h"
#include "support/cp949.h"

namespace common {

namespace {

namespace host_folder = qv::platform::host_folder;

// HtmlText works byte by byte. That holds for double-byte text only because none of the four
// escaped characters can be the second byte of such a character; otherwise an escape would tear
// one apart.
static_assert(!cp949::IsTrailByte('&') && !cp949::IsTrailByte('<') && !cp949::IsTrailByte('>') &&
              !cp949::IsTrailByte('"'));

// "word-break: keep-all" lets a browser break Korean text only at spaces, as Korean is set: without it a
// narrow column stands each label one syllable per line.
constexpr std::string_view kStyleRules =
    "TD { font: 80% verdana, tahoma, ms sans serif, arial; color: #000000; vertical-align: text-center; "
    "text-align: left; word-break: keep-all }\r\n"
    "TD.title { font: bold 120% verdana, tahoma, ms sans serif, arial; color: #000000; vertical-align: "
    "text-center }\r\n"
    "TD.subtitle { font: bold 90% verdana, tahoma, ms sans serif, arial; color: #000000; vertical-align: "
    "text-center }\r\n";

} // namespace

std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void CHtmlBuilder::SetTitle(std::string_view text) {
    m_strTitle = "<TITLE>" + HtmlText(text) + "</TITLE>";
}

void CHtmlBuilder::SetStyle() {
    m_strStyle = "\r\n<STYLE>\r\n";
    m_strStyle += kStyleRules;
    m_strStyle += "</STYLE>\r\n";
}

void CHtmlBuilder::SetBody(std::string_view colour) {
    m_strBodyTag = "<BODY BGCOLOR=" + HtmlText(colour) + ">";
}

void CHtmlBuilder::BeginTable() {
    m_strContent += "<TABLE WIDTH=100%>";
}

// Needs an open table: it puts the heading there, closes that table and opens another for the
// rows, so one EndTable still closes the section however many headings it has. The class goes in
// unescaped, unlike the text.
void CHtmlBuilder::AddHeading(std::string_view cell_class, std::string_view text, unsigned indent,
                              Rule rule) {
    m_strContent += "<TD CLASS=";
    m_strContent += cell_class;
    m_strContent += ">" + HtmlText(text) + "<TR><TD>";
    if (rule == Rule::Yes)
        m_strContent += "<HR>";
    // The rows' table spans the page as the section's does. Only the two leading cells that every row
    // leaves empty are 15 pixels wide: a width on a further cell would pin the data column below it (a
    // row's labels or a heading) to 15 pixels, and browsers then wrap its text to that.
    m_strContent += "</TABLE><TABLE WIDTH=100%><TR>";
    // With indent 1 this writes three cells, two of 15 pixels and one without a width. A heading
    // that comes next continues this same row and so stands indented behind them, while a data row
    // begins a row of its own.
    for (unsigned i = 0; i < 2 + indent; ++i)
        m_strContent += i < 2 ? "<TD WIDTH=15>" : "<TD>";
}

void CHtmlBuilder::AddTitleRow(std::string_view text, unsigned indent, Rule rule) {
    AddHeading("title", text, indent, rule);
}

void CHtmlBuilder::AddSubtitleRow(std::string_view text, unsigned indent, Rule rule) {
    AddHeading("subtitle", text, indent, rule);
}

void CHtmlBuilder::AddMarkupRow(const std::vector<std::string>& fragments) {
    // The two empty cells fall under the narrow ones that AddHeading wrote, so data starts in the
    // third column.
    m_strContent += "<TR><TD><TD>";
    // Fragments go in as markup, so the caller must have escaped any plain text in them, as AddRow
    // and AddHeadingRow do.
    for (const auto& fragment : fragments)
        m_strContent += "<TD>" + fragment + "&nbsp;&nbsp;\r\n";
}

void CHtmlBuilder::AddRow(const std::vector<std::string>& cells) {
    std::vector<std::string> escaped;
    escaped.reserve(cells.size());
    for (const auto& cell : cells)
        escaped.push_back(HtmlText(cell));
    AddMarkupRow(escaped);
}

void CHtmlBuilder::AddHeadingRow(const std::vector<std::string>& headings) {
    std::vector<std::string> bold;
    bold.reserve(headings.size());
    // The text is escaped before the tags go around it; the other way round the tags would show as
    // text.
    for (const auto& heading : headings)
        bold.push_back("<B>" + HtmlText(heading));
    AddMarkupRow(bold);
}

void CHtmlBuilder::EndTable(Break brk) {
    m_strContent += "</TABLE>";
    if (brk == Break::Yes)
        m_strContent += "<BR><BR>";
    m_strContent += "\r\n\r\n";
}

// Style and body tag go as well, so a builder used again needs its setters called again.
void CHtmlBuilder::Clear() {
    m_strTitle.clear();
    m_strStyle.clear();
    m_strBodyTag.clear();
    m_strContent.clear();
}

// The page declares euc-kr and nothing here converts text, so callers must pass text already in
// that encoding. A piece that was never set leaves just its line breaks.
std::string CHtmlBuilder::Page() const {
    std::string page = "<HTML>\r\n<HEAD>\r\n"
                       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=euc-kr\">\r\n";
    page += m_strTitle + "\r\n";
    page += m_strStyle + "\r\n";
    page += "</HEAD>" + m_strBodyTag + "\r\n\r\n";
    page += m_strContent;
    page += "\r\n</BODY>\r\n</HTML>";
    return page;
}

bool CHtmlBuilder::SaveToFile(const std::string& host_path) const {
    const size_t slash = host_path.rfind('/');
    // "a.html" gives the folder ".", "/a.html" gives "/", and "/tmp/a.html" gives "/tmp". A path
    // that ends in "/" leaves an empty name, which is refused below.
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : host_path.substr(0, slash));
    const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    auto opened = host_folder::HostFolder::open(folder);
    if (!opened)
        return false;
    auto file = opened->create_file(name);
    if (!file)
        return false;
    // The commit is reached only after the whole page was written.
    return file->write(Page()) && file->commit(host_folder::Sync::No);
}

} // namespace common
