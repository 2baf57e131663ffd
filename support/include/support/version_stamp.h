#pragma once

// The version strings of the suite's own programs and libraries. ELF files carry no version resource, so
// each of ours carries a stamp in its read-only data, found by its marker:
//
//     "QV-VERSION-STAMP" NUL name NUL value NUL ... NUL
//
//     QV_VERSION_STAMP("0.1", "7");        // once, in one source file of the program or library
//     auto bytes = read the file;
//     std::optional<std::string> v = qv::FindVersionString(bytes, "ProductVersion");   // "0.1"

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The value of name in the first stamp of the bytes that names it; nothing when there is no stamp, no such
// name or the value is empty. A stamp cut off by the end of the bytes yields what it holds whole. (The
// marker is never spelt whole in the reader, so the reader's own code is no stamp.)
std::optional<std::string> FindVersionString(std::string_view bytes, std::string_view name);

// The same for a host file (read whole, up to 256 MiB); nothing when it cannot be read.
std::optional<std::string> ReadVersionString(const std::string& host_path, std::string_view name);

} // namespace qv

// The stamp's bytes, kept by the compiler even when nothing refers to them. The build gives every stamp
// the suite's version and build number (QV_PRODUCT_VERSION, QV_SPECIAL_BUILD; see the top CMakeLists.txt).
#define QV_VERSION_STAMP(product_version, special_build)                                                     \
    [[maybe_unused]] __attribute__((used)) static const char qv_version_stamp[] =                            \
        "QV-VERSION-STAMP\0ProductVersion\0" product_version "\0SpecialBuild\0" special_build "\0"
