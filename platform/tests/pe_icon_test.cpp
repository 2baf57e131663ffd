// The icon of a PE file against 7-Zip's extraction of the same file's icon resources: the image we take
// is byte for byte one of the icons 7-Zip writes, the 32-pixel one of the file's first group.

#include "../../support/tests/temp_folder.h"
#include "platform/pe_icon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

namespace {

namespace stdfs = std::filesystem;
namespace pe_icon = qv::platform::pe_icon;

// The tests look for a program in this folder before relying on it, so a machine without Wine
// still passes.
constexpr const char* kWine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

// A file that cannot be opened gives an empty vector, because the stream iterator is then at its
// end from the start.
std::vector<uint8_t> Bytes(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Grows the buffer with zeros when the field lies past its end, so the builders can write fields
// without sizing the buffer first. Bits of v above the low 16 are dropped.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

// Low half first keeps the field little-endian, as PE and icon structures need: 0x12345678 is
// stored as 78 56 34 12.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

struct Resource {
    // Both are numeric resource ids; the tests use type 14 for an icon group and type 3 for a
    // single icon image. The members of a group refer to images by this name.
    uint32_t type, name;
    std::vector<uint8_t> data;
};

// A PE32 file with one section, .rsrc, holding these resources (each in language 0).
std::vector<uint8_t> PeWith(const std::vector<Resource>& resources) {
    // All the headers fit in these 0x200 bytes and the section's bytes follow at once. The same
    // 0x200 must therefore appear as the size of the headers and as the section's file offset
    // below.
    std::vector<uint8_t> f(0x200);
    f[0] = 'M';
    f[1] = 'Z';
    Put32(f, 0x3C, 0x40);
    std::memcpy(&f[0x40], "PE\0\0", 4);
    // The optional header follows the 4-byte signature and the 20-byte file header, so it starts
    // at 0x58.
    const size_t opt = 0x40 + 24;
    Put16(f, 0x40 + 4, 0x14C);
    Put16(f, 0x40 + 6, 1);
    // 96 fixed bytes plus 16 data directories of 8 bytes. The section table begins this far after
    // opt, so the offset computed for sec has to use the same number.
    Put16(f, 0x40 + 20, 224);
    Put16(f, opt, 0x10B);
    Put32(f, opt + 60, 0x200);
    Put32(f, opt + 92, 16);
    // Types keep the order in which they first appear and are not sorted, so the caller's list
    // decides the order of the root directory.
    std::vector<uint32_t> types;
    for (const auto& r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end())
            types.push_back(r.type);
    std::vector<uint8_t> r; // at RVA 0x1000
    // Appends an empty directory: a 16-byte header, with the number of id entries at offset 14,
    // and 8 bytes for each entry. It returns an offset and not a pointer because r moves as it
    // grows.
    auto dir = [&](size_t count) {
        const size_t at = r.size();
        r.resize(at + 16 + count * 8);
        Put16(r, at + 14, static_cast<uint32_t>(count));
        return at;
    };
    const size_t root = dir(types.size());
    std::vector<std::pair<size_t, const Resource*>> data_entries;
    for (size_t t = 0; t < types.size(); ++t) {
        std::vector<const Resource*> of_type;
        for (const auto& res : resources)
            if (res.type == types[t])
                of_type.push_back(&res);
        const size_t names = dir(of_type.size());
        Put32(r, root + 16 + t * 8, types[t]);
        // The high bit says that the entry leads to another directory and not to data. The other
        // bits count from the start of the section; they are not an RVA.
        Put32(r, root + 20 + t * 8, 0x80000000u | static_cast<uint32_t>(names));
        for (size_t n = 0; n < of_type.size(); ++n) {
            const size_t langs = dir(1);
            Put32(r, names + 16 + n * 8, of_type[n]->name);
            Put32(r, names + 20 + n * 8, 0x80000000u | static_cast<uint32_t>(langs));
            // The leaf sits right behind its language directory, and its offset is stored without
            // the high bit. Its address and size stay zero until the whole tree is laid out.
            const size_t entry = r.size();
            r.resize(entry + 16);
            Put32(r, langs + 16, 0);
            Put32(r, langs + 20, static_cast<uint32_t>(entry));
            data_entries.emplace_back(entry, of_type[n]);
        }
    }
    // Data goes behind the finished tree, so addresses are known only now, and unlike the tree's
    // offsets they are RVAs. With a single resource the tree takes 24 + 24 + 24 + 16 = 88 bytes,
    // so its data lands at RVA 0x1058.
    for (auto [entry, res] : data_entries) {
        Put32(r, entry, static_cast<uint32_t>(0x1000 + r.size()));
        Put32(r, entry + 4, static_cast<uint32_t>(res->data.size()));
        r.insert(r.end(), res->data.begin(), res->data.end());
    }
    // The resource table is data directory 2, hence 96 + 2 * 8; its size follows 4 bytes later.
    Put32(f, opt + 96 + 16, 0x1000);
    Put32(f, opt + 96 + 20, static_cast<uint32_t>(r.size()));
    const size_t sec = opt + 224;
    std::memcpy(&f[sec], ".rsrc", 5);
    Put32(f, sec + 8, static_cast<uint32_t>(r.size()));
    Put32(f, sec + 12, 0x1000);
    Put32(f, sec + 16, static_cast<uint32_t>(r.size()));
    Put32(f, sec + 20, 0x200);
    f.insert(f.end(), r.begin(), r.end());
    return f;
}

// A 32-bit icon image (colour rows, then mask rows) of one colour.
std::vector<uint8_t> IconImage(int size) {
    std::vector<uint8_t> b(40);
    Put32(b, 0, 40);
    Put32(b, 4, static_cast<uint32_t>(size));
    // An icon's header counts the colour rows and the mask rows together, so the height is twice
    // the visible one.
    Put32(b, 8, static_cast<uint32_t>(size * 2));
    Put16(b, 12, 1);
    Put16(b, 14, 32);
    b.resize(b.size() + static_cast<size_t>(size * size) * 4, 0x80);
    // The mask has one bit per pixel and each row is padded to 4 bytes. For size 16 that is 4
    // bytes a row, 64 in all, and the image is 40 + 1024 + 64 = 1128 bytes.
    b.resize(b.size() + static_cast<size_t>((size + 31) / 32 * 4 * size), 0);
    return b;
}

// An icon group naming (width, id) members, each of 32 bits; count as stated when given.
std::vector<uint8_t> Group(const std::vector<std::pair<int, uint16_t>>& members,
                           std::optional<uint16_t> count = std::nullopt) {
    std::vector<uint8_t> g;
    Put16(g, 2, 1);
    // A stated count can exceed the members really written, which lets a test claim entries that
    // lie past the end of the group.
    Put16(g, 4, count.value_or(static_cast<uint16_t>(members.size())));
    for (const auto& [width, id] : members) {
        const size_t at = g.size();
        g.resize(at + 14);
        // Width and height share one value. The image size at offset 8 of the entry stays zero, so
        // only the id at offset 12 ties the member to its image.
        g[at] = static_cast<uint8_t>(width);
        g[at + 1] = static_cast<uint8_t>(width);
        Put16(g, at + 4, 1);
        Put16(g, at + 6, 32);
        Put16(g, at + 12, id);
    }
    return g;
}

TEST(PeIcon, TheImageIsOneOf7ZipsIconsAndAsWideAsAsked) {
    if (!stdfs::exists(std::string(kWine) + "/notepad.exe"))
        GTEST_SKIP() << "Wine's programs are not installed";
    for (const char* program : {"notepad.exe", "iexplore.exe", "msiexec.exe"}) {
        SCOPED_TRACE(program);
        const std::string file = std::string(kWine) + "/" + program;
        qv_test::TempFolder out("qv-icon");
        ASSERT_EQ(
            std::system(
                ("7z x -y -o'" + out.path().string() + "' '" + file + "' -r '*.ico' >/dev/null").c_str()),
            0);
        auto ico = pe_icon::read_file(file, 32);
        ASSERT_TRUE(ico) << ico.error().message();
        ASSERT_GT(ico->size(), 22u);
        EXPECT_EQ((*ico)[6], 32); // width
        // An .ico with one image has a 6-byte header and a 16-byte directory entry, so the image
        // starts at 22. Only the image is compared, not the bytes in front of it.
        const std::vector<uint8_t> image(ico->begin() + 22, ico->end());
        bool found = false;
        for (const auto& entry : stdfs::recursive_directory_iterator(out.path()))
            if (entry.is_regular_file()) {
                const auto extracted = Bytes(entry.path());
                found |= extracted.size() > 22 &&
                         std::vector<uint8_t>(extracted.begin() + 22, extracted.end()) == image;
            }
        EXPECT_TRUE(found);
        // The same from memory.
        auto again = pe_icon::read(Bytes(file), 32);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *ico);
    }
}

// The image goes to an image decoder: one whose header promises more than its bytes hold is passed over
// for the group's next, and the .ico's directory entry states what the image itself is.
TEST(PeIcon, PassesOverMissingOrUnsoundImages) {
    std::vector<uint8_t> cut = IconImage(16);
    cut.pop_back(); // the mask's last row short
    std::vector<uint8_t> compressed = IconImage(16);
    Put32(compressed, 16, 1);
    std::vector<uint8_t> odd = IconImage(16);
    Put32(odd, 8, 17);
    std::vector<uint8_t> wide = IconImage(16);
    Put32(wide, 4, 4000);
    const std::vector<uint8_t> good = IconImage(32);
    // The tests ask for 16 pixels, which id 2 matches exactly. Getting id 9 back therefore shows
    // that id 2 was tried and rejected, or was not there.
    const auto two = Group({{16, 2}, {32, 9}});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::optional<qv::ErrorCode> error; // nothing: the 32-pixel image (id 9)
    };
    const Case cases[] = {
        {"16-pixel member missing", PeWith({{14, 1, two}, {3, 9, good}}), {}},
        {"16-pixel image cut short", PeWith({{14, 1, two}, {3, 2, cut}, {3, 9, good}}), {}},
        {"compressed image", PeWith({{14, 1, two}, {3, 2, compressed}, {3, 9, good}}), {}},
        {"odd image height", PeWith({{14, 1, two}, {3, 2, odd}, {3, 9, good}}), {}},
        {"image wider than its bytes", PeWith({{14, 1, two}, {3, 2, wide}, {3, 9, good}}), {}},
        {"count beyond the group", PeWith({{14, 1, Group({{32, 9}}, 5000)}, {3, 9, good}}), {}},
        {"no sound image", PeWith({{14, 1, Group({{16, 2}})}, {3, 2, cut}}), qv::ErrorCode::NotFound},
        {"empty group", PeWith({{14, 1, Group({})}, {3, 9, good}}), qv::ErrorCode::NotFound},
        {"images but no group", PeWith({{3, 9, good}}), qv::ErrorCode::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ico = pe_icon::read(c.file, 16);
        if (c.error) {
            ASSERT_FALSE(ico);
            EXPECT_EQ(ico.error().code(), *c.error) << ico.error().message();
            continue;
        }
        ASSERT_TRUE(ico) << ico.error().message();
        ASSERT_EQ(ico->size(), 22 + good.size());
        EXPECT_TRUE(std::equal(good.begin(), good.end(), ico->begin() + 22));
        // Byte 6 is the width in the directory entry and byte 12 the low byte of its bits per
        // pixel; both are 32 for this image.
        EXPECT_EQ((*ico)[6], 32);
        EXPECT_EQ((*ico)[12], 32);
    }
    // Every shorter copy of a sound file fails cleanly or gives the whole image.
    const auto file = PeWith({{14, 1, Group({{32, 9}})}, {3, 9, good}});
    // A step of 7 alternates odd and even lengths, so the cuts also fall inside fields. The image
    // is the last data in the file, so each cut shortens it.
    for (size_t n = 0; n < file.size(); n += 7) {
        if (auto ico = pe_icon::read(std::span(file).first(n))) {
            EXPECT_EQ(ico->size(), 22 + good.size()) << n;
        }
    }
}

TEST(PeIcon, FilesWithoutIconsAndBrokenFilesSaySo) {
    const std::vector<uint8_t> none = {'M', 'Z'};
    EXPECT_FALSE(pe_icon::read(none));
    qv_test::TempFolder folder("qv-icon");
    // A directory given in place of a file must come back as an error, just like a path that does
    // not exist.
    EXPECT_FALSE(pe_icon::read_file(folder.path().string()));
    EXPECT_FALSE(pe_icon::read_file((folder.path() / "missing.exe").string()));
    if (stdfs::exists(std::string(kWine) + "/explorer.exe")) {
        auto ico = pe_icon::read_file(std::string(kWine) + "/explorer.exe");
        ASSERT_FALSE(ico);
        EXPECT_EQ(ico.error().code(), qv::ErrorCode::NotFound);
    }
}

} // namespace
