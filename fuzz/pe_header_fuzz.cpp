// The PE header reader on any bytes: whatever it accepts lies inside the input, within its bounds.

#include "support/pe_header.h"

#include <cstddef>
#include <cstdint>

// Reads the PE offset and then the full headers from the input, and traps when an accepted result
// points outside it or the two reads disagree. Refused input ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace pe = qv::pe;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)pe::HasMzSignature(bytes);
    auto offset = pe::ReadPeOffset(bytes);
    // The sum is done in 64 bits, since an offset near the 32-bit limit would wrap to a small
    // number and pass.
    if (offset && std::uint64_t{*offset} + pe::kSignatureSize + pe::kFileHeaderSize > size)
        __builtin_trap();

    // The whole 16-bit range of sections, as the version reader asks.
    auto headers = pe::ReadHeaders(bytes, UINT16_MAX);
    if (!headers)
        return 0;
    if (!offset || *offset != headers->pe_offset)
        __builtin_trap();
    if (headers->sections.size() != headers->file.section_count ||
        headers->section_table_offset + headers->sections.size() * pe::kSectionHeaderSize > size)
        __builtin_trap();
    if (headers->optional.directories_held > pe::kMaxDataDirectories ||
        headers->optional.directories_held > headers->optional.directory_count)
        __builtin_trap();
    for (const pe::Section& s : headers->sections) {
        if (s.name.size() > pe::kSectionNameSize)
            __builtin_trap();
        // Tries the first and last address of the section. With a raw_size of 0 the second is the
        // address just before it, which may map nowhere or elsewhere but never past the input.
        for (std::uint32_t rva : {s.virtual_address, s.virtual_address + s.raw_size - 1}) {
            auto at = headers->FileOffset(rva);
            if (at && *at >= size)
                __builtin_trap();
        }
    }
    for (const pe::DataDirectory& d : headers->optional.Directories()) {
        auto at = headers->FileOffset(d.rva);
        if (at && *at >= size)
            __builtin_trap();
    }
    // Headers with more than kMaxSections sections pass only under the wider limit given above;
    // the default call must refuse them.
    if (headers->sections.size() > pe::kMaxSections && pe::ReadHeaders(bytes))
        __builtin_trap();
    return 0;
}
