// A program whose heap asks for more room in large pages than its address space allows, as a host that
// counts committed memory strictly would refuse it. Its blocks must still be had, small and large: exit
// status 0 when every one was, 1 when one was not. Prints the heap's size.

#include "platform/host_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

void HeapInLargePages(int, char**, char**) {
    qv::platform::host_memory::heap_in_large_pages(512u << 20);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const kHeapInLargePages)(int, char**,
                                                                              char**) = HeapInLargePages;

} // namespace

int main() {
    // Some 16 MB, as a program's tables take it: many small blocks and a few large ones, all kept.
    for (std::size_t i = 0; i < 4096; ++i) {
        const std::size_t size = i % 512 == 0 ? std::size_t{1} << 20 : 2048;
        void* volatile block = std::malloc(size);
        if (block == nullptr)
            return 1;
        std::memset(block, 1, size);
    }
    std::printf("heap %zu\n", mallinfo2().arena);
    return 0;
}
