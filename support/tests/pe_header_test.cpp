/*
 * Builds small PE images in memory and checks what the header reader makes of them. The cases
 * start from an Image or from raw bytes, change fields before the build or patch bytes after it,
 * then hand the result to the reader and inspect either the parsed headers or the error. The
 * little-endian put helpers write the fields, so expected values such as 0x98 for the optional
 * header follow from the layout Image uses. Beyond plain parsing, the cases cover address mapping,
 * bounds on counts taken from the file, the caller's section limit and read failures, which must
 * stay distinct from format errors.
 */
#include "support/pe_header.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace pe = qv::pe;
using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits of v in little-endian order and drops the rest, so 0x14C becomes the
// bytes 4C 01. The at() calls throw when a test writes outside the buffer, so the buffer must
// already be large enough.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v & 0xFF);
    b.at(at + 1) = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
// Writes the low half first: 0x63F14D4B is stored as 4B 4D F1 63.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// One row of the section table. Tests fill it by position in braces, so reordering the fields
// would silently change the meaning of those initialisers.
struct SectionSpec {
    std::string name; // up to 8 bytes
    std::uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
};

// A PE image laid out as a linker writes one: e_lfanew 0x80, the headers, the section table, zeros to
// `file_size`. The fields are public so that each case can spoil one of them.
struct Image {
    std::uint32_t pe_offset = 0x80;
    std::uint16_t machine = 0x14C;
    // Selects the layout Build writes, but does not adjust optional_size; a PE32+ case has to set
    // both.
    std::uint16_t magic = pe::kMagicPe32;
    std::uint16_t optional_size = pe::kOptionalHeader32Size;
    std::uint32_t directory_count = 16;
    std::vector<SectionSpec> sections = {
        {".text", 0x1234, 0x1000, 0x1400, 0x400, 0x60000020},
        {".rsrc", 0x300, 0x3000, 0x400, 0x1800, 0x40000040},
    };
    // Final length of the built file. A value below the end of the section table cuts the table
    // off, and a larger one leaves zeros after it.
    std::size_t file_size = 0x2000;

    bool Pe32Plus() const { return magic == pe::kMagicPe32Plus; }
    // The optional header follows the 4-byte signature and the 20-byte file header, so the default
    // image has it at 0x80 + 24 = 0x98.
    std::size_t Optional() const { return pe_offset + 24; }
    // Follows the declared optional header size rather than the standard one, so changing
    // optional_size moves the section table too.
    std::size_t Table() const { return Optional() + optional_size; }

    Bytes Build() const {
        // The buffer is first made large enough for the whole section table, even when file_size
        // is smaller, because the memcpy calls below have no bounds check. The cut to file_size
        // comes last.
        Bytes b(std::max(file_size, Table() + 40 * sections.size()), 0);
        b[0] = 'M';
        b[1] = 'Z';
        put32(b, 0x3C, pe_offset);
        std::memcpy(b.data() + pe_offset, "PE\0\0", 4);
        put16(b, pe_offset + 4, machine);
        put16(b, pe_offset + 6, static_cast<std::uint32_t>(sections.size()));
        put32(b, pe_offset + 8, 0x63F14D4B);
        put16(b, pe_offset + 20, optional_size);
        put16(b, pe_offset + 22, 0x2102);
        // The optional header as far as it is stored; the section table may overwrite a short one.
        Bytes opt(pe::kOptionalHeader64Size, 0);
        // The header is composed at the full PE32+ size whatever optional_size says, so these
        // writes stay in range; only the declared prefix is copied into the image. The offsets
        // from 16 to 68 written here are the same in both formats, except for the image base.
        put16(opt, 0, magic);
        put32(opt, 16, 0x1100);
        put32(opt, 32, 0x1000);
        put32(opt, 36, 0x200);
        put32(opt, 56, 0x4000);
        put32(opt, 60, 0x400);
        put16(opt, 68, 3);
        // PE32+ widens the four stack and heap sizes from 4 to 8 bytes, which moves the directory
        // count from 92 to 108. The 8-byte directory entries start right after the count.
        const std::size_t count_at = Pe32Plus() ? 108 : 92;
        Pe32Plus() ? put64(opt, 24, 0x180000000ull) : put32(opt, 28, 0x400000);
        put32(opt, count_at, directory_count);
        for (std::uint32_t i = 0; i < 16; ++i) {
            // Each entry gets its own values so that a reader off by one index is noticed: entry 2
            // holds 0x3020 and 0x102, entry 15 holds 0x30F0 and 0x10F.
            put32(opt, count_at + 4 + 8 * i, 0x3000 + 0x10 * i);
            put32(opt, count_at + 8 + 8 * i, 0x100 + i);
        }
        std::memcpy(b.data() + Optional(), opt.data(), std::min<std::size_t>(optional_size, opt.size()));
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const SectionSpec& s = sections[i];
            const std::size_t at = Table() + 40 * i;
            // A shorter name keeps the buffer's zeros as padding, while a name of 8 bytes fills
            // the field and has no terminating NUL.
            std::memcpy(b.data() + at, s.name.data(), std::min<std::size_t>(s.name.size(), 8));
            put32(b, at + 8, s.virtual_size);
            put32(b, at + 12, s.virtual_address);
            put32(b, at + 16, s.raw_size);
            put32(b, at + 20, s.raw_pointer);
            put32(b, at + 36, s.characteristics);
        }
        // Truncation has to follow all the writes, which rely on the larger buffer.
        b.resize(file_size);
        return b;
    }
};

TEST(PeHeader, ReadsEveryFieldOfPe32AndPe32Plus) {
    for (std::uint16_t magic : {pe::kMagicPe32, pe::kMagicPe32Plus}) {
        SCOPED_TRACE(magic);
        Image image;
        image.magic = magic;
        image.machine = magic == pe::kMagicPe32 ? 0x14C : 0x8664;
        // Left at the PE32 size, a PE32+ header would lose its last 16 bytes, which are the final
        // two directories.
        image.optional_size = magic == pe::kMagicPe32 ? pe::kOptionalHeader32Size : pe::kOptionalHeader64Size;
        const Bytes bytes = image.Build();
        auto h = pe::ReadHeaders(bytes);
        // ASSERT leaves the test here on failure, so the dereferences of h below are reached only
        // with parsed headers.
        ASSERT_TRUE(h) << h.error().message();
        EXPECT_EQ(h->file_size, bytes.size());
        EXPECT_EQ(h->pe_offset, 0x80u);
        EXPECT_EQ(h->file.machine, image.machine);
        EXPECT_EQ(h->file.section_count, 2u);
        EXPECT_EQ(h->file.time_date_stamp, 0x63F14D4Bu);
        EXPECT_EQ(h->file.optional_header_size, image.optional_size);
        EXPECT_EQ(h->file.characteristics, 0x2102u);
        EXPECT_EQ(h->optional_header_offset, 0x98u);
        EXPECT_EQ(h->section_table_offset, 0x98u + image.optional_size);

        const pe::OptionalHeader& o = h->optional;
        EXPECT_EQ(o.magic, magic);
        EXPECT_EQ(o.IsPe32Plus(), magic == pe::kMagicPe32Plus);
        EXPECT_EQ(o.entry_point, 0x1100u);
        EXPECT_EQ(o.image_base, magic == pe::kMagicPe32 ? 0x400000u : 0x180000000ull);
        EXPECT_EQ(o.section_alignment, 0x1000u);
        EXPECT_EQ(o.file_alignment, 0x200u);
        EXPECT_EQ(o.image_size, 0x4000u);
        EXPECT_EQ(o.headers_size, 0x400u);
        EXPECT_EQ(o.subsystem, 3u);
        EXPECT_EQ(o.directory_count, 16u);
        ASSERT_EQ(o.directories_held, 16u);
        EXPECT_EQ(o.directory_table[15].rva, 0x30F0u);
        EXPECT_EQ(o.directory_table[15].size, 0x10Fu);
        auto rsrc = o.Directory(pe::DirectoryIndex::Resource);
        ASSERT_TRUE(rsrc);
        EXPECT_EQ(rsrc->rva, 0x3020u);
        EXPECT_EQ(rsrc->size, 0x102u);

        ASSERT_EQ(h->sections.size(), 2u);
        const pe::Section& text = h->sections[0];
        EXPECT_EQ(text.name, ".text");
        EXPECT_EQ(text.virtual_size, 0x1234u);
        EXPECT_EQ(text.virtual_address, 0x1000u);
        EXPECT_EQ(text.raw_size, 0x1400u);
        EXPECT_EQ(text.raw_pointer, 0x400u);
        EXPECT_EQ(text.characteristics, 0x60000020u);
        EXPECT_EQ(h->sections[1].name, ".rsrc");
    }
}

TEST(PeHeader, MapsRelativeAddressesToFileOffsets) {
    Image image;
    // The three sections separate the limits on a mapping: .text has more raw than virtual bytes,
    // .rsrc is limited by the end of the file, and .bss has an address range but nothing stored.
    image.sections = {
        {".text", 0x1234, 0x1000, 0x1400, 0x400, 0},
        {".rsrc", 0x300, 0x3000, 0x400, 0x1E00, 0}, // raw data runs 0x200 bytes past the end of the file
        {".bss", 0x800, 0x4000, 0, 0, 0},
    };
    const Bytes bytes = image.Build();
    auto h = pe::ReadHeaders(bytes);
    ASSERT_TRUE(h) << h.error().message();
    const struct {
        std::uint32_t rva;
        std::optional<std::uint64_t> offset;
    } rows[] = {
        {0x1000, 0x400},        // a section's first byte
        {0x23FF, 0x17FF},       // its last raw byte, beyond its virtual size
        {0x2400, std::nullopt}, // past its raw data
        {0x3000, 0x1E00},       //
        {0x31FF, 0x1FFF},       // the file's last byte
        {0x3200, std::nullopt}, // raw data the file does not hold
        {0x4000, std::nullopt}, // no raw data at all
        {0x10, 0x10},           // inside the headers
        {0x3FF, 0x3FF},         //
        {0x400, std::nullopt},  // past SizeOfHeaders, in no section
        {0xFFFFFFFF, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rva);
        // An offset is the raw pointer plus the distance into the section: 0x23FF lies 0x13FF into
        // .text, giving 0x400 + 0x13FF = 0x17FF. Inside the headers the offset equals the address.
        EXPECT_EQ(h->FileOffset(row.rva), row.offset);
    }
}

// Headers a hostile file may carry: each is refused with a message that names the fault, or read with its
// counts bounded, never read past the input.
TEST(PeHeader, HostileHeaders) {
    // One case of the table. With check left null, a case that expects success only requires that
    // the headers are read.
    struct Row {
        const char* name;
        std::function<Bytes()> make;
        const char* error; // a part of the message, or nullptr when the headers are read
        std::function<void(const pe::Headers&)> check = nullptr;
    };
    // Changes the Image before it is built, so the layout follows the change. The returned lambda
    // captures spoil by value because it runs after this call has ended.
    auto with = [](std::function<void(Image&)> spoil) {
        return [spoil] {
            Image image;
            spoil(image);
            return image.Build();
        };
    };
    // Overwrites bytes of a finished default image, so nothing else moves. This makes a field
    // disagree with the real layout, as when e_lfanew points elsewhere while the headers stay at
    // 0x80.
    auto patched = [](std::size_t at, std::uint32_t value, int width = 4) {
        return [=] {
            Bytes b = Image{}.Build();
            width == 2 ? put16(b, at, value) : put32(b, at, value);
            return b;
        };
    };
    // Several values sit right at a limit. The signature and file header need 24 bytes, so an
    // e_lfanew of 0x2000 - 23 is one too far, and 0xFFFFFFF0 + 24 would wrap to 8 in 32-bit
    // arithmetic and look valid. The case with 96 + 24 + 4 bytes holds three whole directories and
    // half of a fourth, which must not count.
    const Row rows[] = {
        {"empty", [] { return Bytes{}; }, "no MZ header"},
        {"DOS header cut short",
         [] {
             Bytes b = Image{}.Build();
             b.resize(63);
             return b;
         },
         "DOS header cut short"},
        {"text", [] { return Bytes(200, 'x'); }, "no MZ header"},
        {"ZM", patched(0, 'Z' | 'M' << 8, 2), nullptr},
        {"e_lfanew past the end", patched(0x3C, 0x10000), "e_lfanew"},
        {"e_lfanew negative as a signed field", patched(0x3C, 0x80000000), "e_lfanew"},
        {"e_lfanew that wraps in 32 bits", patched(0x3C, 0xFFFFFFF0), "e_lfanew"},
        {"e_lfanew leaves no room for the file header", patched(0x3C, 0x2000 - 23), "e_lfanew"},
        {"e_lfanew 0", patched(0x3C, 0), "no PE signature"},
        {"no PE signature", patched(0x80, 'P' | 'X' << 8, 2), "no PE signature"},
        {"optional header size 0", with([](Image& i) { i.optional_size = 0; }), "optional header too small"},
        {"optional header size 1", with([](Image& i) { i.optional_size = 1; }), "optional header too small"},
        {"optional header size 65535", patched(0x80 + 20, 0xFFFF, 2), "optional header cut short"},
        {"optional header too small for any directory", with([](Image& i) { i.optional_size = 96; }), nullptr,
         [](const pe::Headers& h) {
             // The count ends at byte 96 and is therefore still read as stored, although no
             // directory entry fits after it.
             EXPECT_EQ(h.optional.directory_count, 16u);
             EXPECT_TRUE(h.optional.Directories().empty());
             EXPECT_FALSE(h.optional.Directory(pe::DirectoryIndex::Export));
             EXPECT_EQ(h.optional.file_alignment, 0x200u);
             EXPECT_EQ(h.sections.size(), 2u);
         }},
        {"optional header holding three directories", with([](Image& i) { i.optional_size = 96 + 24 + 4; }),
         nullptr, [](const pe::Headers& h) { EXPECT_EQ(h.optional.directories_held, 3u); }},
        {"optional header too small for the alignments", with([](Image& i) { i.optional_size = 34; }),
         nullptr,
         [](const pe::Headers& h) {
             // At 34 bytes only the low half of this field is stored, as 00 10, and the missing
             // half must read as zero. Taking the next two bytes would pick up ".t" from the
             // section table and give 0x742E1000.
             EXPECT_EQ(h.optional.section_alignment, 0x1000u);
             EXPECT_EQ(h.optional.file_alignment, 0u);
             EXPECT_EQ(h.optional.headers_size, 0u);
         }},
        {"data directory count huge", with([](Image& i) { i.directory_count = 0xFFFFFFFF; }), nullptr,
         [](const pe::Headers& h) {
             // The count is reported as the file states it, while directories_held is the bounded
             // number; code that walks directory_table must use the latter.
             EXPECT_EQ(h.optional.directory_count, 0xFFFFFFFFu);
             EXPECT_EQ(h.optional.directories_held, 16u);
         }},
        {"data directory count 2", with([](Image& i) { i.directory_count = 2; }), nullptr,
         [](const pe::Headers& h) {
             // A count of 2 admits indices 0 and 1. The resource directory is index 2, so it is
             // absent even though its bytes are in the header.
             EXPECT_EQ(h.optional.directories_held, 2u);
             EXPECT_FALSE(h.optional.Directory(pe::DirectoryIndex::Resource));
         }},
        {"directories past the standard size ignored", with([](Image& i) { i.optional_size = 0x400; }),
         nullptr,
         [](const pe::Headers& h) {
             // 0x400 bytes would have room for (1024 - 96) / 8 = 116 entries, yet 16 are held. The
             // section table is still located by the declared size.
             EXPECT_EQ(h.optional.directories_held, 16u);
             EXPECT_EQ(h.section_table_offset, 0x98u + 0x400u);
         }},
        {"unknown magic", with([](Image& i) { i.magic = 0x107; }), nullptr,
         [](const pe::Headers& h) {
             // An unknown magic is not an error: the common fields are read, but no directories
             // are offered, since their position depends on the format.
             EXPECT_FALSE(h.optional.IsPe32() || h.optional.IsPe32Plus());
             EXPECT_EQ(h.optional.file_alignment, 0x200u);
             EXPECT_TRUE(h.optional.Directories().empty());
         }},
        {"no sections", with([](Image& i) { i.sections.clear(); }), nullptr,
         [](const pe::Headers& h) { EXPECT_TRUE(h.sections.empty()); }},
        {"96 sections", with([](Image& i) {
             i.sections.resize(96, {".s", 0, 0, 0, 0, 0});
         }),
         nullptr, [](const pe::Headers& h) { EXPECT_EQ(h.sections.size(), 96u); }},
        {"97 sections", with([](Image& i) {
             i.sections.resize(97, {".s", 0, 0, 0, 0, 0});
         }),
         "97 sections, more than 96"},
        {"65535 sections", patched(0x80 + 6, 0xFFFF, 2), "65535 sections"},
        {"section table cut short", with([](Image& i) { i.file_size = i.Table() + 40 + 39; }),
         "section table cut short"},
        {"section name of all 8 bytes", with([](Image& i) { i.sections[0].name = "ABCDEFGH"; }), nullptr,
         [](const pe::Headers& h) { EXPECT_EQ(h.sections[0].name, "ABCDEFGH"); }},
        {"section name with bytes after its NUL",
         with([](Image& i) { i.sections[0].name = std::string("ab\0cd", 5); }), nullptr,
         [](const pe::Headers& h) { EXPECT_EQ(h.sections[0].name, "ab"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = row.make();
        auto h = pe::ReadHeaders(bytes);
        // A refusal must carry the Format code as well as the expected text, so a case cannot pass
        // on an error of another kind.
        if (row.error) {
            ASSERT_FALSE(h);
            EXPECT_EQ(h.error().code(), qv::ErrorCode::Format);
            EXPECT_NE(h.error().message().find(row.error), std::string::npos) << h.error().message();
        } else {
            ASSERT_TRUE(h) << h.error().message();
            if (row.check)
                row.check(*h);
        }
    }
}

TEST(PeHeader, TheSectionBoundIsTheCallers) {
    Image image;
    image.sections.resize(200, {".s", 0, 0, 0, 0, 0});
    // 200 entries of 40 bytes end at 0x20B8, beyond the default 0x2000. Without the longer file
    // the table would be cut short, and the section limit would not be what is tested.
    image.file_size = 0x3000;
    const Bytes bytes = image.Build();
    EXPECT_FALSE(pe::ReadHeaders(bytes));
    auto h = pe::ReadHeaders(bytes, 200);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->sections.size(), 200u);
    // The limit is inclusive: 200 sections pass with a limit of 200 and fail with 199.
    EXPECT_FALSE(pe::ReadHeaders(bytes, 199));
}

// A source that holds the bytes but cannot deliver them, as a file on a failing disk: an Io error, not
// a malformed file.
TEST(PeHeader, AFailedReadIsAnIoError) {
    class Failing final : public qv::ByteSource {
    public:
        Failing(Bytes bytes, std::uint64_t fail_from) : m_bytes(std::move(bytes)), m_fail_from(fail_from) {}
        // Reports the full length, so the size checks succeed and the failure can come only from
        // ReadAt.
        std::uint64_t Size() const override { return m_bytes.size(); }
        bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override {
            // Refuses a read that goes past the limit, even if it starts before it. The copy below
            // stays in bounds as long as the limit does not exceed the stored bytes.
            if (offset + size > m_fail_from)
                return false;
            std::memcpy(out, m_bytes.data() + offset, size);
            return true;
        }

    private:
        Bytes m_bytes;
        std::uint64_t m_fail_from;
    };
    const Bytes bytes = Image{}.Build();
    // The limits fall in turn in the DOS header, the file header, the optional header and the
    // section table, so that a failure at each stage is reported as Io.
    for (std::uint64_t fail_from : {0x10u, 0x90u, 0x100u, 0x1A0u}) {
        SCOPED_TRACE(fail_from);
        Failing source(bytes, fail_from);
        auto h = pe::ReadHeaders(source);
        ASSERT_FALSE(h);
        EXPECT_EQ(h.error().code(), qv::ErrorCode::Io) << h.error().message();
    }
}

TEST(PeHeader, MzSignatureAndPeOffset) {
    EXPECT_TRUE(pe::HasMzSignature(Bytes{'M', 'Z'}));
    EXPECT_FALSE(pe::HasMzSignature(Bytes{'Z', 'M'}));
    EXPECT_FALSE(pe::HasMzSignature(Bytes{'M'}));
    EXPECT_FALSE(pe::HasMzSignature(Bytes{}));

    // The offset alone is read from a DOS header whose PE header is missing or broken.
    Bytes b = Image{}.Build();
    // Only the signature at e_lfanew is destroyed; ReadPeOffset must still succeed because it does
    // not look at it.
    std::memcpy(b.data() + 0x80, "XXXX", 4);
    auto offset = pe::ReadPeOffset(b);
    ASSERT_TRUE(offset);
    EXPECT_EQ(*offset, 0x80u);
    // The last offset that leaves the 24 bytes for signature and file header is accepted; one byte
    // further, below, is refused.
    put32(b, 0x3C, static_cast<std::uint32_t>(b.size() - 24));
    EXPECT_TRUE(pe::ReadPeOffset(b));
    put32(b, 0x3C, static_cast<std::uint32_t>(b.size() - 23));
    EXPECT_FALSE(pe::ReadPeOffset(b));
}

} // namespace
