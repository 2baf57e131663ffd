#include "uikit/xml.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 8192;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Tears a list of children down leaf by leaf, so a tree of any depth is freed without recursion.
void DestroyChildren(std::vector<std::unique_ptr<CXML>>& children, std::vector<std::unique_ptr<CXML>>& work) {
    for (auto& child : children)
        work.push_back(std::move(child));
    children.clear();
}

// A start tag: '<' followed by a name, not an end tag, declaration, comment or processing instruction.
bool IsStartTag(std::string_view token) {
    return token.size() >= 2 && token[0] == '<' && token[1] != '/' && token[1] != '!' && token[1] != '?' &&
           token[1] != '>' && !IsSpace(token[1]);
}

// "</name>", also with white space before the '>'.
bool IsEndTagOf(std::string_view token, std::string_view name) {
    if (!StartsWith(token, "</") || token.back() != '>')
        return false;
    return Trim(token.substr(2, token.size() - 3)) == name && !IsSpace(token[2]);
}

} // namespace

// The tokenizer: reads the stream in blocks, hands out character data and tags.
class CXMLParser {
public:
    explicit CXMLParser(std::istream& in) : m_in(in) { m_start = m_in.tellg(); }

    // Adds the character data before the next tag to current's value and returns the tag, '<' and '>'
    // included; the empty text at the end of the stream (a tag cut off by the end is dropped).
    std::string ReadTag(CXML& current) {
        std::string text;
        for (int c = Peek(); c >= 0 && c != '<'; c = Peek()) {
            text += static_cast<char>(Get());
            if (c == '"') {
                for (int q = Get(); q >= 0; q = Get()) {
                    text += static_cast<char>(q);
                    if (q == '"')
                        break;
                }
            }
        }
        AppendText(current, text);
        if (Peek() < 0) {
            current.m_endOfFile = true;
            return {};
        }
        std::string tag(1, static_cast<char>(Get()));
        if (LookingAt("!--"))
            return ReadUntil(tag, "-->", current);
        if (LookingAt("![CDATA["))
            return ReadUntil(tag, "]]>", current);
        // A quote opens a value only where a value begins (after '='), so an apostrophe in a declaration
        // does not swallow the rest of the file.
        char quote = 0;
        char last = 0;
        for (int c = Get(); c >= 0; c = Get()) {
            char ch = static_cast<char>(c);
            tag += ch;
            if (quote) {
                if (ch == quote)
                    quote = 0;
                last = 0;
                continue;
            }
            if ((ch == '"' || ch == '\'') && last == '=')
                quote = ch;
            else if (ch == '>')
                return tag;
            if (!IsSpace(ch))
                last = ch;
        }
        current.m_endOfFile = true;
        return {};
    }

    // Fills element from its start tag; true when the tag closes itself ("<a/>").
    static bool ReadStartTag(CXML& element, std::string_view token) {
        element.Clear();
        std::string_view body = token;
        if (!body.empty() && body.front() == '<')
            body.remove_prefix(1);
        if (!body.empty() && body.back() == '>')
            body.remove_suffix(1);
        bool empty = false;
        if (!body.empty() && body.back() == '/') {
            body.remove_suffix(1);
            empty = true;
        }
        std::size_t name_end = 0;
        while (name_end < body.size() && !IsSpace(body[name_end]))
            ++name_end;
        element.m_name = std::string(body.substr(0, name_end));
        ReadAttributes(element, body.substr(name_end));
        return empty;
    }

    // Reads the element whose start tag is token, with everything up to its end tag, into root.
    void ParseElement(CXML& root, std::string_view token) {
        if (ReadStartTag(root, token))
            return;
        std::vector<CXML*> open{&root};
        while (!open.empty()) {
            CXML& current = *open.back();
            std::string tag = ReadTag(current);
            if (tag.empty())
                break;
            if (IsEndTagOf(tag, current.m_name)) {
                FinishValue(current);
                open.pop_back();
                continue;
            }
            if (StartsWith(tag, "<!") || StartsWith(tag, "<?"))
                continue;
            auto child = std::make_unique<CXML>();
            bool empty = ReadStartTag(*child, tag);
            if (child->m_name.empty()) // "<>", "< a>": a tag without a name opens nothing
                continue;
            CXML& added = current.AddChild(std::move(child));
            if (!empty)
                open.push_back(&added);
        }
        for (CXML* element : open)
            FinishValue(*element);
    }

    // Leaves the stream just after the last byte the parser used.
    void RestorePosition() {
        if (m_start < 0)
            return;
        m_in.clear();
        m_in.seekg(m_start + static_cast<std::streamoff>(m_used));
    }

private:
    int Peek() {
        if (m_pos == m_block.size() && !Fill())
            return -1;
        return static_cast<unsigned char>(m_block[m_pos]);
    }
    int Get() {
        int c = Peek();
        if (c >= 0) {
            ++m_pos;
            ++m_used;
        }
        return c;
    }
    bool Fill() {
        if (m_end)
            return false;
        m_block.resize(kBlockSize);
        m_in.read(m_block.data(), static_cast<std::streamsize>(kBlockSize));
        m_block.resize(static_cast<std::size_t>(std::max<std::streamsize>(m_in.gcount(), 0)));
        m_pos = 0;
        if (m_block.empty())
            m_end = true;
        return !m_block.empty();
    }
    // True when the stream continues with s (which is then taken into the caller's token by ReadUntil).
    bool LookingAt(std::string_view s) {
        // Comments and CDATA are rare and short: look ahead by reading into a side buffer.
        while (m_block.size() - m_pos < s.size()) {
            std::string rest = m_block.substr(m_pos);
            if (m_end || !Fill()) {
                m_block = rest;
                m_pos = 0;
                break;
            }
            m_block = rest + m_block;
        }
        return std::string_view(m_block).substr(m_pos, s.size()) == s;
    }
    std::string ReadUntil(std::string& token, std::string_view end, CXML& current) {
        for (int c = Get(); c >= 0; c = Get()) {
            token += static_cast<char>(c);
            if (token.size() >= end.size() + 2 &&
                token.compare(token.size() - end.size(), end.size(), end) == 0)
                return token;
        }
        current.m_endOfFile = true;
        return {};
    }

    // Character data joins the value without the white space after its last line break; a piece that is
    // only white space adds nothing.
    static void AppendText(CXML& element, std::string_view text) {
        if (Trim(text).empty())
            return;
        std::size_t newline = text.rfind('\n');
        if (newline != std::string_view::npos && Trim(text.substr(newline + 1)).empty())
            text = text.substr(0, newline + 1);
        element.m_value += text;
    }
    static void FinishValue(CXML& element) {
        if (!element.m_value.empty() && element.m_value.back() == '\n')
            element.m_value.back() = ' ';
    }

    // name="value" pairs: the name is the trimmed text before '=', the value what the quotes enclose,
    // unchanged. An unquoted value is skipped up to the next white space, and its attribute with it.
    // The pairs are sorted once, the last of a repeated name kept, so a tag of many attributes costs
    // n log n, not n squared.
    static void ReadAttributes(CXML& element, std::string_view rest) {
        std::vector<std::pair<std::string_view, std::string_view>> found;
        std::size_t i = 0;
        while (i < rest.size()) {
            std::size_t eq = rest.find('=', i);
            if (eq == std::string_view::npos)
                break;
            std::string_view name = Trim(rest.substr(i, eq - i));
            if (name.empty())
                break;
            std::size_t j = eq + 1;
            while (j < rest.size() && IsSpace(rest[j]))
                ++j;
            if (j < rest.size() && (rest[j] == '"' || rest[j] == '\'')) {
                std::size_t close = rest.find(rest[j], j + 1);
                if (close == std::string_view::npos)
                    close = rest.size();
                found.emplace_back(name, rest.substr(j + 1, close - j - 1));
                i = close + 1;
            } else {
                while (j < rest.size() && !IsSpace(rest[j]))
                    ++j;
                i = j;
            }
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < found.size(); ++k)
            if (k + 1 == found.size() || found[k + 1].first != found[k].first)
                element.SetAttribute(found[k].first, found[k].second); // appends: the names come in order
    }

    std::istream& m_in;
    std::streamoff m_start = -1;
    std::size_t m_used = 0;
    std::string m_block;
    std::size_t m_pos = 0;
    bool m_end = false;
};

CXML::~CXML() {
    Clear();
}

void CXML::Clear() {
    m_attributes.clear();
    m_value.clear();
    m_cursor = 0;
    std::vector<std::unique_ptr<CXML>> work;
    DestroyChildren(m_children, work);
    while (!work.empty()) {
        std::unique_ptr<CXML> node = std::move(work.back());
        work.pop_back();
        DestroyChildren(node->m_children, work);
    }
}

bool CXML::Parse(std::istream& in, std::string_view expected_name) {
    m_name = std::string(expected_name);
    CXMLParser parser(in);
    std::string token;
    for (;;) {
        token = parser.ReadTag(*this);
        if (token.empty())
            return false;
        if (!IsStartTag(token))
            continue;
        if (expected_name.empty())
            break;
        // The name runs to the first white space, '>' or "/>".
        std::string_view name = std::string_view(token).substr(1);
        std::size_t end = 0;
        while (end < name.size() && !IsSpace(name[end]) && name[end] != '>' &&
               !(name[end] == '/' && end + 1 < name.size() && name[end + 1] == '>'))
            ++end;
        if (name.substr(0, end) == expected_name)
            break;
    }
    parser.ParseElement(*this, token);
    m_value = DecodeXmlEntities(m_value);
    parser.RestorePosition();
    return true;
}

const std::string& CXML::GetAttribute(std::string_view name) const {
    static const std::string empty;
    auto it = std::lower_bound(m_attributes.begin(), m_attributes.end(), name,
                               [](const CAttribute& a, std::string_view n) { return a.GetName() < n; });
    return it != m_attributes.end() && it->GetName() == name ? it->GetValue() : empty;
}

bool CXML::HasAttribute(std::string_view name) const {
    auto it = std::lower_bound(m_attributes.begin(), m_attributes.end(), name,
                               [](const CAttribute& a, std::string_view n) { return a.GetName() < n; });
    return it != m_attributes.end() && it->GetName() == name;
}

void CXML::SetAttribute(std::string_view name, std::string_view value) {
    auto it = std::lower_bound(m_attributes.begin(), m_attributes.end(), name,
                               [](const CAttribute& a, std::string_view n) { return a.GetName() < n; });
    if (it != m_attributes.end() && it->GetName() == name)
        it->SetValue(std::string(value));
    else
        m_attributes.emplace(it, std::string(name), std::string(value));
}

CXML* CXML::GetFirstChild() {
    m_cursor = 0;
    return m_children.empty() ? nullptr : m_children[0].get();
}

CXML* CXML::GetNextChild() {
    if (m_cursor + 1 >= m_children.size()) {
        m_cursor = m_children.size();
        return nullptr;
    }
    return m_children[++m_cursor].get();
}

CXML& CXML::AddChild(std::unique_ptr<CXML> child) {
    assert(child && !child->m_parent);
    if (child->m_name.empty())
        child->m_name = "Unknown";
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return *m_children.back();
}

std::unique_ptr<CXML> CXML::RemoveChild(CXML& child) {
    auto it =
        std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == &child; });
    if (it == m_children.end())
        return nullptr;
    std::unique_ptr<CXML> removed = std::move(*it);
    std::size_t index = static_cast<std::size_t>(it - m_children.begin());
    m_children.erase(it);
    if (m_cursor > index)
        --m_cursor;
    removed->m_parent = nullptr;
    return removed;
}

namespace {

void PutCount(std::string& out, std::size_t count) {
    uint32_t n = static_cast<uint32_t>(count);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
    PutCount(out, text.size());
    out += text;
}

struct ByteReader {
    std::string_view bytes;
    bool ok = true;
    uint32_t Count() {
        if (bytes.size() < 4) {
            ok = false;
            return 0;
        }
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        bytes.remove_prefix(4);
        return n;
    }
    std::string Text() {
        uint32_t n = Count();
        if (!ok || n > bytes.size()) {
            ok = false;
            return {};
        }
        std::string s(bytes.substr(0, n));
        bytes.remove_prefix(n);
        return s;
    }
};

} // namespace

// Each element in document order: name, value, attribute count, (name, value)..., child count.
std::string CXML::Store() const {
    std::string out;
    std::vector<const CXML*> stack{this};
    while (!stack.empty()) {
        const CXML* e = stack.back();
        stack.pop_back();
        PutText(out, e->m_name);
        PutText(out, e->m_value);
        PutCount(out, e->m_attributes.size());
        for (const CAttribute& a : e->m_attributes) {
            PutText(out, a.GetName());
            PutText(out, a.GetValue());
        }
        PutCount(out, e->m_children.size());
        for (auto it = e->m_children.rbegin(); it != e->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

bool CXML::Load(std::string_view bytes) {
    Clear();
    ByteReader in{bytes};
    // Each open element with the number of children still to read.
    std::vector<std::pair<CXML*, uint32_t>> open;
    CXML* e = this;
    for (;;) {
        e->m_name = in.Text();
        e->m_value = in.Text();
        uint32_t attributes = in.Count();
        for (uint32_t i = 0; in.ok && i < attributes; ++i) {
            std::string name = in.Text();
            std::string value = in.Text();
            e->SetAttribute(name, value);
        }
        uint32_t children = in.Count();
        if (!in.ok)
            break;
        open.emplace_back(e, children);
        while (!open.empty() && open.back().second == 0)
            open.pop_back();
        if (open.empty())
            return in.bytes.empty() || (Clear(), false);
        --open.back().second;
        e = &open.back().first->AddChild(std::make_unique<CXML>());
    }
    Clear();
    return false;
}

std::string DecodeXmlEntities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
    std::string s(text);
    for (const auto& [entity, c] : kEntities) {
        std::string out;
        std::size_t from = 0;
        for (std::size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, from)) {
            out.append(s, from, at - from);
            out += c;
            from = at + entity.size();
        }
        out.append(s, from);
        s = std::move(out);
    }
    return s;
}
