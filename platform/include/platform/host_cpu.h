#pragma once

// The host's processors as the system-information library sees them: the CPUID and time-stamp-counter
// instructions, a monotonic clock, the processors a thread may run on, and the calling user.
//
//     if (host_cpu::has_cpuid()) {
//         auto leaf0 = host_cpu::cpuid(0);                 // leaf0.ebx, edx, ecx: "GenuineIntel"
//     }
//     {
//         host_cpu::ThreadPin pin(host_cpu::current_processor());   // back to the old mask at scope end
//         auto before = host_cpu::read_tsc();
//     }

#include "support/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform::host_cpu {

struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
    bool operator==(const CpuidRegisters&) const = default;
};

// False on processors without the instruction (anything but x86).
bool has_cpuid();
// The registers of CPUID leaf (and sub-leaf in ECX); all zero where has_cpuid() is false.
CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0);

// The time-stamp counter; 0 where the host has none.
std::uint64_t read_tsc();
// Nanoseconds of a monotonic clock that never jumps.
std::uint64_t monotonic_ns();

// Processor numbers the calling thread may run on (its affinity), ascending.
std::vector<int> thread_processors();
// Processor numbers the process may run on (the main thread's affinity), ascending.
std::vector<int> process_processors();
// Processor numbers online in the system, ascending.
std::vector<int> system_processors();
// The processor the calling thread runs on now; -1 when the system does not say.
int current_processor();
// Gives up the rest of the calling thread's time slice.
void yield_thread();

// Holds the calling thread on one processor and gives it its former affinity back when destroyed.
class ThreadPin {
public:
    explicit ThreadPin(int processor);
    ~ThreadPin();
    ThreadPin(const ThreadPin&) = delete;
    ThreadPin& operator=(const ThreadPin&) = delete;
    // False when the system refused the pin (the thread then runs where it ran before).
    bool pinned() const { return m_pinned; }

private:
    std::vector<int> m_saved;
    bool m_pinned = false;
};

// Pins the calling thread to the processors given; Invalid for an empty list.
qv::Result<void> set_thread_processors(const std::vector<int>& processors);

// The login name of the calling user ("root"); empty when the system knows none.
std::string user_name();

} // namespace qv::platform::host_cpu
