// The library's eight exports and the objects it builds when it is loaded.

#include "cpu_info.h"
#include "cpu_load.h"
#include "device_scanner.h"
#include "host_probe.h"
#include "memory_info.h"
#include "os_info.h"
#include "platform/info_drivers.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "support/export.h"
#include "sysinfo/records.h"
#include "video_info.h"

#include <filesystem>

namespace {

using namespace sysinfo;

// Member order matters, because members are built from top to bottom: roots feeds the initializers
// of drivers, cpu and load, and cpuid must exist before cpu, whose hyper-threading probe keeps a
// reference to it.
struct Library {
    // The drivers' files and report.dll lie in the calling program's folder.
    HostRoots roots{"/proc", "/sys", qv::platform::process::required_program_folder()};
    qv::platform::info_drivers::Registrations drivers =
        qv::platform::info_drivers::register_info_drivers(roots.sys);
    HostCpuid cpuid;
    CpuInfo cpu{cpuid, HostProcessorProbe(roots, cpuid)};
    CpuLoadSampler load{StatReaderFor(roots.proc), SteadyTicks};
    DeviceScanner devices;
};

// The local static is built once, by whichever caller comes first, even if that is another file's
// initializer running before g_loaded.
Library& TheLibrary() {
    static Library library;
    return library;
}

// Built at load, as the exports expect, not at the first call.
[[maybe_unused]] const bool g_loaded = (TheLibrary(), true);

} // namespace

QV_C_EXPORT int GetOperatingSystem(OsInfoRecord* record) {
    return qv::GuardExport(0, [&] {
        if (!record)
            return 0;
        auto registry = qv::platform::registry::Registry::open_default();
        if (!registry)
            return 0;
        // The host facts are read anew at each call, so nothing is cached between calls.
        return FillOsRecord(*registry, ReadHostFacts(TheLibrary().roots.proc), *record) ? 1 : 0;
    });
}

// The record exports answer 1 even when filling failed: the caller shows whatever the record holds.
QV_C_EXPORT int GetProcessor(ProcessorInfoRecord* record) {
    return qv::GuardExport(1, [&] {
        if (record)
            TheLibrary().cpu.FillRecord(*record);
        return 1;
    });
}

QV_C_EXPORT int GetCpuUsage() {
    return qv::GuardExport(0, [] { return TheLibrary().load.Sample(); });
}

QV_C_EXPORT int GetMemory(MemoryInfoRecord* record) {
    return qv::GuardExport(1, [&] {
        if (record)
            FillMemoryRecord(ReadMemory(TheLibrary().roots.proc), *record);
        return 1;
    });
}

QV_C_EXPORT int GetVideoController(VideoInfoRecord* record) {
    return qv::GuardExport(0, [&] {
        if (!record)
            return 0;
        // Vendor names are read from report.dll at each call, independently of any device scan;
        // without that archive the name table is simply empty.
        FillVideoRecord(ReadDisplayDevices(TheLibrary().roots.sys,
                                           {ReadVendorNames(TheLibrary().roots.program_folder),
                                            ModuleRoots{TheLibrary().roots.proc, "/lib/modules"}}),
                        *record);
        return 1;
    });
}

QV_C_EXPORT int StartDeviceScan() {
    return qv::GuardExport(0, [] {
        Library& library = TheLibrary();
        // The scanner is shared by the three device exports: GetDeviceCount and GetDeviceInfo
        // answer from the list the last successful scan left.
        return library.devices.Scan(library.roots.program_folder);
    });
}

QV_C_EXPORT int GetDeviceCount() {
    // This is 0 until a scan has succeeded.
    return TheLibrary().devices.Count();
}

QV_C_EXPORT int GetDeviceInfo(int index, DeviceInfoRecord* record) {
    return qv::GuardExport(1, [&] {
        // An index outside the list gives a zeroed record and still answers 1, so callers should
        // take their range from GetDeviceCount.
        if (record)
            TheLibrary().devices.FillRecord(index, *record);
        return 1;
    });
}
