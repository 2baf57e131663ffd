// The quarantine's registry journal: every value type at full length comes back byte for byte, names and
// text are escaped as .reg files have them, and the importer refuses everything the exporter never writes.

#include "../../platform/tests/temp_target.h"
#include "platform/registry.h"
#include "qvcore/registry_journal.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace registry = qv::platform::registry;
using registry::Root;
using registry::Value;
using registry::ValueType;
using namespace std::string_literals;

// The hive files lie under the target's own root, so two targets in one test give two separate
// registries. The registry is moved out of the result that holds it.
registry::Registry OpenRegistry(const qv_test::TempTarget& target) {
    const std::string root = target.Root().string();
    auto reg = registry::Registry::open({root + "/system.reg", root + "/user.reg", root + "/userdef.reg"});
    EXPECT_TRUE(reg);
    return std::move(*reg);
}

// Stores UTF-16 with the low byte first, as the registry does: '%' (0x0025) becomes 25,00. No
// terminator is added. A row that wants one writes "\0"s, whose length counts the NUL; a plain
// literal becomes a view that ends before its terminator.
Value Utf16(ValueType type, std::u16string_view text) {
    Value value{type, {}};
    for (char16_t unit : text) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return value;
}

TEST(RegistryJournal, ValueLinesAsRegFilesHaveThem) {
    struct Row {
        const char* name;
        Value value;
        const char* line;
    };
    // A null line stands for text that must fall back to hex(1): without a terminator, or with a
    // line break inside, the quoted form could not give the same bytes back. A Dword is stored low
    // byte first, so 78 56 34 12 is written as 12345678; with two bytes instead of four it has no
    // dword: form and becomes hex(4). The empty name is written as @.
    const Row rows[] = {
        {"", Utf16(ValueType::String, u"default\0"s), "@=\"default\"\r\n"},
        {"a\\b\"c", Utf16(ValueType::String, u"C:\\x \"y\"\0"s), "\"a\\\\b\\\"c\"=\"C:\\\\x \\\"y\\\"\"\r\n"},
        {"n", Value{ValueType::Dword, {0x78, 0x56, 0x34, 0x12}}, "\"n\"=dword:12345678\r\n"},
        {"b", Value{ValueType::Binary, {0x00, 0xff, 0x10}}, "\"b\"=hex:00,ff,10\r\n"},
        {"e", Utf16(ValueType::ExpandString, u"%a%\0"s), "\"e\"=hex(2):25,00,61,00,25,00,00,00\r\n"},
        {"s", Utf16(ValueType::String, u"no terminator"), nullptr}, // hex(1): kept as stored
        {"nl", Utf16(ValueType::String, u"two\r\nlines\0"s), nullptr},
        {"q", Value{ValueType::Qword, {1, 2, 3, 4, 5, 6, 7, 8}}, "\"q\"=hex(b):01,02,03,04,05,06,07,08\r\n"},
        {"short", Value{ValueType::Dword, {1, 2}}, "\"short\"=hex(4):01,02\r\n"},
        {"none", Value{ValueType::None, {}}, "\"none\"=hex(0):\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string line = FormatRegValue(row.name, row.value);
        // For the fallback rows just the start of the line is compared. The name goes into the
        // expected text unescaped, so such a row needs a name without quotes and backslashes.
        if (row.line != nullptr)
            EXPECT_EQ(line, row.line);
        else
            EXPECT_TRUE(line.starts_with("\"" + std::string(row.name) + "\"=hex(1):")) << line;
        // FormatRegValue gives a bare line, while the parser wants the header and a key in front
        // of any value, so both are put before it.
        auto parsed = ParseRegistryJournal(
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\k]\r\n" + line);
        ASSERT_TRUE(parsed) << parsed.error().message();
        ASSERT_EQ(parsed->size(), 1u);
        ASSERT_EQ(parsed->at(0).values.size(), 1u);
        EXPECT_EQ(parsed->at(0).values[0].name, row.name);
        // The way back is checked on the stored bytes, so the two-byte Dword must return with two
        // bytes and not be filled up to four.
        EXPECT_EQ(parsed->at(0).values[0].raw, row.value);
    }
}

// Exports a tree from one registry, imports it into another and exports it again. Equal texts show
// that keys, names and their order survived; the raw comparison at the end checks the top key's
// values without going through the text.
TEST(RegistryJournal, AKeyTreeComesBackWholeAtFullLength) {
    qv_test::TempTarget source, destination;
    auto from = OpenRegistry(source);
    auto key = from.create_key(Root::LocalMachine, "Software\\Glimmer");
    ASSERT_TRUE(key);
    const std::string longText(3000, 'L'); // far beyond the 512 bytes earlier versions read
    // Since 7 and 256 have no common factor, i * 7 runs through all 256 byte values before it
    // repeats (37 * 7 = 259 gives 3). Lost or shifted bytes therefore show, which a constant fill
    // would hide.
    std::vector<std::uint8_t> blob(5000);
    for (std::size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(key->set_string("", "the default"));
    ASSERT_TRUE(key->set_string("Long", longText));
    ASSERT_TRUE(key->set("Blob", Value{ValueType::Binary, blob}));
    ASSERT_TRUE(key->set_dword("Count", 42));
    ASSERT_TRUE(key->set_multi_string("List", {"one", "two"}));
    ASSERT_TRUE(key->set_string("Path", "%ProgramFiles%\\Glimmer", ValueType::ExpandString));
    // One call makes two levels. Sub gets no value of its own, so the export also has to cope with
    // a key that merely leads to another.
    auto sub = key->create("Sub\\Deeper");
    ASSERT_TRUE(sub);
    ASSERT_TRUE(sub->set_string("Quote\"Name", "a\\b"));

    // AppendKeyExport writes no header; the caller puts it in front once, and ParseRegistryJournal
    // refuses text without it.
    std::string text = std::string(kRegistryHeaderV5) + "\r\n\r\n";
    AppendKeyExport(*key, text);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Glimmer]\r\n@=\"the default\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"Quote\\\"Name\"=\"a\\\\b\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Glimmer\\Sub\\Deeper]"), std::string::npos);

    auto journal = ParseRegistryJournal(text);
    ASSERT_TRUE(journal) << journal.error().message();
    auto to = OpenRegistry(destination);
    ASSERT_TRUE(ImportRegistryJournal(to, *journal));
    auto copy = to.open_key(Root::LocalMachine, "Software\\Glimmer");
    ASSERT_TRUE(copy);
    std::string again = std::string(kRegistryHeaderV5) + "\r\n\r\n";
    AppendKeyExport(*copy, again);
    EXPECT_EQ(again, text);
    for (const char* name : {"", "Long", "Blob", "Count", "List", "Path"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(copy->query_raw(name)->data, key->query_raw(name)->data);
        EXPECT_EQ(copy->query_raw(name)->type, key->query_raw(name)->type);
    }
}

TEST(RegistryJournal, TheImporterRefusesWhatTheExporterNeverWrites) {
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n";
    struct Row {
        const char* name;
        std::string text;
    };
    // Apart from the first row the header is valid, so what is refused is the part after it.
    // Deletion lines are ordinary .reg syntax, but here they would let a journal remove data
    // instead of putting it back. A dword needs eight digits, so 123 fails, and a trailing
    // backslash promises a further line that never comes.
    const Row rows[] = {
        {"no header", "[HKEY_CURRENT_USER\\a]\r\n"},
        {"key deletion", head + "[-HKEY_CURRENT_USER\\a]\r\n"},
        {"value deletion", head + "[HKEY_CURRENT_USER\\a]\r\n\"v\"=-\r\n"},
        {"default deletion", head + "[HKEY_CURRENT_USER\\a]\r\n@=-\r\n"},
        {"foreign root", head + "[HKEY_DYN_DATA\\a]\r\n"},
        {"short root", head + "[HKCU\\a]\r\n"},
        {"whole root", head + "[HKEY_LOCAL_MACHINE]\r\n"},
        {"whole root slash", head + "[HKEY_LOCAL_MACHINE\\]\r\n"},
        {"value first", head + "\"v\"=\"x\"\r\n"},
        {"comment", head + "; note\r\n"},
        {"open quote", head + "[HKEY_CURRENT_USER\\a]\r\n\"v=\"x\"\r\n"},
        {"bad escape", head + "[HKEY_CURRENT_USER\\a]\r\n\"v\"=\"\\n\"\r\n"},
        {"bad dword", head + "[HKEY_CURRENT_USER\\a]\r\n\"v\"=dword:123\r\n"},
        {"bad hex", head + "[HKEY_CURRENT_USER\\a]\r\n\"v\"=hex:0g\r\n"},
        {"cut continuation", head + "[HKEY_CURRENT_USER\\a]\r\n\"v\"=hex:00,\\\r\n"},
        {"trailing text", head + "[HKEY_CURRENT_USER\\a]\r\n\"v\"=\"x\" y\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = ParseRegistryJournal(row.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().code(), qv::ErrorCode::Format);
    }
    // The counterpart to the refused roots: HKEY_CURRENT_CONFIG is accepted, but as an alias. Its
    // path is rewritten to the place under System that it stands for, with the rest, Software,
    // appended.
    auto config = ParseRegistryJournal(head + "[HKEY_CURRENT_CONFIG\\Software]\r\n");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->at(0).path, "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software");
}

} // namespace
