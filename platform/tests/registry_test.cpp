#include "platform/registry.h"
#include "platform/text.h"
#include "qv_paths.h"
#include "test_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qv::platform::registry;

namespace {

using namespace platform_test;

HivePaths paths_in(const fs::path& dir) {
    return {(dir / "system.reg").string(), (dir / "user.reg").string(), (dir / "userdef.reg").string()};
}

// The small hand-written hives beside the tests, copied into dir.
HivePaths copy_tiny(const fs::path& dir) {
    const fs::path data = QV_TEST_DATA_DIR;
    fs::copy_file(data / "tiny-system.reg", dir / "system.reg");
    fs::copy_file(data / "tiny-user.reg", dir / "user.reg");
    fs::copy_file(data / "tiny-userdef.reg", dir / "userdef.reg");
    return paths_in(dir);
}

// The prefix Wine made for the tests, or "" when the environment has none.
std::string wine_prefix() {
    const char* p = std::getenv("QV_WINE_PREFIX");
    if (!p || !*p || !fs::exists(fs::path(p) / "system.reg"))
        return {};
    return p;
}

// A copy of the Wine prefix's registry files (and its "wineserver" pointer file) in dir.
HivePaths copy_wine(const fs::path& dir) {
    const fs::path prefix = wine_prefix();
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        fs::copy_file(prefix / name, dir / name);
    return paths_in(dir);
}

std::vector<uint8_t> bytes(std::string_view s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

enum class Times { No, Yes };

// One key's class (and time) and values, and the names of its subkeys, as "path" -> text lines.
void dump_key(const Key& key, std::map<std::string, std::string>& out, Times times = Times::No) {
    auto info = key.info();
    ASSERT_TRUE(info) << key.path() << ": " << info.error().message();
    out[key.path()] = "key class=" + info->class_name;
    if (times == Times::Yes)
        out[key.path()] += " time=" + std::to_string(info->last_write);
    for (uint32_t i = 0;; ++i) {
        auto v = key.enum_value(i);
        ASSERT_TRUE(v) << v.error().message();
        if (!*v)
            break;
        auto raw = key.query_raw((*v)->name);
        ASSERT_TRUE(raw) << key.path() << " " << (*v)->name << ": " << raw.error().message();
        std::string text = std::to_string(static_cast<uint32_t>(raw->type)) + ":";
        for (uint8_t b : raw->data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", b);
            text += hex;
        }
        out[key.path() + " \"" + (*v)->name + "\""] = text;
    }
    auto names = key.subkey_names();
    ASSERT_TRUE(names) << names.error().message();
    std::string joined;
    for (const std::string& name : *names)
        joined += name + "|";
    out[key.path() + " subkeys"] = joined;
}

// Every key and value under a root, as "path" -> "type:hex bytes" lines, for comparing whole trees.
void dump(const Key& key, std::map<std::string, std::string>& out, Times times = Times::No) {
    dump_key(key, out, times);
    for (uint32_t i = 0;; ++i) {
        auto name = key.enum_key(i);
        ASSERT_TRUE(name) << name.error().message();
        if (!*name)
            break;
        auto sub = key.open(**name);
        if (!sub)
            continue; // a name that does not convert to CP949 cannot be opened by name
        dump(*sub, out, times);
    }
}

std::map<std::string, std::string> dump_all(const Registry& reg) {
    std::map<std::string, std::string> out;
    for (auto root : {Root::LocalMachine, Root::CurrentUser}) {
        std::map<std::string, std::string> part;
        dump(reg.root(root), part);
        for (auto& [k, v] : part)
            out[(root == Root::LocalMachine ? "HKLM\\" : "HKCU\\") + k] = v;
    }
    std::map<std::string, std::string> def;
    auto d = reg.open_key(Root::Users, ".Default");
    EXPECT_TRUE(d);
    if (d)
        dump(*d, def);
    for (auto& [k, v] : def)
        out["HKU\\" + k] = v;
    return out;
}

} // namespace

// --- The text format ---------------------------------------------------------------------------------------

TEST(RegistryText, WineFilesComeBackByteForByte) {
    struct Row {
        std::string name;
        std::string text;
    };
    std::vector<Row> rows;
    for (const char* f : {"tiny-system.reg", "tiny-user.reg", "tiny-userdef.reg"})
        rows.push_back({f, read_text(fs::path(QV_TEST_DATA_DIR) / f)});
    if (auto prefix = wine_prefix(); !prefix.empty())
        for (const char* f : {"system.reg", "user.reg", "userdef.reg"})
            rows.push_back({prefix + "/" + f, read_text(fs::path(prefix) / f)});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto hive = Hive::parse(row.text);
        ASSERT_TRUE(hive) << hive.error().message();
        EXPECT_TRUE(hive->warnings().empty());
        EXPECT_EQ(hive->format(), row.text);
    }
}

TEST(RegistryText, ReadsWhatWineReadsAndWritesItCanonically) {
    // Input Wine accepts in forms it never writes; the right side is how wineserver writes it back.
    struct Row {
        std::string input;
        std::string written;
    };
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    const std::string key = "\n[A] 0\n#time=19db1ded53e8000\n";
    const std::vector<Row> rows = {
        {"\"v\"=str:\"x\"", "\"v\"=\"x\""},
        {"\"v\" = \"x\"", "\"v\"=\"x\""},
        {"\"v\"=dword:2a", "\"v\"=dword:0000002a"},
        {"\"v\"=hex(1):61,00,00,00", "\"v\"=\"a\""},
        {"\"v\"=hex(1):61,00", "\"v\"=hex(1):61,00"}, // no terminator: stays binary
        {"\"v\"=hex(4):01,02", "\"v\"=hex(4):01,02"}, // a double word of two bytes
        {"\"v\"=hex:1,2 , 3", "\"v\"=hex:01,02,03"},
        // Continued over lines in forms Wine never writes; the index steps over the lines as the reader does.
        {"\"v\"=hex:01,02, 03,\\\n  04 ,5,\\\n06,07\n[A\\\\B] 0\n#time=19db1ded53e8000\n\"w\"=\"\\\\\"",
         "\"v\"=hex:01,02,03,04,05,06,07\n\n[A\\\\B] 0\n#time=19db1ded53e8000\n\"w\"=\"\\\\\""},
        {"\"v\"=hex:", "\"v\"=hex:"},
        {"\"v\"=\"\\x41\\102\\x\\q\"", "\"v\"=\"ABxq\""},
        {"\"v\"=\"\\x7\\x1234\\x12345\"", "\"v\"=\"\\a\\x1234\\x12345\""},
        {"\"v\"=\"\\0\\0012\\x00e9f\\x00e9-\"", "\"v\"=\"\\0\\0012\\x00e9f\\xe9-\""},
        {"\"v\"=\"caf\xc3\xa9\"", "\"v\"=\"caf\\xe9\""}, // UTF-8 typed by hand
        {"\"a\\\"b\"=\"[x]\"", "\"a\\\"b\"=\"[x]\""},
        {"@=\"d\"\n\"B\"=\"2\"\n\"a\"=\"1\"", "@=\"d\"\n\"a\"=\"1\"\n\"B\"=\"2\""}, // sorted by folded name
        {"\"v\"=\"1\"\n\"V\"=\"2\"", "\"v\"=\"2\""},                                // names ignore case
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        auto hive = Hive::parse(head + key + row.input + "\n");
        ASSERT_TRUE(hive) << hive.error().message();
        EXPECT_TRUE(hive->warnings().empty()) << hive->warnings().front();
        EXPECT_EQ(hive->format(), head + key + row.written + "\n");
    }
}

TEST(RegistryText, KeyPathsAndOptions) {
    struct Row {
        std::string input;
        std::string written;
    };
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    const std::vector<Row> rows = {
        // Keys with subkeys and no values are implied by their subkeys.
        {"[A\\\\B] 0\n#time=19db1ded53e8000\n\"v\"=\"1\"\n",
         "\n[A\\\\B] 0\n#time=19db1ded53e8000\n\"v\"=\"1\"\n"},
        {"[A] 5\n#time=19db1ded53e8000\n[A\\\\B] 0\n#time=19db1ded53e8000\n",
         "\n[A\\\\B] 0\n#time=19db1ded53e8000\n"},
        {"[b] 0\n#time=19db1ded53e8000\n[A] 0\n#time=19db1ded53e8000\n",
         "\n[A] 0\n#time=19db1ded53e8000\n\n[b] 0\n#time=19db1ded53e8000\n"},
        // Out of order, then a key named again in another case after the order broke.
        {"[b] 0\n#time=19db1ded53e8000\n\"v\"=\"1\"\n[A] 0\n#time=19db1ded53e8000\n[B\\\\x] "
         "0\n#time=19db1ded53e8000\n",
         "\n[A] 0\n#time=19db1ded53e8000\n\n[b] 0\n#time=19db1ded53e8000\n\"v\"=\"1\"\n\n[b\\\\x] 0\n"
         "#time=19db1ded53e8000\n"},
        {"[a\\[1\\]] 0\n#time=19db1ded53e8000\n", "\n[a\\[1\\]] 0\n#time=19db1ded53e8000\n"},
        {"[A\\\\\\\\B] 0\n#time=19db1ded53e8000\n",
         "\n[A\\\\B] 0\n#time=19db1ded53e8000\n"}, // empty component
        {"[A] 0\n#time=19db1ded53e8000\n#class=\"c\\\"1\"\n#link\n#other\n",
         "\n[A] 0\n#time=19db1ded53e8000\n#class=\"c\\\"1\"\n#link\n"},
        {"[\\xd55c] 0\n#time=19db1ded53e8000\n", "\n[\\xd55c] 0\n#time=19db1ded53e8000\n"},
        // A byte that is no UTF-8 stands for itself, also just before a separator.
        {"[A\xb0\\\\B] 0\n#time=19db1ded53e8000\n", "\n[A\\xb0\\\\B] 0\n#time=19db1ded53e8000\n"},
        {"[A] 0\r\n#time=19db1ded53e8000\r\n\"v\"=\"x\"\r\n",
         "\n[A] 0\n#time=19db1ded53e8000\n\"v\"=\"x\"\n"},
        // Without a #time line a key's time is its header's, in seconds since 1970.
        {"[A\\\\B] 5\n\"v\"=\"x\"\n[A] 7\n\"w\"=\"y\"\n",
         "\n[A] 7\n#time=19db1ded96a9d80\n\"w\"=\"y\"\n\n[A\\\\B] 5\n#time=19db1ded8397080\n\"v\"=\"x\"\n"},
        // Headers one after another whose paths begin with the same bytes: a name ending where another
        // goes on, escapes that take more digits when more follow, a trailing separator, the same key in
        // another case, a header named twice, bytes that are no UTF-8.
        {"[A] 0\n\"v\"=\"1\"\n[AB] 0\n\"v\"=\"2\"\n[A\\\\B] 0\n\"v\"=\"3\"\n[A\\\\] 0\n\"w\"=\"4\"\n",
         "\n[A] 0\n#time=19db1ded53e8000\n\"v\"=\"1\"\n\"w\"=\"4\"\n\n[A\\\\B] 0\n#time=19db1ded53e8000\n"
         "\"v\"=\"3\"\n\n[AB] 0\n#time=19db1ded53e8000\n\"v\"=\"2\"\n"},
        {"[A\\x5c] 0\n\"v\"=\"1\"\n[A\\x5cB] 0\n\"v\"=\"2\"\n[A\\x5c\\\\C] 0\n\"v\"=\"3\"\n",
         "\n[A] 0\n#time=19db1ded53e8000\n\"v\"=\"1\"\n\n[A\\\\C] 0\n#time=19db1ded53e8000\n\"v\"=\"3\"\n"
         "\n[A\\x5cb] 0\n#time=19db1ded53e8000\n\"v\"=\"2\"\n"},
        {"[A\\134] 0\n\"v\"=\"1\"\n[A\\1340] 0\n\"v\"=\"2\"\n[A\\13] 0\n\"v\"=\"3\"\n",
         "\n[A] 0\n#time=19db1ded53e8000\n\"v\"=\"1\"\n\n[A\\\\0] 0\n#time=19db1ded53e8000\n\"v\"=\"2\"\n"
         "\n[A\\v] 0\n#time=19db1ded53e8000\n\"v\"=\"3\"\n"},
        {"[A\\\\B] 0\n\"v\"=\"1\"\n[A\\\\B] 0\n\"v\"=\"2\"\n[a\\\\b\\\\C] 0\n\"v\"=\"3\"\n[A\\\\b] "
         "0\n\"w\"=\"4\"\n",
         "\n[A\\\\B] 0\n#time=19db1ded53e8000\n\"v\"=\"2\"\n\"w\"=\"4\"\n\n[A\\\\B\\\\C] "
         "0\n#time=19db1ded53e8000\n"
         "\"v\"=\"3\"\n"},
        {"[\xc3] 0\n\"v\"=\"1\"\n[\xc3\xa9] 0\n\"v\"=\"2\"\n[\xc3\\\\B] 0\n\"v\"=\"3\"\n",
         "\n[\\xc3] 0\n#time=19db1ded53e8000\n\"v\"=\"1\"\n\n[\\xc3\\\\B] "
         "0\n#time=19db1ded53e8000\n\"v\"=\"3\"\n"
         "\n[\\xe9] 0\n#time=19db1ded53e8000\n\"v\"=\"2\"\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        auto hive = Hive::parse(head + row.input);
        ASSERT_TRUE(hive) << hive.error().message();
        EXPECT_TRUE(hive->warnings().empty()) << hive->warnings().front();
        EXPECT_EQ(hive->format(), head + row.written);
    }
}

TEST(RegistryText, TheFileWideLinesKeepNoLineEndInTheirText) {
    // The root and the arch are kept as the rest of their lines and written back so: a CR they kept would
    // be read as the line's end by the next load, and each save would cut one more.
    const std::string canonical = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n"
                                  "\n#arch=win64\n\n[A] 0\n#time=19db1ded53e8000\n";
    for (const std::string cr : {"", "\r", "\r\r", "\r\r\r"}) {
        SCOPED_TRACE(cr.size());
        auto hive = Hive::parse("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine" + cr +
                                "\n\n#arch=win64" + cr + "\n\n[A] 0\n#time=19db1ded53e8000\n");
        ASSERT_TRUE(hive) << hive.error().message();
        EXPECT_EQ(hive->format(), canonical);
        auto again = Hive::parse(hive->format());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->format(), canonical);
    }
}

TEST(RegistryText, DamagedFilesLoadWhatIsValid) {
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    const std::string good = "[Good] 0\n#time=19db1ded53e8000\n\"ok\"=\"1\"\n";
    struct Row {
        std::string damage;
        size_t warnings;
    };
    const std::vector<Row> rows = {
        {"[Bad\n\"lost\"=\"1\"\n", 2}, // unclosed key, then a value without key
        {"[K] 0\n\"v\"=\"unterminated\n", 1},
        {"[K] 0\n\"v=\"x\"\n", 1},
        {"[K] 0\n\"v\"=dword:\n", 1},
        {"[K] 0\n\"v\"=hex:0g\n", 1},
        {"[K] 0\n\"v\"=hex:123\n", 1},
        {"[K] 0\n\"v\"=hex(zz):00\n", 1},
        {"[K] 0\n\"v\"=hex:01,\\\n", 1}, // continuation past the end
        {"[K] 0\n\"v\"=bogus:1\n", 1},
        {"[K] 0\n\"v\"=\"ends in a backslash\\", 1},
        {"[K] 0\nnonsense\n", 1},
        {std::string("[K] 0\n\"v\"=\"\0\x01\xff\"\n", 16), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.damage);
        auto hive = Hive::parse(head + good + row.damage);
        ASSERT_TRUE(hive) << hive.error().message();
        EXPECT_EQ(hive->warnings().size(), row.warnings);
        EXPECT_NE(hive->format().find("[Good] 0\n#time=19db1ded53e8000\n\"ok\"=\"1\"\n"), std::string::npos);
    }
    // Each warning names its line, also below lines the index passes over unread: hex data going on to a
    // line that looks like a header, an option, lines the key's own read finds damaged, then no key.
    auto named = Hive::parse(
        head + good +
        "[K] 0\n\"a\"=\"1\"\n#x\n\"h\"=hex:01,\\\n  [Z] 0\nnonsense\n\"v\"=dword:\n[Bad\n\"lost\"=\"1\"\n");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->warnings(),
              (std::vector<std::string>{"line 10: malformed hex data", "line 11: unrecognized input",
                                        "line 12: malformed dword", "line 13: malformed key (no closing ']')",
                                        "line 14: value without key"}));
    for (std::string_view bad : {std::string_view(""),
                                 std::string_view("\x7f"
                                                  "ELF\x02\x01"),
                                 std::string_view("REGEDIT4\n[HKEY_CURRENT_USER\\x]\n"),
                                 std::string_view("WINE REGISTRY Version 1\n")}) {
        auto hive = Hive::parse(bad);
        ASSERT_FALSE(hive);
        EXPECT_EQ(hive.error().code(), qv::ErrorCode::Format);
    }
}

TEST(RegistryText, AKeyAskedForFirstReadsAsTheWholeFileHasIt) {
    // The registry reads a key's lines only when the key is asked for. Whichever key comes first, it must
    // read as the whole file has it: a key named by several headers, headers out of order, keys implied by
    // their subkeys, continued hex data whose next line looks like a header, lines after a damaged header.
    struct Row {
        std::string text;
        std::string absent; // a key the text must not make
    };
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    const std::vector<Row> rows = {
        {"[A\\\\B] 1\n\"v\"=\"1\"\n[C] 2\n@=\"c\"\n[a\\\\b] 3\n\"w\"=\"2\"\n[A] 4\n#class=\"k\"\n",
         "a\\b\\c"},
        {"[Z\\\\Y\\\\X] 1\n[Z] 2\n\"z\"=dword:1\n[z\\\\y] 3\n#time=1d000000000000\n[Z\\\\A] 4\n", "A"},
        {"[A] 1\n\"h\"=hex:01,\\\n  [X] 2\n\"g\"=hex:02,\\\n  03\n[B] 3\n", "X"},
        {"[A] 1\n\"v\"=\"1\"\n[Bad\n\"lost\"=\"1\"\n#arch=win64\n[A\\\\C] 2\n\"v\"=\"2\"\n", "Bad"},
        {"[A] 1\n\"v\"=hex(2):41,00,\\\n  00,00\n[A\\\\\\x42] 2\n\"\\x43\"=\"\\x44\"\n[\\x61\\\\b] 3\n",
         "x42"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TempDir dir;
        write_text(dir.path() / "system.reg", head + row.text);
        const HivePaths paths = paths_in(dir.path());
        auto whole = Registry::open(paths);
        ASSERT_TRUE(whole) << whole.error().message();
        std::map<std::string, std::string> expected;
        dump(whole->root(Root::LocalMachine), expected, Times::Yes);
        EXPECT_FALSE(whole->key_exists(Root::LocalMachine, row.absent));
        for (const auto& [line, text] : expected) {
            if (!line.ends_with(" subkeys"))
                continue;
            const std::string path = line.substr(0, line.size() - 8);
            SCOPED_TRACE(path);
            auto lazy = Registry::open(paths);
            ASSERT_TRUE(lazy);
            auto key = lazy->open_key(Root::LocalMachine, path);
            ASSERT_TRUE(key) << key.error().message();
            std::map<std::string, std::string> first;
            dump(*key, first, Times::Yes);
            for (const auto& [subLine, subText] : first)
                EXPECT_EQ(subText, expected[subLine]) << subLine;
            EXPECT_EQ(lazy->load_warnings(), whole->load_warnings());
        }
    }
}

TEST(RegistryText, KeysNamedAgainOutOfOrderJoinTheFirstKeyOfTheirName) {
    // A file appended to names keys again after others, in another case: each is one key, spelt as first
    // named, with the sub-keys and values of every header naming it in file order (a later value of the same
    // name wins, the last header's time stands), listed in order. Few runs out of order are merged, many
    // sorted; both must keep keys of one name in file order.
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    std::string many; // ten runs: J I H ... A, then each named again below
    for (char c = 'J'; c >= 'A'; --c)
        many += std::string("[") + c + "] 1\n\"v\"=\"" + c + "\"\n";
    for (char c = 'a'; c <= 'j'; ++c)
        many += std::string("[") + c + "\\\\s] 2\n[" + c + "] 3\n\"v\"=\"" + c + "2\"\n";
    for (const std::string& text :
         {std::string("[B] 1\n\"v\"=\"1\"\n[C] 2\n[A] 3\n[b\\\\x] 4\n[b] 5\n\"v\"=\"2\"\n\"w\"=\"3\"\n"
                      "[A\\\\y] 6\n[c] 7\n#class=\"k\"\n[B\\\\a] 8\n"),
          many}) {
        SCOPED_TRACE(text);
        TempDir dir;
        write_text(dir.path() / "system.reg", head + text);
        auto reg = Registry::open(paths_in(dir.path()));
        ASSERT_TRUE(reg) << reg.error().message();
        auto root = reg->root(Root::LocalMachine);
        auto names = root.subkey_names();
        ASSERT_TRUE(names);
        if (text != many) {
            EXPECT_EQ(*names, (std::vector<std::string>{"A", "B", "C"}));
            auto b = reg->open_key(Root::LocalMachine, "b");
            ASSERT_TRUE(b);
            EXPECT_EQ(*b->subkey_names(), (std::vector<std::string>{"a", "x"}));
            EXPECT_EQ(*b->query_string("v"), "2");
            EXPECT_EQ(*b->query_string("w"), "3");
            EXPECT_EQ(b->info()->last_write, 116'444'736'000'000'000ull + 5 * 10'000'000ull);
            EXPECT_EQ(reg->open_key(Root::LocalMachine, "C")->info()->class_name, "k");
            EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "a\\Y"));
        } else {
            EXPECT_EQ(*names, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}));
            for (char c = 'a'; c <= 'j'; ++c) {
                auto key = reg->open_key(Root::LocalMachine, std::string(1, c));
                ASSERT_TRUE(key);
                EXPECT_EQ(*key->query_string("v"), std::string(1, c) + "2");
                EXPECT_EQ(*key->subkey_names(), std::vector<std::string>{"s"});
            }
        }
        EXPECT_TRUE(reg->load_warnings().empty());
    }
}

// A header's time is its decimal seconds since 1970, wrapping at 32 bits, whatever blanks come before it
// and whatever ends the digits: a time of every length to twelve digits, cut by a letter at every place, at
// the text's end too (no line after it), gives the number its digits make.
TEST(RegistryText, HeaderTimesOfEveryLengthAndEnd) {
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    const std::string digits = "179707571798";
    const auto expected = [](const std::string& time) {
        const std::size_t count = std::min(time.find_first_not_of("0123456789"), time.size());
        const std::uint64_t seconds = std::stoull(time.substr(0, count)) % (std::uint64_t{1} << 32);
        return 116'444'736'000'000'000ull + seconds * 10'000'000ull;
    };
    std::vector<std::string> times;
    for (std::size_t length = 1; length <= digits.size(); ++length) {
        times.push_back(digits.substr(0, length));
        for (std::size_t cut = 1; cut < length; ++cut)
            times.push_back(digits.substr(0, cut) + "x" + digits.substr(cut, length - cut));
    }
    times.push_back("4294967296");  // 2^32: wraps to 0
    times.push_back("99999999999"); // eleven nines
    for (const char* blanks : {" ", "\t", " \t  "})
        for (const char* after : {"\n", "", " 5\n"})
            for (std::size_t last = 0; last < times.size(); ++last) {
                // Every time in one file, the one at `last` ending the text.
                std::string text = head;
                for (std::size_t i = 0; i < times.size(); ++i)
                    if (i != last)
                        text +=
                            "[k" + std::to_string(i) + "]" + blanks + times[i] + after + (*after ? "" : "\n");
                text += "[k" + std::to_string(last) + "]" + blanks + times[last];
                if (last % 2 == 0)
                    text += after;
                TempDir dir;
                write_text(dir.path() / "system.reg", text);
                auto reg = Registry::open(paths_in(dir.path()));
                ASSERT_TRUE(reg) << reg.error().message();
                for (std::size_t i = 0; i < times.size(); ++i) {
                    auto key = reg->open_key(Root::LocalMachine, "k" + std::to_string(i));
                    ASSERT_TRUE(key) << i;
                    EXPECT_EQ(key->info()->last_write, expected(times[i]))
                        << "time " << times[i] << " blanks '" << blanks << "' after '" << after << "' last "
                        << times[last];
                }
                if (last > 3 && last + 3 < times.size())
                    last += 5; // the end of the text matters for the last few: fewer files for the rest
            }
}

TEST(RegistryText, AValueAskedForAloneReadsAsTheWholeKeyHasIt) {
    // A value asked for is read alone, the key's other values left unread. It must be what reading the
    // whole key gives: the last line naming it wins (a damaged one does not), names match in any case and
    // through escapes, lines of continued hex data are stepped over, and a key named by two headers has
    // values under both. Listing the values afterwards reads the rest as a whole read would.
    struct Row {
        std::string text;
        std::vector<std::string> names; // asked for first, one at a time, each in a registry of its own
    };
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    const std::vector<Row> rows = {
        {"[K] 1\n\"a\"=\"1\"\n\"A\"=\"2\"\n\"b\"=dword:3\n\"a\"=dword:zz\n@=\"d\"\n",
         {"a", "A", "b", "", "c"}},
        {"[K] 1\n\"h\"=hex:01,02,\\\n  03,\\\n  04\n\"\\x0041b\"=\"x\"\n\"q\\\"t\"=\"y\"\n\"t\"=\"z\"\n",
         {"h", "ab", "AB", "q\"t", "t", "q"}},
        {"[K] 1\n\"v\"=\"1\"\n[K\\\\S] 2\n\"v\"=\"s\"\n[K] 3\n\"v\"=\"2\"\n\"w\"=hex(2):41,00,\\\n  00,00\n",
         {"v", "w"}},
        // Hangul and Greek names (UTF-8 in the file, code page 949 when asked), the Greek one in upper case.
        {"[K] 1\n\"x\"=hex:01,\\\n  \"x\"=\"fake\"\n\"\xea\xb0\x80\"=\"e\"\n\"\xce\xb1"
         "b\"=\"g\"\n\"y\"=\"unterminated\n"
         "\"y\"=\"2\"\n",
         {"x", "y", "\xb0\xa1",
          "\xa5\xc1"
          "B",
          "\xa5\xe1"
          "b"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TempDir dir;
        write_text(dir.path() / "system.reg", head + row.text);
        const HivePaths paths = paths_in(dir.path());
        auto whole = Registry::open(paths);
        ASSERT_TRUE(whole) << whole.error().message();
        std::map<std::string, std::string> expected;
        dump(whole->root(Root::LocalMachine), expected);
        for (const std::string& name : row.names) {
            SCOPED_TRACE(name);
            auto wholeKey = whole->open_key(Root::LocalMachine, "K");
            ASSERT_TRUE(wholeKey);
            auto lazy = Registry::open(paths);
            ASSERT_TRUE(lazy);
            auto key = lazy->open_key(Root::LocalMachine, "K");
            ASSERT_TRUE(key) << key.error().message();
            auto alone = key->query_raw(name);
            auto want = wholeKey->query_raw(name);
            ASSERT_EQ(alone.has_value(), want.has_value());
            if (want)
                EXPECT_EQ(*alone, *want);
            else
                EXPECT_EQ(alone.error().code(), want.error().code());
            std::map<std::string, std::string> after;
            dump(lazy->root(Root::LocalMachine), after);
            EXPECT_EQ(after, expected);
            EXPECT_EQ(lazy->load_warnings(), whole->load_warnings());
        }
    }
}

TEST(RegistryText, HexDataGoesOnToTheNextLineOnlyAfterAWholeLine) {
    // A line of hex data as Wine writes it, long enough to be passed over many bytes at a time, goes on to
    // the next line (here one that looks like a header) only when every byte of it reads: any byte that
    // does not, anywhere in the line, ends the value there and the next line is a header.
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n[A] 1\n";
    std::string line = "\"h\"=hex:";
    const size_t data = line.size();
    for (int i = 0; i < 25; ++i)
        line += i % 3 == 0 ? "aB," : i % 3 == 1 ? "09," : "F0,";
    line += "\\\n";
    const std::string next = "[X] 2\n";
    const auto header_read = [&](const std::string& hex) {
        auto hive = Hive::parse(head + hex + next);
        return hive && hive->format().find("\n[X]") != std::string::npos;
    };
    EXPECT_FALSE(header_read(line));
    for (size_t at = data; at + 2 < line.size(); ++at) {
        for (char bad : {'g', 'G', '/', ':', '@', '`', '\x80', '.'}) {
            std::string damaged = line;
            damaged[at] = bad;
            EXPECT_TRUE(header_read(damaged)) << at << " " << bad;
        }
    }
}

TEST(RegistryText, AHeaderIsFoundWhateverTheLinesBeforeItHold) {
    // Below a key only a line of hex data that goes on (after a backslash) takes in the line after it: a
    // header after any other line, with a backslash, a '[' or blanks in it, or line ends of either kind,
    // is a header; one that a value's hex data goes on to is not.
    struct Row {
        std::string body; // below [A] 1
        bool header;      // [B] is a key
    };
    const std::vector<Row> rows = {
        {"\"p\"=\"C:\\\\x\"\n[B] 2\n", true},
        {"\"p\"=\"C:\\\\x\"\r\n\r\n[B] 2\r\n", true},
        {"\"v\"=\"[B] 1\"\n", false},
        {"\"v\"=\"[X] 1\"\n  \t[B] 2\n", true},
        {"\\\n[B] 2\n", true},
        {"\"h\"=hex:01,\\\n[B] 2\n", false},
        {"\"h\"=hex:01,\\\r\n  [B] 2\r\n", false},
        {"\"h\"=hex:01,\\\n  02,\\\n[B] 2\n", false},
        {"\"h\"=hex:01,\\\n\n[B] 2\n", true},
        {"\"h\"=hex:01,\\\n  02\n[B] 2\n", true},
        {"\"h\"=hex:01,02 \\\n[B] 2\n", false},
        {"\"s\"=\"x\" \\\n[B] 2\n", true},
    };
    const std::string head =
        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n[A] 1\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        auto hive = Hive::parse(head + row.body + "\"after\"=\"1\"\n");
        ASSERT_TRUE(hive);
        const std::string text = hive->format();
        EXPECT_EQ(text.find("\n[B]") != std::string::npos, row.header) << text;
        EXPECT_EQ(hive->key_count(), row.header ? 2u : 1u);
        if (row.header) { // the value after it is the header's key's
            EXPECT_GT(text.find("\"after\"=\"1\""), text.find("\n[B]"));
        }
    }
}

TEST(RegistryText, EveryTruncationLoadsOrFailsCleanly) {
    // A file cut anywhere (a crash while another program wrote it) or followed by garbage.
    const std::string text = read_text(fs::path(QV_TEST_DATA_DIR) / "tiny-system.reg");
    const size_t full_keys = Hive::parse(text)->key_count();
    size_t last_keys = 0;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto hive = Hive::parse(std::string_view(text).substr(0, cut));
        if (!hive) {
            EXPECT_LT(cut, 24u); // only a cut header fails
            continue;
        }
        EXPECT_LE(hive->warnings().size(), 1u);
        EXPECT_GE(hive->key_count(), last_keys);
        last_keys = hive->key_count();
        EXPECT_TRUE(Hive::parse(hive->format())); // what loaded writes out whole
    }
    EXPECT_EQ(last_keys, full_keys);
    std::string garbage = text;
    for (int i = 0; i < 4096; ++i)
        garbage.push_back(static_cast<char>((i * 7919) & 0xff));
    auto hive = Hive::parse(garbage);
    ASSERT_TRUE(hive);
    EXPECT_GE(hive->key_count(), full_keys);
    EXPECT_GE(hive->value_count(), Hive::parse(text)->value_count());
    EXPECT_NE(hive->format().find("\"Count\"=dword:0000002a\n"), std::string::npos);
}

// --- Reading through the registry functions ---------------------------------------------------------------

TEST(Registry, QueriesGiveWhatTheAnsiFunctionsGive) {
    TempDir dir;
    auto reg = Registry::open(copy_tiny(dir.path()));
    ASSERT_TRUE(reg) << reg.error().message();
    auto app = reg->open_key(Root::LocalMachine, "software\\VENDOR\\app");
    ASSERT_TRUE(app) << app.error().message();

    EXPECT_EQ(app->query_string("name").value_or(""), "\xc7\xd1\xb1\xdb"); // U+D55C U+AE00 in CP949
    EXPECT_EQ(app->query("Name")->data, bytes(std::string_view("\xc7\xd1\xb1\xdb\0", 5)));
    EXPECT_EQ(app->query_raw("Name")->data, (std::vector<uint8_t>{0x5c, 0xd5, 0x00, 0xae, 0, 0}));
    EXPECT_EQ(app->query_dword("Count").value_or(0), 42u);
    EXPECT_EQ(app->query_string("Install").value_or(""), "%ProgramFiles%\\App");
    EXPECT_EQ(app->query("Install")->type, ValueType::ExpandString);
    EXPECT_EQ(app->query_multi_string("List").value_or({}), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(app->query("Odd")->type, static_cast<ValueType>(0xffff0007));
    EXPECT_EQ(app->query_string("Quote").value_or(""), "say \"hi\"\ttab?a?"); // CP949 has no e-acute
    EXPECT_EQ(app->info()->class_name, "AppClass");
    EXPECT_TRUE(app->grant_full_access());

    struct Limit {
        std::string name;
        size_t max;
        bool fits;
    };
    for (const Limit& row : std::vector<Limit>{{"Name", 5, true},
                                               {"Name", 4, false},
                                               {"Blob", 27, true},
                                               {"Blob", 26, false},
                                               {"Count", 4, true},
                                               {"Count", 3, false}}) {
        SCOPED_TRACE(row.name + " " + std::to_string(row.max));
        auto v = app->query(row.name, row.max);
        EXPECT_EQ(v.has_value(), row.fits);
        if (!v) {
            EXPECT_EQ(v.error().code(), qv::ErrorCode::OutOfRange);
            EXPECT_EQ(win32_error(v.error()), kErrorMoreData);
        }
    }
    auto missing = app->query("Nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(win32_error(missing.error()), kErrorFileNotFound);
    EXPECT_FALSE(app->query_dword("Name"));
    EXPECT_FALSE(reg->open_key(Root::LocalMachine, "Software\\Nope"));
    EXPECT_EQ(win32_error(reg->open_key(Root::LocalMachine, "Software\\Nope").error()), kErrorFileNotFound);
}

// Names and strings of every length over a few sixteen-byte blocks, plain ASCII or with one Hangul syllable
// (U+AC00, CP949 B0 A1) at each place, come back in code page 949 alike from the one-value walk over the
// subkeys and from a query of each subkey: the ASCII ones are narrowed unit by unit in blocks, the others
// converted.
TEST(Registry, NamesAndStringsOfEveryLengthComeBackInCodePage949) {
    TempDir dir;
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
    std::map<std::string, std::string> expected; // subkey name -> its default value, both in CP949
    for (size_t length = 1; length <= 40; ++length)
        for (int hangul = -1; hangul < static_cast<int>(length); ++hangul) {
            std::string escaped;
            std::string cp949;
            for (size_t i = 0; i < length; ++i) {
                if (static_cast<int>(i) == hangul) {
                    escaped += "\\xac00";
                    cp949 += "\xb0\xa1";
                } else {
                    const char c = static_cast<char>('g' + (i + length) % 20); // no hex digit after an escape
                    escaped += c;
                    cp949 += c;
                }
            }
            text +=
                "\n[Software\\\\Test\\\\" + escaped + "] 1700000000\n@=\"" + escaped + "|" + escaped + "\"\n";
            expected[cp949] = cp949 + "|" + cp949;
        }
    std::ofstream(dir.path() / "system.reg") << text;
    auto reg = Registry::open(paths_in(dir.path()));
    ASSERT_TRUE(reg) << reg.error().message();
    auto test = reg->open_key(Root::LocalMachine, "Software\\Test");
    ASSERT_TRUE(test) << test.error().message();
    std::map<std::string, std::string> walked;
    ASSERT_TRUE(test->for_each_subkey_value("", "", SIZE_MAX, [&](std::string_view name, const Value* value) {
        ASSERT_NE(value, nullptr) << name;
        ASSERT_FALSE(value->data.empty());
        EXPECT_EQ(value->data.back(), 0) << name;
        walked[std::string(name)] = std::string(value->data.begin(), value->data.end() - 1);
    }));
    EXPECT_EQ(walked, expected);
    for (const auto& [name, value] : expected) {
        auto sub = test->open(name);
        ASSERT_TRUE(sub) << name;
        EXPECT_EQ(sub->query_string("").value_or("?"), value) << name;
    }
}

TEST(Registry, EnumeratesKeysAndValuesByIndex) {
    TempDir dir;
    auto reg = Registry::open(copy_tiny(dir.path()));
    ASSERT_TRUE(reg);
    auto app = reg->open_key(Root::LocalMachine, "Software\\Vendor\\App");
    ASSERT_TRUE(app);
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
        auto name = app->enum_value_name(i);
        ASSERT_TRUE(name);
        if (!*name)
            break;
        names.push_back(**name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Blob", "Count", "Install", "List", "Name", "Odd", "Quote"}));
    EXPECT_EQ(app->value_names().value_or({}), names);
    auto gone = reg->open_key(Root::LocalMachine, "Software\\Vendor\\App");
    ASSERT_TRUE(gone);
    ASSERT_TRUE(reg->delete_tree(Root::LocalMachine, "Software\\Vendor\\App"));
    EXPECT_FALSE(gone->value_names()) << "a key deleted since it was opened has no names to give";

    auto software = reg->open_key(Root::LocalMachine, "Software");
    ASSERT_TRUE(software);
    EXPECT_EQ(software->subkey_names().value_or({}), (std::vector<std::string>{"Classes", "Vendor"}));
    EXPECT_EQ(software->enum_key(2).value_or("x"), std::nullopt);
    auto shortname = software->enum_key(0, 3);
    ASSERT_FALSE(shortname);
    EXPECT_EQ(win32_error(shortname.error()), kErrorMoreData);

    EXPECT_EQ(reg->root(Root::Users).subkey_names().value_or({}),
              (std::vector<std::string>{".Default", "S-1-5-21-0-0-0-1000"}));
    EXPECT_EQ(reg->user_sid(), "S-1-5-21-0-0-0-1000");
    auto odd = reg->open_key(Root::CurrentUser, "Software\\Odd");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->subkey_names().value_or({}), (std::vector<std::string>{"a[b]"}));
}

namespace {

// What a key answers (class, values, subkey names), or "absent" when it does not open.
std::string answers(const Key& key) {
    if (!key.info())
        return "absent";
    std::map<std::string, std::string> out;
    dump_key(key, out);
    std::string text;
    for (const auto& [what, data] : out)
        text += what + "=" + data + "\n";
    return text;
}

// One value below every subkey, read in one call before anything reads the subkeys, answers as each
// listed subkey asked below it (a value too large for the buffer fails alike), over every key below `key`;
// read below each subkey's first subkey one or two levels down, as the first of each level's subkeys()
// asked below it. With the hive files given, Registry::for_each_subkey_value of the key's path on a registry
// just read (nothing built, as a survey finds it) answers the same.
void check_below_each(const Key& key, const HivePaths* paths = nullptr) {
    struct BelowEach {
        std::string subpath, name;
        size_t max_bytes;
    };
    const BelowEach kBelowEach[] = {{"", "", SIZE_MAX},
                                    {"", "", 2},
                                    {"InprocServer32", "", SIZE_MAX},
                                    {"Sub", "", SIZE_MAX},
                                    {"Under", "", SIZE_MAX},
                                    {"Services\\adsvc", "imagepath", SIZE_MAX},
                                    {"absent", "", SIZE_MAX}};
    constexpr unsigned kLevels = 3;
    using Listed = std::vector<std::pair<std::string, std::optional<Value>>>;
    std::vector<Listed> each(std::size(kBelowEach) * kLevels);
    for (unsigned levels = 0; levels < kLevels; ++levels)
        for (size_t i = 0; i < std::size(kBelowEach); ++i) {
            const BelowEach& row = kBelowEach[i];
            Listed& got = each[levels * std::size(kBelowEach) + i];
            const auto note = [&](std::string_view name, const Value* value) {
                got.emplace_back(name, value ? std::optional(*value) : std::nullopt);
            };
            ASSERT_TRUE(levels == 0
                            ? key.for_each_subkey_value(row.subpath, row.name, row.max_bytes, note)
                            : key.for_each_subkey_value(levels, row.subpath, row.name, row.max_bytes, note))
                << key.path();
        }
    auto subkeys = key.subkeys();
    ASSERT_TRUE(subkeys) << key.path() << ": " << subkeys.error().message();
    for (unsigned levels = 0; levels < kLevels; ++levels)
        for (size_t i = 0; i < std::size(kBelowEach); ++i) {
            const BelowEach& row = kBelowEach[i];
            Listed expected;
            for (const Key& sub : *subkeys) {
                std::optional<Key> below = sub;
                for (unsigned level = 0; level < levels && below; ++level) {
                    auto firsts = below->subkeys();
                    below.reset();
                    if (firsts && !firsts->empty())
                        below = firsts->front();
                }
                auto value = below ? below->query_below(row.subpath, row.name, row.max_bytes)
                                   : qv::Result<Value>(qv::Error(qv::ErrorCode::NotFound, "no first subkey"));
                expected.emplace_back(sub.name(), value ? std::optional(*value) : std::nullopt);
            }
            EXPECT_EQ(each[levels * std::size(kBelowEach) + i], expected)
                << key.path() << " " << levels << " " << row.subpath << " " << row.name;
            if (paths == nullptr)
                continue;
            auto fresh = Registry::open(*paths);
            ASSERT_TRUE(fresh);
            Listed read;
            ASSERT_TRUE(fresh->for_each_subkey_value(
                key.root(), key.path(), levels, row.subpath, row.name, row.max_bytes,
                [&](std::string_view name, const Value* value) {
                    read.emplace_back(name, value ? std::optional(*value) : std::nullopt);
                }))
                << key.path();
            EXPECT_EQ(read, expected)
                << "read unbuilt: " << key.path() << " " << levels << " " << row.subpath << " " << row.name;
            // As text: the values read, each up to its first NUL.
            std::vector<std::pair<std::string, std::string>> texts, expected_texts;
            for (const auto& [name, value] : expected)
                if (value)
                    expected_texts.emplace_back(
                        name, std::string(value->data.begin(),
                                          std::find(value->data.begin(), value->data.end(), 0)));
            auto again = Registry::open(*paths);
            ASSERT_TRUE(again);
            ASSERT_TRUE(again->for_each_subkey_text(
                key.root(), key.path(), levels, row.subpath, row.name, row.max_bytes,
                [&](std::string_view name, std::string_view text) { texts.emplace_back(name, text); }))
                << key.path();
            EXPECT_EQ(texts, expected_texts) << "texts read unbuilt: " << key.path() << " " << levels << " "
                                             << row.subpath << " " << row.name;
        }
    for (const Key& sub : *subkeys)
        if (sub.info())
            check_below_each(sub, paths);
}

// Walks every key below `key` by subkeys(), noting what each listed key answers, what the same key opened
// below its parent answers, and what it answers opened by its path from the root.
void walk_listed(const Registry& reg, const Key& key, std::map<std::string, std::string>& listed,
                 std::map<std::string, std::string>& below, std::map<std::string, std::string>& by_path) {
    auto subkeys = key.subkeys();
    ASSERT_TRUE(subkeys) << key.path() << ": " << subkeys.error().message();
    std::vector<std::string> names;
    for (const Key& sub : *subkeys)
        names.emplace_back(sub.name());
    EXPECT_EQ(names, key.subkey_names().value_or({})) << key.path();
    for (const Key& sub : *subkeys) {
        // A value read below the key, before anything else reads the subkey's values, answers as the
        // subkey opened and asked.
        auto default_below = key.query_below(sub.name(), "");
        listed[sub.path()] = answers(sub);
        auto opened = key.open(sub.name());
        if (opened) {
            auto asked = opened->query("");
            EXPECT_EQ(default_below.has_value(), asked.has_value()) << sub.path();
            if (default_below && asked) {
                EXPECT_EQ(*default_below, *asked) << sub.path();
            }
            std::vector<std::string> values = opened->value_names().value_or({});
            values.push_back("absent");
            for (const std::string& name : values) {
                auto direct = key.query_below(sub.name(), name);
                asked = opened->query(name);
                ASSERT_EQ(direct.has_value(), asked.has_value()) << sub.path() << " " << name;
                if (direct) {
                    EXPECT_EQ(*direct, *asked) << sub.path() << " " << name;
                } else {
                    EXPECT_EQ(direct.error().code(), asked.error().code()) << sub.path() << " " << name;
                }
                // The same without an error made; a value too long for the buffer is none.
                EXPECT_EQ(key.find_below(sub.name(), name), direct ? std::optional(*direct) : std::nullopt)
                    << sub.path() << " " << name;
                if (direct && !direct->data.empty()) {
                    EXPECT_FALSE(key.find_below(sub.name(), name, direct->data.size() - 1))
                        << sub.path() << " " << name;
                    EXPECT_EQ(key.find_below(sub.name(), name, direct->data.size()), direct.value())
                        << sub.path() << " " << name;
                }
            }
        } else {
            EXPECT_FALSE(default_below) << sub.path();
            EXPECT_FALSE(key.find_below(sub.name(), "")) << sub.path();
        }
        below[sub.path()] = opened ? answers(*opened) : "absent";
        auto from_root = reg.open_key(sub.root(), sub.path());
        by_path[sub.path()] = from_root ? answers(*from_root) : "absent";
        if (listed[sub.path()] != "absent")
            walk_listed(reg, sub, listed, below, by_path);
    }
}

} // namespace

// Keys listed by subkeys() and keys opened below a key answer as the same keys opened by their path from
// the root: the classes root's two places merged (a class in both, spelled in two cases), a link listed
// as a subkey, a name outside code page 949, and after another program changed what was listed.
TEST(Registry, KeysListedOrOpenedBelowAKeyAnswerAsByTheirPath) {
    TempDir dir;
    const HivePaths paths = copy_tiny(dir.path());
    {
        std::ofstream user(paths.user, std::ios::app);
        user
            << "\n[Software\\\\Classes\\\\CLSID\\\\{11111111-2222-3333-4444-555555555555}\\\\InprocServer32] "
               "1797075717\n\"UserOnly\"=\"u\"\n"
            << "\n[Software\\\\Classes\\\\clsid\\\\{AAAAAAAA-0000-0000-0000-000000000000}] "
               "1797075717\n@=\"a\"\n"
            << "\n[Software\\\\Classes\\\\Thai\\\\\\x0e01\\x0e02] 1797075717\n@=\"thai\"\n";
        std::ofstream system(paths.system, std::ios::app);
        system
            << "\n[Software\\\\Classes\\\\CLSID\\\\{AAAAAAAA-0000-0000-0000-000000000000}\\\\Sub] "
               "1797075717\n"
               "@=\"machine\"\n"
            << "\n[Software\\\\Classes\\\\Thai\\\\?\\\\Under] 1797075717\n@=\"question\"\n"
            // A link that sorts first among its key's subkeys: the walks below first subkeys go through it.
            << "\n[Software\\\\Vendor\\\\ALink] 1797075717\n#link\n"
               "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,"
               "00,"
               "61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,65,00,6d,00,5c,00,43,00,6f,"
               "00,"
               "6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,30,00,31,00\n";
    }
    auto reg = Registry::open(paths);
    auto other = Registry::open(paths);
    ASSERT_TRUE(reg && other);
    for (Root root : {Root::ClassesRoot, Root::LocalMachine, Root::CurrentUser, Root::Users}) {
        SCOPED_TRACE(std::string(root_short_name(root)));
        auto fresh = Registry::open(paths);
        ASSERT_TRUE(fresh);
        check_below_each(fresh->root(root), &paths);
        std::map<std::string, std::string> listed, below, by_path;
        walk_listed(*reg, reg->root(root), listed, below, by_path);
        EXPECT_FALSE(listed.empty());
        EXPECT_EQ(listed, by_path);
        EXPECT_EQ(below, by_path);
    }
    // A link listed as a subkey answers as its target.
    auto system = reg->open_key(Root::LocalMachine, "System");
    ASSERT_TRUE(system);
    auto controls = system->subkeys();
    ASSERT_TRUE(controls);
    ASSERT_EQ(controls->size(), 2u);
    EXPECT_EQ((*controls)[1].name(), "CurrentControlSet");
    EXPECT_EQ((*controls)[1].open("Services")->subkey_names().value_or({}),
              (std::vector<std::string>{"adsvc"}));
    // A value below a link, and a value below a key listed behind a link.
    EXPECT_EQ(system->query_below("CurrentControlSet\\Services\\adsvc", "imagepath").value_or(Value{}).data,
              bytes(std::string("C:\\ad\\ad.sys") + '\0'));
    EXPECT_EQ((*controls)[1].query_below("Services\\adsvc", "Start").value_or(Value{}).type,
              ValueType::Dword);
    EXPECT_EQ(system->query_below("CurrentControlSet\\Services\\absent", "Start").error().code(),
              qv::ErrorCode::NotFound);

    // Listed keys follow another program's changes, as keys opened by path do.
    auto classes = reg->open_key(Root::ClassesRoot, "CLSID");
    ASSERT_TRUE(classes);
    auto ids = classes->subkeys();
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 2u);
    const Key& shared = (*ids)[0];
    EXPECT_EQ(shared.open("InprocServer32")->value_names().value_or({}),
              (std::vector<std::string>{"", "ThreadingModel", "UserOnly"}));
    ASSERT_TRUE(
        other
            ->open_key(Root::LocalMachine,
                       "Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32")
            ->set_string("Added", "x"));
    ASSERT_TRUE(other->create_key(Root::CurrentUser,
                                  "Software\\Classes\\CLSID\\" + std::string(shared.name()) + "\\New"));
    EXPECT_EQ(shared.open("InprocServer32")->value_names().value_or({}),
              (std::vector<std::string>{"", "Added", "ThreadingModel", "UserOnly"}));
    EXPECT_EQ(shared.subkey_names().value_or({}), (std::vector<std::string>{"InprocServer32", "New"}));
    EXPECT_EQ(shared.query_below("InprocServer32", "Added").value_or(Value{}).data,
              bytes(std::string("x\0", 2)));
    std::vector<std::string> added;
    ASSERT_TRUE(classes->for_each_subkey_value(
        "InprocServer32", "Added", SIZE_MAX, [&](std::string_view name, const Value* value) {
            if (value)
                added.push_back(std::string(name) + "=" +
                                std::string(value->data.begin(), value->data.end()));
        }));
    EXPECT_EQ(added, (std::vector<std::string>{std::string(shared.name()) + "=x" + '\0'}));
    EXPECT_TRUE((*ids)[1].query_below("Sub", ""));
    ASSERT_TRUE(other->delete_tree(Root::ClassesRoot, "CLSID\\{AAAAAAAA-0000-0000-0000-000000000000}"));
    EXPECT_FALSE((*ids)[1].info());
    EXPECT_FALSE((*ids)[1].open("Sub"));
    EXPECT_FALSE((*ids)[1].query_below("Sub", ""));
}

// The survey's listing of a key the registry has not built, read from the text in one pass, lists the
// subkeys and the values below them as the key built and walked does: sub-keys spelled in two cases on
// lines that follow each other (one key, the first spelling its name), values of several types and one too
// long, levels below first subkeys, and keys whose file lists their subkeys out of order or names one
// subkey in lines apart (a file edited by hand), which only a build sorts.
TEST(Registry, SubkeysListedFromTheTextAnswerAsTheKeysBuilt) {
    TempDir dir;
    const HivePaths paths = copy_tiny(dir.path());
    {
        std::ofstream system(paths.system, std::ios::app);
        const std::string classes = "\n[Software\\\\Classes\\\\";
        system << classes << "TypeLib\\\\{L1}\\\\1.0\\\\0\\\\win32] 1797075717\n@=\"C:\\\\one.tlb\"\n"
               << classes << "TypeLib\\\\{L1}\\\\2.0\\\\0\\\\win32] 1797075717\n@=\"C:\\\\two.tlb\"\n"
               << classes << "TypeLib\\\\{l2}\\\\1.0\\\\9\\\\win32] 1797075717\n@=\"C:\\\\nine.tlb\"\n"
               << classes << "TypeLib\\\\{L2}\\\\1.0\\\\0\\\\win32] 1797075717\n@=\"C:\\\\zero.tlb\"\n"
               << classes << "TypeLib\\\\{L3}] 1797075717\n@=\"no version\"\n"
               << classes << "Interface\\\\{I1}\\\\TypeLib] 1797075717\n@=hex(2):25,00,41,00,25,00,00,00\n"
               << classes << "Interface\\\\{I2}\\\\TypeLib] 1797075717\n@=dword:00000007\n"
               << classes << "Interface\\\\{I3}\\\\TypeLib] 1797075717\n@=\"" << std::string(300, 'x')
               << "\"\n"
               << classes << "Interface\\\\{i3}\\\\TypeLib\\\\Deeper] 1797075717\n@=\"deeper\"\n"
               << classes << "Unsorted\\\\B\\\\Sub] 1797075717\n@=\"b\"\n"
               << classes << "Unsorted\\\\A\\\\Sub] 1797075717\n@=\"a\"\n"
               << classes << "Apart\\\\X\\\\Sub] 1797075717\n@=\"x\"\n"
               << classes << "Apart\\\\Y\\\\Sub] 1797075717\n@=\"y\"\n"
               << classes << "Apart\\\\x\\\\Sub] 1797075717\n@=\"x again\"\n";
        // Keys whose lines lie between their siblings', one of them held by the user's classes too.
        system << classes << "Mixed\\\\{M1}\\\\Sub] 1797075717\n@=\"m1\"\n"
               << classes << "Woven\\\\{W1}\\\\Sub] 1797075717\n@=\"w1\"\n"
               << classes << "Mixed\\\\{M2}\\\\Sub] 1797075717\n@=\"m2\"\n"
               << classes << "Both\\\\{B1}\\\\Sub] 1797075717\n@=\"machine b1\"\n"
               << classes << "Woven\\\\{W2}\\\\Sub] 1797075717\n@=\"w2\"\n"
               << classes << "mixed\\\\{M3}\\\\Sub] 1797075717\n@=\"m3\"\n"
               << classes << "Both\\\\{B2}\\\\Sub] 1797075717\n@=\"machine b2\"\n"
               << classes << "Woven\\\\{W3}\\\\Sub] 1797075717\n@=\"w3\"\n";
        std::ofstream user(paths.user, std::ios::app);
        user << classes << "Both\\\\{B1}\\\\Sub] 1797075717\n@=\"user b1\"\n";
    }
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    check_below_each(reg->root(Root::ClassesRoot), &paths);
    auto fresh = Registry::open(paths);
    ASSERT_TRUE(fresh);
    std::vector<std::string> read;
    ASSERT_TRUE(fresh->for_each_subkey_value(
        Root::ClassesRoot, "TypeLib", 2, "win32", "", 260, [&](std::string_view name, const Value* value) {
            read.push_back(std::string(name) + "=" +
                           (value ? std::string(value->data.begin(),
                                                std::find(value->data.begin(), value->data.end(), 0))
                                  : "none"));
        }));
    EXPECT_EQ(read, (std::vector<std::string>{"{L1}=C:\\one.tlb", "{l2}=C:\\zero.tlb", "{L3}=none"}));
    std::vector<std::string> texts;
    const auto note = [&](std::string_view name, std::string_view text) {
        texts.push_back(std::string(name) + "=" + std::string(text));
    };
    // Each on a registry just read: Classes not built, as a survey finds it.
    auto unbuilt = Registry::open(paths);
    ASSERT_TRUE(unbuilt);
    ASSERT_TRUE(unbuilt->for_each_subkey_text(Root::ClassesRoot, "Mixed", 0, "Sub", "", 260, note));
    ASSERT_TRUE(unbuilt->for_each_subkey_text(Root::ClassesRoot, "Both", 0, "Sub", "", 260, note));
    ASSERT_TRUE(unbuilt->for_each_subkey_text(Root::ClassesRoot, "Woven", 0, "Sub", "", 3, note));
    EXPECT_EQ(unbuilt->for_each_subkey_text(Root::ClassesRoot, "Absent", 0, "", "", 260, note).error().code(),
              qv::ErrorCode::NotFound);
    EXPECT_EQ(texts, (std::vector<std::string>{"{M1}=m1", "{M2}=m2", "{M3}=m3", "{B1}=user b1",
                                               "{B2}=machine b2", "{W1}=w1", "{W2}=w2", "{W3}=w3"}));
    EXPECT_EQ(fresh
                  ->for_each_subkey_value(Root::ClassesRoot, "Absent", 0, "", "", 260,
                                          [](std::string_view, const Value*) {})
                  .error()
                  .code(),
              qv::ErrorCode::NotFound);
}

// String values listed straight from the text answer as the keys built and asked, whatever the string
// holds: the escapes a listing takes out itself (\\ and \"), the ones it leaves to the whole decoding,
// bytes past ASCII, lengths around a block of sixteen bytes, the string types and an unterminated string.
TEST(Registry, StringsListedFromTheTextAnswerAsTheKeysBuilt) {
    TempDir dir;
    const HivePaths paths = copy_tiny(dir.path());
    const char* const kData[] = {
        "\"plain\"",
        "\"\"",
        "\"C:\\\\Program Files\\\\srv.dll\"",
        "\"ends in a backslash\\\\\"",
        "\"\\\\\\\\server\\\\share\"",
        "\"a \\\"quoted\\\" word\"",
        "\"tab\\tand \\x41 and \\101\"",
        "\"caf\xc3\xa9 \xea\xb0\x80\"",
        "str(2):\"%SystemRoot%\\\\system32\\\\x.dll\"",
        "str(7):\"one\\0two\\0\"",
        "str:\"str form\"",
        "\"0123456789abcde\"",
        "\"0123456789abcdef\"",
        "\"0123456789abcdef0\"",
        "\"0123456789abcd\\\\ef0123456789abcdef\\\\0123456789\"",
        "\"unterminated",
        "\"odd escape \\",
        "\"\x7f and \x01\"",
    };
    {
        std::ofstream system(paths.system, std::ios::app);
        for (size_t i = 0; i < std::size(kData); ++i)
            system << "\n[Software\\\\Classes\\\\Strings\\\\S" << 10 + i
                   << "\\\\Sub] 1797075717\n@=" << kData[i] << "\n";
    }
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    auto strings = reg->open_key(Root::ClassesRoot, "Strings");
    ASSERT_TRUE(strings);
    check_below_each(*strings, &paths);
    // The plain ones by their code page 949 bytes, as the ANSI functions give them.
    auto fresh = Registry::open(paths);
    ASSERT_TRUE(fresh);
    std::map<std::string, std::string> read;
    ASSERT_TRUE(fresh->for_each_subkey_value(
        Root::ClassesRoot, "Strings", 0, "Sub", "", 260, [&](std::string_view name, const Value* value) {
            read[std::string(name)] = value ? std::string(value->data.begin(), value->data.end()) : "none";
        }));
    EXPECT_EQ(read["S12"], std::string("C:\\Program Files\\srv.dll\0", 25));
    EXPECT_EQ(read["S15"], std::string("a \"quoted\" word\0", 16));
    EXPECT_EQ(read["S11"], std::string("\0", 1));
    EXPECT_EQ(read["S25"], "none");
}

// A value below each class, read straight from the text where the server key's headers are plain, answers
// as the server key opened and asked, however its key is named: check_below_each's readings over classes
// whose server key no plain reading can take for sure.
TEST(Registry, AValueBelowEachKeyReadFromTheTextAnswersAsTheKeyOpened) {
    TempDir dir;
    const HivePaths paths = copy_tiny(dir.path());
    {
        std::ofstream system(paths.system, std::ios::app);
        // Classes whose server key is named in ways a value read straight from the text must not get wrong:
        // through an escape, in capitals, over two header lines (the later value standing, hex data going
        // on over a line between), after a key below it, with a separator at its end, as a link, or below
        // a class that is itself a link.
        const std::string clsid = "\n[Software\\\\Classes\\\\CLSID\\\\";
        system
            << clsid << "{C0000000-0000-0000-0000-000000000000}\\\\\\x49nprocServer32] 1797075717\n"
            << "@=\"escaped\"\n"
            << clsid << "{C1000000-0000-0000-0000-000000000000}\\\\INPROCSERVER32\\\\Deeper] 1797075717\n"
            << "@=\"deeper\"\n"
            << clsid << "{C1000000-0000-0000-0000-000000000000}\\\\InprocServer32] 1797075717\n"
            << "\"Blob\"=hex:01,02,\\\n  03,04\n@=\"first\"\n"
            << clsid << "{C1000000-0000-0000-0000-000000000000}\\\\ProgID] 1797075717\n@=\"prog\"\n"
            << clsid << "{C1000000-0000-0000-0000-000000000000}\\\\inprocserver32] 1797075717\n"
            << "@=\"second\"\n\"Other\"=\"o\"\n"
            << clsid << "{C2000000-0000-0000-0000-000000000000}\\\\InprocServer32\\\\] 1797075717\n"
            << "@=\"separator\"\n"
            << clsid << "{C3000000-0000-0000-0000-000000000000}\\\\InprocServer32] 1797075717\n#link\n"
            << "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,"
               "00,"
               "61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,65,00,6d,00,5c,00,43,00,6f,"
               "00,"
               "6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,30,00,31,00\n"
            << clsid << "{C4000000-0000-0000-0000-000000000000}] 1797075717\n#link\n"
            << "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,"
               "00,"
               "61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,65,00,6d,00,5c,00,43,00,6f,"
               "00,"
               "6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,30,00,31,00\n"
            << clsid << "{C4000000-0000-0000-0000-000000000000}\\\\InprocServer32] 1797075717\n"
            << "@=\"behind a link\"\n"
            << clsid << "{C5000000-0000-0000-0000-000000000000}\\\\\\xd55c] 1797075717\n@=\"hangul\"\n";
    }
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    check_below_each(reg->root(Root::ClassesRoot), &paths);
    auto fresh = Registry::open(paths);
    ASSERT_TRUE(fresh);
    auto classes = fresh->open_key(Root::ClassesRoot, "CLSID");
    ASSERT_TRUE(classes);
    std::map<std::string, std::string> servers;
    ASSERT_TRUE(classes->for_each_subkey_value(
        "InprocServer32", "", SIZE_MAX, [&](std::string_view name, const Value* value) {
            if (value)
                servers[std::string(name.substr(1, 2))] =
                    std::string(value->data.begin(), std::find(value->data.begin(), value->data.end(), 0));
        }));
    EXPECT_EQ(servers["C0"], "escaped");
    EXPECT_EQ(servers["C1"], "second");
    EXPECT_EQ(servers["C2"], "separator");
    EXPECT_FALSE(servers.contains("C3")) << "a link to a key without the value";
    EXPECT_FALSE(servers.contains("C4")) << "below a link, the server key is its target's";

    // The same one class at a time, each asked below its key before anything else reads there, and below
    // the class list by the class's name and the server key's, the class's key not read yet.
    auto one = Registry::open(paths);
    auto walked = Registry::open(paths);
    auto listed = Registry::open(paths);
    ASSERT_TRUE(one && walked && listed);
    auto ids = listed->open_key(Root::ClassesRoot, "CLSID");
    ASSERT_TRUE(ids);
    for (const std::string& id : walked->open_key(Root::ClassesRoot, "CLSID")->subkey_names().value_or({})) {
        auto below = one->open_key(Root::ClassesRoot, "CLSID\\" + id);
        auto server = walked->open_key(Root::ClassesRoot, "CLSID\\" + id + "\\InprocServer32");
        ASSERT_TRUE(below) << id;
        for (const char* name : {"", "Other", "blob", "SymbolicLinkValue", "absent"}) {
            auto asked =
                server ? server->query(name) : qv::Result<Value>(qv::Error(qv::ErrorCode::NotFound, ""));
            EXPECT_EQ(below->find_below("InprocServer32", name), asked ? std::optional(*asked) : std::nullopt)
                << id << " " << name;
            EXPECT_EQ(ids->find_below(id + "\\InprocServer32", name),
                      asked ? std::optional(*asked) : std::nullopt)
                << id << " " << name;
        }
    }
    for (const char* absent : {"{C9000000-0000-0000-0000-000000000000}\\InprocServer32", "\\\\", ""})
        EXPECT_FALSE(ids->find_below(absent, "absent")) << absent;
}

// The value below each library's first version's first locale, read from the text without building the
// keys on the way, answers as a walk through subkeys().front() at each level, over libraries whose first
// subkey only a careful reading finds: versions out of order in the file, names first only once folded
// ("a" before "B", "_x" before "B"), one key named in two cases over two headers (the later value
// standing), a level with no subkey, a link or an escaped name on the way, the value's key named only
// below another name.
TEST(Registry, AValueBelowEachKeysFirstSubkeysReadFromTheTextAnswersAsAWalk) {
    TempDir dir;
    const HivePaths paths = copy_tiny(dir.path());
    const std::string link =
        "#link\n\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,"
        "79,00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,"
        "00,65,00,6d,00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,"
        "30,00,30,00,31,00\n";
    {
        std::ofstream system(paths.system, std::ios::app);
        const auto key = [&](const std::string& path, const std::string& lines) {
            system << "\n[Software\\\\Classes\\\\TypeLib\\\\" << path << "] 1797075717\n" << lines;
        };
        key("L0\\\\2.0\\\\0\\\\win32", "@=\"two\"\n");
        key("L0\\\\1.0\\\\9\\\\win32", "@=\"one nine\"\n");
        key("L0\\\\1.0\\\\0\\\\win32", "@=\"one zero\"\n");
        key("L1\\\\B\\\\0\\\\win32", "@=\"capital\"\n");
        key("L1\\\\a\\\\0\\\\win32", "@=\"folded first\"\n");
        key("L2\\\\B\\\\0\\\\win32", "@=\"capital\"\n");
        key("L2\\\\_x\\\\0\\\\win32", "@=\"underscore\"\n");
        key("L3\\\\A\\\\0\\\\win32", "@=\"first\"\n\"Blob\"=hex:01,\\\n  02\n");
        key("L3\\\\a\\\\0\\\\WIN32", "@=\"second\"\n");
        key("L4", "@=\"no version\"\n");
        key("L5\\\\1.0", link);
        key("L5\\\\1.0\\\\0\\\\win32", "@=\"behind a link\"\n");
        key("L6\\\\\\x31.0\\\\0\\\\win32", "@=\"escaped\"\n");
        key("L7\\\\1.0\\\\0\\\\win32\\\\deeper", "@=\"deeper\"\n");
        key("L8", link);
        key("L8\\\\1.0\\\\0\\\\win32", "@=\"below a linked library\"\n");
        key("L9\\\\1.0\\\\0", "@=\"locale\"\n");
        key("L9\\\\1.0\\\\0\\\\win32", "@=\"last\"\n");
    }
    // A value as its type and its data up to the first NUL, "absent" for none.
    const auto text = [](const std::optional<Value>& value) {
        if (!value)
            return std::string("absent");
        return std::to_string(static_cast<int>(value->type)) + ":" +
               std::string(value->data.begin(), std::find(value->data.begin(), value->data.end(), 0));
    };
    auto walked = Registry::open(paths);
    ASSERT_TRUE(walked);
    std::map<std::string, std::string> expected;
    auto libraries = walked->open_key(Root::ClassesRoot, "TypeLib");
    ASSERT_TRUE(libraries);
    for (const Key& library : libraries->subkeys().value_or({})) {
        std::optional<Key> below = library;
        for (int level = 0; level < 2 && below; ++level) {
            auto firsts = below->subkeys();
            below.reset();
            if (firsts && !firsts->empty())
                below = firsts->front();
        }
        expected[std::string(library.name())] = text(below ? below->find_below("win32", "") : std::nullopt);
    }
    ASSERT_EQ(expected.size(), 10u);
    EXPECT_EQ(expected["L0"], "1:one zero");
    EXPECT_EQ(expected["L1"], "1:folded first");
    EXPECT_EQ(expected["L2"], "1:underscore");
    EXPECT_EQ(expected["L3"], "1:second");

    auto read = Registry::open(paths);
    ASSERT_TRUE(read);
    std::map<std::string, std::string> got;
    ASSERT_TRUE(
        read->open_key(Root::ClassesRoot, "TypeLib")
            ->for_each_subkey_value(2, "win32", "", SIZE_MAX, [&](std::string_view name, const Value* value) {
                got[std::string(name)] = text(value ? std::optional(*value) : std::nullopt);
            }));
    EXPECT_EQ(got, expected);
}

// A walk starts where the walk before it passed the same names (or stopped at the same missing one):
// every path, asked in any order and around another program's change, answers as it does asked first of
// a registry just opened.
TEST(Registry, PathsAskedInAnyOrderAnswerAsAskedAlone) {
    TempDir dir;
    const HivePaths paths = copy_tiny(dir.path());
    {
        std::ofstream system(paths.system, std::ios::app);
        system << "\n[Software\\\\Classes\\\\CLSID\\\\{AAAAAAAA-0000-0000-0000-000000000000}\\\\Sub] "
                  "1797075717\n"
                  "@=\"machine\"\n"
               << "\n[Software\\\\Vendor\\\\\\xd55c\\xae00\\\\Deep] 1797075717\n@=\"hangul\"\n";
        std::ofstream user(paths.user, std::ios::app);
        user << "\n[Software\\\\Classes\\\\CLSID\\\\{BBBBBBBB-0000-0000-0000-000000000000}] 1797075717\n"
                "@=\"user\"\n";
    }
    const std::string hangul = "\xc7\xd1\xb1\xdb"; // U+D55C U+AE00 in code page 949
    struct Row {
        Root root;
        std::string path;
        std::string value;
    };
    const std::vector<Row> rows = {
        {Root::ClassesRoot, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
         "ThreadingModel"},
        {Root::ClassesRoot, "CLSID\\{AAAAAAAA-0000-0000-0000-000000000000}\\Sub", ""},
        {Root::ClassesRoot, "clsid\\{aaaaaaaa-0000-0000-0000-000000000000}\\SUB", ""},
        {Root::ClassesRoot, "CLSID\\{BBBBBBBB-0000-0000-0000-000000000000}", ""},
        {Root::ClassesRoot, "CLSID\\{CCCCCCCC-0000-0000-0000-000000000000}\\Sub", ""},
        {Root::ClassesRoot, "CLSID\\{CCCCCCCC-0000-0000-0000-000000000000}\\Other", ""},
        {Root::ClassesRoot, "CLSID\\{CCCCCCCC-0000-0000-0000-000000000000}", ""},
        {Root::ClassesRoot, "CLSID", ""},
        {Root::ClassesRoot, "", ""},
        {Root::LocalMachine, "Software\\Classes\\CLSID\\{AAAAAAAA-0000-0000-0000-000000000000}\\Sub", ""},
        {Root::LocalMachine, "Software\\Classes\\CLSID\\{BBBBBBBB-0000-0000-0000-000000000000}", ""},
        {Root::LocalMachine, "System\\CurrentControlSet\\Services\\adsvc", "ImagePath"},
        {Root::LocalMachine, "System\\CurrentControlSet\\Services", ""},
        {Root::LocalMachine, "System\\CurrentControlSet\\Services\\absent", ""},
        {Root::LocalMachine, "System\\ControlSet001\\Services\\adsvc", "ImagePath"},
        {Root::LocalMachine, "Software\\Vendor\\" + hangul + "\\Deep", ""},
        {Root::LocalMachine, "Software\\Vendor\\" + hangul, ""},
        {Root::LocalMachine, "Software\\Vendor\\App", "Path"},
        {Root::LocalMachine, "\\Software\\\\Vendor\\App\\", "Path"},
        {Root::LocalMachine, "Software\\Vendor\\App\\Missing\\Deeper", ""},
        {Root::Users, ".Default\\Software\\DefaultOnly", "X"},
        {Root::Users, "S-1-5-21-0-0-0-1000\\Software\\Classes\\userfile", ""},
        {Root::CurrentUser, "Software\\Classes\\userfile", ""},
        {Root::CurrentUser, "Software\\Classes\\CLSID\\{BBBBBBBB-0000-0000-0000-000000000000}", ""},
    };
    auto answer = [](const Registry& reg, const Row& row) {
        std::string out = reg.key_exists(row.root, row.path) ? "key" : "no key";
        auto key = reg.open_key(row.root, row.path);
        if (!key)
            return out + ", open: " + key.error().message();
        auto value = key->query(row.value);
        out += value ? ", " + std::string(value->data.begin(), value->data.end())
                     : ", query: " + value.error().message();
        // The same value below the key's parent, as a tree walker asks for it.
        const size_t slash = row.path.find_last_of('\\', row.path.find_last_not_of('\\'));
        if (slash != std::string::npos && row.path.find_first_not_of('\\') < slash) {
            auto parent = reg.open_key(row.root, row.path.substr(0, slash));
            auto below = parent ? parent->query_below(row.path.substr(slash + 1), row.value) : parent.error();
            out += below ? ", below " + std::string(below->data.begin(), below->data.end())
                         : ", below: " + below.error().message();
            if (parent && parent->find_below(row.path.substr(slash + 1), row.value) !=
                              (below ? std::optional(*below) : std::nullopt))
                out += ", found otherwise";
        }
        return out;
    };
    auto alone = [&] {
        std::vector<std::string> out;
        for (const Row& row : rows)
            out.push_back(answer(Registry::open(paths).value(), row));
        return out;
    };
    auto head = [](const std::string& text, std::string_view like) { return text.substr(0, like.size()); };
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(7);
    auto reg = Registry::open(paths);
    auto other = Registry::open(paths);
    ASSERT_TRUE(reg && other);
    for (int change = 0; change < 2; ++change) {
        const std::vector<std::string> expected = alone();
        for (int round = 0; round < 4; ++round) {
            if (round == 1)
                std::reverse(order.begin(), order.end());
            else if (round > 1)
                std::shuffle(order.begin(), order.end(), random);
            for (size_t i : order) {
                SCOPED_TRACE(std::string(root_short_name(rows[i].root)) + "\\" + rows[i].path);
                EXPECT_EQ(answer(*reg, rows[i]), expected[i]);
            }
        }
        if (change == 0) {
            EXPECT_EQ(head(expected[11], "key, C:\\ad\\ad.sys"), "key, C:\\ad\\ad.sys");
            EXPECT_EQ(head(expected[15], "key, hangul"), "key, hangul");
            EXPECT_EQ(head(expected[4], "no key"), "no key");
            // Another program makes the missing class and deletes a key behind the link.
            ASSERT_TRUE(
                other->create_key(Root::ClassesRoot, "CLSID\\{CCCCCCCC-0000-0000-0000-000000000000}\\Sub"));
            ASSERT_TRUE(other->delete_tree(Root::LocalMachine, "System\\ControlSet001\\Services\\adsvc"));
        } else {
            EXPECT_EQ(head(expected[4], "key,"), "key,");
            EXPECT_EQ(head(expected[11], "no key"), "no key");
        }
    }
}

// A value asked below a key fails as opening the subkey and asking it would, message included.
TEST(Registry, AValueBelowAKeyFailsAsTheOpenedSubkeyWould) {
    TempDir dir;
    auto reg = Registry::open(copy_tiny(dir.path()));
    ASSERT_TRUE(reg);
    const Key vendor = reg->open_key(Root::LocalMachine, "Software\\Vendor").value();
    struct Row {
        Key key;
        std::string subpath;
        std::string name;
    };
    const std::vector<Row> rows = {
        {vendor, "App", "Absent"},
        {vendor, "\\App\\", "Absent"},
        {vendor, "Gone", "Path"},
        {vendor, "\\\\Gone\\\\", "Path"},
        {vendor, "", "Absent"},
        {vendor, "\\", "Absent"},
        {reg->root(Root::LocalMachine), "Software\\Gone", ""},
        {reg->root(Root::LocalMachine), "", "Absent"},
        {reg->root(Root::CurrentUser), "\\Software\\", "Absent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.path() + " / " + row.subpath + " / " + row.name);
        auto below = row.key.query_below(row.subpath, row.name);
        ASSERT_FALSE(below);
        EXPECT_FALSE(row.key.find_below(row.subpath, row.name));
        auto opened = row.key.open(row.subpath);
        const qv::Error expected = opened ? opened->query(row.name).error() : opened.error();
        EXPECT_EQ(below.error().code(), expected.code());
        EXPECT_EQ(below.error().message(), expected.message());
    }
}

// A path's names are read and folded eight bytes at a time: names of every length, split at every place
// and spelled in either case, find the keys they name, and a name that differs in one byte finds nothing
// (the bytes beside 'A' and 'Z' fold to themselves: "@" is not "`", "[" is not "{").
TEST(Registry, PathsOfEveryLengthAndCaseFindTheirKeys) {
    TempDir dir;
    const HivePaths paths = copy_tiny(dir.path());
    const std::string letters = "Az@Z[m`Q{0_~ -.aBcDeFgHiJkLmNoP";
    std::vector<std::string> names;
    {
        std::ofstream user(paths.user, std::ios::app);
        for (size_t length = 1; length <= 19; ++length) {
            const std::string name = letters.substr(length % 7, length);
            names.push_back(name);
            user << "\n[Software\\\\Lengths\\\\" << name << "\\\\" << name << "] 1797075717\n@=\"" << length
                 << "\"\n";
        }
    }
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    auto flip = [](std::string text) {
        for (char& c : text)
            if (std::isalpha(static_cast<unsigned char>(c)))
                c = static_cast<char>(c ^ 0x20);
        return text;
    };
    auto one_off = [](std::string text, size_t at) {
        text[at] = text[at] == '@'   ? '`'
                   : text[at] == '[' ? '{'
                   : text[at] == '`' ? '@'
                   : text[at] == '{' ? '['
                                     : '#';
        return text;
    };
    const Key root = reg->root(Root::CurrentUser);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        const std::string expected = std::to_string(i + 1);
        for (const std::string& spelled : {name, flip(name)}) {
            for (const std::string& path : {"Software\\Lengths\\" + spelled + "\\" + name,
                                            "\\software\\\\LENGTHS\\" + name + "\\" + spelled + "\\"}) {
                auto key = reg->open_key(Root::CurrentUser, path);
                ASSERT_TRUE(key) << path;
                EXPECT_EQ(key->query_string("").value_or(""), expected) << path;
                EXPECT_EQ(root.find_below(path, "").value_or(Value{}).data, bytes(expected + '\0')) << path;
            }
        }
        for (size_t at = 0; at < name.size(); ++at) {
            const std::string wrong = one_off(name, at);
            EXPECT_FALSE(reg->key_exists(Root::CurrentUser, "Software\\Lengths\\" + wrong)) << wrong;
            EXPECT_FALSE(root.find_below("Software\\Lengths\\" + name + "\\" + wrong, "")) << wrong;
        }
    }
}

// A string value comes back in code page 949 whatever its length and wherever a unit past ASCII lies in
// it (four units are converted at a time), as the conversion of the whole string gives it.
TEST(Registry, StringsOfEveryLengthConvertAsAWhole) {
    TempDir dir;
    const HivePaths paths = copy_tiny(dir.path());
    std::vector<std::pair<std::string, std::u16string>> cases; // value name, its units
    std::ofstream user(paths.user, std::ios::app);
    user << "\n[Software\\\\Strings] 1797075717\n";
    for (size_t length = 0; length <= 9; ++length) {
        for (char16_t odd : {u'\0', u'\u00e9', u'\ud55c', u'\u0080', u'\u0100'}) {
            for (size_t at = 0; at < std::max<size_t>(length, 1); ++at) {
                std::u16string units(length, u'a');
                for (size_t i = 0; i < length; ++i)
                    units[i] = static_cast<char16_t>(u'A' + i);
                if (odd != u'\0' && at < length)
                    units[at] = odd;
                for (bool odd_byte : {false, true}) {
                    const std::string name = "v" + std::to_string(cases.size());
                    user << "\"" << name << "\"=hex(1):";
                    std::string hex;
                    char pair[8];
                    for (char16_t u : units) {
                        std::snprintf(pair, sizeof pair, "%02x,%02x,", u & 0xff, u >> 8);
                        hex += pair;
                    }
                    if (odd_byte)
                        hex += "7a,"; // a stray last byte is no unit
                    if (!hex.empty())
                        hex.pop_back();
                    user << hex << "\n";
                    cases.emplace_back(name, units);
                }
            }
        }
    }
    user.close();
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    auto key = reg->open_key(Root::CurrentUser, "Software\\Strings");
    ASSERT_TRUE(key);
    for (const auto& [name, units] : cases) {
        SCOPED_TRACE(name);
        const std::string expected = qv::platform::text::utf16_to_cp949_lossy(units);
        EXPECT_EQ(key->query(name).value_or(Value{}).data, bytes(expected));
        EXPECT_EQ(reg->root(Root::CurrentUser).query_below("Software\\Strings", name).value_or(Value{}).data,
                  bytes(expected));
    }
}

TEST(Registry, RootNamesInBothFormsAndAnyCase) {
    struct Row {
        std::string_view name;
        RootNames names;
        std::optional<Root> root;
    } rows[] = {
        {"HKLM", RootNames::Either, Root::LocalMachine},
        {"hkcu", RootNames::Either, Root::CurrentUser},
        {"HKEY_Classes_Root", RootNames::Either, Root::ClassesRoot},
        {"HKU", RootNames::Short, Root::Users},
        {"HKEY_USERS", RootNames::Short, std::nullopt},
        {"HKEY_LOCAL_MACHINE", RootNames::Long, Root::LocalMachine},
        {"HKLM", RootNames::Long, std::nullopt},
        {"HKEY_CURRENT_CONFIG", RootNames::Either, std::nullopt}, // a link into HKLM, not a root of ours
        {"HKLM\\Software", RootNames::Either, std::nullopt},
        {"", RootNames::Either, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_root_name(row.name, row.names), row.root);
    }
    for (Root root : {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine, Root::Users}) {
        EXPECT_EQ(parse_root_name(root_short_name(root), RootNames::Short), root);
        EXPECT_EQ(parse_root_name(root_long_name(root), RootNames::Long), root);
    }
}

TEST(Registry, RootsMapToTheirHives) {
    TempDir dir;
    auto reg = Registry::open(copy_tiny(dir.path()));
    ASSERT_TRUE(reg);
    struct Row {
        Root root;
        std::string path;
        std::string value;
        std::string data;
    };
    const std::vector<Row> rows = {
        {Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Adware", "C:\\ad\\ad.exe"},
        {Root::Users, "S-1-5-21-0-0-0-1000\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Adware",
         "C:\\ad\\ad.exe"},
        {Root::Users, ".DEFAULT\\Software\\DefaultOnly", "X", "y"},
        // The classes root: the user's classes over the machine's.
        {Root::ClassesRoot, ".txt", "", "userfile"},
        {Root::ClassesRoot, "txtfile", "", "Text Document"},
        {Root::ClassesRoot, "userfile", "", "User Document"},
        {Root::ClassesRoot, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "ThreadingModel",
         "Apartment"},
        // CurrentControlSet is a link to ControlSet001.
        {Root::LocalMachine, "System\\CurrentControlSet\\Services\\adsvc", "ImagePath", "C:\\ad\\ad.sys"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        auto key = reg->open_key(row.root, row.path);
        ASSERT_TRUE(key) << key.error().message();
        EXPECT_EQ(key->query_string(row.value).value_or("<none>"), row.data);
    }
    EXPECT_EQ(reg->root(Root::ClassesRoot).subkey_names().value_or({}),
              (std::vector<std::string>{".txt", "CLSID", "txtfile", "userfile"}));
    EXPECT_FALSE(reg->key_exists(Root::Users, "S-1-5-18"));
    EXPECT_EQ(
        reg->open_key(Root::LocalMachine, "System\\CurrentControlSet\\Services")->subkey_names().value_or({}),
        (std::vector<std::string>{"adsvc"}));
}

TEST(Registry, MissingHiveFileReadsEmptyAndWritingMakesIt) {
    TempDir dir;
    auto paths = paths_in(dir.path());
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg) << reg.error().message();
    EXPECT_TRUE(reg->root(Root::LocalMachine).subkey_names().value_or({"x"}).empty());
    auto key = reg->create_key(Root::CurrentUser, "Software\\New");
    ASSERT_TRUE(key) << key.error().message();
    ASSERT_TRUE(key->set_string("v", "1"));
    auto text = read_text(paths.user);
    EXPECT_EQ(
        text.rfind(
            "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n", 0),
        0u);
    EXPECT_FALSE(fs::exists(paths.system));
}

TEST(Registry, RefusesFilesThatAreNotRegistries) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    write_text(paths.system, std::string("\x7f"
                                         "ELF\x02\x01\x01\0\0\0",
                                         10));
    auto reg = Registry::open(paths);
    ASSERT_FALSE(reg);
    EXPECT_EQ(reg.error().code(), qv::ErrorCode::Format);
    EXPECT_NE(reg.error().message().find("system.reg"), std::string::npos);
}

// --- The real prefix ---------------------------------------------------------------------------------------

TEST(RegistryWine, RealPrefixLoads) {
    if (wine_prefix().empty())
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    TempDir dir;
    auto reg = Registry::open(copy_wine(dir.path()));
    ASSERT_TRUE(reg) << reg.error().message();
    EXPECT_TRUE(reg->load_warnings().empty());
    auto nt = reg->open_key(Root::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_TRUE(nt);
    EXPECT_FALSE(nt->query_string("CurrentVersion").value_or("").empty());
    auto folders = reg->open_key(Root::CurrentUser,
                                 "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->query_string("Fonts").value_or(""), "C:\\windows\\Fonts");
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "System\\CurrentControlSet\\Services"));
    EXPECT_TRUE(reg->key_exists(Root::ClassesRoot, "CLSID"));
}

TEST(RegistryWine, KeysAskedForInAnyOrderReadAsInFileOrder) {
    if (wine_prefix().empty())
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    TempDir dir;
    const HivePaths paths = copy_wine(dir.path());
    auto in_order = Registry::open(paths);
    ASSERT_TRUE(in_order) << in_order.error().message();
    std::map<std::string, std::string> expected;
    dump(in_order->root(Root::LocalMachine), expected, Times::Yes);
    std::vector<std::string> keys;
    for (const auto& [line, text] : expected)
        if (line.ends_with(" subkeys"))
            keys.push_back(line.substr(0, line.size() - 8));
    ASSERT_GT(keys.size(), 5000u);
    std::mt19937 random(12);
    std::shuffle(keys.begin(), keys.end(), random);

    // Each key read alone, deepest and shallowest mixed, by a registry that has read nothing else yet.
    auto shuffled = Registry::open(paths);
    ASSERT_TRUE(shuffled);
    size_t differing = 0;
    for (const std::string& path : keys) {
        auto key = path.empty() ? qv::Result<Key>(shuffled->root(Root::LocalMachine))
                                : shuffled->open_key(Root::LocalMachine, path);
        ASSERT_TRUE(key) << path << ": " << key.error().message();
        std::map<std::string, std::string> alone;
        dump_key(*key, alone, Times::Yes);
        for (const auto& [line, text] : alone)
            differing += text != expected[line];
    }
    EXPECT_EQ(differing, 0u);
    // And the files stay as Wine wrote them: reading writes nothing.
    for (const char* f : {"system.reg", "user.reg", "userdef.reg"})
        EXPECT_EQ(read_text(dir.path() / f), read_text(fs::path(wine_prefix()) / f)) << f;
}

TEST(RegistryWine, EveryKeyAndValueSurvivesAWrite) {
    if (wine_prefix().empty())
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    TempDir dir;
    auto paths = copy_wine(dir.path());
    std::map<std::string, std::string> before;
    {
        auto reg = Registry::open(paths);
        ASSERT_TRUE(reg) << reg.error().message();
        before = dump_all(*reg);
        ASSERT_GT(before.size(), 20000u);
        // One change in each hive, taken back, makes each file written again.
        for (auto [root, path] :
             {std::pair{Root::LocalMachine, "Software"}, std::pair{Root::CurrentUser, "Software"},
              std::pair{Root::Users, ".Default\\Software"}}) {
            auto key = reg->open_key(root, path);
            ASSERT_TRUE(key);
            ASSERT_TRUE(key->set_dword("qv-probe", 1));
            ASSERT_TRUE(key->delete_value("qv-probe"));
        }
    }
    for (const char* f : {"system.reg", "user.reg", "userdef.reg"}) {
        SCOPED_TRACE(f);
        // Only the #time of the touched Software keys differs from what Wine wrote.
        auto wine = Hive::parse(read_text(fs::path(wine_prefix()) / f));
        auto ours = Hive::parse(read_text(dir.path() / f));
        ASSERT_TRUE(wine && ours);
        EXPECT_EQ(ours->key_count(), wine->key_count());
        EXPECT_EQ(ours->value_count(), wine->value_count());
    }
    auto again = Registry::open(paths);
    ASSERT_TRUE(again);
    auto after = dump_all(*again);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before);
}

// --- Writing -----------------------------------------------------------------------------------------------

TEST(RegistryWrite, CreateSetDelete) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    auto key = reg->create_key(Root::CurrentUser, "Software\\MORVA\\EXCEPT");
    ASSERT_TRUE(key) << key.error().message();
    ASSERT_TRUE(key->set_string("\xc7\xd1", "\xc7\xd1\xb1\xdb")); // Korean name and data
    ASSERT_TRUE(key->set_dword("Count", 7));
    ASSERT_TRUE(key->set_multi_string("List", {"a", "b"}));
    ASSERT_TRUE(key->set("Bin", Value{ValueType::Binary, {1, 2, 255}}));
    ASSERT_TRUE(key->set_string("", "default"));
    ASSERT_TRUE(key->set_dword("count", 8)); // the same value: names ignore case

    const std::string text = read_text(paths.user);
    EXPECT_NE(text.find("[Software\\\\MORVA\\\\EXCEPT] "), std::string::npos);
    EXPECT_NE(text.find("@=\"default\"\n\"Bin\"=hex:01,02,ff\n\"Count\"=dword:00000008\n"
                        "\"List\"=str(7):\"a\\0b\\0\"\n\"\\xd55c\"=\"\\xd55c\\xae00\"\n"),
              std::string::npos)
        << text;

    auto reopened = Registry::open(paths);
    ASSERT_TRUE(reopened);
    auto again = reopened->open_key(Root::CurrentUser, "software\\morva\\except");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->query_dword("COUNT").value_or(0), 8u);
    EXPECT_EQ(again->query_string("\xc7\xd1").value_or(""), "\xc7\xd1\xb1\xdb");
    // Letters of other scripts ignore case too: Cyrillic capital Ya (0xAC 0xC1) and small ya (0xAC 0xF1).
    auto cyrillic = reopened->create_key(Root::CurrentUser, "Software\\\xac\xc1");
    ASSERT_TRUE(cyrillic);
    ASSERT_TRUE(cyrillic->set_dword("\xac\xc1", 1));
    ASSERT_TRUE(cyrillic->set_dword("\xac\xf1", 2));
    auto small = reopened->open_key(Root::CurrentUser, "software\\\xac\xf1");
    ASSERT_TRUE(small);
    auto second = small->enum_value(1);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value()); // one value, set twice
    EXPECT_EQ(small->query_dword("\xac\xc1").value_or(0), 2u);

    auto gone = again->delete_value("Nope");
    ASSERT_FALSE(gone);
    EXPECT_EQ(win32_error(gone.error()), kErrorFileNotFound);
    ASSERT_TRUE(again->delete_value("count"));
    EXPECT_FALSE(again->has_value("Count"));

    auto morva = reopened->open_key(Root::CurrentUser, "Software\\MORVA");
    ASSERT_TRUE(morva);
    auto denied = morva->delete_subkey("");
    EXPECT_FALSE(denied);
    auto parent = reopened->open_key(Root::CurrentUser, "Software");
    auto has_subkeys = parent->delete_subkey("MORVA");
    ASSERT_FALSE(has_subkeys);
    EXPECT_EQ(win32_error(has_subkeys.error()), kErrorAccessDenied);
    ASSERT_TRUE(morva->delete_subkey("except"));
    EXPECT_FALSE(reopened->key_exists(Root::CurrentUser, "Software\\MORVA\\EXCEPT"));
    EXPECT_FALSE(again->query_dword("List")); // the handle names a deleted key
    EXPECT_EQ(win32_error(again->info().error()), kErrorFileNotFound);
    EXPECT_EQ(win32_error(reopened->delete_tree(Root::CurrentUser, "Software\\MORVA\\EXCEPT").error()),
              kErrorFileNotFound);
    for (std::string_view bad : {"", "Software\\..\\"})
        EXPECT_FALSE(reopened->root(Root::LocalMachine).delete_tree(bad)) << bad;
    EXPECT_FALSE(reopened->create_key(Root::CurrentUser, "Software\\" + std::string(256, 'x')));
    EXPECT_FALSE(reopened->create_key(Root::Users, "S-1-5-18\\Software"));
}

TEST(RegistryWrite, DeleteTreeRemovesEverythingBelow) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    for (const char* path : {"Software\\Ad\\A\\1", "Software\\Ad\\A\\2", "Software\\Ad\\B"})
        ASSERT_TRUE(reg->create_key(Root::LocalMachine, path));
    ASSERT_TRUE(reg->open_key(Root::LocalMachine, "Software\\Ad\\A\\1")->set_string("v", "x"));
    ASSERT_TRUE(reg->delete_tree(Root::LocalMachine, "SOFTWARE\\AD"));
    EXPECT_FALSE(reg->key_exists(Root::LocalMachine, "Software\\Ad"));
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Vendor\\App"));
    EXPECT_EQ(read_text(paths.system).find("Software\\\\Ad\\\\"), std::string::npos);

    // An empty subpath empties the key and keeps it.
    auto app = reg->open_key(Root::LocalMachine, "Software\\Vendor\\App");
    ASSERT_TRUE(app->delete_tree(""));
    EXPECT_EQ(app->info()->values, 0u);
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Vendor\\App"));

    // Through the CurrentControlSet link the key in ControlSet001 goes; the link stays.
    ASSERT_TRUE(reg->delete_tree(Root::LocalMachine, "System\\CurrentControlSet\\Services\\adsvc"));
    EXPECT_FALSE(reg->key_exists(Root::LocalMachine, "System\\ControlSet001\\Services\\adsvc"));
    ASSERT_TRUE(reg->create_key(Root::LocalMachine, "System\\CurrentControlSet\\Services\\newsvc"));
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "System\\ControlSet001\\Services\\newsvc"));
    EXPECT_NE(read_text(paths.system).find("#link"), std::string::npos);
}

TEST(RegistryWrite, ClassesRootWritesGoWhereTheKeyLives) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    // A new class goes to the machine's classes; under a user-only class, to the user's.
    ASSERT_TRUE(reg->create_key(Root::ClassesRoot, "adfile\\shell"));
    ASSERT_TRUE(reg->create_key(Root::ClassesRoot, "userfile\\shell"));
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Classes\\adfile\\shell"));
    EXPECT_TRUE(reg->key_exists(Root::CurrentUser, "Software\\Classes\\userfile\\shell"));
    EXPECT_FALSE(reg->key_exists(Root::CurrentUser, "Software\\Classes\\adfile"));

    // Deleting a class removes both halves.
    ASSERT_TRUE(reg->delete_tree(Root::ClassesRoot, ".txt"));
    EXPECT_FALSE(reg->key_exists(Root::LocalMachine, "Software\\Classes\\.txt"));
    EXPECT_FALSE(reg->key_exists(Root::CurrentUser, "Software\\Classes\\.txt"));
    ASSERT_TRUE(reg->open_key(Root::ClassesRoot, "txtfile")->set_string("", "Text"));
    EXPECT_EQ(reg->open_key(Root::LocalMachine, "Software\\Classes\\txtfile")->query_string("").value_or(""),
              "Text");
}

TEST(RegistryWrite, SeesAndKeepsAnotherProcessesChanges) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    auto a = Registry::open(paths);
    auto b = Registry::open(paths);
    ASSERT_TRUE(a && b);
    auto run_a = a->open_key(Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    auto run_b = b->open_key(Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_TRUE(run_a && run_b);
    ASSERT_TRUE(run_a->set_string("FromA", "1"));
    EXPECT_EQ(run_b->query_string("FromA").value_or(""), "1");
    ASSERT_TRUE(run_b->delete_value("Adware"));
    ASSERT_TRUE(run_a->set_string("FromA2", "2"));
    EXPECT_FALSE(run_a->has_value("Adware"));
    EXPECT_TRUE(run_b->has_value("FromA2"));
}

// Lookups are remembered between questions; every change, this registry's own or another's on disk, is
// seen by the next question all the same, for each spelling of the path and through a link.
TEST(RegistryWrite, RememberedLookupsFollowEveryChange) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    auto reg = Registry::open(paths);
    auto other = Registry::open(paths);
    ASSERT_TRUE(reg && other);
    const std::vector<std::string> spellings = {"Software\\Glim\\Sub", "software\\GLIM\\sub\\",
                                                "\\Software\\\\Glim\\Sub"};
    auto present = [&] {
        std::vector<bool> out;
        for (const std::string& path : spellings)
            out.push_back(reg->key_exists(Root::LocalMachine, path) &&
                          reg->open_key(Root::LocalMachine, path));
        return out;
    };
    const std::vector<bool> none(spellings.size(), false), all(spellings.size(), true);
    EXPECT_EQ(present(), none);
    ASSERT_TRUE(reg->create_key(Root::LocalMachine, "Software\\Glim\\Sub"));
    EXPECT_EQ(present(), all);
    ASSERT_TRUE(other->delete_tree(Root::LocalMachine, "Software\\Glim"));
    EXPECT_EQ(present(), none);
    ASSERT_TRUE(other->create_key(Root::LocalMachine, "Software\\Glim\\Sub"));
    EXPECT_EQ(present(), all);
    auto sub = reg->open_key(Root::LocalMachine, "Software\\Glim\\Sub");
    ASSERT_TRUE(sub);
    ASSERT_TRUE(other->open_key(Root::LocalMachine, "Software\\Glim\\Sub")->set_dword("Seen", 5));
    EXPECT_EQ(sub->query_dword("Seen").value_or(0), 5u);
    ASSERT_TRUE(reg->delete_tree(Root::LocalMachine, "Software\\Glim"));
    EXPECT_FALSE(sub->query_dword("Seen"));
    EXPECT_EQ(present(), none);
    // Through the CurrentControlSet link, before and after a change behind it.
    EXPECT_FALSE(reg->key_exists(Root::LocalMachine, "System\\CurrentControlSet\\Services\\glimsvc"));
    ASSERT_TRUE(other->create_key(Root::LocalMachine, "System\\ControlSet001\\Services\\glimsvc"));
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "System\\CurrentControlSet\\Services\\glimsvc"));
}

// A hold reads the files once when taken: another writer's change is seen after it ends, this registry's
// own writes at once, and a write inside it still reads the files first, keeping the other's change.
TEST(RegistryWrite, AHoldReadsTheFilesOnceAndWritesStillReadThemFirst) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    auto reg = Registry::open(paths);
    auto other = Registry::open(paths);
    ASSERT_TRUE(reg && other);
    {
        const auto outer = reg->hold();
        ASSERT_TRUE(other->create_key(Root::LocalMachine, "Software\\Other"));
        {
            const auto inner = reg->hold(); // holds nest
            EXPECT_FALSE(reg->key_exists(Root::LocalMachine, "Software\\Other"));
        }
        EXPECT_FALSE(reg->key_exists(Root::LocalMachine, "Software\\Other"));
        ASSERT_TRUE(reg->create_key(Root::LocalMachine, "Software\\Own"));
        EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Own"));
        EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Other")); // the write read the files
        ASSERT_TRUE(other->delete_tree(Root::LocalMachine, "Software\\Own"));
        EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Own"));
    }
    EXPECT_FALSE(reg->key_exists(Root::LocalMachine, "Software\\Own"));
    const auto again = reg->hold(); // taken after the change: sees it
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Other"));
}

namespace {

// Another program's save of a hive, made as Wine makes it: the changed text written beside the file and
// renamed over it. Nothing of this process counts it as its own.
void save_from_outside(const std::string& hive, std::string_view from, std::string_view to) {
    std::string text = read_text(hive);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    const std::string temp = hive + ".outside";
    write_text(temp, text);
    fs::rename(temp, hive);
}

} // namespace

// A hold with a window skips its look at the files while this registry looked less than the window ago and
// no write of this process has replaced a hive since; past the window, or after such a write, it looks. The
// one-hour window stands for "taken right after a look" without depending on the machine's speed.
TEST(RegistryWrite, AHoldWithAWindowLooksOnlyPastItOrAfterAWriteOfThisProcess) {
    using namespace std::chrono_literals;
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    auto reg = Registry::open(paths);
    auto other = Registry::open(paths);
    ASSERT_TRUE(reg && other);
    auto app = reg->open_key(Root::LocalMachine, "Software\\Vendor\\App"); // also a look at the files
    ASSERT_TRUE(app);
    auto classes = [&] { return reg->root(Root::ClassesRoot).subkey_names().value_or({}); };
    const auto classesBefore = classes();
    auto has = [](const std::vector<std::string>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    ASSERT_FALSE(has(classesBefore, ".outside"));

    // The app key renamed and a class added by another program, right after that look.
    save_from_outside(paths.system, "[Software\\\\Vendor\\\\App]", "[Software\\\\Vendor\\\\Moved]");
    save_from_outside(paths.system, "[Software\\\\Classes\\\\.txt]", "[Software\\\\Classes\\\\.outside]");
    {
        const auto hold = reg->hold(1h);
        EXPECT_TRUE(app->info()) << "the look was skipped: the registry read before stands";
        EXPECT_EQ(classes(), classesBefore);
        const auto inner = reg->hold(); // holds nest: the inner one looks at nothing either
        EXPECT_FALSE(reg->key_exists(Root::LocalMachine, "Software\\Vendor\\Moved"));
    }
    // Past the window the hold looks; what was remembered of the old files (the key's place, the merged
    // class list) is dropped.
    std::this_thread::sleep_for(5ms);
    {
        const auto hold = reg->hold(1ms);
        ASSERT_FALSE(app->info());
        EXPECT_EQ(app->info().error().code(), qv::ErrorCode::NotFound);
        EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Vendor\\Moved"));
        EXPECT_TRUE(has(classes(), ".outside"));
    }

    // Inside the window, a write of this process through another Registry shows at once, and so does what
    // another program saved before it; so does this registry's own write.
    save_from_outside(paths.user, "[Software\\\\Odd\\\\", "[Software\\\\Outside\\\\");
    ASSERT_TRUE(other->create_key(Root::LocalMachine, "Software\\FromOther"));
    {
        const auto hold = reg->hold(1h);
        EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\FromOther"));
        EXPECT_TRUE(reg->key_exists(Root::CurrentUser, "Software\\Outside"));
    }
    ASSERT_TRUE(reg->create_key(Root::LocalMachine, "Software\\Own"));
    {
        const auto hold = reg->hold(1h);
        EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Own"));
    }
    // A hold without a window looks whenever it is taken.
    save_from_outside(paths.system, "[Software\\\\Own]", "[Software\\\\OwnMoved]");
    const auto plain = reg->hold();
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\OwnMoved"));
}

TEST(RegistryWrite, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    constexpr int kWriters = 4;
    constexpr int kValues = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto reg = Registry::open(paths);
            if (!reg)
                _exit(2);
            auto key = reg->create_key(Root::CurrentUser, "Software\\Race");
            if (!key)
                _exit(3);
            for (int i = 0; i < kValues; ++i)
                if (!key->set_dword("w" + std::to_string(w) + "-" + std::to_string(i),
                                    static_cast<uint32_t>(i)))
                    _exit(4);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    auto key = reg->open_key(Root::CurrentUser, "Software\\Race");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->info()->values, static_cast<uint32_t>(kWriters * kValues));
    EXPECT_TRUE(key->has_value("w0-0") && key->has_value("w3-24"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// A watcher of the hives tells this program's saves from another writer's by the file it read, whatever
// lies on disk after: another process's save is still unread until the watcher reads again.
TEST(RegistryWrite, AReadTellsWhetherItsFileIsThisProgramsSave) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    fs::create_directory_symlink(dir.path(), dir.path() / "linked");
    auto watcher = Registry::open(paths_in(dir.path() / "linked"));
    auto writer = Registry::open(paths);
    ASSERT_TRUE(watcher && writer);
    const HivePaths watched = watcher->paths();
    auto read_again = [&] { return watcher->key_exists(Root::CurrentUser, "Software"); };
    auto other_process_saves = [&] {
        pid_t pid = fork();
        if (pid == 0) {
            auto reg = Registry::open(paths);
            _exit(reg && reg->create_key(Root::CurrentUser, "Software\\Other") ? 0 : 1);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };

    EXPECT_FALSE(watcher->read_from_own_write(watched.user)); // copied in: nobody's save here
    ASSERT_TRUE(writer->create_key(Root::CurrentUser, "Software\\Own"));
    EXPECT_FALSE(watcher->read_from_own_write(watched.user)); // the save is not read yet
    ASSERT_TRUE(read_again());
    // The same file, though the writer spelled the folder otherwise.
    EXPECT_TRUE(watcher->read_from_own_write(watched.user));
    EXPECT_FALSE(watcher->read_from_own_write(watched.system));
    EXPECT_FALSE(watcher->read_from_own_write((dir.path() / "elsewhere.reg").string()));

    ASSERT_TRUE(other_process_saves());
    EXPECT_TRUE(watcher->read_from_own_write(watched.user)); // what was read is still this program's save
    ASSERT_TRUE(read_again());
    EXPECT_FALSE(watcher->read_from_own_write(watched.user));
    ASSERT_TRUE(writer->create_key(Root::CurrentUser, "Software\\Own2"));
    ASSERT_TRUE(read_again());
    EXPECT_TRUE(watcher->read_from_own_write(watched.user));
}

TEST(RegistryWrite, AFailedWriteLeavesTheFileWhole) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    const std::string before = read_text(paths.system);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A file size limit below the hive's size makes the write fail half way.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            100, 100
        };
        setrlimit(RLIMIT_FSIZE, &limit);
        auto reg = Registry::open(paths);
        if (!reg)
            _exit(2);
        auto key = reg->open_key(Root::LocalMachine, "Software\\Vendor\\App");
        auto set = key->set_string("Lost", "x");
        if (set || set.error().code() != qv::ErrorCode::Io)
            _exit(3);
        {
            // Nor does a hold with a window skip the look that drops it.
            const auto hold = reg->hold(std::chrono::hours(1));
            if (key->has_value("Lost"))
                _exit(5);
        }
        if (key->has_value("Lost")) // memory follows the file, not the failed change
            _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_text(paths.system), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(RegistryWrite, DamagedHiveReadsButRefusesWrites) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    std::string text = read_text(paths.user);
    text += "\n[Broken] 0\n\"v\"=\"unterminated\n\"w\"=hex:01,\\\n";
    write_text(paths.user, text);
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg) << reg.error().message();
    ASSERT_EQ(reg->load_warnings().size(), 2u);
    EXPECT_EQ(reg->load_warnings()[0].rfind("user.reg:", 0), 0u) << reg->load_warnings()[0];
    EXPECT_TRUE(reg->key_exists(Root::CurrentUser, "Broken"));
    auto set = reg->open_key(Root::CurrentUser, "Software")->set_dword("x", 1);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code(), qv::ErrorCode::Format);
    EXPECT_EQ(read_text(paths.user), text);
    EXPECT_FALSE(reg->open_key(Root::CurrentUser, "Software")->has_value("x"));
    // The other hives stay writable.
    EXPECT_TRUE(reg->open_key(Root::LocalMachine, "Software")->set_dword("x", 1));
}

// --- Wine itself as the oracle -----------------------------------------------------------------------------

namespace {

// A prefix Wine can run in: our copies of the hives, the rest linked to the test prefix.
HivePaths make_runnable_prefix(const fs::path& dir) {
    const fs::path prefix = wine_prefix();
    auto paths = copy_wine(dir);
    for (const char* name : {"wineserver", ".update-timestamp"})
        if (fs::exists(prefix / name))
            fs::copy_file(prefix / name, dir / name);
    fs::copy(prefix / "dosdevices", dir / "dosdevices",
             fs::copy_options::copy_symlinks | fs::copy_options::recursive);
    fs::create_directory_symlink(prefix / "drive_c", dir / "drive_c");
    return paths;
}

std::string wine_env(const fs::path& dir) {
    return "WINEPREFIX='" + dir.string() + "' WINEDEBUG=-all LANG=C.UTF-8 ";
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

} // namespace

TEST(RegistryWine, WineReadsWhatWeWrite) {
    if (wine_prefix().empty())
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    TempDir dir;
    auto paths = make_runnable_prefix(dir.path());
    {
        auto reg = Registry::open(paths);
        ASSERT_TRUE(reg);
        auto key = reg->create_key(Root::CurrentUser, "Software\\QvTest\\Sub [1]");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->set_string("", "default"));
        ASSERT_TRUE(key->set_string("Korean", "\xc7\xd1\xb1\xdb"));
        ASSERT_TRUE(key->set_string("Quote\"d", "a\"b\\c"));
        ASSERT_TRUE(key->set_string("Path", "%SystemRoot%\\x", ValueType::ExpandString));
        ASSERT_TRUE(key->set_dword("Count", 42));
        ASSERT_TRUE(key->set("Bin", Value{ValueType::Binary, {1, 2, 0xff}}));
        ASSERT_TRUE(key->set_multi_string("Multi", {"one", "two"}));
        ASSERT_TRUE(
            reg->delete_tree(Root::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"));
    }
    const std::string env = "cd '" + dir.path().string() + "' && " + wine_env(dir.path());
    std::string out = run(
        env + "wine reg query 'HKCU\\Software\\QvTest\\Sub [1]' 2>/dev/null; " + env +
        "wine reg query 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts' 2>&1; " + env +
        "wine reg export 'HKCU\\Software\\QvTest' export.reg /y >/dev/null 2>&1; " + env + "wineserver -w");
    for (const char* line : {"HKEY_CURRENT_USER\\Software\\QvTest\\Sub [1]",
                             "    (Default)    REG_SZ    default", "    Quote\"d    REG_SZ    a\"b\\c",
                             "    Path    REG_EXPAND_SZ    %SystemRoot%\\x", "    Count    REG_DWORD    0x2a",
                             "    Bin    REG_BINARY    0102FF", "    Multi    REG_MULTI_SZ    one\\0two"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(out.find(std::string(line) + "\r\n"), std::string::npos) << out;
    }
    // The console shows Korean as '?'; Wine's export file holds it in UTF-16.
    std::string exported = read_text(dir.path() / "export.reg");
    const std::string korean_line("\"\0K\0o\0r\0e\0a\0n\0\"\0=\0\"\0\x5c\xd5\x00\xae\"\0", 26);
    EXPECT_NE(exported.find(korean_line), std::string::npos);
    EXPECT_EQ(out.find("REG_SZ    Arial"), std::string::npos) << out; // the deleted key is gone

    // wineserver saved the hives again on exit: we read what Wine wrote.
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    auto key = reg->open_key(Root::CurrentUser, "Software\\QvTest\\Sub [1]");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->query_string("Korean").value_or(""), "\xc7\xd1\xb1\xdb");
    EXPECT_EQ(key->query_multi_string("Multi").value_or({}), (std::vector<std::string>{"one", "two"}));
}

TEST(RegistryWine, RefusesWritesWhileThePrefixsWineserverRuns) {
    if (wine_prefix().empty())
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    TempDir dir;
    auto paths = make_runnable_prefix(dir.path());
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    EXPECT_FALSE(Registry::wineserver_running(paths.system));
    ASSERT_EQ(std::system((wine_env(dir.path()) + "wineserver -p").c_str()), 0);
    // wineserver -p returns once the server listens.
    bool running = Registry::wineserver_running(paths.system);
    auto set = reg->open_key(Root::CurrentUser, "Software")->set_dword("x", 1);
    // Reading is still fine.
    EXPECT_TRUE(reg->key_exists(Root::LocalMachine, "Software\\Microsoft"));
    std::system((wine_env(dir.path()) + "wineserver -k; " + wine_env(dir.path()) + "wineserver -w").c_str());
    EXPECT_TRUE(running);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code(), qv::ErrorCode::Busy);
    EXPECT_NE(set.error().message().find("wineserver"), std::string::npos);
    EXPECT_FALSE(reg->open_key(Root::CurrentUser, "Software")->has_value("x"));
    EXPECT_FALSE(Registry::wineserver_running(paths.system));
    EXPECT_TRUE(reg->open_key(Root::CurrentUser, "Software")->set_dword("x", 1));
}

TEST(RegistryWrite, TheNewFileKeepsModeAndOwner) {
    TempDir dir;
    auto paths = copy_tiny(dir.path());
    ASSERT_EQ(chmod(paths.user.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(paths.user.c_str(), 1234, 1235), 0);
    }
    auto reg = Registry::open(paths);
    ASSERT_TRUE(reg);
    ASSERT_TRUE(reg->open_key(Root::CurrentUser, "Software")->set_dword("x", 1));
    struct stat st {};
    ASSERT_EQ(stat(paths.user.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
    }
}
