/*
 * Decodes the headers of a PE image from a ByteSource into a Headers value, testing extents
 * against the file's size before reading them. ReadHeaders gets the PE offset from ReadPeOffset,
 * then takes the file header, optional header and section table in that order, since each one's
 * place or length comes from what precedes it. The overloads taking a span wrap it in MemoryBytes
 * and run the same code. Once filled, Headers answers address and directory lookups without going
 * back to the file.
 */
#include "support/pe_header.h"

#include "support/byte_order.h"

#include <algorithm>
#include <cstring>

namespace qv::pe {

namespace {

// Where the fields stand in the optional header. Up to the alignments both forms agree; PE32 then has
// BaseOfData and a 32-bit ImageBase where PE32+ has a 64-bit ImageBase.
constexpr std::size_t kEntryPointAt = 16;
constexpr std::size_t kImageBase32At = 28;
constexpr std::size_t kImageBase64At = 24;
constexpr std::size_t kSectionAlignmentAt = 32;
constexpr std::size_t kFileAlignmentAt = 36;
constexpr std::size_t kImageSizeAt = 56;
constexpr std::size_t kHeadersSizeAt = 60;
constexpr std::size_t kSubsystemAt = 68;
constexpr std::size_t kDirectoryCount32At = 92;
constexpr std::size_t kDirectoryCount64At = 108;

Error malformed(const char* what) {
    return Error(ErrorCode::Format, std::string("PE file: ") + what);
}

// Reads `size` bytes at `offset`, or says why not: past the end of the file (Format, `what` cut short),
// or a read that failed inside it (Io).
Result<void> read_exactly(ByteSource& file, std::uint64_t offset, void* out, std::size_t size,
                          const char* what) {
    const std::uint64_t file_size = file.Size();
    // Subtracts instead of adding, as offset + size could wrap; the first test keeps the
    // subtraction from going below zero. In a 100-byte file, offset 90 with size 20 fails because
    // 20 > 10.
    if (offset > file_size || size > file_size - offset)
        return Error(ErrorCode::Format, std::string("PE file: ") + what + " cut short");
    if (!file.ReadAt(offset, out, size))
        return Error(ErrorCode::Io, std::string("PE file: cannot read the ") + what);
    return {};
}

// The optional header's fields from its first `stored` bytes; `bytes` holds kOptionalHeader64Size bytes,
// zero past `stored`.
OptionalHeader parse_optional(const std::uint8_t* bytes, std::size_t stored) {
    OptionalHeader h;
    h.magic = LoadLe16(bytes);
    // A header that stops early is no error here: fields past its stored end read as zero.
    h.entry_point = LoadLe32(bytes + kEntryPointAt);
    h.section_alignment = LoadLe32(bytes + kSectionAlignmentAt);
    h.file_alignment = LoadLe32(bytes + kFileAlignmentAt);
    h.image_size = LoadLe32(bytes + kImageSizeAt);
    h.headers_size = LoadLe32(bytes + kHeadersSizeAt);
    h.subsystem = LoadLe16(bytes + kSubsystemAt);
    std::size_t count_at;
    if (h.IsPe32()) {
        h.image_base = LoadLe32(bytes + kImageBase32At);
        count_at = kDirectoryCount32At;
    } else if (h.IsPe32Plus()) {
        h.image_base = LoadLe64(bytes + kImageBase64At);
        count_at = kDirectoryCount64At;
    } else {
        // An unknown magic is passed on without an error, with the image base and directories left
        // as OptionalHeader initialises them.
        return h;
    }
    h.directory_count = LoadLe32(bytes + count_at);
    const std::size_t first = count_at + 4;
    // Counts only whole 8-byte entries that the file stores. For PE32+ first is 112, so 130 stored
    // bytes hold (130 - 112) / 8 = 2 entries; at 112 or fewer the subtraction is avoided, as it
    // could wrap.
    const std::size_t held = stored > first ? (std::min(stored, kOptionalHeader64Size) - first) / 8 : 0;
    const std::size_t count = std::min<std::size_t>({h.directory_count, kMaxDataDirectories, held});
    for (std::size_t i = 0; i < count; ++i)
        h.directory_table[i] = {LoadLe32(bytes + first + 8 * i), LoadLe32(bytes + first + 8 * i + 4)};
    // directory_count keeps the number the file claims, however large; this is the number of
    // entries really copied, and the bound Directory relies on.
    h.directories_held = static_cast<std::uint32_t>(count);
    return h;
}

} // namespace

std::optional<DataDirectory> OptionalHeader::Directory(DirectoryIndex index) const {
    const auto i = static_cast<std::size_t>(index);
    // An entry with RVA 0 counts as absent, whatever its size field says.
    if (i >= directories_held || directory_table[i].rva == 0)
        return std::nullopt;
    return directory_table[i];
}

std::optional<std::uint64_t> Headers::FileOffset(std::uint32_t rva) const {
    // The first section whose stored bytes cover the RVA wins. With virtual_address 0x1000,
    // raw_size 0x200 and raw_pointer 0x400, RVA 0x1010 gives offset 0x410, while 0x1200 is
    // outside. The bound is raw_size, not virtual_size, because a zero-filled tail has no bytes in
    // the file.
    for (const Section& s : sections)
        if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
            const std::uint64_t offset = std::uint64_t{s.raw_pointer} + (rva - s.virtual_address);
            return offset < file_size ? std::optional(offset) : std::nullopt;
        }
    // The headers are mapped at the image's start, so there an RVA is its own file offset.
    if (rva < optional.headers_size && rva < file_size)
        return rva;
    return std::nullopt;
}

bool HasMzSignature(std::span<const std::uint8_t> head) {
    return head.size() >= 2 && head[0] == 'M' && head[1] == 'Z';
}

Result<std::uint32_t> ReadPeOffset(ByteSource& file) {
    std::uint8_t dos[kDosHeaderSize];
    // Takes what a short file has, so that one starting with MZ is reported as cut short and one
    // without it as having no MZ header.
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), sizeof dos));
    QV_TRY(read_exactly(file, 0, dos, held, "DOS header"));
    // ZM is accepted here as well, unlike in HasMzSignature.
    if (held < 2 || !((dos[0] == 'M' && dos[1] == 'Z') || (dos[0] == 'Z' && dos[1] == 'M')))
        return malformed("no MZ header");
    if (held < sizeof dos)
        return malformed("DOS header cut short");
    const std::uint32_t pe_offset = LoadLe32(dos + kPeOffsetField);
    // 64-bit sum: an offset near 4 GiB does not wrap to the start of the file.
    if (std::uint64_t{pe_offset} + kSignatureSize + kFileHeaderSize > file.Size())
        return malformed("e_lfanew points past the end of the file");
    return pe_offset;
}

Result<std::uint32_t> ReadPeOffset(std::span<const std::uint8_t> bytes) {
    MemoryBytes file(bytes);
    return ReadPeOffset(file);
}

Result<Headers> ReadHeaders(ByteSource& file, std::uint16_t max_sections) {
    Headers h;
    h.file_size = file.Size();
    h.pe_offset = QV_TRY(ReadPeOffset(file));

    std::uint8_t nt[kSignatureSize + kFileHeaderSize];
    QV_TRY(read_exactly(file, h.pe_offset, nt, sizeof nt, "file header"));
    if (std::memcmp(nt, "PE\0\0", kSignatureSize) != 0)
        return malformed("no PE signature");
    const std::uint8_t* fh = nt + kSignatureSize;
    h.file.machine = LoadLe16(fh);
    h.file.section_count = LoadLe16(fh + 2);
    h.file.time_date_stamp = LoadLe32(fh + 4);
    h.file.optional_header_size = LoadLe16(fh + 16);
    h.file.characteristics = LoadLe16(fh + 18);

    h.optional_header_offset = std::uint64_t{h.pe_offset} + sizeof nt;
    const std::size_t stored = h.file.optional_header_size;
    // Without this test a missing magic would be taken from the zeroed buffer as 0.
    if (stored < 2)
        return malformed("optional header too small to hold its magic");
    if (h.optional_header_offset + stored > h.file_size)
        return malformed("optional header cut short");
    std::uint8_t optional[kOptionalHeader64Size] = {};
    QV_TRY(read_exactly(file, h.optional_header_offset, optional, std::min(stored, sizeof optional),
                        "optional header"));
    h.optional = parse_optional(optional, stored);

    // Uses the size the file states, even where it exceeds the buffer and only the header's first
    // bytes were parsed.
    h.section_table_offset = h.optional_header_offset + stored;
    const std::uint16_t count = h.file.section_count;
    if (count > max_sections)
        return Error(ErrorCode::Format, "PE file: " + std::to_string(count) + " sections, more than " +
                                            std::to_string(max_sections));
    // Checked before anything is allocated: the section list is then bounded by the file's own size.
    if (h.section_table_offset + std::uint64_t{count} * kSectionHeaderSize > h.file_size)
        return malformed("section table cut short");
    h.sections.resize(count);
    std::uint8_t table[16 * kSectionHeaderSize];
    for (std::size_t first = 0; first < count; first += 16) {
        // Entries pass through the fixed buffer in batches of up to 16: 20 sections take two
        // reads, of 16 and 4.
        const std::size_t n = std::min<std::size_t>(16, count - first);
        QV_TRY(read_exactly(file, h.section_table_offset + first * kSectionHeaderSize, table,
                            n * kSectionHeaderSize, "section table"));
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* s = table + i * kSectionHeaderSize;
            Section& section = h.sections[first + i];
            const auto* name = reinterpret_cast<const char*>(s);
            // A name that fills its field has no terminating NUL; the search then stops at the
            // field's end.
            section.name.assign(name, std::find(name, name + kSectionNameSize, '\0'));
            section.virtual_size = LoadLe32(s + 8);
            section.virtual_address = LoadLe32(s + 12);
            section.raw_size = LoadLe32(s + 16);
            section.raw_pointer = LoadLe32(s + 20);
            section.characteristics = LoadLe32(s + 36);
        }
    }
    return h;
}

Result<Headers> ReadHeaders(std::span<const std::uint8_t> bytes, std::uint16_t max_sections) {
    MemoryBytes file(bytes);
    return ReadHeaders(file, max_sections);
}

} // namespace qv::pe
