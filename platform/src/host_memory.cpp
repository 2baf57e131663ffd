// WARNING: system headers (malloc tuning, madvise). Only the platform layer includes them.

#include "platform/host_memory.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qv::platform::host_memory {

void heap_in_large_pages(std::size_t bytes) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    if (bytes < 2 * kLargePage)
        return;
    // The heap grows by `bytes` at its next growth, keeps that room when blocks are freed, and takes the
    // large blocks too (a mapping of their own would be faulted in 4 KB pages again).
    const int size = static_cast<int>(bytes);
    if (mallopt(M_MMAP_THRESHOLD, size) == 0 || mallopt(M_TOP_PAD, size) == 0 ||
        mallopt(M_TRIM_THRESHOLD, 2 * size) == 0)
        return;
    void* const start = ::sbrk(0);
    if (start == reinterpret_cast<void*>(-1))
        return;
    const auto before = reinterpret_cast<std::uintptr_t>(start);
    // A block larger than the heap's free top makes it grow now; freed, its room stays as the top.
    void* grow = std::malloc(kLargePage);
    if (grow == nullptr)
        return;
    std::free(grow);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t first = (before + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = after & ~(kLargePage - 1);
    if (last <= first)
        return;
    // Only the advice changes: a host without such pages keeps backing the heap with small ones.
    if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0)
        return;
    // The heap's room below its first 2 MB boundary has only small pages: one block never touched (so
    // never resident) fills it, and the next blocks (the first large one is the registry's text) start
    // in large pages. The blocks are never read again, so only a volatile store keeps the compiler from
    // leaving their allocation out.
    static void* volatile kept[2] = {};
    kept[0] = std::malloc(64);
    const auto at = reinterpret_cast<std::uintptr_t>(kept[0]);
    if (at != 0 && at + 4096 < first)
        kept[1] = std::malloc(first - at - 256);
}

} // namespace qv::platform::host_memory
