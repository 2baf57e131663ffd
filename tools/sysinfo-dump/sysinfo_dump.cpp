// sysinfo-dump: prints every field of the five records of libQvSysInfoCore.so, one "record.field<TAB>value"
// line each, or the host's CPUID leaves in the form the library's tests read.
//
//     sysinfo-dump                 all records (the operating system of $WINEPREFIX, else ~/.wine)
//     sysinfo-dump --cpuid         "leaf subleaf eax ebx ecx edx" lines of this processor
//
// The device scan runs when the drivers' files and report.dll lie beside this program (the build's bin/).

#include "platform/host_cpu.h"
#include "sysinfo/records.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The value need not be terminated. strnlen stops at width, so a field filled to its last byte
// prints whole and nothing beyond it is read. The precision that "%.*s" takes must be an int,
// hence the cast.
void Text(const char* record, const char* field, const char* value, std::size_t width) {
    std::printf("%s.%s\t%.*s\n", record, field, static_cast<int>(strnlen(value, width)), value);
}

// The member name serves both as label and as access, so output keys follow the record's own
// spelling. The field must be a char array: with a pointer, sizeof would give the pointer's size
// and cut the text.
#define TEXT(record, r, field) Text(record, #field, r.field, sizeof r.field)

void DumpCpuid() {
    namespace cpu = qv::platform::host_cpu;
    // The note starts with "#", like the column heading below, so neither can be taken for a leaf
    // line, which starts with a hexadecimal digit.
    if (!cpu::has_cpuid()) {
        std::puts("# no CPUID on this processor");
        return;
    }
    std::puts("# leaf subleaf eax ebx ecx edx");
    auto print = [](std::uint32_t leaf, std::uint32_t sub) {
        const auto r = cpu::cpuid(leaf, sub);
        std::printf("%x %x %08x %08x %08x %08x\n", leaf, sub, r.eax, r.ebx, r.ecx, r.edx);
    };
    // Leaf 0 returns the highest basic leaf in eax. Asking beyond it gives no meaningful data, so
    // the loop stops at that number or at 4, whichever is lower: a maximum of 2 prints leaves 0, 1
    // and 2. Subleaf 0 alone is asked for, also for leaf 4, which has several.
    const std::uint32_t max = cpu::cpuid(0).eax;
    for (std::uint32_t leaf = 0; leaf <= max && leaf <= 4; ++leaf)
        print(leaf, 0);
    // The extended range reports its own maximum the same way. A processor without that range
    // answers with a number below 0x80000000, and then the loop prints nothing.
    const std::uint32_t max_extended = cpu::cpuid(0x80000000).eax;
    for (std::uint32_t leaf = 0x80000000; leaf <= max_extended && leaf <= 0x80000004; ++leaf)
        print(leaf, 0);
}

} // namespace

int main(int argc, char** argv) {
    // Only the first argument is compared, so whatever follows a known option is ignored.
    if (argc > 1 && std::strcmp(argv[1], "--cpuid") == 0) {
        DumpCpuid();
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("usage: sysinfo-dump [--cpuid]\n", stdout);
        return 0;
    }
    if (argc > 1) {
        std::fputs("usage: sysinfo-dump [--cpuid]\n", stderr);
        return 2;
    }

    // Each record starts zeroed, so a field that the call leaves alone prints as an empty value.
    // The fields are printed whatever the result is, which keeps the set of lines the same on
    // success and failure.
    OsInfoRecord os{};
    std::printf("os.result\t%d\n", GetOperatingSystem(&os));
    TEXT("os", os, name);
    TEXT("os", os, version);
    TEXT("os", os, language);
    TEXT("os", os, install_date);
    TEXT("os", os, windows_folder);
    TEXT("os", os, product_key);
    TEXT("os", os, computer_name);
    TEXT("os", os, user_name);
    TEXT("os", os, last_boot);
    TEXT("os", os, service_pack);
    TEXT("os", os, registered_user);
    TEXT("os", os, build_type);
    TEXT("os", os, manufacturer);

    ProcessorInfoRecord cpu{};
    GetProcessor(&cpu);
    TEXT("cpu", cpu, maker);
    TEXT("cpu", cpu, type);
    TEXT("cpu", cpu, model);
    TEXT("cpu", cpu, family);
    TEXT("cpu", cpu, stepping);
    TEXT("cpu", cpu, stepping_name);
    TEXT("cpu", cpu, extended_family);
    TEXT("cpu", cpu, extended_model);
    TEXT("cpu", cpu, code_name);
    TEXT("cpu", cpu, socket);
    TEXT("cpu", cpu, trace_cache);
    TEXT("cpu", cpu, l1_data_cache);
    TEXT("cpu", cpu, l1_instruction_cache);
    TEXT("cpu", cpu, l2_cache);
    TEXT("cpu", cpu, l3_cache);
    TEXT("cpu", cpu, serial_number);
    TEXT("cpu", cpu, brand_table_name);
    TEXT("cpu", cpu, name);
    TEXT("cpu", cpu, clock);
    TEXT("cpu", cpu, extensions);
    TEXT("cpu", cpu, process);
    TEXT("cpu", cpu, hyper_threading);
    TEXT("cpu", cpu, multiplier);
    TEXT("cpu", cpu, bus_clock);
    TEXT("cpu", cpu, fsb_clock);
    TEXT("cpu", cpu, voltage);
    std::printf("cpu.usage\t%d\n", GetCpuUsage());

    MemoryInfoRecord memory{};
    GetMemory(&memory);
    // The three memory lines each hold total, available and used in that order, separated by
    // spaces after the tab.
    std::printf("memory.physical\t%d %d %d\n", memory.physical_total, memory.physical_available,
                memory.physical_used);
    std::printf("memory.page_file\t%d %d %d\n", memory.page_file_total, memory.page_file_available,
                memory.page_file_used);
    std::printf("memory.virtual\t%d %d %d\n", memory.virtual_total, memory.virtual_available,
                memory.virtual_used);

    VideoInfoRecord video{};
    std::printf("video.result\t%d\n", GetVideoController(&video));
    TEXT("video", video, description);
    TEXT("video", video, chip_type);
    TEXT("video", video, dac_type);
    TEXT("video", video, manufacturer);
    TEXT("video", video, memory);
    TEXT("video", video, display_mode);
    TEXT("video", video, description2);
    TEXT("video", video, driver_name);
    TEXT("video", video, driver_date);
    TEXT("video", video, driver_version);
    TEXT("video", video, driver_sign_date);

    // The scan runs before the count and the device queries. A result of 0 is failure: it adds a
    // note, but the count line and the loop still follow.
    const int scanned = StartDeviceScan();
    std::printf("devices.result\t%d\n", scanned);
    if (!scanned)
        std::puts("devices.note\tthe device scan failed: no PCI bus in sysfs, or no ZaRizareViro.sys beside "
                  "the program, or the target's registry refused the driver service");
    std::printf("devices.count\t%d\n", GetDeviceCount());
    for (int i = 0; i < GetDeviceCount(); ++i) {
        // A fresh zeroed record for each index keeps text of the previous device out of this line.
        DeviceInfoRecord d{};
        GetDeviceInfo(i, &d);
        // An empty field still leaves its bar, so a reader can split on "|" and find each of the
        // eleven fields by position.
        std::printf("device.%d\t%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s\n", i, d.bus, d.device, d.function,
                    d.vendor_id, d.device_id, d.revision_id, d.class_id, d.subsystem_id, d.vendor_name,
                    d.name, d.device_type);
    }
    // The status is 0 even when a result line reports a failure. A script has to read os.result,
    // video.result and devices.result to notice one.
    return 0;
}
