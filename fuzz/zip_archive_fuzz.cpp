// Zip archives in memory, read with and without a password: any bytes fail cleanly or give members no
// larger than the limit.
#include "support/zip_archive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::size_t kLimit = 1 << 20;
    for (const char* password : {"", "7Q9vBPCcCiCN7a1m4eEs"}) {
        auto members = ReadZipMembers({data, size}, password, {}, kLimit);
        if (members)
            for (const auto& member : *members)
                if (member.data.size() > kLimit)
                    std::abort();
    }
    return 0;
}
