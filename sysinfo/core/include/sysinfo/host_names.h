#pragma once

// Names the host does not keep beside its devices: the maker of a PCI device (from the vendor table V.DLL
// of the device-name archive report.dll beside the programs, the table the device scan names devices
// from) and the date of the kernel module that drives a device (its file under /lib/modules).
//
//     const auto vendors = sysinfo::ReadVendorNames(program_folder);
//     std::string maker = sysinfo::VendorNameOf(vendors, "0x10de");            // "NVIDIA Corporation"
//     auto when = sysinfo::ModuleFileTime({}, sysinfo::DriverModule(device_dir)); // the module's file date

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sysinfo {

// Vendor names by their four upper-case hexadecimal digits ("10DE").
using VendorNames = std::map<std::string, std::string>;

// Every line of a report.dll table, "key TAB name": the key's first key_length characters without blanks
// (lines whose key is shorter are passed over) and the text after the tab less its leading white space.
// Lines end at CR or LF; the table ends at a NUL.
void ForEachTableLine(std::string_view text, std::size_t key_length,
                      const std::function<void(const std::string& key, const std::string& name)>& visit);

// The vendor table V.DLL: a vendor's first line names it (a repeated line keeps the first name).
VendorNames ParseVendorTable(std::string_view text);

// V.DLL of <program_folder>/report.dll; empty when the archive or the member cannot be read.
VendorNames ReadVendorNames(const std::string& program_folder);

// The name of a vendor id as sysfs writes it ("0x10de") or as the tables do ("10DE"); empty when unknown.
std::string VendorNameOf(const VendorNames& names, std::string_view vendor_id);

// Where the kernel and its modules are seen: <proc>/sys/kernel/osrelease names the running kernel,
// <modules>/<release>/modules.dep lists its module files.
struct ModuleRoots {
    std::string proc = "/proc";
    std::string modules = "/lib/modules";
};

// The module of the driver bound to a sysfs device (<device>/driver/module); empty for a driver built into
// the kernel or a device without a driver.
std::string DriverModule(const std::string& device_dir);

// The file of `module` as modules.dep lists it ("kernel/drivers/net/virtio_net.ko.xz: ..."), relative to
// the release's folder; "-" and "_" in module names are the same, as the kernel treats them. Empty when
// the module is not listed.
std::string ModuleFileIn(std::string_view modules_dep, std::string_view module);

// The modification time of the module's file, which is when the kernel package put it there: the nearest
// the host keeps to a driver's date. Nothing for an empty name, an unlisted module (built in) or a file
// that cannot be read.
std::optional<std::time_t> ModuleFileTime(const ModuleRoots& roots, const std::string& module);

} // namespace sysinfo
