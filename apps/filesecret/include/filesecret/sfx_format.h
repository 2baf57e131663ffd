#pragma once

// The encrypted self-extracting file: the stub program, then the container. One module for the packer, which
// writes it, and the stub, which reads it; docs/formats.md gives every byte.
//
//     image  = stub bytes (the 32-bit word at byte 40 patched to S, the stub's size)
//     S      "WIBBET\0", 33-byte password check, entry count N
//     S+44   N SfxEntry records of 268 bytes
//     ...    the enciphered data of entry 1, entry 2, ... (each entry's stored size, a multiple of 8)
//
// Reading a packed file, each step refusing what does not add up before anything is written:
//
//     uint32_t at = QV_TRY(ContainerOffsetOf(first64));
//     SfxHead head = QV_TRY(ParseContainerHead(bytes_at_S_44, at, file_size));
//     auto entries = QV_TRY(ParseEntryTable(table_bytes, head, file_size));
//
// Integers are little-endian. Relative paths are code page 949 with "\" between the parts.

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace filesecret {

inline constexpr char kSfxMagic[] = "WIBBET"; // 6 letters and a NUL, 7 bytes on file
inline constexpr size_t kSfxMagicSize = 7;
inline constexpr size_t kPasswordCheckSize = 33; // 32 hexadecimal digits and a NUL
inline constexpr size_t kContainerHeadSize = 44; // magic, check, count
inline constexpr size_t kSfxEntrySize = 268;
inline constexpr size_t kSfxPathSize = 260;
inline constexpr size_t kSfxPieceSize = 4096;
// The container offset is the 32-bit word at byte 40 of the image: the low half of an ELF64 header's
// section-header offset, which the stub carries as zero (it has no section headers).
inline constexpr size_t kContainerOffsetAt = 40;
inline constexpr size_t kImageHeadSize = 64;
// The largest file whose stored size (its size raised to a multiple of 8) fits the signed 32-bit field.
inline constexpr uint64_t kMaxPackedFileSize = 2147483640;
inline constexpr size_t kMaxPasswordLength = 30;

// One packed file, as the container table holds it.
struct SfxEntry {
    char path[kSfxPathSize]; // code page 949, "\" separators, NUL-terminated, zero-filled
    int32_t storedSize;      // the size raised to a multiple of 8
    int32_t padCount;        // storedSize minus the real size, 0..7
};
static_assert(sizeof(SfxEntry) == kSfxEntrySize);
static_assert(offsetof(SfxEntry, storedSize) == 260 && offsetof(SfxEntry, padCount) == 264);

// The entry of a file of `size` bytes under `relativePath` (code page 949, "\" separators). Invalid when the
// path is empty, too long or not a relative path of plain names; OutOfRange when the file is too large.
qv::Result<SfxEntry> MakeSfxEntry(std::string_view relativePath, uint64_t size);
uint64_t RealSize(const SfxEntry& entry);
std::string_view EntryPath(const SfxEntry& entry); // up to the NUL

// A password is 1 to 30 bytes of code page 949 text.
bool IsValidPassword(std::string_view password);
// The 33-byte password check: the 32 zero-padded password bytes enciphered with the password, their MD5 up
// to the first zero byte, in upper-case hexadecimal, and a NUL.
void MakePasswordCheck(std::string_view password, char check[kPasswordCheckSize]);
// The stored check against the typed password: the hexadecimal texts compared without regard to case.
bool PasswordMatches(const char stored[kPasswordCheckSize], std::string_view password);

// The bytes of the container up to its data: magic, check, count and table.
std::string EncodeContainerHead(const char check[kPasswordCheckSize], const std::vector<SfxEntry>& entries);

// The container offset from the image's first 64 bytes. Format when the word is 0: nothing was packed
// behind the program (or the packing never finished).
qv::Result<uint32_t> ContainerOffsetOf(std::string_view imageHead);

struct SfxHead {
    uint64_t offset = 0; // S
    char check[kPasswordCheckSize] = {};
    uint32_t count = 0;
};
// The 44 bytes at S. Refuses a missing magic (compared without regard to case), an empty table and a count
// whose table would not fit the file.
qv::Result<SfxHead> ParseContainerHead(std::string_view bytes, uint64_t offset, uint64_t fileSize);

// The table of head.count entries. Refuses unterminated paths, paths that could leave the target folder
// (".." or "." parts, empty parts, a root, a drive, a "/"), a file name that is also another entry's folder,
// stored sizes that are negative or not a multiple of 8, pads outside 0..7 or beyond the stored size, and a
// data part whose sizes do not add up exactly to the rest of the file.
qv::Result<std::vector<SfxEntry>> ParseEntryTable(std::string_view table, const SfxHead& head,
                                                  uint64_t fileSize);

// First byte of the data part.
inline uint64_t DataStart(const SfxHead& head) {
    return head.offset + kContainerHeadSize + uint64_t{head.count} * kSfxEntrySize;
}

// A whole packed file in memory, parsed as the stub parses it.
struct SfxImage {
    SfxHead head;
    std::vector<SfxEntry> entries;
};
qv::Result<SfxImage> ParseSfxImage(std::string_view file);

// The parts of a stored relative path ("D\sub\a.txt" -> D, sub, a.txt), each checked as ParseEntryTable does.
qv::Result<std::vector<std::string_view>> SplitEntryPath(std::string_view path);

} // namespace filesecret
