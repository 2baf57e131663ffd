// The encrypted self-extracting file's container reader on untrusted bytes: the whole file as the stub sees
// its own image (the container offset at byte 40, then the head, the table and the sizes that must add up).

#include "filesecret/sfx_format.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    auto image = filesecret::ParseSfxImage(file);
    if (!image)
        return 0;
    for (const auto& entry : image->entries)
        (void)filesecret::SplitEntryPath(filesecret::EntryPath(entry));
    (void)filesecret::PasswordMatches(image->head.check, "pw");
    return 0;
}
