#pragma once

// CHtmlBuilder: one HTML report page assembled in memory from fixed mark-up pieces, then written to a file.
// The viewer's report writer, the device scan dialog and the report sender build their pages with it. Texts
// are code page 949 and the page declares the charset euc-kr.
//
//     CHtmlBuilder page;
//     page.SetTitle("System Information");
//     page.SetStyle();
//     page.SetBody("#FFFFFF");
//     page.BeginTable();
//     page.AddTitleRow("Devices", 0, Rule::Yes);
//     page.AddHeadingRow({"Name", "Class"});
//     page.AddRow({device.name, device.kind});          // plain text: "<", "&" and quotes are escaped
//     page.EndTable(Break::Yes);
//     if (!page.SaveToFile("/home/u/Report.html"))
//         ...
//
// Titles and the cells of AddRow and AddHeadingRow are plain text and are escaped, so an item whose name
// holds "<", ">", "&" or a quote cannot break the page. A caller that composes mark-up of its own (bold
// parts, "&nbsp;" indents, line breaks) passes it to AddMarkupRow and escapes the data inside with HtmlText.

#include <string>
#include <string_view>
#include <vector>

namespace common {

// The text as HTML character data: "&" "<" ">" and '"' become entities. None of these bytes is ever the
// trail byte of a code page 949 character, so Korean text passes unchanged.
std::string HtmlText(std::string_view text);

enum class Rule { No, Yes };  // a horizontal rule under a table's title
enum class Break { No, Yes }; // two line breaks after a table

class CHtmlBuilder {
public:
    virtual ~CHtmlBuilder() = default;

    // "<TITLE>" + text + "</TITLE>".
    void SetTitle(std::string_view text);
    // The fixed STYLE block of the report's three cell classes.
    void SetStyle();
    // The body's opening tag with the background colour ("#FFFFFF").
    void SetBody(std::string_view colour);

    // Opens the outer table of one section.
    void BeginTable();
    // The section's title cell (with a rule under it when asked), then the inner table its rows go to, as
    // wide as the page, opened by 2 + indent empty cells of which the first two are 15 pixels wide.
    void AddTitleRow(std::string_view text, unsigned indent, Rule rule);
    // The same with the smaller subtitle face.
    void AddSubtitleRow(std::string_view text, unsigned indent, Rule rule);
    // A row of plain-text cells, each followed by two no-break spaces; an empty list gives an empty row.
    void AddRow(const std::vector<std::string>& cells);
    // A row of column headings, each in bold.
    void AddHeadingRow(const std::vector<std::string>& headings);
    // A row of cells that are HTML fragments already, written as they are.
    void AddMarkupRow(const std::vector<std::string>& fragments);
    void EndTable(Break brk);

    // Empties the page: title, style, body tag and content.
    void Clear();

    // The whole page as SaveToFile writes it.
    std::string Page() const;
    // Writes the page to a host file under a temporary name beside it, then renames it over the file, so an
    // earlier report is never left half overwritten. False, with nothing created, when the folder is
    // missing or the file cannot be written. The page stays as it is and can be saved again.
    bool SaveToFile(const std::string& host_path) const;

private:
    void AddHeading(std::string_view cell_class, std::string_view text, unsigned indent, Rule rule);

    std::string m_strTitle;
    std::string m_strStyle;
    std::string m_strBodyTag;
    std::string m_strContent;
};

} // namespace common
