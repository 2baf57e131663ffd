// WARNING: system headers (malloc tuning, madvise). Only the platform layer includes them.

#include "platform/host_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qv::platform::host_memory {

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kSmallPage = 4096;
// glibc's defaults, and the largest threshold its mallopt takes for blocks of a mapping of their own.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kDefaultMmapThreshold = 128 * 1024;
constexpr int kDefaultTrimThreshold = 128 * 1024;
constexpr std::size_t kLargestThreshold = std::size_t{32} << 20;
// Linux 6.1's advice to back a range with large pages at once; older headers lack its name.
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;
#endif

} // namespace

void heap_in_large_pages(std::size_t bytes) {
    if (bytes < 2 * kLargePage || bytes > std::size_t{512} << 20)
        return;
    // Blocks up to the threshold come from the heap (a mapping of their own would be faulted in 4 KB
    // pages again), and freed room stays in it.
    const int threshold = static_cast<int>(std::min(bytes, kLargestThreshold));
    if (mallopt(M_MMAP_THRESHOLD, threshold) == 0 ||
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes)) == 0)
        return;
    void* const start = ::sbrk(0);
    if (start == reinterpret_cast<void*>(-1))
        return;
    const auto before = reinterpret_cast<std::uintptr_t>(start);
    // One growth by `bytes`, now: a block larger than the heap's free top makes it grow, and freed, its
    // room stays as the top. The pad is the default again at once: a later growth asks only for what it
    // needs, where a pad of `bytes` (and malloc's fallback mapping, which asks for as much) could be
    // refused every time by a host that counts committed memory strictly.
    void* grow = mallopt(M_TOP_PAD, static_cast<int>(bytes)) != 0 ? std::malloc(kLargePage) : nullptr;
    const auto grown = reinterpret_cast<std::uintptr_t>(grow);
    std::free(grow);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    if (grown == 0) {
        mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
        mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
        return;
    }
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t first = (before + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = after & ~(kLargePage - 1);
    if (last <= first)
        return;
    // Only the advice changes: a host without such pages keeps backing the heap with small ones.
    if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0)
        return;
    // The growth wrote the heap's bookkeeping just past the block, in a small page before the advice was
    // taken; the rest of that large page would be faulted in 4 KB pages (some 500 faults). It is made one
    // large page now, where the host can (nothing is lost where it cannot).
    const std::uintptr_t touched = (grown + kLargePage) & ~(kLargePage - 1);
    if (first <= touched && touched < last)
        ::madvise(reinterpret_cast<void*>(touched), kLargePage, kCollapse);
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

void give_back(void* start, std::size_t bytes) {
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    if (start == nullptr || bytes > UINTPTR_MAX - from)
        return;
    const std::uintptr_t first = (from + kSmallPage - 1) & ~(kSmallPage - 1);
    const std::uintptr_t last = (from + bytes) & ~(kSmallPage - 1);
    // A large page partly given back is split, and its pages not given back stay resident as small ones.
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

} // namespace qv::platform::host_memory
