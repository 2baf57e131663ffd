/*
 * Finds readable names for hardware and the file behind a driver. ForEachTableLine is the shared
 * parser of the archive's tables; ParseVendorTable builds an upper-case map with it, which
 * VendorNameOf then searches. On the driver side, DriverModule gives a device's module name, and
 * ModuleFileTime looks that name up in the running kernel's modules.dep through ModuleFileIn to
 * get the file's date. Failures show as empty results rather than errors.
 */
#include "sysinfo/host_names.h"

#include "device_scanner.h"
#include "file_text.h"
#include "support/ascii.h"
#include "support/cp949.h"
#include "support/database_container.h"
#include "support/zip_archive.h"

#include <chrono>
#include <filesystem>

namespace sysinfo {

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kLargestArchive = 64 << 20;

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii::ToUpper(c);
    return out;
}

// "virtio-net" and "virtio_net" name one module.
std::string ModuleKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c == '-')
            c = '_';
    return key;
}

} // namespace

void ForEachTableLine(std::string_view text, std::size_t key_length,
                      const std::function<void(const std::string&, const std::string&)>& visit) {
    // With a key length of 4, "10DE<tab>Some name" is visited as "10DE" and "Some name". Reading
    // stops at the first null byte.
    text = text.substr(0, text.find('\0'));
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        std::string key;
        for (char c : line.substr(0, key_length))
            if (c != ' ' && c != '\t')
                key += c;
        const auto tab = line.find('\t');
        // Blanks were left out of the key, so an indented or too short line fails the length test,
        // as does the empty line between "\r" and "\n".
        if (key.size() != key_length || tab == std::string_view::npos)
            continue;
        std::size_t start = tab;
        while (start < line.size() && cp949::IsWhiteSpace(line[start]))
            ++start;
        visit(key, std::string(line.substr(start)));
    }
}

VendorNames ParseVendorTable(std::string_view text) {
    VendorNames names;
    // emplace keeps the first name of a repeated key, the same rule DeviceScanner applies to
    // V.DLL.
    ForEachTableLine(
        text, 4, [&](const std::string& key, const std::string& name) { names.emplace(Upper(key), name); });
    return names;
}

VendorNames ReadVendorNames(const std::string& program_folder) {
    auto archive = ReadContainerBytes(stdfs::path(program_folder) / "report.dll", kLargestArchive);
    if (!archive)
        return {};
    VendorNames names;
    (void)VisitZipMembers(
        *archive, ReportArchivePassword(), [](std::string_view stored) { return Upper(stored) == "V.DLL"; },
        [&](ZipMember&& member) { names = ParseVendorTable(member.data); }, kLargestArchive);
    return names;
}

std::string VendorNameOf(const VendorNames& names, std::string_view vendor_id) {
    // Keys are stored in upper case without a prefix, so "0x10de" is looked up as "10DE".
    if (vendor_id.starts_with("0x") || vendor_id.starts_with("0X"))
        vendor_id.remove_prefix(2);
    const auto it = names.find(Upper(vendor_id));
    return it == names.end() ? std::string() : it->second;
}

std::string DriverModule(const std::string& device_dir) {
    std::error_code ec;
    // The link's last component is the module's name: a target ending in "/module/virtio_net"
    // gives "virtio_net". A device without a driver or link gives an empty name.
    const stdfs::path module = stdfs::read_symlink(stdfs::path(device_dir) / "driver" / "module", ec);
    return ec ? std::string() : module.filename().string();
}

std::string ModuleFileIn(std::string_view modules_dep, std::string_view module) {
    if (module.empty())
        return {};
    const std::string wanted = ModuleKey(module);
    std::size_t at = 0;
    while (at < modules_dep.size()) {
        const auto end = std::min(modules_dep.find('\n', at), modules_dep.size());
        const std::string_view line = modules_dep.substr(at, end - at);
        at = end + 1;
        const std::string_view file = line.substr(0, line.find(':'));
        // Without a colon, substr returns the whole line, so equal sizes mean that this is no
        // dependency line.
        if (file.size() == line.size() || file.empty())
            continue;
        std::string_view name = file.substr(file.rfind('/') + 1);
        const auto ko = name.find(".ko");
        if (ko == std::string_view::npos)
            continue;
        // For "kernel/net/virtio_net.ko.xz: ...", the name is cut at ".ko" and matches
        // "virtio-net"; the path returned keeps its compression suffix.
        if (ModuleKey(name.substr(0, ko)) == wanted)
            return std::string(file);
    }
    return {};
}

std::optional<std::time_t> ModuleFileTime(const ModuleRoots& roots, const std::string& module) {
    if (module.empty())
        return std::nullopt;
    std::string release = ReadSmallFile(roots.proc + "/sys/kernel/osrelease", 4096).value_or("");
    release = release.substr(0, release.find('\n'));
    // The release becomes one folder name below roots.modules, so a slash or a dot name that would
    // lead elsewhere is refused.
    if (release.empty() || release.find('/') != std::string::npos || release == "." || release == "..")
        return std::nullopt;
    const stdfs::path folder = stdfs::path(roots.modules) / release;
    const auto dep = ReadSmallFile((folder / "modules.dep").string(), 64 << 20);
    if (!dep)
        return std::nullopt;
    const std::string file = ModuleFileIn(*dep, module);
    // modules.dep names files below the release's folder; a path that climbs out of it is no module.
    if (file.empty() || file.starts_with('/') || file.find("..") != std::string::npos)
        return std::nullopt;
    std::error_code ec;
    const auto written = stdfs::last_write_time(folder / file, ec);
    if (ec)
        return std::nullopt;
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
}

} // namespace sysinfo
