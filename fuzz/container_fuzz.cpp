// The database container reader on untrusted bytes. The first byte picks the reading: bit 0 the XOR body
// (else Blowfish under the database key), bit 1 a plain-text body (else a zip member), bit 2 an XOR byte
// of 0 so that the fuzzer edits the zip archive itself. The rest is the container.

#include "support/database_container.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static BlowFishEnc cipher;
    static const bool keyed = SetDatabaseKey(cipher).has_value();
    if (!keyed || size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    ContainerFormat format =
        ContainerFormat::Database((mode & 1) ? ContainerCipher::Xor : ContainerCipher::Blowfish);
    if (mode & 2)
        format.body = ContainerBody::Text;
    if (mode & 4)
        format.xor_byte = 0;
    format.limit = 1 << 20;
    PatternDatabaseContainer container(format, cipher);
    (void)container.Read({data + 1, size - 1});
    return 0;
}
