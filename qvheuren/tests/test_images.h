#pragma once

// Small MZ images for the detector's tests, and a scratch folder for files made of them.

#include "../../support/tests/temp_folder.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace qvheuren::test {

inline const std::filesystem::path kClamTestFiles = "/usr/share/clamav-testfiles";

// Where the first section's name stands for an image whose PE header is at `pe_header`.
inline std::uint64_t FirstSectionAt(std::uint32_t pe_header) {
    return std::uint64_t{pe_header} + 0xF8;
}

// Where the PE header of an ordinary test image stands.
inline constexpr std::uint32_t kPe = 0x80;

// An image of `size` zero bytes that begins "MZ", with e_lfanew = `pe_header` and "PE\0\0" there when it
// fits.
inline std::vector<std::uint8_t> MakeImage(std::size_t size, std::uint32_t pe_header = kPe) {
    std::vector<std::uint8_t> image(size, 0);
    image[0] = 'M';
    image[1] = 'Z';
    for (std::size_t i = 0; i < 4 && 0x3C + i < size; ++i)
        image[0x3C + i] = static_cast<std::uint8_t>(pe_header >> (8 * i));
    if (std::uint64_t{pe_header} + 2 <= size) {
        image[pe_header] = 'P';
        image[pe_header + 1] = 'E';
    }
    return image;
}

inline void Put(std::vector<std::uint8_t>& image, std::uint64_t offset, std::string_view text) {
    std::memcpy(image.data() + offset, text.data(), text.size());
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchFolder : public qv_test::TempFolder {
public:
    ScratchFolder() : TempFolder("qvheuren-test") {}

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return TempFolder::Write(name,
                                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

} // namespace qvheuren::test
