#pragma once

// The section table of a PE executable, normalised as the section digests need it.
//
//     CMemoryBytes bytes(image);                     // or a file reader
//     if (auto pe = ReadPeSections(bytes); pe && *pe)
//         for (const CPeSection& s : (*pe)->sections) ...
//
// Anything that is not a well-formed PE image gives nullopt: such files are only scanned raw.
// An Io error means the file could not be read where the header said it could.

#include "support/byte_source.h"
#include "support/pe_header.h"
#include "support/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiven {

// Random access to the bytes of one file: the support library's, under the engine's names.
using CByteSource = qv::ByteSource;
using CMemoryBytes = qv::MemoryBytes;

struct CPeSection {
    std::string name;      // up to 8 characters, as stored
    std::uint32_t rva = 0; // rounded down to the section alignment
    std::uint32_t vsz = 0; // rounded up to the section alignment
    std::uint32_t raw = 0; // rounded down to the file alignment
    std::uint32_t rsz = 0; // rounded up to the file alignment, cut at the end of the file
    std::uint32_t urva = 0, uvsz = 0, uraw = 0, ursz = 0; // the header's own values

    bool HasRawData() const { return rsz != 0; }
};

struct CPeImage {
    bool pe32plus = false;
    std::uint32_t section_alignment = 0;
    std::uint32_t file_alignment = 0;
    std::vector<CPeSection> sections;
};

// Most sections a PE image may declare here; more and the file is scanned raw only.
inline constexpr std::uint16_t kMaxPeSections = qv::pe::kMaxSections;

qv::Result<std::optional<CPeImage>> ReadPeSections(CByteSource& file);

} // namespace kiven
