#pragma once

// The block compressions behind SHA-1 and SHA-256, portable and with the x86 SHA extensions.

#include <cstddef>
#include <cstdint>

namespace qv::digest {

void sha1_blocks_portable(std::uint32_t state[5], const unsigned char* data, std::size_t blocks);
void sha256_blocks_portable(std::uint32_t state[8], const unsigned char* data, std::size_t blocks);

// False where the build or the processor lacks the SHA extensions; the two functions below may
// be called only when it is true.
bool cpu_has_sha_extensions();
void sha1_blocks_shani(std::uint32_t state[5], const unsigned char* data, std::size_t blocks);
void sha256_blocks_shani(std::uint32_t state[8], const unsigned char* data, std::size_t blocks);

extern const std::uint32_t sha256_k[64];

} // namespace qv::digest
