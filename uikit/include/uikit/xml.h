#pragma once

// CXML: the skin description's forgiving XML reader. One element: name, character data, attributes kept in
// ascending byte order of their names, and owned children in document order.
//
//     std::ifstream file(path, std::ios::binary);
//     CXML root;
//     if (!root.Parse(file, ""))           // any root name
//         return 1;
//     for (CXML* child = root.GetFirstChild(); child; child = root.GetNextChild())
//         use(child->GetAttribute("ID"));
//
// What it accepts beyond XML (and where it differs from an XML parser):
// - attribute values in single or double quotes; a '>' inside quotes does not end the tag;
// - an attribute given twice keeps its last value; an unquoted value is skipped with its attribute;
// - an end tag that matches no open element opens a child named "/name" that holds the rest of the file;
// - a file that ends inside an element keeps what was read;
// - no character references; attribute values are never decoded; only the root element's value has its
//   five predefined entities decoded ("&amp;" first, so "&amp;lt;" reads as "<");
// - a double quote in character data opens a quoted stretch in which '<' starts no tag.
// Nesting is followed with an explicit stack and trees are torn down without recursion, so no input, however
// deep, exhausts the call stack.

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CAttribute {
public:
    CAttribute(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}
    const std::string& GetName() const { return m_name; }
    const std::string& GetValue() const { return m_value; }
    void SetValue(std::string value) { m_value = std::move(value); }

private:
    std::string m_name;
    std::string m_value;
};

class CXML {
public:
    CXML() = default;
    explicit CXML(std::string name) : m_name(std::move(name)) {}
    CXML(const CXML&) = delete;
    CXML& operator=(const CXML&) = delete;
    virtual ~CXML();

    // Reads the first start tag whose name equals expected_name (any start tag when it is empty) and
    // everything up to its end tag into this element. False when the stream holds no such start tag.
    // The stream is read in blocks from its current position; the caller keeps it open.
    bool Parse(std::istream& in, std::string_view expected_name);

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& GetValue() const { return m_value; }
    void SetValue(std::string value) { m_value = std::move(value); }

    // The value of the attribute named exactly name (case counts), or the empty text.
    const std::string& GetAttribute(std::string_view name) const;
    bool HasAttribute(std::string_view name) const;
    // Replaces the value of an attribute of that name, else inserts it in name order.
    void SetAttribute(std::string_view name, std::string_view value);
    const std::vector<CAttribute>& GetAttributes() const { return m_attributes; }

    // One cursor per element: GetFirstChild starts it, GetNextChild moves it; nullptr at the end.
    CXML* GetFirstChild();
    CXML* GetNextChild();
    std::size_t GetChildCount() const { return m_children.size(); }
    CXML& GetChild(std::size_t i) const { return *m_children[i]; }
    CXML* GetParent() const { return m_parent; }

    // Appends child as the last child, taking it over; a child without a name is named "Unknown". To move
    // an element between parents: to.AddChild(from.RemoveChild(element)). child must not hold this element.
    CXML& AddChild(std::unique_ptr<CXML> child);
    // Takes child out of the children and hands it to the caller; nullptr when it is not a child here.
    std::unique_ptr<CXML> RemoveChild(CXML& child);

    // Deletes the attributes and children and empties the value.
    void Clear();

    // A byte image of the element: name, value, attributes and children. Load refuses malformed bytes
    // (false, the element left empty).
    std::string Store() const;
    bool Load(std::string_view bytes);

private:
    std::string m_name;
    std::string m_value;
    std::vector<CAttribute> m_attributes;
    std::vector<std::unique_ptr<CXML>> m_children;
    CXML* m_parent = nullptr;
    std::size_t m_cursor = 0;
    bool m_endOfFile = false;

    friend class CXMLParser;
};

// Replaces the five predefined entities of XML, "&amp;" first.
std::string DecodeXmlEntities(std::string_view text);
