#include "qvcore/registry_entry.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qv::platform::registry::Root;

TEST(RegistryEntryTest, ParseRegistryEntrySplitsEveryForm) {
    struct Row {
        const char* input;
        bool parses;
        Root root;
        RegistryEntryForm form;
        const char* key;
        const char* valueName;
        std::optional<std::string> data;
        const char* keyPath;
        const char* quotedPart;
    };
    constexpr auto Key = RegistryEntryForm::Key;
    constexpr auto KeyOrValue = RegistryEntryForm::KeyOrValue;
    constexpr auto Value = RegistryEntryForm::Value;
    const std::nullopt_t none = std::nullopt;
    const Row rows[] = {
        // Unquoted: the last part may be a key or a value name.
        {"hklm\\software\\glimmerbar", true, Root::LocalMachine, KeyOrValue, "software", "glimmerbar", none,
         "software\\glimmerbar", ""},
        {"HKCU\\Software\\A B\\c", true, Root::CurrentUser, KeyOrValue, "Software\\A B", "c", none,
         "Software\\A B\\c", ""},
        {"hku\\.default\\software\\x", true, Root::Users, KeyOrValue, ".default\\software", "x", none,
         ".default\\software\\x", ""},
        {"hkcr\\typelib", true, Root::ClassesRoot, KeyOrValue, "", "typelib", none, "typelib", ""},
        {"  hklm\\software\\x \r\n", true, Root::LocalMachine, KeyOrValue, "software", "x", none,
         "software\\x", ""},
        // Separators doubled at the key's ends are dropped.
        {"hklm\\\\software\\x", true, Root::LocalMachine, KeyOrValue, "software", "x", none, "software\\x",
         ""},
        {"hklm\\software\\\\x", true, Root::LocalMachine, KeyOrValue, "software", "x", none, "software\\x",
         ""},
        {"hklm\\\\\\u=\\s", false, {}, {}, "", "", none, "", ""}, // a value right under the root
        // A trailing backslash makes it a key.
        {"hklm\\software\\x\\", true, Root::LocalMachine, Key, "software\\x", "", none, "software\\x", ""},
        {"hklm\\software\\x\\\\", true, Root::LocalMachine, Key, "software\\x", "", none, "software\\x", ""},
        // A quoted name is a value; everything before the opening quote is the key.
        {"hklm\\software\\microsoft\\windows\\currentversion\\run\\\"Glim\"", true, Root::LocalMachine, Value,
         "software\\microsoft\\windows\\currentversion\\run", "Glim", none,
         "software\\microsoft\\windows\\currentversion\\run", "\"Glim\""},
        {"hkcu\\software\\x\\\"start page\"=\"http://a.example/\"", true, Root::CurrentUser, Value,
         "software\\x", "start page", std::string("http://a.example/"), "software\\x",
         "\"start page\"=\"http://a.example/\""},
        {"hkcu\\software\\x\\\"a\\b\"=c:\\x\\y.exe", true, Root::CurrentUser, Value, "software\\x", "a\\b",
         std::string("c:\\x\\y.exe"), "software\\x", "\"a\\b\"=c:\\x\\y.exe"},
        // The data begins after the first "=" behind the closing quote, so a name may hold "=".
        {"hklm\\s\\\"a=b\"=c", true, Root::LocalMachine, Value, "s", "a=b", std::string("c"), "s",
         "\"a=b\"=c"},
        {"hklm\\s\\\"n\" = \"d\"", true, Root::LocalMachine, Value, "s", "n", std::string(" \"d\""), "s",
         "\"n\" = \"d\""},
        // Without "=", every quote of the value part goes.
        {"hklm\\s\\\"n\"x", true, Root::LocalMachine, Value, "s", "nx", none, "s", "\"n\"x"},
        {"hklm\\s\\\"\"", true, Root::LocalMachine, Value, "s", "", none, "s", "\"\""},
        {"hklm\\s\\\"\"=x", true, Root::LocalMachine, Value, "s", "", std::string("x"), "s", "\"\"=x"},
        // Unquoted with data: the name ends at the first "=", the data may hold backslashes.
        {"hkcu\\software\\x\\page=http://a\\b", true, Root::CurrentUser, Value, "software\\x", "page",
         std::string("http://a\\b"), "software\\x", ""},
        {"hkcu\\software\\x\\page=", true, Root::CurrentUser, Value, "software\\x", "page", std::string(""),
         "software\\x", ""},
        // The survey's line of an autostart value: key, a blank, "name=data" with the data as it is stored.
        {"HKLM\\Software\\Run \"Glim=\"C:\\g.exe\" /tray\"", true, Root::LocalMachine, Value, "Software\\Run",
         "Glim", std::string("\"C:\\g.exe\" /tray"), "Software\\Run", "\"Glim=\"C:\\g.exe\" /tray\""},
        {"HKCU\\Software\\Run \"Glim\"", true, Root::CurrentUser, Value, "Software\\Run", "Glim", none,
         "Software\\Run", "\"Glim\""},
        // Rejected: no root, unknown root, an empty key path, an unclosed quote.
        {"", false, {}, {}, "", "", none, "", ""},
        {"software\\x", false, {}, {}, "", "", none, "", ""},
        {"hklm", false, {}, {}, "", "", none, "", ""},
        {"hkey_local_machine\\software", false, {}, {}, "", "", none, "", ""},
        {"hkcc\\software", false, {}, {}, "", "", none, "", ""},
        {"hklm\\", false, {}, {}, "", "", none, "", ""},
        {"hklm\\\\", false, {}, {}, "", "", none, "", ""},
        {"hklm\\\"x\"", false, {}, {}, "", "", none, "", ""},
        {"hklm\\x=1", false, {}, {}, "", "", none, "", ""},
        {"hklm\"x\"\\a", false, {}, {}, "", "", none, "", ""},
        {"hklm\\software\\\"open", false, {}, {}, "", "", none, "", ""},
    };
    // The rule scan parses entry after entry into one entry: nothing of a row may stay for the next.
    RegistryEntry reused;
    std::string keyPath = "left from before";
    RegistryEntryView view;
    std::string room = "left from before";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        auto entry = ParseRegistryEntry(row.input);
        ASSERT_EQ(entry.has_value(), row.parses);
        ASSERT_EQ(ParseRegistryEntry(row.input, reused), row.parses);
        if (!entry)
            continue;
        for (const RegistryEntry* parsed : {&*entry, &reused}) {
            EXPECT_EQ(parsed->root, row.root);
            EXPECT_EQ(parsed->form, row.form);
            EXPECT_EQ(parsed->key, row.key);
            EXPECT_EQ(parsed->valueName, row.valueName);
            EXPECT_EQ(parsed->data, row.data);
            EXPECT_EQ(parsed->KeyPath(), row.keyPath);
            EXPECT_EQ(parsed->quotedPart, row.quotedPart);
        }
        reused.KeyPathInto(keyPath);
        EXPECT_EQ(keyPath, row.keyPath);
        // Read in place, views of the row and of the room.
        std::string text = row.input;
        ASSERT_TRUE(ParseRegistryEntry(text, view, room));
        EXPECT_EQ(view.root, row.root);
        EXPECT_EQ(view.rootWord, entry->rootWord);
        EXPECT_EQ(view.form, row.form);
        EXPECT_EQ(view.key, row.key);
        EXPECT_EQ(view.valueName, row.valueName);
        EXPECT_EQ(view.data.has_value(), row.data.has_value());
        EXPECT_EQ(view.data.value_or(""), row.data.value_or(""));
        EXPECT_EQ(view.keyPath, row.keyPath);
        EXPECT_EQ(view.quotedPart, row.quotedPart);
    }
}

// The one pass over a field and the parse from it: the texts most records hold are read from the scan, as
// the parser reads them; any other is left to the parser. The scan's lower-cased text and backslashes are
// what a byte-by-byte reading finds, in and across eight-byte words.
TEST(RegistryEntryTest, APlainEntryReadFromItsScanReadsAsTheParserReadsIt) {
    using namespace std::string_view_literals;
    struct Row {
        std::string_view input;
        bool quick; // read from the scan
    };
    const Row rows[] = {
        {"hklm\\software\\glimmerbar", true},
        {"HKCU\\Software\\A B\\c", true},
        {"hku\\.default\\software\\x", true},
        {"hkcr\\typelib", true},
        {"HkLm\\SOFTWARE\\Bench1234", true},
        {"hklm\\s", true},
        {"hku\\x", true},
        {"hklm\\abc\\defghijklmnopqrstuvwxyz\\0123456789@[`{", true},
        {"hklm\\software\\x\\", false}, // a key
        {"hklm\\software\\\\x", false}, // an empty name between
        {"hklm\\\\software\\x", false},
        {"hklm\\", false},
        {"hklm", false},
        {"\\hklm\\x", false},
        {"  hklm\\software\\x \r\n", false}, // blanks at the ends
        {"hklm\\software\\x\t", false},
        {"\vhklm\\software\\x", false},
        {"hklm\\software\\x=1", false}, // data
        {"hklm\\s\\\"n\"", false},      // a quoted name
        {"HKLM\\Software\\Run \"Glim=\"C:\\g.exe\" /tray\"", false},
        {"hkey_local_machine\\software", false},
        {"hkc\\software", false},
        {"hklmx\\software", false},
        {"hklm\\software\\\xC7\xD1\xB1\xDB", false}, // not plain ASCII
        {"hklm\\soft\0ware\\x"sv, false},
        {"hklm\\software\\abcdefgh\x80", false},
        {"h\\x", false},
        {"a", false},
        {"", false},
    };
    RegistryEntryScan scan;
    RegistryEntryView quick;
    RegistryEntryView parsed;
    std::string room;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        ScanRegistryEntryText(row.input, scan);
        bool plain = true;
        std::string lower;
        std::vector<std::uint32_t> slashes;
        for (std::size_t i = 0; i < row.input.size(); ++i) {
            const auto c = static_cast<unsigned char>(row.input[i]);
            plain = plain && c != 0 && c < 0x80;
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            if (c == '\\')
                slashes.push_back(static_cast<std::uint32_t>(i));
        }
        ASSERT_EQ(scan.plain, plain);
        if (plain) {
            EXPECT_EQ(scan.lower, lower);
            EXPECT_EQ(std::vector<std::uint32_t>(scan.slashes.begin(), scan.slashes.end()), slashes);
            EXPECT_EQ(scan.quoteOrEquals, row.input.find_first_of("\"=") != std::string_view::npos);
        }
        ASSERT_EQ(ParsePlainRegistryEntry(row.input, scan, quick), row.quick);
        if (!row.quick)
            continue;
        ASSERT_TRUE(ParseRegistryEntry(row.input, parsed, room));
        EXPECT_EQ(quick.root, parsed.root);
        EXPECT_EQ(quick.rootWord, parsed.rootWord);
        EXPECT_EQ(quick.form, parsed.form);
        EXPECT_EQ(quick.key, parsed.key);
        EXPECT_EQ(quick.valueName, parsed.valueName);
        EXPECT_EQ(quick.data.has_value(), parsed.data.has_value());
        EXPECT_EQ(quick.quotedPart, parsed.quotedPart);
        EXPECT_EQ(quick.keyPath, parsed.keyPath);
    }
    // Every length up to a few words, a separator at every place: the last word read again sees only its
    // new bytes.
    for (std::size_t size = 1; size <= 25; ++size)
        for (std::size_t at = 0; at < size; ++at) {
            std::string text(size, 'Q');
            text[at] = '\\';
            SCOPED_TRACE(text);
            ScanRegistryEntryText(text, scan);
            ASSERT_TRUE(scan.plain);
            EXPECT_EQ(scan.lower, std::string(size, 'q').replace(at, 1, "\\"));
            EXPECT_EQ(std::vector<std::uint32_t>(scan.slashes.begin(), scan.slashes.end()),
                      std::vector<std::uint32_t>{static_cast<std::uint32_t>(at)});
            EXPECT_FALSE(scan.quoteOrEquals);
            text[at] = '\x80';
            ScanRegistryEntryText(text, scan);
            EXPECT_FALSE(scan.plain);
        }
}

TEST(RegistryEntryTest, RootWordsAreReadWithoutRegardToCaseAndWrittenUpperCase) {
    struct Row {
        std::string_view word;
        std::optional<Root> root;
        const char* upper;
    };
    using namespace std::string_view_literals;
    const Row rows[] = {
        {"hkcr", Root::ClassesRoot, "HKCR"},
        {"HkCu", Root::CurrentUser, "HKCU"},
        {"HKLM", Root::LocalMachine, "HKLM"},
        {"hku", Root::Users, "HKU"},
        {"hKu", Root::Users, "HKU"},
        {"hk", std::nullopt, ""},
        {"hkusers", std::nullopt, ""},
        {"", std::nullopt, ""},
        // Words are compared whole, length and all: a NUL before a short word is no leading zero.
        {"\0hku"sv, std::nullopt, ""},
        {"hku\0"sv, std::nullopt, ""},
        {"hkc", std::nullopt, ""},
        {"hkuu", std::nullopt, ""},
        {"\xC8kcr", std::nullopt, ""},
        {"hkcr\xB0", std::nullopt, ""},
        {"HKEY_LOCAL_MACHINE", std::nullopt, ""}, // the long names are not the entries' words
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(RegistryRootOfWord(row.word), row.root);
        if (row.root) {
            EXPECT_EQ(RegistryRootWord(*row.root), row.upper);
        }
    }
}

TEST(RegistryEntryTest, RootWordIsKeptAsWritten) {
    auto entry = ParseRegistryEntry("HkLm\\Software\\X");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->rootWord, "HkLm");
    EXPECT_EQ(entry->KeyPath(), "Software\\X");
}

} // namespace
