// The window front end (libQvSfxWindow.so, stripped), carried inside the stub and loaded from memory when
// a display can be opened (see CMakeLists.txt).
#include <cstddef>
#include <string_view>

__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        ".globl qv_sfx_window_begin\n"
        ".hidden qv_sfx_window_begin\n"
        "qv_sfx_window_begin:\n"
        ".incbin \"" QV_SFX_WINDOW_PATH "\"\n"
        ".globl qv_sfx_window_end\n"
        ".hidden qv_sfx_window_end\n"
        "qv_sfx_window_end:\n"
        ".popsection\n");

extern "C" const char qv_sfx_window_begin[];
extern "C" const char qv_sfx_window_end[];

std::string_view EmbeddedWindowImage() {
    return std::string_view(qv_sfx_window_begin,
                            static_cast<size_t>(qv_sfx_window_end - qv_sfx_window_begin));
}
