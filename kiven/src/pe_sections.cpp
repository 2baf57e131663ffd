/*
 * Reads a PE file's section table and works out where each section's raw data really lies in the
 * file. Headers that are malformed or oddly shaped, or a section starting past the end of the
 * file, give nullopt, so the caller sees "not a PE" rather than a failure; other read errors are
 * passed on. Each section keeps its header values beside the aligned ones.
 */
#include "kiven/pe_sections.h"

namespace kiven {
namespace {

// Zero alignment leaves the value alone and avoids dividing by zero; 0x1234 at 0x200 gives 0x1200.
std::uint32_t align_down(std::uint32_t value, std::uint32_t alignment) {
    return alignment ? value / alignment * alignment : value;
}
// Rounds up, or keeps `value` when the next multiple would not fit in 32 bits.
std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
    if (!alignment || value % alignment == 0)
        return value;
    // Computed in 64 bits so the overflow can be seen: 0xFFFFFF00 at 0x1000 gives 0x100000000, and
    // the value is kept.
    std::uint64_t up = (static_cast<std::uint64_t>(value) / alignment + 1) * alignment;
    return up > 0xFFFFFFFFu ? value : static_cast<std::uint32_t>(up);
}

// Images whose headers are well formed yet unlike any linker's output are scanned raw only: no sections,
// an optional header shorter than its standard form.
bool digestible(const qv::pe::Headers& headers) {
    const std::uint16_t optional_size = headers.file.optional_header_size;
    if (headers.sections.empty() || optional_size < qv::pe::kOptionalHeader32Size)
        return false;
    return !headers.optional.IsPe32Plus() || optional_size == qv::pe::kOptionalHeader64Size;
}

} // namespace

qv::Result<std::optional<CPeImage>> ReadPeSections(CByteSource& file) {
    const std::optional<CPeImage> not_pe;
    auto headers = qv::pe::ReadHeaders(file, kMaxPeSections);
    if (!headers) {
        if (headers.error().code() == qv::ErrorCode::Format)
            return not_pe;
        return std::move(headers).error();
    }
    if (!digestible(*headers))
        return not_pe;

    CPeImage image;
    image.pe32plus = headers->optional.IsPe32Plus();
    image.section_alignment = headers->optional.section_alignment;
    image.file_alignment = headers->optional.file_alignment;

    // Some linkers put sections at 512-byte boundaries whatever the header's file alignment says.
    for (const qv::pe::Section& s : headers->sections) {
        // With alignment 0x1000 and a raw pointer of 0x600, rounding down would give offset 0. One
        // such section switches the whole image to 512, so this runs before any section is
        // aligned.
        if (s.raw_size && image.file_alignment && s.raw_pointer % image.file_alignment != 0 &&
            s.raw_pointer % 512 == 0) {
            image.file_alignment = 512;
            break;
        }
    }

    const std::uint64_t file_size = headers->file_size;
    const std::uint32_t sa = image.section_alignment, fa = image.file_alignment;
    image.sections.reserve(headers->sections.size());
    for (qv::pe::Section& s : headers->sections) {
        CPeSection section;
        section.name = std::move(s.name);
        section.uvsz = s.virtual_size;
        section.urva = s.virtual_address;
        section.ursz = s.raw_size;
        section.uraw = s.raw_pointer;
        section.rva = align_down(section.urva, sa);
        section.vsz = align_up(section.uvsz, sa);
        section.raw = align_down(section.uraw, fa);
        section.rsz = align_up(section.ursz, fa);
        // A zero virtual size falls back to the raw size.
        if (!section.vsz && section.rsz)
            section.vsz = align_up(section.ursz, sa);
        if (section.rsz) {
            if (section.raw >= file_size)
                return not_pe;
            // Cut to the bytes present: raw 0x1200 and size 0x200 in a 0x1300-byte file leave
            // 0x100. Digests and size lookups use this cut size.
            if (static_cast<std::uint64_t>(section.raw) + section.rsz > file_size)
                section.rsz = static_cast<std::uint32_t>(file_size - section.raw);
        }
        image.sections.push_back(std::move(section));
    }
    return std::optional<CPeImage>(std::move(image));
}

} // namespace kiven
