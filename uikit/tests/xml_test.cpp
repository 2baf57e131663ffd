#include "uikit/xml.h"
#include "xml_tree_text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace {

namespace stdfs = std::filesystem;

bool ParseText(CXML& root, const std::string& text, std::string_view expected = "") {
    std::istringstream in(text);
    return root.Parse(in, expected);
}

TEST(Xml, ForgivingRules) {
    struct Row {
        std::string input;
        std::string tree; // empty: Parse finds no start tag
    } rows[] = {
        // A '>' inside a quoted value does not end the tag; single quotes count as quotes.
        {R"(<r><a ID="X" v='1>2'/></r>)", "r{a(ID=X;v=1>2)}"},
        {R"(<r a='say "hi"' b="it's"/>)", R"(r(a=say "hi";b=it's))"},
        // An attribute given twice keeps its last value; attributes come back in name order.
        {R"(<r x="1" x="2"/>)", "r(x=2)"},
        {R"(<r b="2" a="1" C="3"/>)", "r(C=3;a=1;b=2)"},
        {"<r\n  a = \"1\"\tb=\"2\" />", "r(a=1;b=2)"},
        // An unquoted value is skipped with its attribute; the others are kept.
        {R"(<r a=1 b="2"/>)", "r(b=2)"},
        {R"(<r a=1><c/></r>)", "r{c}"},
        {R"(<r a= b="2" c="3"/>)", "r(c=3)"},
        // A stray end tag opens a child that holds the rest of the file.
        {R"(<r><a></b><c/></a></r>)", "r{a{/b{c /a{/r}}}}"},
        // A file cut off inside an element keeps what was read; a cut-off tag is dropped.
        {R"(<r><a x="1"><b)", "r{a(x=1)}"},
        {R"(<r><a/><b>text)", "r{a b}"},
        {R"(<r><a x="1>)", "r"},
        // Declarations, comments and processing instructions are passed over, also with quotes and '>'.
        {R"(<?xml version="1.0"?><!-- don't > stop --><!DOCTYPE r><r><?pi x?><a/></r>)", "r{a}"},
        {R"(<r><![CDATA[ <x> ]]><a/></r>)", "r{a}"},
        // An end tag may have white space before its '>'.
        {"<r><a></a ><b/></r >", "r{a b}"},
        // A double quote in character data opens a stretch in which '<' starts no tag.
        {R"(<r>say "a<b" ok<c/></r>)", "r{c}"},
        // A tag without a name opens nothing.
        {R"(<r>< a><b/><></r>)", "r{b}"},
        // No start tag at all.
        {"", ""},
        {"just text", ""},
        {"</r><!-- c -->", ""},
        {"<", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        CXML root;
        bool parsed = ParseText(root, row.input);
        EXPECT_EQ(parsed, !row.tree.empty());
        if (parsed) {
            EXPECT_EQ(TreeText(root), row.tree);
        }
    }
}

TEST(Xml, ValuesAndEntities) {
    CXML root;
    ASSERT_TRUE(ParseText(root, "<r>&amp;lt; &lt;&gt;&apos;&quot;<a v=\"&amp;\">&amp;</a></r>"));
    EXPECT_EQ(root.GetValue(), "< <>'\"");
    // Attribute values and children's values are never decoded.
    EXPECT_EQ(root.GetChild(0).GetAttribute("v"), "&amp;");
    EXPECT_EQ(root.GetChild(0).GetValue(), "&amp;");

    // White space after the last line break of a piece is dropped; a final line break becomes a space.
    CXML spaced;
    ASSERT_TRUE(ParseText(spaced, "<r>\n  x\n  <a/>\n</r>"));
    EXPECT_EQ(spaced.GetValue(), "\n  x ");
}

TEST(Xml, FindsTheExpectedRootAndLeavesTheStreamAfterIt) {
    std::istringstream in("<x/><SKIN><a/></SKIN>tail");
    CXML root;
    ASSERT_TRUE(root.Parse(in, "SKIN"));
    EXPECT_EQ(TreeText(root), "SKIN{a}");
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "tail");

    std::istringstream none("<x/><y/>");
    CXML missing;
    EXPECT_FALSE(missing.Parse(none, "SKIN"));
}

TEST(Xml, DeepInputsNeitherRecurseNorOverflow) {
    // 50,000 stray end tags nest 50,000 deep; so do as many open tags.
    std::string stray = "<r>";
    for (int i = 0; i < 50000; ++i)
        stray += "</x>";
    std::string open = "<r>";
    for (int i = 0; i < 50000; ++i)
        open += "<a ID=\"IDC_BTN_HOME\">";
    for (const std::string& text : {stray, open}) {
        CXML root;
        ASSERT_TRUE(ParseText(root, text));
        int depth = 0;
        for (const CXML* e = &root; e->GetChildCount(); e = &e->GetChild(0))
            ++depth;
        EXPECT_EQ(depth, 50000);
        std::string stored = root.Store();
        CXML copy;
        ASSERT_TRUE(copy.Load(stored));
        EXPECT_EQ(copy.Store(), stored);
    }
}

TEST(Xml, ElementOperations) {
    CXML root("root");
    root.SetAttribute("b", "1");
    root.SetAttribute("a", "2");
    root.SetAttribute("b", "3");
    ASSERT_EQ(root.GetAttributes().size(), 2u);
    EXPECT_EQ(root.GetAttributes()[0].GetName(), "a");
    EXPECT_EQ(root.GetAttribute("b"), "3");
    EXPECT_EQ(root.GetAttribute("B"), ""); // case counts
    EXPECT_FALSE(root.HasAttribute("c"));

    CXML& unnamed = root.AddChild(std::make_unique<CXML>());
    EXPECT_EQ(unnamed.GetName(), "Unknown");
    EXPECT_EQ(unnamed.GetParent(), &root);
    CXML& second = root.AddChild(std::make_unique<CXML>("two"));
    EXPECT_EQ(root.GetFirstChild(), &unnamed);
    EXPECT_EQ(root.GetNextChild(), &second);
    EXPECT_EQ(root.GetNextChild(), nullptr);

    CXML other("other");
    other.AddChild(root.RemoveChild(unnamed));
    EXPECT_EQ(TreeText(root), "root(a=2;b=3){two}");
    EXPECT_EQ(TreeText(other), "other{Unknown}");
    EXPECT_EQ(root.RemoveChild(unnamed), nullptr);

    root.Clear();
    EXPECT_EQ(TreeText(root), "root");
}

TEST(Xml, StoreAndLoadKeepTheTree) {
    CXML root;
    ASSERT_TRUE(ParseText(root, R"(<r k="v">x<a ID="1"><b/>y</a><c z=""/></r>)"));
    CXML copy;
    ASSERT_TRUE(copy.Load(root.Store()));
    EXPECT_EQ(TreeText(copy), TreeText(root));
    EXPECT_EQ(copy.GetValue(), root.GetValue());
    EXPECT_EQ(copy.GetChild(0).GetValue(), "y");

    std::string stored = root.Store();
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, stored.size() / 2, stored.size() - 1}) {
        CXML broken;
        EXPECT_FALSE(broken.Load(stored.substr(0, cut))) << cut;
        EXPECT_EQ(broken.GetChildCount(), 0u);
    }
    CXML trailing;
    EXPECT_FALSE(trailing.Load(stored + "x"));
}

// ---- Python's ElementTree as the oracle for well-formed documents -------------------------------------

class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    std::string Document() {
        std::string out;
        if (Chance(50))
            out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (Chance(30))
            out += "<!-- a comment, with an apostrophe's '>' -->\n";
        Element(out, 0);
        out += "\n";
        return out;
    }

private:
    bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(m_rng) < percent; }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    std::string Name() {
        static const char* first[] = {"a", "B", "_x", "item", "ID", "Skin", "\xED\x95\x9C", "n"};
        static const char* more[] = {"", "1", "-z", ".q", "_", "\xEA\xB8\x80", "Ab"};
        return std::string(first[Pick(8)]) + more[Pick(7)] + more[Pick(7)];
    }
    std::string Space() {
        static const char* spaces[] = {" ", "  ", "\n", "\t", " \n "};
        return spaces[Pick(5)];
    }
    std::string Value(char quote) {
        static const char* pieces[] = {"x", "10,20", " ", ">", "/", "=", "\xEA\xB5\xB4\xEB\xA6\xBC",
                                       "!", "-",     "R"};
        std::string v;
        for (int i = Pick(6); i > 0; --i)
            v += pieces[Pick(10)];
        if (Chance(20))
            v += quote == '"' ? '\'' : '"';
        return v;
    }
    void Element(std::string& out, int depth) {
        std::string name = Name();
        out += "<" + name;
        std::vector<std::string> used;
        for (int i = Pick(5); i > 0; --i) {
            std::string attr = Name();
            if (std::find(used.begin(), used.end(), attr) != used.end())
                continue;
            used.push_back(attr);
            char quote = Chance(50) ? '"' : '\'';
            out += Space() + attr + (Chance(20) ? " = " : "=") + quote + Value(quote) + quote;
        }
        if (depth >= 4 || Chance(25)) {
            out += Chance(50) ? "/>" : " />";
            return;
        }
        out += ">";
        for (int i = Pick(5); i > 0; --i) {
            switch (Pick(5)) {
            case 0:
                out += "some text, it's > fine";
                break;
            case 1:
                out += "<!-- note - it's here -->";
                break;
            case 2:
                out += "<?pi data?>";
                break;
            default:
                Element(out, depth + 1);
            }
            if (Chance(40))
                out += Space();
        }
        out += "</" + name + (Chance(20) ? " >" : ">");
    }

    std::mt19937 m_rng;
};

TEST(Xml, WellFormedDocumentsParseAsPythonParsesThem) {
    stdfs::path dir = stdfs::temp_directory_path() / ("qv-xml-oracle-" + std::to_string(getpid()));
    stdfs::create_directories(dir);
    std::vector<std::string> expected;
    std::string files;
    Generator gen(19);
    for (int i = 0; i < 300; ++i) {
        std::string doc = gen.Document();
        stdfs::path file = dir / (std::to_string(i) + ".xml");
        std::ofstream(file, std::ios::binary) << doc;
        files += " " + file.string();
        CXML root;
        ASSERT_TRUE(ParseText(root, doc)) << doc;
        expected.push_back(TreeText(root));
    }
    std::string oracle = PythonTreeText(files);
    stdfs::remove_all(dir);
    std::istringstream lines(oracle);
    std::string line;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << "python printed " << i << " trees";
        EXPECT_EQ(expected[i], line) << "document " << i;
    }
}

} // namespace
