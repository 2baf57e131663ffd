#pragma once

// The hardware pages' fills: the operating system, the processor, the memory and the display, each a
// function from the system information library's records to page tables (page_table.h), and the live rows
// of the processor and memory pages as cell changes.
//
//     ProcessorInfoRecord cpu{};
//     GetProcessor(&cpu);
//     PageContent page = viewer::ProcessorContent(cpu);
//     ... every 500 ms: viewer::CpuUsageChanges(page.lists[0], GetCpuUsage())
//
// HardwareSources names where the records come from (the library's exports by default); FillHardwarePage
// gathers them and fills one page, on whatever thread calls it.

#include "platform/registry.h"
#include "sysinfo/records.h"
#include "viewer/page_table.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

// The named rows the live rows and the report writer use.
inline constexpr const char* kCpuUsageRow = "cpu_usage";

// `read` is what GetOperatingSystem answered: 0 puts the reason into the status.
PageContent OsContent(const OsInfoRecord& record, bool read);
PageContent ProcessorContent(const ProcessorInfoRecord& record);
PageContent MemoryContent(const MemoryInfoRecord& record);
// `adapters` in the order the system lists them (the last one is shown first and named on the lower
// list); `status` says why a list or the record is empty (empty when nothing is missing).
PageContent DisplayContent(const std::vector<std::string>& adapters, const VideoInfoRecord& record,
                           std::string status);

// "37 %" into the processor table's usage row (the fourth row from the end); none when the table has no
// such row.
std::vector<CellChange> CpuUsageChanges(const PageTable& processor, int percent);
// The used, free and percentage rows of the three memory groups; the totals stay.
std::vector<CellChange> MemoryChanges(const MemoryInfoRecord& record);
// "49%" for 1023 of 2047; empty for a total of 0.
std::string Percentage(long long part, long long total);

struct HardwareSources {
    std::function<int(OsInfoRecord*)> operating_system;
    std::function<int(ProcessorInfoRecord*)> processor;
    std::function<int(MemoryInfoRecord*)> memory;
    std::function<int(VideoInfoRecord*)> video;
    std::function<int()> cpu_usage;
    std::string sys_root = "/sys";   // where the display adapters, disks and sound cards are listed
    std::string proc_root = "/proc"; // where the sound cards are named and the kernel release is read
    std::string modules_root = "/lib/modules"; // where the kernel's module files give the drivers' dates
    // The network page's reverse lookup of an adapter's address; none asks nothing. Tests put their own
    // so that no name server is ever asked.
    std::function<std::optional<std::string>(const std::string& ipv4)> reverse_lookup;
    // The target's registry, opened once for every page and fill (it reads its files again when they
    // change); none when it could not be opened: the pages that read it say so.
    std::shared_ptr<const qv::platform::registry::Registry> registry;
};

// The exports of libQvSysInfoCore.so, the host's /sys, a reverse lookup bounded to two seconds and the
// registry of the default target.
HardwareSources LibrarySources();

// The display adapters as the host lists them, in card order: "<driver> (<vendor>:<device>)".
std::vector<std::string> ListDisplayAdapters(const std::string& sys_root);

// Fills page 0 (operating system), 5 (processor), 6 (display), 7 (memory) or 10 (storage); false for
// other pages.
bool FillHardwarePage(int page, const HardwareSources& sources, PageContent& content);

} // namespace viewer
