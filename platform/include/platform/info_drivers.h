#pragma once

// Stand-ins for the two information drivers the system-information library installs and asks:
//
//   ZaRizareViro (device "ZaRizareViro"): code 0x43220000 takes the PCI device list from sysfs, code
//   0x43220004 answers it as text, NUL-terminated: records joined by "^", fields by "|":
//       bus|device|function|vendor|device id|class|subsystem|revision "0|31|3|8086|A348|040300|00000000|10"
//   (bus, device and function in decimal; identifiers upper-case hexadecimal, the subsystem as the
//   subsystem device id followed by the subsystem vendor id). An answer larger than the caller's buffer
//   fails with OutOfRange, as "more data", so the caller can ask again with room for it.
//
//   ZIDIZUR (device "ZIDIZUR"): code 0x82004000 with the 4-byte request 8 answers four zero bytes (the
//   host tells no socket this way; the library reads the SMBIOS processor record instead).
//
//     auto drivers = info_drivers::register_info_drivers("/sys");   // for as long as drivers lives

#include "platform/service.h"
#include "support/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::platform::info_drivers {

inline constexpr std::string_view kPciDriverName = "ZaRizareViro";
inline constexpr std::string_view kPciDriverFile = "ZaRizareViro.sys";
inline constexpr std::uint32_t kPciScanCode = 0x43220000;
inline constexpr std::uint32_t kPciListCode = 0x43220004;

inline constexpr std::string_view kProcessorDriverName = "ZIDIZUR";
inline constexpr std::string_view kProcessorDriverFile = "ZIDIZUR.SYS";
inline constexpr std::uint32_t kProcessorQueryCode = 0x82004000;
inline constexpr std::uint32_t kProcessorSocketRequest = 8;

// The device list text of the PCI devices under <sysfs_root>/bus/pci/devices, in address order, without
// the NUL. NotFound when the tree has no PCI bus (a container); a device whose identifiers cannot be read
// is left out.
qv::Result<std::string> read_pci_device_list(const std::string& sysfs_root);

struct Registrations {
    service::DriverRegistration pci;
    service::DriverRegistration processor;
};

// Registers both stand-ins under their service names; sysfs_root is "/sys" on the host.
Registrations register_info_drivers(std::string sysfs_root);

} // namespace qv::platform::info_drivers
