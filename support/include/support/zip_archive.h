#pragma once

// Zip archives held in memory: read the members, optionally under a traditional PKWARE password, and write
// one. Nothing touches the disk, so no member ever lies in a temporary file where another user could read it.
//
//     auto members = QV_TRY(ReadZipMembers(bytes, "secret", [](std::string_view name) {
//         return name == "P.DLL";                     // members not wanted are skipped unread
//     }));
//     auto archive = QV_TRY(WriteZipArchive({{"P.DLL", text}}, "secret"));
//
// Failures: not a zip archive (Format); a wanted member that is damaged, truncated, fails its CRC check or
// was enciphered under another password (Format); a member larger than the limit (OutOfRange); a compression
// method other than store and deflate (Unsupported).

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ZipMember {
    std::string name; // as stored ("/" between folders)
    std::string data;
};

// Calls visit with each wanted member of `archive` in stored order, read with `password` (empty: none),
// until a member cannot be read (its error is returned; members visited before stay visited). A member
// `wanted` refuses is skipped unread; a null `wanted` takes every member.
qv::Result<void> VisitZipMembers(std::span<const std::uint8_t> archive, std::string_view password,
                                 const std::function<bool(std::string_view)>& wanted,
                                 const std::function<void(ZipMember&&)>& visit,
                                 std::size_t limit = std::size_t{256} << 20);

// The wanted members of `archive` in their stored order, read with `password` (empty: none). A member
// `wanted` refuses is skipped unread; a null `wanted` takes every member.
qv::Result<std::vector<ZipMember>> ReadZipMembers(std::span<const std::uint8_t> archive,
                                                  std::string_view password = {},
                                                  const std::function<bool(std::string_view)>& wanted = {},
                                                  std::size_t limit = std::size_t{256} << 20);

// A zip archive of `members` (deflated), each enciphered under `password` when one is given. Every member
// carries the date 2000-01-01 so the same input gives the same archive, up to the cipher's random header.
qv::Result<std::vector<std::uint8_t>> WriteZipArchive(const std::vector<ZipMember>& members,
                                                      std::string_view password = {});
