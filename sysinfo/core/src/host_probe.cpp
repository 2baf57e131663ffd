/*
 * Supplies the processor facts that need the live host: a measured clock, a driver's answer,
 * SMBIOS values and the processor topology. HostProcessorProbe packs them as callables, so the
 * work is done when one is called, not when the probe is built. The clock and topology steps
 * change the calling thread's processor binding while they run.
 */
#include "host_probe.h"

#include "driver_session.h"
#include "platform/host_cpu.h"
#include "platform/info_drivers.h"
#include "smbios.h"

#include <filesystem>

namespace sysinfo {

namespace {

namespace cpu = qv::platform::host_cpu;
namespace drivers = qv::platform::info_drivers;

constexpr std::uint64_t kWaitNs = 50'000'000;

std::optional<std::uint32_t> AskProcessorDriver(const std::string& program_folder) {
    const std::string file = (std::filesystem::path(program_folder) / drivers::kProcessorDriverFile).string();
    auto session = DriverSession::Open(std::string(drivers::kProcessorDriverName), file);
    if (!session)
        return std::nullopt;
    const char request[4] = {static_cast<char>(drivers::kProcessorSocketRequest), 0, 0, 0};
    auto answer = session->Device().control(drivers::kProcessorQueryCode, std::string_view(request, 4), 4);
    if (!answer || answer->size() < 4)
        return std::nullopt;
    std::uint32_t value = 0;
    // Puts the answer together with the lowest byte first: bytes 01 02 00 00 give 0x201, or 513.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>((*answer)[static_cast<std::size_t>(i)]);
    return value;
}

} // namespace

double MeasureHostClock() {
    // The pin keeps both counter reads on one processor, so their difference does not mix two
    // counters.
    cpu::ThreadPin pin(cpu::current_processor());
    const std::uint64_t start_ns = cpu::monotonic_ns();
    const std::uint64_t start = cpu::read_tsc();
    std::uint64_t now_ns = start_ns;
    while (now_ns - start_ns < kWaitNs)
        now_ns = cpu::monotonic_ns();
    const std::uint64_t end = cpu::read_tsc();
    const std::uint64_t overhead_start = cpu::read_tsc();
    (void)cpu::monotonic_ns();
    const std::uint64_t overhead = cpu::read_tsc() - overhead_start;
    const double elapsed_ms = static_cast<double>(now_ns - start_ns) / 1e6;
    // Guards the unsigned subtraction, which would otherwise wrap to a huge count.
    const std::uint64_t cycles = end - start > overhead ? end - start - overhead : 0;
    // Cycles per millisecond times 0.001 is MHz: 150,000,000 cycles in 50 ms give 3000.
    return static_cast<double>(cycles) / elapsed_ms * 0.001;
}

std::string HostHyperThreading(const CpuidSource& cpuid) {
    const std::vector<int> system = cpu::system_processors();
    if (cpu::process_processors() != system || system.empty())
        return "No";
    const CpuidRegisters leaf0 = cpuid.Query(0);
    const CpuidRegisters leaf1 = cpuid.Query(1);
    const bool intel_ht = leaf0.ebx == 0x756e6547 && ((leaf1.edx >> 28) & 1) != 0; // "Genu"
    std::uint32_t logical = 1, cores = 1;
    if (intel_ht) {
        logical = (leaf1.ebx >> 16) & 0xFF;
        // Leaf 4 is asked only if leaf 0 reports it as supported. Its field holds the count less
        // one, so 3 means 4 cores.
        if (leaf0.eax > 3)
            cores = ((cpuid.Query(4, 0).eax >> 26) & 0x3F) + 1;
    }
    std::vector<std::uint32_t> apic_ids;
    {
        // CPUID answers for the processor it runs on, so the thread visits each one to collect its
        // APIC ID, then gets its saved set back. A processor that cannot be selected is left out.
        const std::vector<int> saved = cpu::thread_processors();
        for (int processor : system) {
            if (!cpu::set_thread_processors({processor}))
                continue;
            cpu::yield_thread();
            apic_ids.push_back(cpuid.Query(1).ebx >> 24);
        }
        (void)cpu::set_thread_processors(saved);
    }
    return HyperThreadingFromTopology(apic_ids, logical, cores);
}

// The paths are copied into the callables, but cpuid is held by reference and must outlive the
// probe.
ProcessorProbe HostProcessorProbe(const HostRoots& roots, const CpuidSource& cpuid) {
    ProcessorProbe probe;
    probe.measure_clock = MeasureHostClock;
    probe.socket = [sys = roots.sys]() -> std::optional<std::string> {
        auto record = ReadSmbiosProcessor(sys);
        if (!record)
            return std::nullopt;
        return record->socket;
    };
    probe.bus_clock = [sys = roots.sys]() -> std::optional<int> {
        auto record = ReadSmbiosProcessor(sys);
        if (!record)
            return std::nullopt;
        return record->external_clock;
    };
    probe.driver_socket = [folder = roots.program_folder] { return AskProcessorDriver(folder); };
    probe.hyper_threading = [&cpuid] { return HostHyperThreading(cpuid); };
    return probe;
}

} // namespace sysinfo
