#pragma once

// The device-name tables of report.dll made from a pci.ids file (the PCI ID repository's format, as
// Debian's hwdata ships it in /usr/share/misc/pci.ids):
//
//     8086  Intel Corporation                 vendor         -> V.DLL "8086\tIntel Corporation"
//     \t7190  440BX/ZX/DX - 82443BX/ZX/DX Host bridge        -> P.DLL "80867190\t440BX/..."
//     \t\t...                                 subsystem      (not used)
//     C 06  Bridge                            device class
//     \t00  Host bridge                       subclass       -> C.DLL "060000\tHost bridge" .. "0600FF\t..."
//     \t\t00  ...                             interface      (not used: devices are typed by subclass)
//
// Names are turned from UTF-8 into code page 949; lines end in CR LF; keys are upper-case hexadecimal.

#include <string>
#include <string_view>

namespace reportdll {

struct Tables {
    std::string vendors; // V.DLL
    std::string devices; // P.DLL
    std::string classes; // C.DLL
};

Tables ParsePciIds(std::string_view text);

} // namespace reportdll
