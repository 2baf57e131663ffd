// reportdll: writes the device-name archive report.dll from a pci.ids file.
//
//     reportdll [--pci-ids FILE] OUTPUT        FILE defaults to /usr/share/misc/pci.ids (Debian's hwdata)
//
// The archive holds P.DLL, V.DLL and C.DLL, each enciphered under the password the system-information
// library builds from its seed (docs/formats.md). It is written to a temporary name beside OUTPUT and
// renamed, so a reader never sees half an archive.

#include "device_scanner.h"
#include "pci_ids.h"
#include "support/zip_archive.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    std::string ids = "/usr/share/misc/pci.ids";
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pci-ids" && i + 1 < argc) {
            ids = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: reportdll [--pci-ids FILE] OUTPUT\n";
            return 0;
        } else if (!output.empty() || arg.starts_with("-")) {
            std::cerr << "usage: reportdll [--pci-ids FILE] OUTPUT\n";
            return 2;
        } else {
            output = arg;
        }
    }
    if (output.empty()) {
        std::cerr << "usage: reportdll [--pci-ids FILE] OUTPUT\n";
        return 2;
    }
    std::ifstream in(ids, std::ios::binary);
    if (!in) {
        std::cerr << "reportdll: cannot read " << ids << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const reportdll::Tables tables = reportdll::ParsePciIds(text.str());
    if (tables.vendors.empty()) {
        std::cerr << "reportdll: " << ids << " names no PCI vendor\n";
        return 1;
    }
    auto archive =
        WriteZipArchive({{"P.DLL", tables.devices}, {"V.DLL", tables.vendors}, {"C.DLL", tables.classes}},
                        sysinfo::ReportArchivePassword());
    if (!archive) {
        std::cerr << "reportdll: " << archive.error().message() << "\n";
        return 1;
    }
    const std::string temporary = output + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive->data()),
                  static_cast<std::streamsize>(archive->size()));
        if (!out.flush()) {
            std::cerr << "reportdll: cannot write " << temporary << "\n";
            std::remove(temporary.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        std::cerr << "reportdll: cannot rename " << temporary << " to " << output << ": " << ec.message()
                  << "\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
