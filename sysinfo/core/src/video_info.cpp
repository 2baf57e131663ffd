#include "video_info.h"

#include "file_text.h"
#include "record_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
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
    return ec == std::errc() && p == name.data() + name.size() ? number : -1;
}

} // namespace

std::vector<DisplayDevice> ReadDisplayDevices(const std::string& sys_root) {
    const stdfs::path drm = stdfs::path(sys_root) / "class/drm";
    std::error_code ec;
    std::vector<std::pair<int, std::string>> cards;
    std::vector<std::string> connectors;
    for (stdfs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (int number = CardNumber(name); number >= 0)
            cards.emplace_back(number, name);
        else if (name.starts_with("card"))
            connectors.push_back(name);
    }
    std::sort(cards.begin(), cards.end());
    std::sort(connectors.begin(), connectors.end());

    std::vector<DisplayDevice> devices;
    for (const auto& [number, name] : cards) {
        DisplayDevice d;
        const stdfs::path device = drm / name / "device";
        d.driver_name = stdfs::read_symlink(device / "driver", ec).filename().string();
        if (ec)
            d.driver_name.clear();
        d.description = d.driver_name;
        const std::string vendor = HexId(device / "vendor");
        const std::string id = HexId(device / "device");
        if (!vendor.empty() && !id.empty())
            d.chip_type = vendor + ":" + id;
        if (!d.driver_name.empty())
            d.driver_version = FirstLine(stdfs::path(sys_root) / "module" / d.driver_name / "version");
        for (const auto& connector : connectors) {
            if (!connector.starts_with(name + "-") || FirstLine(drm / connector / "status") != "connected")
                continue;
            d.display_mode = FirstLine(drm / connector / "modes");
            if (!d.display_mode.empty())
                break;
        }
        devices.push_back(std::move(d));
    }
    return devices;
}

void FillVideoRecord(const std::vector<DisplayDevice>& devices, VideoInfoRecord& r) {
    std::memset(&r, 0, 4);
    for (const auto& d : devices) {
        WriteField(r.description, d.description);
        WriteField(r.description2, d.description);
        WriteField(r.chip_type, d.chip_type);
        WriteField(r.dac_type, "");
        WriteField(r.manufacturer, "");
        WriteField(r.memory, "");
        WriteField(r.display_mode, d.display_mode);
        WriteField(r.driver_name, d.driver_name);
        WriteField(r.driver_date, "");
        WriteField(r.driver_version, d.driver_version);
        WriteField(r.driver_sign_date, "");
    }
}

} // namespace sysinfo
