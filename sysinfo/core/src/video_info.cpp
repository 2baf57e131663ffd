/*
 * Lists the host's graphics cards from sysfs and writes them into the video record.
 * ReadDisplayDevices separates cards from their connectors, then builds one DisplayDevice per card
 * from its device directory, its driver's module and its first usable connector. FillVideoRecord
 * takes that list afterwards and touches no files. Attributes that can't be read turn into empty
 * text, so one missing file doesn't drop a card.
 */
#include "video_info.h"

#include "file_text.h"
#include "record_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace sysinfo {

namespace {

namespace stdfs = std::filesystem;

std::string FirstLine(const stdfs::path& file) {
    std::string text = ReadSmallFile(file.string(), 1 << 16).value_or("");
    text = text.substr(0, text.find('\n'));
    return text;
}

// "0x8086" -> "8086".
std::string HexId(const stdfs::path& file) {
    std::string text = FirstLine(file);
    if (text.starts_with("0x"))
        text.erase(0, 2);
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 32);
    return text;
}

// "card0" -> 0; -1 for a connector ("card0-HDMI-A-1") or anything else.
int CardNumber(const std::string& name) {
    if (!name.starts_with("card") || name.size() == 4)
        return -1;
    int number = 0;
    auto [p, ec] = std::from_chars(name.data() + 4, name.data() + name.size(), number);
    // Digits must run to the end of the name: in "card0-HDMI-A-1" parsing stops at the dash, which
    // marks it as a connector.
    return ec == std::errc() && p == name.data() + name.size() ? number : -1;
}

std::string MegabytesText(unsigned long long bytes) {
    // The shift rounds down to whole units of 1048576 bytes, so a nonzero size below that reads "0
    // MB"; only 0 means unknown and gives empty text.
    return bytes == 0 ? std::string() : std::to_string(bytes >> 20) + " MB";
}

std::string DateText(std::time_t when) {
    std::tm local{};
    if (!localtime_r(&when, &local))
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

} // namespace

unsigned long long LargestMemoryRegion(std::string_view resource) {
    constexpr unsigned long long kMemoryRegion = 0x200; // IORESOURCE_MEM
    unsigned long long largest = 0;
    std::size_t at = 0;
    while (at < resource.size()) {
        // A last line without a newline makes find return npos, which is clamped to the end of the
        // text.
        const auto end = std::min(resource.find('\n', at), resource.size());
        const std::string line(resource.substr(at, end - at));
        at = end + 1;
        unsigned long long start = 0, last = 0, flags = 0;
        // "0x00000000fd000000 0x00000000fdffffff 0x0000000000140208"
        if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &last, &flags) != 3)
            continue;
        // The end address is inclusive, hence the + 1: 0xfd000000 to 0xfdffffff is 0x1000000
        // bytes, or 16 MB. Unused regions, with both addresses 0, are passed over.
        if ((flags & kMemoryRegion) && last > start)
            largest = std::max(largest, last - start + 1);
    }
    return largest;
}

std::vector<DisplayDevice> ReadDisplayDevices(const std::string& sys_root, const DisplayNaming& naming) {
    const stdfs::path drm = stdfs::path(sys_root) / "class/drm";
    std::error_code ec;
    std::vector<std::pair<int, std::string>> cards;
    std::vector<std::string> connectors;
    // The error_code forms keep a missing class/drm directory from throwing; the result is then an
    // empty list.
    for (stdfs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (int number = CardNumber(name); number >= 0)
            cards.emplace_back(number, name);
        else if (name.starts_with("card"))
            connectors.push_back(name);
    }
    // Directory order is unspecified. Sorting by number puts card2 before card10, which matters
    // because FillVideoRecord lets the last card win.
    std::sort(cards.begin(), cards.end());
    std::sort(connectors.begin(), connectors.end());

    std::vector<DisplayDevice> devices;
    for (const auto& [number, name] : cards) {
        DisplayDevice d;
        const stdfs::path device = drm / name / "device";
        // The driver entry is a link whose target ends in the driver's name, so only the last path
        // component is kept.
        d.driver_name = stdfs::read_symlink(device / "driver", ec).filename().string();
        if (ec)
            d.driver_name.clear();
        d.description = d.driver_name;
        const std::string vendor = HexId(device / "vendor");
        const std::string id = HexId(device / "device");
        if (!vendor.empty() && !id.empty())
            d.chip_type = vendor + ":" + id;
        d.manufacturer = VendorNameOf(naming.vendors, vendor);
        unsigned long long vram = 0;
        const std::string stated = FirstLine(device / "mem_info_vram_total");
        auto [p, parse_error] = std::from_chars(stated.data(), stated.data() + stated.size(), vram);
        // A number followed by anything else counts as not stated, which leads to the fallback
        // below.
        if (parse_error != std::errc() || p != stated.data() + stated.size())
            vram = 0;
        // Without a stated size, the largest memory region of the device stands in for it.
        if (vram == 0)
            vram = LargestMemoryRegion(ReadSmallFile((device / "resource").string(), 1 << 16).value_or(""));
        d.memory = MegabytesText(vram);
        if (naming.modules)
            if (auto when = ModuleFileTime(*naming.modules, DriverModule(device.string())))
                d.driver_date = DateText(*when);
        if (!d.driver_name.empty())
            d.driver_version = FirstLine(stdfs::path(sys_root) / "module" / d.driver_name / "version");
        for (const auto& connector : connectors) {
            // The dash in the prefix keeps card1 from claiming the connectors of card10.
            if (!connector.starts_with(name + "-") || FirstLine(drm / connector / "status") != "connected")
                continue;
            d.display_mode = FirstLine(drm / connector / "modes");
            // A connected output without modes doesn't end the search; the next connector in
            // sorted order gets its turn.
            if (!d.display_mode.empty())
                break;
        }
        devices.push_back(std::move(d));
    }
    return devices;
}

// With an empty list only the first four bytes change, and the text fields keep the caller's
// contents.
void FillVideoRecord(const std::vector<DisplayDevice>& devices, VideoInfoRecord& r) {
    std::memset(&r, 0, 4);
    for (const auto& d : devices) {
        WriteField(r.description, d.description);
        WriteField(r.description2, d.description);
        WriteField(r.chip_type, d.chip_type);
        WriteField(r.dac_type, "");
        WriteField(r.manufacturer, d.manufacturer);
        WriteField(r.memory, d.memory);
        WriteField(r.display_mode, d.display_mode);
        WriteField(r.driver_name, d.driver_name);
        WriteField(r.driver_date, d.driver_date);
        WriteField(r.driver_version, d.driver_version);
        WriteField(r.driver_sign_date, "");
    }
}

} // namespace sysinfo
