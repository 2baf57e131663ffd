// The heap advised for large pages, in a process of its own: the advice is taken before any library's
// initialisation, as scandrv takes it.

#include "platform/host_memory.h"
#include "qv_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void HeapInLargePages(int, char**, char**) {
    qv::platform::host_memory::heap_in_large_pages(256u << 20);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const kHeapInLargePages)(int, char**,
                                                                              char**) = HeapInLargePages;

struct Mapping {
    bool found = false;
    bool advised = false;       // "hg" among the mapping's VmFlags
    std::size_t largePages = 0; // kB of AnonHugePages
};

long MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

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
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            result.largePages = std::stoul(line.substr(line.find_first_of("0123456789")));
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

constexpr std::size_t kPage = 4096;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Whether each 4 KB page from `start` (page-aligned) on is resident, as the host tells it.
std::vector<bool> Resident(const char* start, std::size_t pages) {
    std::vector<unsigned char> bits(pages);
    if (::mincore(const_cast<char*>(start), pages * kPage, bits.data()) != 0)
        return {};
    std::vector<bool> resident(pages);
    for (std::size_t i = 0; i < pages; ++i)
        resident[i] = (bits[i] & 1) != 0;
    return resident;
}

char* PageAbove(char* at) {
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) + kPage - 1) & ~(kPage - 1));
}

// Whether one byte touched in a fresh 2 MB page of the advised heap makes the whole page resident: the
// host gives large pages now. The page is left touched (`page`, when given).
bool LargePageOnTouch(char** page = nullptr, void** block = nullptr) {
    char* fresh = static_cast<char*>(std::malloc(3 * kLargePage));
    if (fresh == nullptr)
        return false;
    char* const at = reinterpret_cast<char*>(
        (reinterpret_cast<std::uintptr_t>(fresh) + kPage + kLargePage - 1) & ~(kLargePage - 1));
    at[100] = 7;
    const std::vector<bool> resident = Resident(at, kLargePage / kPage);
    const bool whole =
        MappingOf(at).advised && !resident.empty() &&
        std::count(resident.begin(), resident.end(), true) == static_cast<long>(resident.size());
    if (page != nullptr && block != nullptr) {
        *page = at;
        *block = fresh;
    } else {
        std::free(fresh);
    }
    return whole;
}

TEST(HostMemory, TheFirstLargeBlockLiesInTheAdvisedRoom) {
    if (!AnyMappingAdvised())
        GTEST_SKIP() << "this host takes no large-page advice";
    // The size of a registry's text: it must not land in the small pages below the first 2 MB boundary.
    constexpr std::size_t kSize = 1'700'000;
    char* block = static_cast<char*>(std::malloc(kSize));
    ASSERT_NE(block, nullptr);
    const long faultsBefore = MinorFaults();
    std::memset(block, 1, kSize);
    const long faults = MinorFaults() - faultsBefore;
    const Mapping first = MappingOf(block);
    const Mapping last = MappingOf(block + kSize - 1);
    EXPECT_TRUE(first.found && first.advised);
    EXPECT_TRUE(last.found && last.advised);
    std::free(block);
    // In large pages: a fault or two, not one for each 4 KB (the growth's bookkeeping touched the first
    // large page in a small one before the advice; that page must have been made large again).
    if (!LargePageOnTouch())
        GTEST_SKIP() << "the host gives no large page now";
    EXPECT_LE(faults, 4);
}

TEST(HostMemory, ABlockPastTheLargestMmapThresholdComesFromTheAdvisedRoom) {
    if (!AnyMappingAdvised())
        GTEST_SKIP() << "this host takes no large-page advice";
    // Past glibc's largest threshold for a mapping of its own (32 MB), as a pattern text of some 200,000
    // sections would be: taken from the heap's room all the same, in large pages.
    constexpr std::size_t kSize = std::size_t{40} << 20;
    char* block = static_cast<char*>(std::malloc(kSize));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(MappingOf(block).advised);
    EXPECT_TRUE(MappingOf(block + kSize - 1).advised);
    std::free(block);
}

TEST(HostMemory, GivesBackTheWholePagesWithinTheRangeAndKeepsEveryOtherByte) {
    struct Case {
        std::size_t offset, bytes;   // from a page boundary
        std::size_t firstGone, gone; // pages given back
    };
    const Case cases[] = {
        {0, kPage, 0, 1},                 // one page, exactly
        {1, 2 * kPage - 1, 1, 1},         // the partial first page stays
        {0, 3 * kPage - 1, 0, 2},         // the partial last page stays
        {100, kPage - 200, 0, 0},         // within one page: nothing
        {3 * kPage + 5, 5 * kPage, 4, 4}, // partial at both ends
        {kPage, 0, 0, 0},                 // empty
    };
    constexpr std::size_t kPages = 12;
    std::vector<char> storage((kPages + 1) * kPage);
    char* const base = PageAbove(storage.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.bytes);
        std::memset(base, 0x5A, kPages * kPage);
        qv::platform::host_memory::give_back(base + c.offset, c.bytes);
        const std::vector<bool> resident = Resident(base, kPages);
        ASSERT_EQ(resident.size(), kPages);
        for (std::size_t page = 0; page < kPages; ++page) {
            const bool gone = c.firstGone <= page && page < c.firstGone + c.gone;
            EXPECT_EQ(resident[page], !gone) << "page " << page;
            // Read after the residency: reading a page given back brings it back, filled with zeros.
            for (std::size_t i = 0; i < kPage; ++i)
                if (base[page * kPage + i] != (gone ? 0 : 0x5A)) {
                    ADD_FAILURE() << "page " << page << " byte " << i;
                    break;
                }
        }
    }
    qv::platform::host_memory::give_back(nullptr, kPage); // nothing to give
}

TEST(HostMemory, ALargePageTouchedOnceIsResidentWholeUntilItsRestIsGivenBack) {
    if (!AnyMappingAdvised())
        GTEST_SKIP() << "this host takes no large-page advice";
    // A 2 MB page of a block from the heap's advised room, faulted in by one byte.
    char* page = nullptr;
    void* block = nullptr;
    if (!LargePageOnTouch(&page, &block)) {
        std::free(block);
        GTEST_SKIP() << "the host gives no large page now";
    }
    qv::platform::host_memory::give_back(page + 200, kLargePage - 200);
    const std::vector<bool> resident = Resident(page, kLargePage / kPage);
    ASSERT_EQ(resident.size(), kLargePage / kPage);
    EXPECT_TRUE(resident[0]);
    EXPECT_EQ(std::count(resident.begin(), resident.end(), true), 1);
    EXPECT_EQ(page[100], 7);
    std::free(block);
}

// The heap's growth asked for more than the address space left: the program's blocks are still had.
TEST(HostMemory, AHeapWhoseGrowthIsRefusedStillGivesItsBlocks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own malloc needs far more address space";
#else
    // The program in a process of its own, with room for some 256 MB of address space, or without a limit.
    const auto run = [](bool limited, std::string& out) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipe[1], 1);
            const rlimit limit{std::size_t{256} << 20, std::size_t{256} << 20};
            if (limited && ::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
            ::execl(QV_REFUSED_GROWTH, QV_REFUSED_GROWTH, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        std::array<char, 256> buffer{};
        for (ssize_t n; (n = ::read(pipe[0], buffer.data(), buffer.size())) > 0;)
            out.append(buffer.data(), static_cast<std::size_t>(n));
        ::close(pipe[0]);
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    };
    std::size_t heap = 0;
    std::string free, limited;
    ASSERT_EQ(run(false, free), 0);
    ASSERT_EQ(std::sscanf(free.c_str(), "heap %zu", &heap), 1) << free;
    EXPECT_GE(heap, std::size_t{512} << 20) << "the heap grew by the room asked for";
    ASSERT_EQ(run(true, limited), 0) << limited;
    ASSERT_EQ(std::sscanf(limited.c_str(), "heap %zu", &heap), 1) << limited;
    EXPECT_LT(heap, std::size_t{256} << 20) << "the limit refused the growth";
#endif
}

} // namespace
