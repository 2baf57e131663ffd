// The heap advised for large pages, in a process of its own: the advice is taken before any library's
// initialisation, as scandrv takes it.

#include "platform/host_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

void HeapInLargePages(int, char**, char**) {
    qv::platform::host_memory::heap_in_large_pages(32u << 20);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const kHeapInLargePages)(int, char**,
                                                                              char**) = HeapInLargePages;

struct Mapping {
    bool found = false;
    bool advised = false; // "hg" among the mapping's VmFlags
};

// The mapping of /proc/self/smaps that holds `address`.
Mapping MappingOf(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    Mapping result;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
            result.found = result.found || inside;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            result.advised = (line + " ").find(" hg ") != std::string::npos;
            return result;
        }
    }
    return result;
}

bool AnyMappingAdvised() {
    std::ifstream smaps("/proc/self/smaps");
    for (std::string line; std::getline(smaps, line);)
        if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos)
            return true;
    return false;
}

TEST(HostMemory, TheFirstLargeBlockLiesInTheAdvisedRoom) {
    if (!AnyMappingAdvised())
        GTEST_SKIP() << "this host takes no large-page advice";
    // The size of a registry's text: it must not land in the small pages below the first 2 MB boundary.
    constexpr std::size_t kSize = 1'700'000;
    char* block = static_cast<char*>(std::malloc(kSize));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kSize);
    const Mapping first = MappingOf(block);
    const Mapping last = MappingOf(block + kSize - 1);
    EXPECT_TRUE(first.found && first.advised);
    EXPECT_TRUE(last.found && last.advised);
    std::free(block);
}

} // namespace
