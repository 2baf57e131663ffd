#pragma once

// The headers of a PE executable: DOS header, PE signature, file header, optional header (PE32 or PE32+)
// with its data directories, and the section table; and the file offset of a relative virtual address.
// Pure parsing, the same for every part of the suite that looks inside executables.
//
//     auto headers = QV_TRY(qv::pe::ReadHeaders(bytes));   // a byte span, or a ByteSource over a file
//     if (auto rsrc = headers.optional.Directory(qv::pe::DirectoryIndex::Resource))
//         if (auto at = headers.FileOffset(rsrc->rva)) ...
//     for (const qv::pe::Section& s : headers.sections) ...
//
// Every size and offset is checked against the file before it is used: hostile headers give a Format error
// that says what is wrong, never a read past the input or an allocation the file does not justify. A
// ByteSource that fails to read bytes its Size() says are there gives an Io error.
//
// Layout (all little-endian):
//     0x00  "MZ" (or "ZM")          DOS header, 64 bytes; e_lfanew at 0x3C
//     e_lfanew       "PE\0\0"
//     +4             file header, 20 bytes: machine, section count, time, symbols (8), optional size, flags
//     +24            optional header, its size from the file header; magic 0x10B (PE32) or 0x20B (PE32+)
//     +24+opt size   section table, 40 bytes a section

#include "support/byte_source.h"
#include "support/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::pe {

inline constexpr std::size_t kDosHeaderSize = 64;
inline constexpr std::size_t kPeOffsetField = 0x3C; // e_lfanew
inline constexpr std::size_t kSignatureSize = 4;    // "PE\0\0"
inline constexpr std::size_t kFileHeaderSize = 20;
// Optional headers with all 16 data directories, as linkers write them.
inline constexpr std::size_t kOptionalHeader32Size = 224;
inline constexpr std::size_t kOptionalHeader64Size = 240;
inline constexpr std::size_t kSectionHeaderSize = 40;
inline constexpr std::size_t kSectionNameSize = 8;
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
inline constexpr std::uint32_t kMaxDataDirectories = 16;
// The most sections the classic Windows loader maps; the default bound of ReadHeaders.
inline constexpr std::uint16_t kMaxSections = 96;

enum class DirectoryIndex : std::uint32_t {
    Export = 0,
    Import = 1,
    Resource = 2,
    Exception = 3,
    Security = 4,
    BaseRelocation = 5,
    Debug = 6,
    Tls = 9,
    LoadConfig = 10,
    Iat = 12,
    DelayImport = 13,
    ClrRuntime = 14,
};

struct FileHeader {
    std::uint16_t machine = 0; // 0x14C i386, 0x8664 x86-64, ...
    std::uint16_t section_count = 0;
    std::uint32_t time_date_stamp = 0;
    std::uint16_t optional_header_size = 0;
    std::uint16_t characteristics = 0;
};

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

// Fields past the optional header's stored size read as zero. The fields at the same place in both forms
// (entry point, alignments, sizes) are filled whatever the magic says; the data directories only for PE32
// and PE32+.
struct OptionalHeader {
    std::uint16_t magic = 0;
    std::uint32_t entry_point = 0; // AddressOfEntryPoint, an RVA
    std::uint64_t image_base = 0;
    std::uint32_t section_alignment = 0;
    std::uint32_t file_alignment = 0;
    std::uint32_t image_size = 0;   // SizeOfImage
    std::uint32_t headers_size = 0; // SizeOfHeaders
    std::uint16_t subsystem = 0;
    std::uint32_t directory_count = 0; // NumberOfRvaAndSizes as stored, however large
    // Held in place: every image read costs no allocation for them.
    std::array<DataDirectory, kMaxDataDirectories> directory_table{};
    std::uint32_t directories_held = 0;

    // The directories the header holds, at most kMaxDataDirectories.
    std::span<const DataDirectory> Directories() const { return {directory_table.data(), directories_held}; }

    bool IsPe32() const { return magic == kMagicPe32; }
    bool IsPe32Plus() const { return magic == kMagicPe32Plus; }
    // The directory at `index` when the header holds it and it is not empty (RVA 0).
    std::optional<DataDirectory> Directory(DirectoryIndex index) const;
};

struct Section {
    std::string name; // the 8 bytes as stored, up to the first NUL
    std::uint32_t virtual_size = 0;
    std::uint32_t virtual_address = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_pointer = 0;
    std::uint32_t characteristics = 0;
};

struct Headers {
    std::uint64_t file_size = 0;
    std::uint32_t pe_offset = 0; // e_lfanew
    FileHeader file;
    OptionalHeader optional;
    std::uint64_t optional_header_offset = 0;
    std::uint64_t section_table_offset = 0;
    std::vector<Section> sections;

    // The file offset of a relative virtual address: inside the raw data of the first section whose raw
    // range holds it, else inside the headers; nothing when that offset lies outside the file.
    std::optional<std::uint64_t> FileOffset(std::uint32_t rva) const;
};

// True when `head` begins "MZ", the signature Windows checks before it loads an executable.
bool HasMzSignature(std::span<const std::uint8_t> head);

// e_lfanew of a DOS header that begins "MZ" or "ZM", when the PE signature and file header it points to
// would lie inside the file. Nothing more is checked: the signature may be missing.
Result<std::uint32_t> ReadPeOffset(ByteSource& file);
Result<std::uint32_t> ReadPeOffset(std::span<const std::uint8_t> bytes);

// All headers of a PE image. A section table of more than `max_sections` entries is refused (Format).
Result<Headers> ReadHeaders(ByteSource& file, std::uint16_t max_sections = kMaxSections);
Result<Headers> ReadHeaders(std::span<const std::uint8_t> bytes, std::uint16_t max_sections = kMaxSections);

} // namespace qv::pe
