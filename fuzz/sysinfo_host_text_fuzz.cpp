// The host texts the system-information library reads: /proc/meminfo, /proc/stat, a process status,
// an SMBIOS processor record, recorded CPUID leaves (identified as a processor), the kernel's modules.dep
// and a PCI device's resource file.
#include "cpu_info.h"
#include "cpu_load.h"
#include "memory_info.h"
#include "smbios.h"
#include "sysinfo/display_devices.h"
#include "sysinfo/host_names.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto memory = sysinfo::ParseMeminfo(text)) {
        if (memory->physical_available > memory->physical_total ||
            memory->swap_available > memory->swap_total)
            std::abort();
        MemoryInfoRecord r{};
        sysinfo::FillMemoryRecord(*memory, r);
        if (r.physical_used < 0 || r.page_file_used < 0)
            std::abort();
    }
    (void)sysinfo::ParseProcStat(text);
    if (const std::string file = sysinfo::ModuleFileIn(text, "virtio_net"); file.size() > size)
        std::abort();
    (void)sysinfo::LargestMemoryRegion(text);
    (void)sysinfo::ParseVendorTable(text);
    if (auto p = sysinfo::ParseSmbiosProcessor(text))
        if (p->socket.size() > size)
            std::abort();
    if (auto cpuid = sysinfo::RecordedCpuid::Parse(text)) {
        sysinfo::ProcessorProbe probe;
        probe.measure_clock = [] { return 2000.0; };
        probe.bus_clock = [] { return std::optional<int>(133); };
        sysinfo::CpuInfo cpu(*cpuid, probe);
        ProcessorInfoRecord r{};
        cpu.FillRecord(r);
    }
    return 0;
}
