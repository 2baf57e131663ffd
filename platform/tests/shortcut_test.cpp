/*
 * Checks the .lnk and .url readers against outside evidence: what lnkinfo prints, a table of
 * expected targets, and damaged copies of real links. Fixture bytes go through parse_lnk or
 * read_lnk, while run_lnkinfo turns the tool's text into a LnkInfo that the first test compares
 * part by part with the parsed link. The helpers keep no state between calls, so the tests can run
 * in any order. The first test needs lnkinfo installed and fails without it; the .url test works
 * on strings alone.
 */
#include "platform/shortcut.h"
#include "qv_paths.h"
#include "test_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace sc = qv::platform::shortcut;
using platform_test::read_text;
using platform_test::run_command;

const fs::path kLinks = fs::path(QV_TEST_DATA_DIR) / "lnk";

// The range constructor converts each char to uint8_t modulo 256, so a byte that reads as -1 in a
// signed char arrives as 0xFF.
std::vector<uint8_t> bytes_of(const fs::path& path) {
    std::string text = read_text(path);
    return {text.begin(), text.end()};
}

// What lnkinfo (liblnk-utils) prints of a link: the "Contains ..." lines, the "Name : value" lines of
// the link information, and the shell items in order.
struct LnkInfo {
    // Whole trimmed lines with their "Contains " prefix, so a lookup has to give the full line.
    std::vector<std::string> contains;
    // Holds only what is printed before the first shell item. When a name is repeated, the first
    // value stays.
    std::map<std::string, std::string> fields;
    struct Item {
        std::string type;
        std::string name;
        // Empty when the tool printed no long name for the item; the comparison then falls back on
        // the name.
        std::string long_name;
    };
    std::vector<Item> items;
};

// A string of blanks alone comes out empty: the first erase clears it, then npos + 1 wraps to 0
// and the second erase has nothing left to take.
std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t\r") + 1);
    return s;
}

// Reads the printout in one pass with one piece of state, whether a shell item has begun. A run
// that fails gives an empty LnkInfo rather than an error, which the caller has to check. The path
// stands in single quotes for the shell, so it must not contain one.
LnkInfo run_lnkinfo(const fs::path& link) {
    LnkInfo info;
    std::istringstream out(run_command("lnkinfo -v '" + link.string() + "' 2>/dev/null"));
    std::string line;
    bool in_items = false;
    while (std::getline(out, line)) {
        const std::string t = trim(line);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It comes before the search for a colon because these lines are kept whole.
        if (t.rfind("Contains ", 0) == 0) {
            info.contains.push_back(t);
            continue;
        }
        // Each heading opens a new item, and the lines after it fill items.back(). The flag is
        // never cleared, so no later line can reach the general fields.
        if (t.rfind("Shell item:", 0) == 0) {
            in_items = true;
            info.items.emplace_back();
            continue;
        }
        // Splitting at the first colon leaves those of the value alone: "Local path : C:\a" gives
        // the key "Local path" and the value "C:\a".
        const size_t colon = t.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = trim(t.substr(0, colon));
        // The value keeps its blanks: a path may end in one. lnkinfo writes one blank after the colon.
        std::string value = t.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        if (!in_items) {
            info.fields.emplace(key, value);
        } else if (key == "Item type") {
            info.items.back().type = value;
        } else if (key == "Name" || key == "Volume name") {
            // A volume's name is printed under a label of its own; storing both in one member lets
            // the comparison treat volumes and files alike.
            info.items.back().name = value;
        } else if (key == "Long name") {
            info.items.back().long_name = value;
        }
    }
    return info;
}

// Zero-padded lower-case digits, because the result is compared as text with the printout: 0x20
// becomes "0x00000020". That is ten characters and a terminator, which fit the buffer.
std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

bool contains(const LnkInfo& info, std::string_view line) {
    return std::find(info.contains.begin(), info.contains.end(), line) != info.contains.end();
}

// Every link of the fixture folder: those written by Wine's own shell (cscript and WScript.Shell, see
// make-wine-links.js) and those of make-hand-links.py, for the parts Wine never writes. Show command and
// hot key are left out: lnkinfo 20181227 prints the file size in their place.
TEST(Shortcut, AgreesWithLnkinfoOnEveryFixture) {
    // The shell's "command -v" prints nothing for an unknown program. A missing tool fails the
    // test instead of skipping it, so the comparison cannot drop out unnoticed.
    ASSERT_FALSE(run_command("command -v lnkinfo").empty()) << "lnkinfo (liblnk-utils) is not installed";
    int links = 0;
    for (const auto& entry : fs::directory_iterator(kLinks)) {
        if (entry.path().extension() != ".lnk")
            continue;
        ++links;
        SCOPED_TRACE(entry.path().filename().string());
        const LnkInfo oracle = run_lnkinfo(entry.path());
        // No fields means the tool gave nothing usable. Stopping here gives a clear failure, where
        // f.at below would throw.
        ASSERT_FALSE(oracle.fields.empty());
        const std::vector<uint8_t> bytes = bytes_of(entry.path());
        auto link = sc::parse_lnk(bytes);
        ASSERT_TRUE(link) << link.error().message();

        // Presence is compared as two booleans, so a part that only one side sees fails in either
        // direction. What lnkinfo calls the description is the link's name member.
        EXPECT_EQ(contains(oracle, "Contains a link target identifier"),
                  (link->flags & sc::kHasTargetIdList) != 0);
        EXPECT_EQ(contains(oracle, "Contains a description string"), link->name.has_value());
        EXPECT_EQ(contains(oracle, "Contains a relative path string"), link->relative_path.has_value());
        EXPECT_EQ(contains(oracle, "Contains a working directory string"), link->working_dir.has_value());
        EXPECT_EQ(contains(oracle, "Contains a command line arguments string"), link->arguments.has_value());
        EXPECT_EQ(contains(oracle, "Contains an icon location string"), link->icon_location.has_value());
        EXPECT_EQ(contains(oracle, "Contains an environment variables block"),
                  link->environment_target.has_value());

        const auto& f = oracle.fields;
        EXPECT_EQ(f.at("File size"), std::to_string(link->file_size) + " bytes");
        EXPECT_EQ(f.at("Icon index"), std::to_string(link->icon_index));
        EXPECT_EQ(f.at("File attribute flags"), hex8(link->file_attributes));

        // Pointers to the optionals spare copying the strings; they stay valid because link
        // outlives the table.
        const std::pair<const char*, const std::optional<std::string>*> strings[] = {
            {"Description", &link->name},
            {"Relative path", &link->relative_path},
            {"Working directory", &link->working_dir},
            {"Command line arguments", &link->arguments},
            {"Icon location", &link->icon_location},
            {"Environment variables location", &link->environment_target},
        };
        for (const auto& [name, value] : strings) {
            SCOPED_TRACE(name);
            // A field that was not printed is passed over, as the presence checks above already
            // cover it. The placeholder turns an absent value into a readable mismatch instead of
            // reading an empty optional.
            if (f.count(name)) {
                EXPECT_EQ(f.at(name), value->value_or("(missing)"));
            }
        }

        if (link->link_info) {
            const sc::LinkInfo& li = *link->link_info;
            if (li.volume) {
                const std::string type = f.at("Drive type");
                // The number is looked for with its parentheses, so type 3 matches "(3)" but not
                // "(13)".
                EXPECT_NE(type.find("(" + std::to_string(li.volume->drive_type) + ")"), std::string::npos)
                    << type;
                EXPECT_EQ(f.at("Drive serial number"), hex8(li.volume->serial_number));
                EXPECT_EQ(f.at("Volume label"), li.volume->label);
            }
            // The kind of link information decides which printed path is the right one;
            // target_path() has to equal it exactly.
            const char* path_field = li.network ? "Network path" : "Local path";
            EXPECT_EQ(f.at(path_field), link->target_path());
        } else {
            // Without link information the tool must print neither path, or the parser has
            // overlooked the block.
            EXPECT_EQ(f.count("Local path"), 0u);
            EXPECT_EQ(f.count("Network path"), 0u);
        }

        // Must stop the test on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(oracle.items.size(), link->id_list.size());
        for (size_t i = 0; i < oracle.items.size(); ++i) {
            SCOPED_TRACE("shell item " + std::to_string(i + 1));
            const auto& want = oracle.items[i];
            const sc::ShellItem& got = link->id_list[i];
            // A type the tool names in any other way is expected as Other. For those items and for
            // the root folder only the kind is compared, not the name.
            const sc::ShellItem::Kind kind = want.type == "Root folder"  ? sc::ShellItem::Kind::RootFolder
                                             : want.type == "Volume"     ? sc::ShellItem::Kind::Volume
                                             : want.type == "File entry" ? sc::ShellItem::Kind::FileEntry
                                                                         : sc::ShellItem::Kind::Other;
            EXPECT_EQ(got.kind, kind) << want.type;
            if (kind == sc::ShellItem::Kind::Volume || kind == sc::ShellItem::Kind::FileEntry) {
                EXPECT_EQ(got.name, want.long_name.empty() ? want.name : want.long_name);
            }
        }
    }
    // Guards against a missing or moved set of fixtures: with an empty folder the loop would check
    // nothing and still pass.
    EXPECT_GE(links, 10);
}

// The target each fixture gives, as the shortcut survey keys it.
TEST(Shortcut, TargetPathOfEachFixture) {
    struct Row {
        const char* file;
        const char* target;
    };
    const Row rows[] = {
        {"wine-notepad.lnk", "C:\\windows\\notepad.exe"},
        {"wine-glimbar.lnk", "C:\\Program Files\\Glimmer Bar\\glimbar.exe"},
        {"wine-folder.lnk", "C:\\Program Files\\Glimmer Bar"},
        {"wine-longname.lnk", "C:\\Program Files\\Glimmer Bar\\readme with a long name.txt"},
        {"wine-missing.lnk", "C:\\Program Files\\Gone\\gone.exe"},
        {"wine-unc.lnk", "\\\\server\\share\\tool.exe"},
        {"hand-ansi-network.lnk", "\\\\FILESRV\\TOOLS\\bin\\sync.exe"},
        {"hand-unicode-env.lnk", "C:\\Program Files\\Glimmer Bar\\glimbar.exe"},
        // No link information: the shell items spell it, long names in place of short ones.
        {"hand-idlist-only.lnk", "D:\\My Documents\\report for march.doc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        auto link = sc::read_lnk((kLinks / row.file).string());
        ASSERT_TRUE(link) << link.error().message();
        EXPECT_EQ(link->target_path(), row.target);
    }
    // This link also carries a path with an unexpanded variable. The table above expects the
    // spelled-out C: path from target_path(), so the two must stay apart: environment_target keeps
    // %ProgramFiles% as written, and the ID list gives the full path.
    auto env = sc::read_lnk((kLinks / "hand-unicode-env.lnk").string());
    ASSERT_TRUE(env);
    EXPECT_EQ(env->environment_target.value_or(""), "%ProgramFiles%\\Glimmer Bar\\glimbar.exe");
    EXPECT_EQ(env->id_list_path(), "C:\\Program Files\\Glimmer Bar\\glimbar.exe");
}

// Every cut of a real link, and every single-byte change of its size and offset fields, is refused or read
// within the bytes that are there (the sanitizer builds catch a read past them).
TEST(Shortcut, DamagedLinksAreRefusedOrReadWithinTheirBytes) {
    for (const char* name : {"wine-glimbar.lnk", "hand-unicode-env.lnk", "hand-ansi-network.lnk"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> whole = bytes_of(kLinks / name);
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            // A new vector of exactly the cut length, not a view into the whole link, so that a
            // read past the cut leaves the allocation and a sanitizer can see it.
            std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            auto link = sc::parse_lnk(part);
            // The header takes 0x4C, or 76, bytes, so cuts of 0 to 75 must be refused. A longer
            // cut may end between two parts and still parse; then target_path() has to cope with
            // what was read.
            if (cut < 0x4C)
                EXPECT_FALSE(link);
            else if (link)
                (void)link->target_path();
        }
        // Every byte after the header becomes 0xFF in turn, on a fresh copy so that changes do not
        // add up. A length byte of 0x10 then claims 255 instead of 16. Either outcome is accepted;
        // the test is that nothing reads out of bounds.
        for (size_t at = 0x4C; at < whole.size(); ++at) {
            std::vector<uint8_t> changed = whole;
            changed[at] = 0xFF;
            if (auto link = sc::parse_lnk(changed))
                (void)link->target_path();
        }
    }
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> glimbar = bytes_of(kLinks / "wine-glimbar.lnk");
    // The header-only row below takes an iterator 0x4C bytes in, which needs a file at least that
    // long.
    ASSERT_GT(glimbar.size(), 0x4Cu);
    std::vector<uint8_t> wrong_class = glimbar;
    // Flipping a bit changes the byte whatever it held, here the first of the class identifier
    // that follows the four-byte size.
    wrong_class.at(4) ^= 1;
    std::vector<uint8_t> wrong_size = glimbar;
    wrong_size.at(0) = 0x4D;
    const Row refused[] = {
        {"empty", {}},
        {"a header of another class", wrong_class},
        {"a header of another size", wrong_size},
        {"the header alone, with an ID list announced", {glimbar.begin(), glimbar.begin() + 0x4C}},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.what);
        auto link = sc::parse_lnk(row.bytes);
        ASSERT_FALSE(link);
        EXPECT_EQ(link.error().code(), qv::ErrorCode::Format);
    }
}

// parse_url returns a plain struct with no error path: empty text, or a URL line before any
// section, gives empty strings. Variables such as %ProgramFiles% stay unexpanded.
TEST(Shortcut, ReadsUrlFilesAsTheProfileFunctionsDo) {
    struct Row {
        const char* text;
        const char* url;
        const char* icon;
    };
    const Row rows[] = {
        {"[InternetShortcut]\r\nURL=http://glimmer.example/start\r\nIconFile=C:\\Program "
         "Files\\Glimmer Bar\\glim.ico\r\nIconIndex=0\r\n",
         "http://glimmer.example/start", "C:\\Program Files\\Glimmer Bar\\glim.ico"},
        // Section and key names in any case, blanks around them, a quoted value.
        {"[internetshortcut]\n url = \"http://a.example/\" \nICONFILE=%ProgramFiles%\\a.ico\n",
         "http://a.example/", "%ProgramFiles%\\a.ico"},
        // The first of two sections wins; keys of other sections do not count.
        {"[Other]\nURL=http://other/\n[InternetShortcut]\nURL=http://first/\n[InternetShortcut]\nURL=http://"
         "second/\n",
         "http://first/", ""},
        {"", "", ""},
        {"URL=http://outside/\n", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const sc::InternetShortcut url = sc::parse_url(row.text);
        EXPECT_EQ(url.url, row.url);
        EXPECT_EQ(url.icon_file, row.icon);
    }
}

} // namespace
