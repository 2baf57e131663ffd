#pragma once

// What the processor record asks of this host at each GetProcessor call: the clock from the time-stamp
// counter, socket and bus clock from the SMBIOS processor record, the processor driver, and the
// hyper-threading answer from the processor topology.

#include "cpu_info.h"

#include <string>

namespace sysinfo {

struct HostRoots {
    std::string proc = "/proc";
    std::string sys = "/sys";
    std::string program_folder; // where the drivers' files and report.dll lie
};

// The clock in MHz: time-stamp-counter cycles over 50 ms of a monotonic clock, less the cost of one clock
// read, on one processor (the thread is pinned for the measurement and released after). Ordinary
// scheduling: a loaded host shows a slightly lower clock rather than a stalled machine.
double MeasureHostClock();

// The answer of the topology method for this host; "No" when the process runs on fewer processors than
// the system has.
std::string HostHyperThreading(const CpuidSource& cpuid);

ProcessorProbe HostProcessorProbe(const HostRoots& roots, const CpuidSource& cpuid);

} // namespace sysinfo
