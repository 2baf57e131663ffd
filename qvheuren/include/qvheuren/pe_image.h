#pragma once

// CPeImage: the whole file of an executable held in memory, and the packer marks found at fixed places in it.
//
//     CPeImage image;
//     if (image.LoadFile("/srv/samples/a.exe", 600000))
//         switch (image.IdentifyPacker()) { ... }

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace qvheuren {

// What IdentifyPacker found; the numbers are the detector's own codes.
enum class PackerCode : int {
    None = -1,       // no mark, no MZ image, or a mark's place lies outside the image
    UpxNamed = 0,    // "UPX" at 0x3E0 and the first section's name begins "UPX"
    Upx = 1,         // "UPX" at 0x3E0, the first section has another name
    Aspack = 2,      // "aspack" 0x239 bytes past the PE header
    KernelStub = 3,  // the image begins "MZKERNEL32.DLL"
    NspackNamed = 4, // the first section's name begins ".nsp"
    Nspack = 5,      // "nspack" at 0x35, the first section has another name
    Fsg = 6,         // "FSG" at 0x14
};

class CPeImage {
public:
    // Reads the whole file at `path`. Fails when it cannot be opened or read, is empty, is larger than
    // `max_size` when opened, cannot be held in memory, or does not begin "MZ". The image of the previous
    // load is dropped first, so after a failure no image is held.
    qv::Result<void> LoadFile(std::string_view path, std::uint32_t max_size);

    // Takes a copy of an image already in memory, with the same checks as LoadFile.
    qv::Result<void> LoadImage(std::span<const std::uint8_t> bytes);

    // The first mark that matches, in the detector's order: UPX at 0x3E0, FSG at 0x14, nspack at 0x35, a
    // ".nsp" first section, aspack past the PE header, the "MZKERNEL32.DLL" start. The first mark whose bytes
    // lie outside the image (a short file, a PE header offset pointing past its end) ends the search with
    // None.
    PackerCode IdentifyPacker() const;

    bool IsMz() const { return m_mz; }
    std::uint32_t ImageSize() const { return m_image_size; }

private:
    enum class Match { Yes, No, Outside };

    void Release();
    Match BytesAt(std::uint64_t offset, std::string_view mark) const;
    // The PE header's file offset (e_lfanew), when the header it points to lies inside the image.
    std::optional<std::uint64_t> PeHeaderOffset() const;
    Match FirstSectionNameBegins(std::string_view prefix) const;

    bool m_mz = false;
    std::uint32_t m_image_size = 0;
    std::unique_ptr<std::uint8_t[]> m_block;
};

} // namespace qvheuren
