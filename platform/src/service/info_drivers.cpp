#include "platform/info_drivers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

namespace qv::platform::info_drivers {

namespace {

namespace stdfs = std::filesystem;

// sysfs attribute: "0x8086\n".
std::optional<unsigned> read_hex_attribute(const stdfs::path& file) {
    // Extraction stops at whitespace, which drops the trailing newline; a file that is missing or
    // empty fails here and gives nullopt.
    std::ifstream in(file);
    std::string text;
    if (!(in >> text))
        return std::nullopt;
    unsigned value = 0;
    // The %x conversion accepts the "0x" prefix itself, so "0x8086" yields 32902.
    if (std::sscanf(text.c_str(), "%x", &value) != 1)
        return std::nullopt;
    return value;
}

// The digit count is a minimum width: hex(0x86, 4) gives "0086", while a wider value keeps all its
// digits. The buffer has room for the widths used here, at most 8.
std::string hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// "0000:00:1f.3" -> bus 0, device 31, function 3.
std::optional<std::string> address_fields(const std::string& name) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    // All four numbers must parse, otherwise the name is no PCI address. They are read as
    // hexadecimal but written in decimal, so "0000:00:1f.3" becomes "0|31|3".
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x", &domain, &bus, &device, &function) != 4)
        return std::nullopt;
    return std::to_string(bus) + "|" + std::to_string(device) + "|" + std::to_string(function);
}

class PciDevice : public service::Device {
public:
    explicit PciDevice(std::string sysfs_root) : m_root(std::move(sysfs_root)) {}

    qv::Result<std::string> control(std::uint32_t code, std::string_view, std::size_t output_size) override {
        // Held for the whole call, because a scan may replace the list while another caller is
        // reading or first filling it.
        std::lock_guard lock(m_mutex);
        if (code == kPciScanCode) {
            // A scan rereads sysfs even when a list is cached, and returns no data; the new list
            // is fetched with the list code.
            m_list = QV_TRY(read_pci_device_list(m_root));
            return std::string();
        }
        if (code != kPciListCode)
            return qv::Error(qv::ErrorCode::Invalid, "unknown control code");
        // A list request without an earlier scan fills the cache itself. Later ones reuse it, so a
        // change in sysfs shows only after a new scan.
        if (!m_list)
            m_list = QV_TRY(read_pci_device_list(m_root));
        // The terminating NUL is part of the answer and counts towards its size: a list of 40
        // characters needs an output of 41 bytes, and an empty list still needs 1.
        std::string answer = *m_list + '\0';
        if (answer.size() > output_size)
            return qv::Error(qv::ErrorCode::OutOfRange,
                             "the device list needs " + std::to_string(answer.size()) + " bytes");
        return answer;
    }

private:
    std::string m_root;
    std::mutex m_mutex;
    std::optional<std::string> m_list;
};

class ProcessorDevice : public service::Device {
public:
    qv::Result<std::string> control(std::uint32_t code, std::string_view input,
                                    std::size_t output_size) override {
        if (code != kProcessorQueryCode || input.size() < 4)
            return qv::Error(qv::ErrorCode::Invalid, "unknown control code or request");
        std::uint32_t request = 0;
        // Builds the request from its first four bytes, least significant first, whatever the
        // host's byte order: 01 02 00 00 gives 0x0201. Going through unsigned char keeps bytes of
        // 0x80 and above from being sign-extended. Further input is ignored.
        for (int i = 3; i >= 0; --i)
            request = (request << 8) | static_cast<unsigned char>(input[static_cast<std::size_t>(i)]);
        if (request != kProcessorSocketRequest)
            return qv::Error(qv::ErrorCode::Invalid, "unknown request " + std::to_string(request));
        if (output_size < 4)
            return qv::Error(qv::ErrorCode::OutOfRange, "the answer needs 4 bytes");
        // Four zero bytes, which read as the number 0 in either byte order.
        return std::string(4, '\0');
    }
};

// A running stand-in: its device is openable while it lives.
class InfoDriver : public service::Driver {
public:
    explicit InfoDriver(service::DeviceRegistration registration) : m_registration(std::move(registration)) {}

private:
    // Owned by the driver, so destroying the driver also ends the device's registration.
    service::DeviceRegistration m_registration;
};

} // namespace

// Returns one record per device, joined by '^', with fields parted by '|': address, vendor,
// device, class, subsystem and revision. A bus folder without usable devices gives an empty
// string, not an error.
qv::Result<std::string> read_pci_device_list(const std::string& sysfs_root) {
    const stdfs::path bus = stdfs::path(sysfs_root) / "bus/pci/devices";
    std::error_code ec;
    if (!stdfs::is_directory(bus, ec))
        return qv::Error(qv::ErrorCode::NotFound, "no PCI bus under " + bus.string());
    std::vector<std::string> names;
    // The error_code overloads keep the iteration from throwing. A failure ends the loop and is
    // tested after it, so a partly read folder is never returned as a complete list.
    for (stdfs::directory_iterator it(bus, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        return qv::Error(qv::ErrorCode::Io, "cannot list " + bus.string() + ": " + ec.message());
    // Directory order is unspecified; sorting makes the list the same on each read of an unchanged
    // bus.
    std::sort(names.begin(), names.end());

    std::string list;
    for (const auto& name : names) {
        const stdfs::path dir = bus / name;
        auto address = address_fields(name);
        auto vendor = read_hex_attribute(dir / "vendor");
        auto device = read_hex_attribute(dir / "device");
        auto klass = read_hex_attribute(dir / "class");
        if (!address || !vendor || !device || !klass)
            continue;
        // These three attributes are optional and count as 0 when unreadable, whereas a device
        // lacking its address, vendor, device or class has already been skipped.
        const unsigned revision = read_hex_attribute(dir / "revision").value_or(0);
        const unsigned sub_vendor = read_hex_attribute(dir / "subsystem_vendor").value_or(0);
        const unsigned sub_device = read_hex_attribute(dir / "subsystem_device").value_or(0);
        if (!list.empty())
            list += '^';
        // The subsystem's device number takes the upper half and its vendor the lower: 0x7270 and
        // 0x8086 give "72708086".
        list += *address + "|" + hex(*vendor, 4) + "|" + hex(*device, 4) + "|" + hex(*klass, 6) + "|" +
                hex((sub_device << 16) | sub_vendor, 8) + "|" + hex(revision, 2);
    }
    return list;
}

Registrations register_info_drivers(std::string sysfs_root) {
    Registrations r;
    // The lambda owns the root and copies it into each PciDevice, so it can run again; each run
    // starts with an empty list cache.
    r.pci = service::register_driver(
        kPciDriverName, [root = std::move(sysfs_root)]() -> qv::Result<std::unique_ptr<service::Driver>> {
            auto registration =
                QV_TRY(service::register_device(kPciDriverName, std::make_shared<PciDevice>(root)));
            return std::unique_ptr<service::Driver>(std::make_unique<InfoDriver>(std::move(registration)));
        });
    r.processor =
        service::register_driver(kProcessorDriverName, []() -> qv::Result<std::unique_ptr<service::Driver>> {
            auto registration =
                QV_TRY(service::register_device(kProcessorDriverName, std::make_shared<ProcessorDevice>()));
            return std::unique_ptr<service::Driver>(std::make_unique<InfoDriver>(std::move(registration)));
        });
    return r;
}

} // namespace qv::platform::info_drivers
