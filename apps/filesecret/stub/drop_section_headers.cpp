// Build step: copies a 64-bit little-endian ELF program without its section-header table and without the
// sections that only that table described (symbols, notes for debuggers), which lie behind the loaded
// segments. The section-header fields of the ELF header become zero, so bytes 40 to 47 are zero as the
// packer expects them.
//
//     sfx_drop_section_headers QvFileSecretSfx QvFileSecretSfx.image

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

uint64_t Read(const std::string& image, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint64_t{static_cast<unsigned char>(image[at + i])} << (8 * i);
    return value;
}

void Write(std::string& image, size_t at, size_t size, uint64_t value) {
    for (size_t i = 0; i < size; ++i)
        image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

int Fail(const char* why) {
    std::fprintf(stderr, "sfx_drop_section_headers: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return Fail("usage: sfx_drop_section_headers <program> <output>");
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::string image(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(image.data(), static_cast<std::streamsize>(image.size()));
    if (!in)
        return Fail("cannot read the program");
    if (image.size() < 64 ||
        image.compare(0, 4,
                      "\x7f"
                      "ELF") != 0 ||
        image[4] != 2 || image[5] != 1)
        return Fail("not a 64-bit little-endian ELF file");
    const uint64_t phoff = Read(image, 32, 8);
    const uint64_t phentsize = Read(image, 54, 2);
    const uint64_t phnum = Read(image, 56, 2);
    if (phentsize < 56 || phoff + phentsize * phnum > image.size())
        return Fail("the program headers lie outside the file");
    uint64_t end = std::max<uint64_t>(64, phoff + phentsize * phnum);
    for (uint64_t i = 0; i < phnum; ++i) {
        const size_t at = static_cast<size_t>(phoff + i * phentsize);
        end = std::max(end, Read(image, at + 8, 8) + Read(image, at + 32, 8)); // p_offset + p_filesz
    }
    if (end > image.size())
        return Fail("a segment lies outside the file");
    image.resize(static_cast<size_t>(end));
    Write(image, 40, 8, 0); // e_shoff
    Write(image, 58, 2, 0); // e_shentsize
    Write(image, 60, 2, 0); // e_shnum
    Write(image, 62, 2, 0); // e_shstrndx
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out)
        return Fail("cannot write the output");
    return 0;
}
