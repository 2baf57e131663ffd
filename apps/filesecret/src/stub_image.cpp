// The finished stub program, embedded byte for byte (see CMakeLists.txt: built in stub/, section headers
// removed, then included here).
#include "filesecret/packer.h"

__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        ".globl qv_sfx_stub_begin\n"
        ".hidden qv_sfx_stub_begin\n"
        "qv_sfx_stub_begin:\n"
        ".incbin \"" QV_SFX_STUB_PATH "\"\n"
        ".globl qv_sfx_stub_end\n"
        ".hidden qv_sfx_stub_end\n"
        "qv_sfx_stub_end:\n"
        ".popsection\n");

extern "C" const char qv_sfx_stub_begin[];
extern "C" const char qv_sfx_stub_end[];

namespace filesecret {

std::string_view EmbeddedStubImage() {
    return std::string_view(qv_sfx_stub_begin, static_cast<size_t>(qv_sfx_stub_end - qv_sfx_stub_begin));
}

} // namespace filesecret
