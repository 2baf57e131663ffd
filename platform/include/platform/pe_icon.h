#pragma once

// The icon a PE file shows for itself: the first icon group of its resources (as the shell's first icon
// of a file is), the group's image nearest a size, as the bytes of a one-image .ico file that image
// libraries load. The file is untrusted input: every offset and size read from it is checked.
//
//     auto ico = QV_TRY(pe_icon::read_file("/home/u/.wine/drive_c/windows/notepad.exe", 32));
//     wxMemoryInputStream in(ico.data(), ico.size());   // then wxImage(in, wxBITMAP_TYPE_ICO)

#include "support/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::platform::pe_icon {

// Of the group's images, the one as wide as size (the deepest colour among several), else the nearest in
// width. Errors: Format for a file that is no PE image or a broken resource tree, NotFound for an image
// without icons.
Result<std::vector<uint8_t>> read(std::span<const uint8_t> file, int size = 32);
// The same for a host file, reading only the headers and the resources' own bytes.
Result<std::vector<uint8_t>> read_file(const std::string& host_path, int size = 32);

} // namespace qv::platform::pe_icon
