/*
 * Builds small PE images in memory and checks what ReadPeSections makes of them. Image holds the
 * header values, with defaults that form a valid one-section file; a test changes the few it is
 * about and Bytes lays them out. The reader's answer has two layers: an outer result that tells
 * whether reading worked, and an inner optional that is empty when the headers are no usable
 * image. The tests cover which headers are accepted, how section values are rounded and cut, and
 * which file alignment is used.
 */
#include "kiven/pe_sections.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kiven::CMemoryBytes;
using kiven::ReadPeSections;

// The four numbers stand in the order in which the section header stores them: virtual size,
// virtual address, raw size, raw offset.
struct Section {
    const char* name;
    std::uint32_t vsz, rva, rsz, raw;
};

// A PE image: DOS header with the PE offset at byte 60, the file header, an optional header of
// `optional_size` bytes and the section table, padded with zeros to `file_size` bytes.
struct Image {
    const char* mz = "MZ";
    std::uint32_t pe_offset = 0x80;
    std::uint16_t magic = 0x10B;
    // The size of a PE32 optional header with its 16 data directories; PE32+ needs 240. It also
    // decides where the section table starts.
    std::uint16_t optional_size = 224;
    std::uint32_t section_alignment = 0x1000;
    std::uint32_t file_alignment = 0x200;
    std::vector<Section> sections = {{".text", 0x1234, 0x1000, 0x300, 0x400}};
    std::size_t file_size = 0x2000;

    std::vector<std::uint8_t> Bytes() const {
        // Four bytes of signature and 20 of file header come before the optional header. With the
        // defaults the table starts at 128 + 24 + 224 = 376.
        std::size_t table = pe_offset + 24 + optional_size;
        // Built in a string: its buffer is never null, which the compiler's null checks can see.
        std::string out(std::max(file_size, table + 40 * sections.size()), '\0');
        // Writes byte by byte, low byte first as PE requires, whatever the byte order of the host;
        // 0x1234 becomes 34 12.
        auto put16 = [&](std::size_t at, std::uint32_t v) {
            out[at] = static_cast<char>(v & 0xFF);
            out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            put16(at, v & 0xFFFF);
            put16(at + 2, v >> 16);
        };
        std::memcpy(out.data(), mz, 2);
        put32(60, pe_offset);
        std::memcpy(out.data() + pe_offset, "PE\0\0", 4);
        // The first 4 skips the signature; the section count lies 2 bytes into the file header and
        // the optional header's size 16 bytes in. Fields not written stay zero.
        put16(pe_offset + 4 + 2, static_cast<std::uint32_t>(sections.size()));
        put16(pe_offset + 4 + 16, optional_size);
        std::size_t opt = pe_offset + 24;
        put16(opt, magic);
        // Both alignments lie at the same offsets in PE32 and PE32+, so one layout serves either
        // magic.
        put32(opt + 32, section_alignment);
        put32(opt + 36, file_alignment);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            std::size_t s = table + 40 * i;
            // Fills the rest of the 8-byte field with zeros; a name of eight characters takes it
            // whole, without a terminator, as the format allows.
            std::strncpy(out.data() + s, sections[i].name, 8);
            put32(s + 8, sections[i].vsz);
            put32(s + 12, sections[i].rva);
            put32(s + 16, sections[i].rsz);
            put32(s + 20, sections[i].raw);
        }
        // The buffer is at least file_size long, so this can only cut: a small file_size drops
        // whatever was laid out past it.
        out.resize(file_size);
        return std::vector<std::uint8_t>(out.begin(), out.end());
    }
};

// Headers that are no well-formed PE image leave the file to the raw scan alone.
TEST(PeSections, HeadersThatAreNoImage) {
    struct Row {
        const char* label;
        Image image;
        bool read;
    };
    Image zm, no_offset, no_sections, short_optional, pe32plus, pe32plus_short, beyond_end;
    zm.mz = "ZM";
    no_offset.pe_offset = 0;
    no_sections.sections.clear();
    // One byte short of what PE32 needs.
    short_optional.optional_size = 223;
    pe32plus.magic = 0x20B;
    pe32plus.optional_size = 240;
    // Keeps the default 224 bytes, enough for PE32 but not for this magic.
    pe32plus_short.magic = 0x20B;
    // The raw offset equals the file size of 0x2000, so not one byte of the section is in the
    // file.
    beyond_end.sections = {{".text", 0x1000, 0x1000, 0x200, 0x2000}};
    Image many, too_many;
    many.sections.assign(96, {".s", 0x1000, 0x1000, 0x200, 0x1000});
    // Differs from the row before only in the count. The table ends at 376 + 97 * 40 = 4256, well
    // inside the 8192-byte file, so it is the limit of 96 that refuses it.
    too_many.sections.assign(97, {".s", 0x1000, 0x1000, 0x200, 0x1000});
    const Row rows[] = {
        {"MZ", Image{}, true},
        {"ZM", zm, true},
        {"PE offset 0", no_offset, false},
        {"no sections", no_sections, false},
        {"optional header of 223 bytes", short_optional, false},
        {"PE32+ with 240 bytes", pe32plus, true},
        {"PE32+ with 224 bytes", pe32plus_short, false},
        {"raw data starts at the end of the file", beyond_end, false},
        {"96 sections", many, true},
        {"97 sections", too_many, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::uint8_t> bytes = row.image.Bytes();
        CMemoryBytes source(bytes);
        auto read = ReadPeSections(source);
        // Headers that are no image are an ordinary answer and not an error, so the outer result
        // must hold in the refused rows too.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->has_value(), row.read);
    }
    std::vector<std::uint8_t> bytes = Image{}.Bytes();
    // Overwrites the signature at the default PE offset and leaves the other headers valid.
    std::memcpy(bytes.data() + 0x80, "PX\0\0", 4);
    CMemoryBytes source(bytes);
    EXPECT_FALSE(*ReadPeSections(source));
}

TEST(PeSections, SectionsAreAlignedAndCutAtTheEndOfTheFile) {
    Image image;
    // Small enough that .tail, starting at 0xE00, has only 0x200 bytes left.
    image.file_size = 0x1000;
    image.sections = {{".text", 0x1234, 0x1010, 0x2F0, 0x410},   // rounded: address and offset down, sizes up
                      {".data", 0, 0x3000, 0x300, 0x800},        // no virtual size: the raw size rounded up
                      {".bss", 0x500, 0x4000, 0, 0},             // no raw data
                      {".tail", 0x1000, 0x5000, 0x2000, 0xE00}}; // runs past the end: cut there
    std::vector<std::uint8_t> bytes = image.Bytes();
    CMemoryBytes source(bytes);
    auto read = ReadPeSections(source);
    ASSERT_TRUE(read && *read);
    const auto& s = (*read)->sections;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, ".text");
    // With alignments of 0x1000 and 0x200, address 0x1010 goes down to 0x1000 and virtual size
    // 0x1234 up to 0x2000; raw offset 0x410 goes down to 0x400 and raw size 0x2F0 up to 0x400.
    EXPECT_EQ(s[0].rva, 0x1000u);
    EXPECT_EQ(s[0].vsz, 0x2000u);
    EXPECT_EQ(s[0].raw, 0x400u);
    EXPECT_EQ(s[0].rsz, 0x400u);
    // The values as the header gave them are kept beside the rounded ones.
    EXPECT_EQ(s[0].urva, 0x1010u);
    EXPECT_EQ(s[0].ursz, 0x2F0u);
    EXPECT_EQ(s[1].vsz, 0x1000u);
    EXPECT_FALSE(s[2].HasRawData());
    EXPECT_EQ(s[3].raw, 0xE00u);
    EXPECT_EQ(s[3].rsz, 0x200u);
}

// Some linkers place sections at 512-byte boundaries whatever the header's file alignment says.
TEST(PeSections, A512ByteBoundaryOverridesTheFileAlignment) {
    Image image;
    image.file_alignment = 0x1000;
    // Leaves room behind the section, so a raw size wrongly rounded to 0x1000 would show instead
    // of being cut at the end of the file.
    image.file_size = 0x3000;
    image.sections = {{".text", 0x1000, 0x1000, 0x300, 0x600}};
    std::vector<std::uint8_t> bytes = image.Bytes();
    CMemoryBytes source(bytes);
    auto read = ReadPeSections(source);
    ASSERT_TRUE(read && *read);
    // Raw offset 0x600 is three times 512 but no multiple of 0x1000. Rounding by the header's
    // value would move it down to 0, away from the section's data.
    EXPECT_EQ((*read)->file_alignment, 512u);
    EXPECT_EQ((*read)->sections[0].raw, 0x600u);
    EXPECT_EQ((*read)->sections[0].rsz, 0x400u);
}

} // namespace
