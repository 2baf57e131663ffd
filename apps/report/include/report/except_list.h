#pragma once

// The report sender's exception list: files never sent as samples, whatever else qualifies them (the suite's
// own files, for one). Delivered as "qvrpt_ecpt.dat" in the program folder, a sealed list (docs/formats.md):
// the tag "Qv Report Except List", Blowfish-ECB under a key built at run time, and a body of CR LF lines
// in code page 949.
//
//     CReportExceptList list;
//     list.Load(programFolder);                  // a failure leaves the list empty: every sample allowed
//     if (list.IsExcepted("C:\\Tools\\MyTool\\a.dll")) ...
//
// `qvdb pack --text-body --tag "Qv Report Except List" --key "$(report key)"` writes such a file; the key
// is MakeExceptListKey().

#include "support/blowfish.h"
#include "support/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kExceptListFileName = "qvrpt_ecpt.dat";
inline constexpr std::string_view kExceptListTag = "Qv Report Except List";

// The list's key: the MD5 digest of a constant of the program as 32 upper-case hexadecimal characters,
// followed by a constant suffix (both in docs/formats.md). Stored nowhere, shown nowhere.
std::string MakeExceptListKey();

// The deciphered text of a sealed list file (up to its first NUL) whose tag equals `tag` without regard to
// case, read with `cipher` as keyed by the caller. Format for a missing or damaged header or another tag;
// the file's own error when it cannot be read.
qv::Result<std::string> ReadSealedListFile(const std::filesystem::path& path, std::string_view tag,
                                           BlowFishEnc& cipher);
// The same from the file's bytes.
qv::Result<std::string> ReadSealedList(std::span<const std::uint8_t> file, std::string_view tag,
                                       BlowFishEnc& cipher);

// The entries of a list text: pieces between CR and LF characters (runs of them count as one; empty
// pieces vanish), each in lower case (ASCII letters of single-byte characters).
std::vector<std::string> ParseExceptList(std::string_view text);

class CReportExceptList {
public:
    // Keys the cipher, empties the list and fills it from `programFolder`/qvrpt_ecpt.dat. Returns the number
    // of entries, or why none could be read; either way the list holds only what this file gave.
    qv::Result<std::size_t> Load(const std::filesystem::path& programFolder);
    // The same from a list file given by its path, or from its bytes.
    qv::Result<std::size_t> LoadFile(const std::filesystem::path& path);
    qv::Result<std::size_t> LoadBytes(std::span<const std::uint8_t> file);

    // True when any entry occurs anywhere in `path` turned to lower case (a substring, not a whole name),
    // beginning and ending on character boundaries.
    bool IsExcepted(std::string_view path) const;

    const std::vector<std::string>& Entries() const { return m_entries; }

private:
    BlowFishEnc m_cipher;
    std::vector<std::string> m_entries;
};
