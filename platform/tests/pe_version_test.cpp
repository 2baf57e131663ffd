/*
 * Checks the version-information reader against PE files built in memory, then against 7-Zip's
 * listing of real DLLs. A Block states the strings and translations wanted; version_block turns it
 * into a tree of Node, encode serialises the tree, and pe_with_versions wraps the bytes in a small
 * PE image. The damage tests overwrite fields of a sound image or cut it short, so their offsets
 * depend on the exact layout these builders produce. The comparison with 7-Zip needs
 * QV_WINE_PREFIX and a working 7z, and is skipped without them.
 */
#include "platform/pe_version.h"
#include "platform/text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

namespace pe_version = qv::platform::pe_version;
namespace text = qv::platform::text;
using qv::ErrorCode;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}

void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Aligns to the start of this buffer, so a piece built separately keeps its alignment only if it
// is inserted at a multiple of 4.
void pad4(Bytes& b) {
    while (b.size() % 4)
        b.push_back(0);
}

// One node of a VS_VERSIONINFO tree, written as the resource compiler writes it.
struct Node {
    std::u16string key;
    Bytes value;
    // Sets the type field of the node and also the unit of its value length: UTF-16 units for
    // text, bytes for binary.
    bool text = false;
    std::vector<Node> children;
};

// Writes each UTF-16 unit low byte first; a surrogate pair simply becomes two units.
Bytes utf16_bytes(std::u16string_view s, bool nul = true) {
    Bytes b;
    for (char16_t c : s) {
        b.push_back(c & 0xFF);
        b.push_back(c >> 8);
    }
    if (nul)
        b.insert(b.end(), {0, 0});
    return b;
}

Bytes encode(const Node& n) {
    // Room for the three 16-bit header fields, total length, value length and type, which can be
    // filled in only when the node is complete.
    Bytes b(6);
    auto key = utf16_bytes(n.key);
    b.insert(b.end(), key.begin(), key.end());
    pad4(b);
    b.insert(b.end(), n.value.begin(), n.value.end());
    for (const auto& c : n.children) {
        // Padding comes before each child and never after the last one. Because a child starts at
        // a multiple of 4, the padding it worked out from its own start is also right inside the
        // parent.
        pad4(b);
        auto cb = encode(c);
        b.insert(b.end(), cb.begin(), cb.end());
    }
    // The length covers the header, key, value and children with the padding between them. Being
    // 16 bits wide, it limits a node to 65535 bytes.
    put16(b, 0, static_cast<uint16_t>(b.size()));
    // The text value "X" with its terminator is 4 bytes and is recorded as 2; the 52-byte fixed
    // block is binary and is recorded as 52.
    put16(b, 2, static_cast<uint16_t>(n.text ? n.value.size() / 2 : n.value.size()));
    put16(b, 4, n.text ? 1 : 0);
    return b;
}

Node string_node(std::u16string key, std::u16string value) {
    return Node{std::move(key), utf16_bytes(value), true, {}};
}

struct Block {
    // The key is the language and the code page as eight hex digits: 0412 is Korean and 03b5 is
    // 949. It matches the default translation below, and a test that changes one without the other
    // gets a table its translation does not name.
    std::u16string table = u"041203b5";
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    std::vector<std::pair<uint16_t, uint16_t>> translations = {{0x0412, 0x03B5}};
    bool fixed = true;
};

Bytes version_block(const Block& spec) {
    Node root{u"VS_VERSION_INFO", {}, false, {}};
    if (spec.fixed) {
        // The fixed block is 52 bytes and opens with its signature. Each version is two 32-bit
        // numbers of two 16-bit parts, so 0x00020001 and 0x00030004 together mean 2.1.3.4.
        Bytes f(52);
        put32(f, 0, 0xFEEF04BD);
        put32(f, 4, 0x00010000);
        put32(f, 8, 0x00020001);  // 2.1
        put32(f, 12, 0x00030004); // .3.4
        put32(f, 16, 0x00050000);
        put32(f, 20, 0);
        put32(f, 36, 2); // VFT_DLL
        root.value = f;
    }
    Node sfi{u"StringFileInfo", {}, true, {}};
    Node table{spec.table, {}, true, {}};
    for (const auto& [k, v] : spec.strings)
        table.children.push_back(string_node(k, v));
    sfi.children.push_back(table);
    root.children.push_back(sfi);
    Node vfi{u"VarFileInfo", {}, true, {}};
    Node tr{u"Translation", {}, false, {}};
    // Each translation adds 4 bytes, language first and then code page. An empty list still leaves
    // a Translation node, with a value of length zero.
    for (auto [lang, cp] : spec.translations) {
        size_t at = tr.value.size();
        put16(tr.value, at, lang);
        put16(tr.value, at + 2, cp);
    }
    vfi.children.push_back(tr);
    root.children.push_back(vfi);
    return encode(root);
}

// A PE32 file with one section, .rsrc, holding an RT_VERSION resource in the given languages.
Bytes pe_with_versions(const std::vector<std::pair<uint16_t, Bytes>>& languages, bool pe32_plus = false) {
    Bytes f(0x200);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3C, 0x40);
    std::memcpy(&f[0x40], "PE\0\0", 4);
    size_t opt = 0x40 + 24;
    // Both sizes are the fixed part plus 16 directories of 8 bytes: 96 + 128 for PE32 and 112 +
    // 128 for PE32+. The section table follows directly, so sec is derived from this value.
    uint16_t opt_size = pe32_plus ? 240 : 224;
    put16(f, 0x40 + 4, pe32_plus ? 0x8664 : 0x14C);
    put16(f, 0x40 + 6, 1);
    put16(f, 0x40 + 20, opt_size);
    put16(f, opt, pe32_plus ? 0x20B : 0x10B);
    put32(f, opt + 60, 0x200); // SizeOfHeaders
    size_t dirs = pe32_plus ? 112 : 96;
    // The number of directories is the last fixed field, just before the directories themselves in
    // both formats.
    put32(f, opt + dirs - 4, 16);

    Bytes r; // the resource section, at RVA 0x1000
    // Resizes the section to end exactly behind this directory, so directories must be laid down
    // in ascending order; a call with an earlier offset would cut off what follows it.
    auto dir = [&](size_t at, uint16_t ids) {
        r.resize(at + 16 + ids * 8u);
        put16(r, at + 14, ids);
    };
    dir(0, 1);
    // Resource type 16 is RT_VERSION. The directory takes 16 + 8 = 24 bytes, so the next one
    // starts at 0x18 and the language directory at 0x30.
    put32(r, 16, 16);
    put32(r, 20, 0x80000000 | 0x18);
    dir(0x18, 1);
    put32(r, 0x18 + 16, 1);
    put32(r, 0x18 + 20, 0x80000000 | 0x30);
    size_t l3 = 0x30;
    dir(l3, static_cast<uint16_t>(languages.size()));
    size_t entries = r.size();
    // All data entries are reserved together before any data, so their offsets are known while the
    // language directory is filled. With one language they start at 0x30 + 24 = 0x48, and the
    // version block at 0x58.
    r.resize(entries + 16 * languages.size());
    for (size_t i = 0; i < languages.size(); ++i) {
        put32(r, l3 + 16 + i * 8, languages[i].first);
        put32(r, l3 + 20 + i * 8, static_cast<uint32_t>(entries + i * 16));
    }
    for (size_t i = 0; i < languages.size(); ++i) {
        pad4(r);
        // The data entry holds an RVA, so the section's 0x1000 is added; the directory offsets
        // above are relative to the section.
        put32(r, entries + i * 16, static_cast<uint32_t>(0x1000 + r.size()));
        put32(r, entries + i * 16 + 4, static_cast<uint32_t>(languages[i].second.size()));
        r.insert(r.end(), languages[i].second.begin(), languages[i].second.end());
    }
    put32(f, opt + dirs + 16, 0x1000);
    put32(f, opt + dirs + 20, static_cast<uint32_t>(r.size()));
    size_t sec = opt + opt_size;
    std::memcpy(&f[sec], ".rsrc", 5);
    put32(f, sec + 8, static_cast<uint32_t>(r.size()));
    put32(f, sec + 12, 0x1000);
    put32(f, sec + 16, static_cast<uint32_t>(r.size()));
    put32(f, sec + 20, 0x200);
    f.insert(f.end(), r.begin(), r.end());
    return f;
}

// Strings come back from query in code page 949, so an expected Korean text has to be converted
// before it is compared. A text without a CP949 form makes value() fail.
std::string cp949(std::u16string_view s) {
    return text::utf16_to_cp949(s).value();
}

TEST(PeVersion, ReadsStringsFixedInfoAndTranslations) {
    Block spec;
    spec.strings = {{u"CompanyName", u"Microsoft Corporation"},
                    {u"FileDescription", u"\uD55C\uAE00 \uC124\uCE58"}, // 한글 설치
                    {u"FileVersion", u"2.1.3.4"},
                    {u"Comments", u""}};
    // The two formats place the data directories 16 bytes apart, so the same version block must be
    // found through either layout.
    for (bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        auto info = pe_version::read(pe_with_versions({{0x412, version_block(spec)}}, plus));
        ASSERT_TRUE(info) << info.error().message();
        ASSERT_TRUE(info->fixed);
        EXPECT_EQ(info->fixed->file_version_ms, 0x00020001u);
        EXPECT_EQ(info->fixed->file_version_ls, 0x00030004u);
        EXPECT_EQ(info->fixed->file_type, 2u);
        ASSERT_EQ(info->translations.size(), 1u);
        EXPECT_EQ(info->translations[0], std::make_pair(uint16_t{0x412}, uint16_t{0x3B5}));
        ASSERT_EQ(info->tables.size(), 1u);
        EXPECT_EQ(info->tables[0].key, "041203b5");
        EXPECT_EQ(pe_version::query(*info, "CompanyName"), "Microsoft Corporation");
        // Names are matched without regard to case.
        EXPECT_EQ(pe_version::query(*info, "companyname"), "Microsoft Corporation");
        EXPECT_EQ(pe_version::query(*info, "FileDescription"), cp949(u"\uD55C\uAE00 \uC124\uCE58"));
        EXPECT_EQ(pe_version::query(*info, "Comments"), std::nullopt); // empty: nothing
        EXPECT_EQ(pe_version::query(*info, "ProductName"), std::nullopt);
    }
}

TEST(PeVersion, QueryFallsBackToTable040904E4) {
    struct Row {
        const char* name;
        Block spec;
        std::optional<std::string> company;
    };
    Block no_translation;
    no_translation.table = u"040904E4";
    no_translation.translations = {};
    no_translation.strings = {{u"CompanyName", u"Borland"}};
    Block other_table = no_translation;
    // The translation leads to 040904b0, which is not in the file, so the answer has to come from
    // the fallback table. That table's key is in lower case here and in upper case in the row
    // before, so its case must not matter.
    other_table.translations = {{0x0409, 0x04B0}}; // names a table the file lacks
    other_table.table = u"040904e4";
    // The file does hold a CompanyName, but in a table that is neither named by a translation nor
    // the fallback. The query must give nothing and not take whatever table exists.
    Block neither;
    neither.table = u"040904b0";
    neither.translations = {};
    neither.strings = {{u"CompanyName", u"Nobody"}};
    const Row rows[] = {
        {"no translation", no_translation, "Borland"},
        {"translation names a missing table", other_table, "Borland"},
        {"only another table", neither, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto info = pe_version::read(pe_with_versions({{0x409, version_block(row.spec)}}));
        ASSERT_TRUE(info) << info.error().message();
        EXPECT_EQ(pe_version::query(*info, "CompanyName"), row.company);
    }
}

TEST(PeVersion, PicksTheLanguageWindowsWould) {
    auto block = [](std::u16string company) {
        Block b;
        b.strings = {{u"CompanyName", std::move(company)}};
        return version_block(b);
    };
    struct Row {
        std::vector<std::pair<uint16_t, Bytes>> languages;
        uint16_t asked;
        std::string company;
    };
    // The rows fix the order of choice: a neutral entry, id 0, wins even over the language asked
    // for; then comes the language asked for; if neither is there, the first entry listed is
    // taken. Arabic comes first in two rows where another language is expected, so simply taking
    // the first entry would fail.
    const Row rows[] = {
        {{{0x401, block(u"Arabic")}, {0x409, block(u"English")}, {0x412, block(u"Korean")}},
         pe_version::kKorean,
         "Korean"},
        {{{0x401, block(u"Arabic")}, {0x409, block(u"English")}, {0x412, block(u"Korean")}},
         pe_version::kEnglishUs,
         "English"},
        {{{0x000, block(u"Neutral")}, {0x412, block(u"Korean")}}, pe_version::kKorean, "Neutral"},
        {{{0x401, block(u"Arabic")}, {0x407, block(u"German")}}, pe_version::kKorean, "Arabic"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.company);
        auto info = pe_version::read(pe_with_versions(row.languages), row.asked);
        ASSERT_TRUE(info);
        EXPECT_EQ(pe_version::query(*info, "CompanyName"), row.company);
    }
}

TEST(PeVersion, RefusesBrokenFilesWithoutReadingPastThem) {
    Block spec;
    spec.strings = {{u"CompanyName", u"X"}};
    const Bytes good = pe_with_versions({{0x412, version_block(spec)}});
    // Returns a changed copy, so rows cannot affect each other. Width 2 is for 16-bit fields,
    // where a 32-bit write would also overwrite the field behind.
    auto with = [&](size_t at, uint32_t value, int width = 4) {
        Bytes b = good;
        width == 2 ? put16(b, at, static_cast<uint16_t>(value)) : put32(b, at, value);
        return b;
    };
    const size_t opt = 0x40 + 24, rsrc = 0x200;
    struct Row {
        const char* name;
        Bytes file;
        ErrorCode error;
    };
    // Offsets follow the one-language layout. At rsrc, 12 holds both entry counts, 16 the type id,
    // 20 the offset of the subdirectory, 0x48 the data's RVA and 0x4C its size. Cutting at 0x50
    // keeps that RVA and size but none of the data they point to. NotFound stands for a
    // well-formed file without version information, Format for a damaged one.
    const Row rows[] = {
        {"empty", {}, ErrorCode::Format},
        {"text file", Bytes{'h', 'e', 'l', 'l', 'o'}, ErrorCode::Format},
        {"MZ only", Bytes(good.begin(), good.begin() + 64), ErrorCode::Format},
        {"e_lfanew past the end", with(0x3C, 0xFFFFFFF0), ErrorCode::Format},
        {"unknown optional header", with(opt, 0x999, 2), ErrorCode::Format},
        {"huge optional header", with(0x40 + 20, 0xFFFF, 2), ErrorCode::Format},
        {"65535 sections", with(0x40 + 6, 0xFFFF, 2), ErrorCode::Format},
        {"no resource directory", with(opt + 96 + 16, 0), ErrorCode::NotFound},
        {"resource RVA outside every section", with(opt + 96 + 16, 0x7FFFFFFF), ErrorCode::Format},
        {"resource directory claims 65535 entries", with(rsrc + 12, 0xFFFFFFFF), ErrorCode::Format},
        {"no RT_VERSION", with(rsrc + 16, 3), ErrorCode::NotFound},
        {"subdirectory offset past the end", with(rsrc + 20, 0x8FFFFFF0), ErrorCode::Format},
        {"data RVA past the end", with(rsrc + 0x48, 0xFFFFFFF0), ErrorCode::Format},
        {"cut in the resource section", Bytes(good.begin(), good.begin() + rsrc + 0x50), ErrorCode::Format},
    };
    // The same bytes as a file: its reader serves the headers from the file's first 4 KB.
    char folder[] = "/tmp/qv-pe-version-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so the name must be a writable array and not a
    // literal.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    auto read_as_file = [&](const Bytes& bytes) {
        const std::string path = std::string(folder) + "/file.dll";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        auto info = pe_version::read_file(path);
        // The file is gone before the caller looks at the result, so the result must stand on its
        // own.
        std::remove(path.c_str());
        return info;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto info = pe_version::read(row.file);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().code(), row.error);
        // Reading from a file must report the same error code as reading from memory, for each
        // kind of damage.
        auto from_file = read_as_file(row.file);
        ASSERT_FALSE(from_file);
        EXPECT_EQ(from_file.error().code(), row.error);
    }
    // A resource size far beyond the file is cut at the file's end and still parses.
    auto long_size = pe_version::read(with(rsrc + 0x4C, 0xFFFFFFFF));
    ASSERT_TRUE(long_size);
    EXPECT_EQ(pe_version::query(*long_size, "CompanyName"), "X");
    // A file longer than the headers' 4 KB: the resource read beyond them comes from the file itself.
    Bytes padded = good;
    // The zeros go behind the section, so no offset changes and the same string must still be
    // found.
    padded.resize(good.size() + 8192);
    for (const Bytes& file : {good, with(rsrc + 0x4C, 0xFFFFFFFF), padded}) {
        auto info = read_as_file(file);
        ASSERT_TRUE(info) << info.error().message();
        EXPECT_EQ(pe_version::query(*info, "CompanyName"), "X");
    }
    ::rmdir(folder);
}

TEST(PeVersion, ParsesBlocksWithLyingLengths) {
    Block spec;
    spec.strings = {{u"CompanyName", u"Microsoft"}, {u"ProductName", u"Windows"}};
    const Bytes good = version_block(spec);
    struct Row {
        const char* name;
        Bytes block;
        bool parses;
    };
    auto with16 = [&](size_t at, uint16_t v) {
        Bytes b = good;
        put16(b, at, v);
        return b;
    };
    // These blocks go to parse without a PE file around them. Lengths that are too large are
    // tolerated, but the root key must be complete and correct. A root length of 8 leaves room for
    // one character of the key after the 6-byte header, and the 20-byte cut keeps seven characters
    // and no terminator.
    const Row rows[] = {
        {"root longer than the block", with16(0, 0xFFFF), true},
        {"root too short for its key", with16(0, 8), false},
        {"root length zero", with16(0, 0), false},
        {"fixed info length past the end", with16(2, 0xFFFF), true},
        {"no root key terminator", Bytes(good.begin(), good.begin() + 20), false},
        {"wrong root key", with16(6, 'X'), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto info = pe_version::parse(row.block);
        EXPECT_EQ(info.has_value(), row.parses);
    }
}

// What 7-Zip shows of a PE file's version information ("7z l -slt"): name -> every value it lists.
std::map<std::string, std::set<std::string>> seven_zip_version(const std::string& file) {
    // A set for each name, because a file may list a name more than once and the caller asks only
    // whether its value is among them. If the command cannot be started the map stays empty, which
    // the caller treats as a failure.
    std::map<std::string, std::set<std::string>> out;
    std::string cmd = "7z l -slt '" + file + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char line[4096];
    bool in_comment = false;
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s == "Comment = ") {
            // The strings are printed between a line "{" and a line "}" after this heading. The
            // flag keeps other properties out of the map, and the first closing brace ends the
            // reading.
            in_comment = true;
        } else if (in_comment && s == "}") {
            break;
        } else if (in_comment && s != "{") {
            // FileVersion: 10.0.18362.1350
            size_t colon = s.find(':');
            // Only the first colon separates, so a value may contain others. In the example above
            // the colon is at 11 and the value starts at 13. For a line ending in its colon, colon
            // + 2 is past the end and substr would throw, so an empty value is stored.
            if (colon != std::string::npos)
                out[s.substr(0, colon)].insert(colon + 2 <= s.size() ? s.substr(colon + 2) : "");
        }
    }
    pclose(p);
    return out;
}

TEST(PeVersionWine, AgreesWith7ZipOnWinesOwnDlls) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    if (!prefix || !*prefix)
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    if (std::system("7z >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "7z is not installed";
    std::string sys = std::string(prefix) + "/drive_c/windows/system32/";
    for (const char* dll : {"kernel32.dll", "user32.dll", "advapi32.dll", "ntdll.dll", "shell32.dll"}) {
        SCOPED_TRACE(dll);
        auto ours = pe_version::read_file(sys + dll);
        ASSERT_TRUE(ours) << ours.error().message();
        auto theirs = seven_zip_version(sys + dll);
        ASSERT_FALSE(theirs.empty());
        for (const char* name :
             {"CompanyName", "FileDescription", "FileVersion", "ProductName", "OriginalFilename"}) {
            SCOPED_TRACE(name);
            auto value = pe_version::query(*ours, name);
            ASSERT_TRUE(value);
            // A name that 7-Zip did not list gets an empty set from operator[], so the check fails
            // and prints our value.
            EXPECT_TRUE(theirs[name].contains(*value)) << *value;
        }
        EXPECT_EQ(pe_version::query(*ours, "CompanyName"), "Microsoft Corporation");
    }
    // A Wine program without version information, and a text file.
    EXPECT_EQ(pe_version::read_file(std::string(prefix) + "/drive_c/windows/notepad.exe").error().code(),
              ErrorCode::NotFound);
    EXPECT_EQ(pe_version::read_file(std::string(prefix) + "/drive_c/windows/win.ini").error().code(),
              ErrorCode::Format);
}

} // namespace
