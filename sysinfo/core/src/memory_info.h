#pragma once

// GetMemory's nine figures from the host's <proc>/meminfo: physical memory, the page file (= swap) and
// virtual memory, which is the two together (as Windows' system information counts it). The address space
// of a process is no memory: 128 TiB of it read as "134217728 MB".

#include "support/result.h"
#include "sysinfo/records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sysinfo {

struct MemoryBytes {
    std::uint64_t physical_total = 0, physical_available = 0;
    std::uint64_t swap_total = 0, swap_available = 0;
    std::uint64_t virtual_total = 0, virtual_available = 0;
};

// /proc/meminfo: "MemTotal:       16318412 kB" lines. MemAvailable, where the kernel gives it (3.14 on),
// else MemFree + Buffers + Cached. Format when MemTotal is missing.
qv::Result<MemoryBytes> ParseMeminfo(std::string_view text);

// All figures from the tree under proc_root; what cannot be read stays 0.
MemoryBytes ReadMemory(const std::string& proc_root);

// Megabytes (remainder dropped), used = total - available of the megabyte figures.
void FillMemoryRecord(const MemoryBytes& bytes, MemoryInfoRecord& record);

} // namespace sysinfo
