#include "platform/registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "qv-registry-XXXXXX").string();
        m_path = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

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

// Every key and value under a root, as "path" -> "type:hex bytes" lines, for comparing whole trees.
void dump(const Key& key, std::map<std::string, std::string>& out) {
    auto info = key.info();
    ASSERT_TRUE(info) << key.path() << ": " << info.error().message();
    out[key.path()] = "key class=" + info->class_name;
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
    for (uint32_t i = 0;; ++i) {
        auto name = key.enum_key(i);
        ASSERT_TRUE(name) << name.error().message();
        if (!*name)
            break;
        auto sub = key.open(**name);
        if (!sub)
            continue; // a name that does not convert to CP949 cannot be opened by name
        dump(*sub, out);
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
        {"[a\\[1\\]] 0\n#time=19db1ded53e8000\n", "\n[a\\[1\\]] 0\n#time=19db1ded53e8000\n"},
        {"[A\\\\\\\\B] 0\n#time=19db1ded53e8000\n",
         "\n[A\\\\B] 0\n#time=19db1ded53e8000\n"}, // empty component
        {"[A] 0\n#time=19db1ded53e8000\n#class=\"c\\\"1\"\n#link\n#other\n",
         "\n[A] 0\n#time=19db1ded53e8000\n#class=\"c\\\"1\"\n#link\n"},
        {"[\\xd55c] 0\n#time=19db1ded53e8000\n", "\n[\\xd55c] 0\n#time=19db1ded53e8000\n"},
        {"[A] 0\r\n#time=19db1ded53e8000\r\n\"v\"=\"x\"\r\n",
         "\n[A] 0\n#time=19db1ded53e8000\n\"v\"=\"x\"\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        auto hive = Hive::parse(head + row.input);
        ASSERT_TRUE(hive) << hive.error().message();
        EXPECT_TRUE(hive->warnings().empty()) << hive->warnings().front();
        EXPECT_EQ(hive->format(), head + row.written);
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
