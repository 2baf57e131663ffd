#include "kiven/pe_sections.h"

#include <cstring>

namespace kiven {
namespace {

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t align_down(std::uint32_t value, std::uint32_t alignment) {
    return alignment ? value / alignment * alignment : value;
}
// Rounds up, or keeps `value` when the next multiple would not fit in 32 bits.
std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
    if (!alignment || value % alignment == 0)
        return value;
    std::uint64_t up = (static_cast<std::uint64_t>(value) / alignment + 1) * alignment;
    return up > 0xFFFFFFFFu ? value : static_cast<std::uint32_t>(up);
}

constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kOptionalHeaderSize = 224;
constexpr std::size_t kOptionalHeaderSize64 = 240;
constexpr std::size_t kSectionHeaderSize = 40;

} // namespace

bool CMemoryBytes::ReadAt(std::uint64_t offset, void* out, std::size_t size) {
    if (offset > m_bytes.size() || size > m_bytes.size() - offset)
        return false;
    if (size)
        std::memcpy(out, m_bytes.data() + offset, size);
    return true;
}

qv::Result<std::optional<CPeImage>> ReadPeSections(CByteSource& file) {
    const std::optional<CPeImage> not_pe;
    std::uint8_t dos[64];
    if (!file.ReadAt(0, dos, sizeof dos))
        return not_pe;
    if (!((dos[0] == 'M' && dos[1] == 'Z') || (dos[0] == 'Z' && dos[1] == 'M')))
        return not_pe;
    std::uint32_t pe_offset = le32(dos + 60);
    if (pe_offset == 0)
        return not_pe;

    // "PE\0\0", then the file header: machine, section count, time, symbols (8), optional size, flags.
    std::uint8_t header[4 + kFileHeaderSize];
    if (!file.ReadAt(pe_offset, header, sizeof header) || std::memcmp(header, "PE\0\0", 4) != 0)
        return not_pe;
    std::uint16_t section_count = le16(header + 4 + 2);
    std::uint16_t optional_size = le16(header + 4 + 16);
    if (section_count == 0 || section_count > kMaxPeSections || optional_size < kOptionalHeaderSize)
        return not_pe;

    std::uint64_t optional_offset = static_cast<std::uint64_t>(pe_offset) + sizeof header;
    std::uint8_t opt[kOptionalHeaderSize64] = {};
    if (!file.ReadAt(optional_offset, opt, kOptionalHeaderSize))
        return not_pe;
    CPeImage image;
    image.pe32plus = le16(opt) == 0x20B;
    if (image.pe32plus && optional_size != kOptionalHeaderSize64)
        return not_pe;
    image.section_alignment = le32(opt + 32);
    image.file_alignment = le32(opt + 36);

    std::uint64_t table_offset = optional_offset + optional_size;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(section_count) * kSectionHeaderSize);
    if (!file.ReadAt(table_offset, table.data(), table.size()))
        return not_pe;

    // Some linkers put sections at 512-byte boundaries whatever the header's file alignment says.
    for (std::uint16_t i = 0; i < section_count; ++i) {
        const std::uint8_t* s = table.data() + i * kSectionHeaderSize;
        std::uint32_t raw = le32(s + 20), raw_size = le32(s + 16);
        if (raw_size && image.file_alignment && raw % image.file_alignment != 0 && raw % 512 == 0) {
            image.file_alignment = 512;
            break;
        }
    }

    const std::uint64_t file_size = file.Size();
    const std::uint32_t sa = image.section_alignment, fa = image.file_alignment;
    image.sections.reserve(section_count);
    for (std::uint16_t i = 0; i < section_count; ++i) {
        const std::uint8_t* s = table.data() + i * kSectionHeaderSize;
        CPeSection section;
        section.name.assign(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
        section.uvsz = le32(s + 8);
        section.urva = le32(s + 12);
        section.ursz = le32(s + 16);
        section.uraw = le32(s + 20);
        section.rva = align_down(section.urva, sa);
        section.vsz = align_up(section.uvsz, sa);
        section.raw = align_down(section.uraw, fa);
        section.rsz = align_up(section.ursz, fa);
        if (!section.vsz && section.rsz)
            section.vsz = align_up(section.ursz, sa);
        if (section.rsz) {
            if (section.raw >= file_size)
                return not_pe;
            if (static_cast<std::uint64_t>(section.raw) + section.rsz > file_size)
                section.rsz = static_cast<std::uint32_t>(file_size - section.raw);
        }
        image.sections.push_back(std::move(section));
    }
    return std::optional<CPeImage>(std::move(image));
}

} // namespace kiven
