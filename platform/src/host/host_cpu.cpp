// WARNING: system headers (sched, cpuid, passwd). Only the platform layer includes them.

#include "platform/host_cpu.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Answers questions about the processor, the clocks and the current user, and pins threads to
// processors. The affinity queries share one path: the kernel's bit set is read for a thread id
// and turned into a list of processor numbers, which can be handed back to the setter unchanged.
// ThreadPin relies on that round trip to save and restore a thread's set. On processors other than
// x86 the cpuid and time stamp functions still build, but read nothing from the hardware.
#define QV_HOST_X86 1
#endif

namespace qv::platform::host_cpu {

namespace {

std::vector<int> cpus_of(const cpu_set_t& set) {
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpus.push_back(i);
    return cpus;
}

std::vector<int> affinity_of(pid_t pid) {
    // The fixed set holds CPU_SETSIZE processors; a kernel whose own mask is larger refuses the
    // call, and the caller gets an empty list.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(pid, sizeof set, &set) != 0)
        return {};
    return cpus_of(set);
}

} // namespace

bool has_cpuid() {
#ifdef QV_HOST_X86
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidRegisters r;
#ifdef QV_HOST_X86
    // The leaf is not checked against the highest one supported, so callers ask has_cpuid() and
    // leaf 0 first.
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)subleaf;
#endif
    return r;
}

std::uint64_t read_tsc() {
#ifdef QV_HOST_X86
    return __rdtsc();
#else
    return 0;
#endif
}

std::uint64_t monotonic_ns() {
    timespec ts{};
    // The raw clock is not slewed by time synchronisation. 2 s and 5 ns give 2000000005.
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::vector<int> thread_processors() {
    return affinity_of(0);
}

std::vector<int> process_processors() {
    // The process id is also the main thread's id, so this is the main thread's set, which other
    // threads need not share.
    return affinity_of(getpid());
}

std::vector<int> system_processors() {
    // "0-7" or "0,2-5": the kernel's list of online processors (Documentation/ABI cpu/online).
    std::vector<int> cpus;
    if (std::FILE* f = std::fopen("/sys/devices/system/cpu/online", "r")) {
        int first = 0;
        // For "0,2-5" the first pass adds 0 and sees the comma; the second reads 2, the dash and
        // 5, adds 2 to 5 and stops at the newline.
        while (std::fscanf(f, "%d", &first) == 1) {
            int last = first;
            int c = std::fgetc(f);
            if (c == '-') {
                if (std::fscanf(f, "%d", &last) != 1)
                    break;
                c = std::fgetc(f);
            }
            for (int i = first; i <= last && i < CPU_SETSIZE; ++i)
                cpus.push_back(i);
            if (c != ',')
                break;
        }
        std::fclose(f);
    }
    // Without a readable list the processors are taken to be numbered from 0 without gaps.
    if (cpus.empty()) {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < n && i < CPU_SETSIZE; ++i)
            cpus.push_back(static_cast<int>(i));
    }
    return cpus;
}

int current_processor() {
    return sched_getcpu();
}

void yield_thread() {
    sched_yield();
}

qv::Result<void> set_thread_processors(const std::vector<int>& processors) {
    if (processors.empty())
        return qv::Error(qv::ErrorCode::Invalid, "no processor to run on");
    cpu_set_t set;
    CPU_ZERO(&set);
    // Numbers out of range are skipped; if none is left, the kernel refuses the empty set and the
    // caller gets that error.
    for (int cpu : processors)
        if (cpu >= 0 && cpu < CPU_SETSIZE)
            CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        return qv::Error::from_errno(errno, "sched_setaffinity");
    return {};
}

ThreadPin::ThreadPin(int processor) : m_saved(thread_processors()) {
    // An unreadable old set means no pin, since it could not be restored.
    m_pinned = processor >= 0 && !m_saved.empty() && set_thread_processors({processor}).has_value();
}

ThreadPin::~ThreadPin() {
    // This acts on the calling thread, so the pin must end on the thread that made it.
    if (m_pinned)
        (void)set_thread_processors(m_saved);
}

std::string user_name() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    // The name is copied into the returned string before the buffer it points into goes away. An
    // entry too long for the buffer falls through to USER.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return found->pw_name;
    if (const char* env = std::getenv("USER"))
        return env;
    return {};
}

} // namespace qv::platform::host_cpu
