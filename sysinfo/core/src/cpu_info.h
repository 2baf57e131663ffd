#pragma once

// CpuInfo: the processor, identified once from CPUID when the library is loaded, and formatted into the
// ProcessorInfoRecord at each GetProcessor call together with what is measured or asked again then.
//
//     HostCpuid cpuid;
//     CpuInfo cpu(cpuid, HostProcessorProbe(roots));     // identification at construction
//     ProcessorInfoRecord record{};
//     cpu.FillRecord(record);

#include "cpuid_source.h"
#include "sysinfo/records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sysinfo {

enum class CpuVendor : int {
    Amd = 0,
    Intel = 1,
    NationalSemiconductor = 2,
    Umc = 3,
    Cyrix = 4,
    NexGen = 5,
    Centaur = 6,
    Rise = 7,
    Transmeta = 8,
    Unknown = 9,
};

// (vendor identification string) -> vendor code and the maker name of the record.
CpuVendor VendorFromId(std::string_view vendor_id);
const char* MakerName(CpuVendor vendor);
// Brand-index table; empty for an index of 24 or more.
const char* BrandTableName(std::uint32_t index);
const char* ProcessorTypeName(std::uint32_t type);

struct CpuFeatures {
    bool fpu = false, tsc = false, mmx = false, sse = false, sse2 = false, ia64 = false, apic = false,
         cmov = false, mtrr = false, acpi = false, serial = false, thermal = false, sse3 = false, vmx = false,
         est = false, tm2 = false, sse4 = false, nx = false, em64t = false, now3d = false, now3d_plus = false,
         mp = false, mmx_plus = false, amd_mmx = false, hyper_threading = false;
};

// Cache sizes: -1 when no descriptor names the cache.
struct CpuCaches {
    int trace = -1, l1_data = -1, l1_instruction = -1, l2 = -1, l3 = -1;
};

// Raises caches by the leaf-2 descriptor byte d.
void ApplyCacheDescriptor(CpuCaches& caches, std::uint8_t d);

struct CpuFacts {
    bool identified = false; // false: no CPUID, every fact stays zero or empty
    CpuVendor vendor = CpuVendor::Unknown;
    std::string vendor_id;
    CpuFeatures features;
    std::uint32_t logical_per_package = 0, apic_id = 0;
    std::uint32_t brand_index = 0, type = 0, family = 0, model = 0, stepping = 0, extended_family = 0,
                  extended_model = 0;
    std::string brand_table_name, name_table_text, brand_string, serial;
    std::string socket, process, stepping_name, voltage, code_name;
    int bus_clock = 0; // MHz; 0 until known, -1 when unreadable
    int fsb_rate = 0;
    CpuCaches caches;
};

// What GetProcessor asks at each call. Each function may be empty: it then counts as failing.
struct ProcessorProbe {
    std::function<double()> measure_clock; // MHz
    // The socket of the host's processor record; nullopt when that record cannot be read.
    std::function<std::optional<std::string>()> socket;
    // The external clock (MHz) of the processor record; nullopt when it cannot be read.
    std::function<std::optional<int>()> bus_clock;
    // The processor driver's 4-byte answer to request 8; nullopt when the driver cannot be asked.
    std::function<std::optional<std::uint32_t>()> driver_socket;
    // "Yes", "No" or "Disable".
    std::function<std::string()> hyper_threading;
};

// Identification steps without the clock: vendor, signature, features, caches, brand, serial, name table.
CpuFacts IdentifyProcessor(const CpuidSource& cpuid, const std::string& hyper_threading);

// The socket named by the processor driver's answer ("Socket 479", "Socket 478"), or empty.
std::string SocketFromDriverAnswer(std::uint32_t answer);

// The extension names of the set flags joined by ",".
std::string ExtensionList(const CpuFeatures& features);

// The hyper-threading answer from the topology: the initial APIC identifier read on each processor of the
// system, with the logical processors per package and cores per package that CPUID gives.
std::string HyperThreadingFromTopology(const std::vector<std::uint32_t>& apic_ids,
                                       std::uint32_t logical_per_package, std::uint32_t cores_per_package);

class CpuInfo {
public:
    CpuInfo(const CpuidSource& cpuid, ProcessorProbe probe);

    // GetProcessor: measures the clock, asks for socket and bus clock, and writes the record.
    void FillRecord(ProcessorInfoRecord& record);

    const CpuFacts& Facts() const { return m_facts; }
    double Clock() const { return m_clock; }

private:
    void MeasureClock();

    CpuFacts m_facts;
    ProcessorProbe m_probe;
    double m_clock = 0;
    double m_measured_bus = 0, m_effective_fsb = 0, m_multiplier = 0;
};

} // namespace sysinfo
