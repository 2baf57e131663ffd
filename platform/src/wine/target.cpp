// WARNING: system headers live in the platform layer only.
#include "platform/target.h"

#include "host_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <system_error>

namespace qv::platform::target {

namespace {

namespace stdfs = std::filesystem;
using internal::is_within;

// A drive link's folder, every link resolved; nothing when it leads nowhere or not to a folder.
std::optional<std::string> resolve_folder(const stdfs::path& p) {
    std::error_code ec;
    // canonical fails on a broken link; with ec passed, that comes back as an error and not as an
    // exception.
    auto real = stdfs::canonical(p, ec);
    if (ec || !stdfs::is_directory(real, ec))
        return std::nullopt;
    return real.string();
}

// The letters dosdevices has an entry for ("c:", "z:"), one bit each from 'a': a letter without one has no
// drive, and is not resolved. Every letter when the folder cannot be listed, so that each is tried.
std::uint32_t listed_drive_letters(const stdfs::path& dosdevices) {
    DIR* dir = opendir(dosdevices.c_str());
    if (dir == nullptr)
        return ~std::uint32_t{0};
    std::uint32_t letters = 0;
    while (const struct dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        // Exactly a letter and a colon: "c::" and "com1" fail. The tests stop at the first
        // mismatch, so a short name is not read past its NUL. "c:" sets bit 2.
        if (name[0] >= 'a' && name[0] <= 'z' && name[1] == ':' && name[2] == '\0')
            letters |= std::uint32_t{1} << (name[0] - 'a');
    }
    closedir(dir);
    return letters;
}

} // namespace

// An empty variable counts as unset. The folder is not checked here; open() does that.
Result<std::string> Target::default_folder() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return std::string(prefix);
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return Error(ErrorCode::NotFound, "no WINEPREFIX and no HOME to find ~/.wine in");
    return std::string(home) + "/.wine";
}

Result<Target> Target::open_default() {
    return open(QV_TRY(default_folder()));
}

Result<Target> Target::open(std::string_view folder) {
    if (folder.empty())
        return Error(ErrorCode::Invalid, "empty prefix folder");
    std::error_code ec;
    // Resolved like the drive roots below, so that is_within compares real paths on both sides.
    auto real = stdfs::canonical(stdfs::path(folder), ec);
    if (ec)
        return Error::from_errno(ec.value(), "prefix " + std::string(folder));
    Target t;
    t.m_folder = real.string();
    stdfs::path dosdevices = real / "dosdevices";
    // Either folder is enough for a prefix; the fallbacks below fill in for a missing dosdevices.
    bool has_links = stdfs::is_directory(dosdevices, ec);
    bool has_drive_c = stdfs::is_directory(real / "drive_c", ec);
    if (!has_links && !has_drive_c)
        return Error(ErrorCode::NotFound, "not a Wine prefix (no drive_c, no dosdevices): " + t.m_folder);

    const std::uint32_t listed = has_links ? listed_drive_letters(dosdevices) : 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::optional<std::string> root;
        if (has_links && (listed & (std::uint32_t{1} << (letter - 'a'))) != 0) {
            // dosdevices/c: -> ../drive_c, dosdevices/z: -> /
            root = resolve_folder(dosdevices / (std::string(1, letter) + ":"));
        }
        // C: falls back to drive_c when its link is missing or leads nowhere.
        if (!root && letter == 'c' && has_drive_c)
            root = resolve_folder(real / "drive_c");
        // Z: is assumed to be the host's root only without a dosdevices folder. Where the folder
        // exists, a missing z: link means there is no such drive.
        if (!root && letter == 'z' && !has_links)
            root = "/";
        if (!root)
            continue;
        Drive d;
        d.letter = static_cast<char>(letter - 'a' + 'A');
        // Must come before the next line, which moves the string out of root.
        d.in_prefix = is_within(*root, t.m_folder);
        d.root = std::move(*root);
        t.m_drives.push_back(std::move(d));
    }
    return t;
}

// Takes either case, as the stored letters are upper case. The pointer leads into m_drives, so it
// lasts no longer than this Target; null when there is no such drive.
const Drive* Target::drive(char letter) const {
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    auto it =
        std::find_if(m_drives.begin(), m_drives.end(), [&](const Drive& d) { return d.letter == letter; });
    return it == m_drives.end() ? nullptr : &*it;
}

// The longest root wins, since drives can nest: with Z: at / and C: at /p/drive_c, the path
// /p/drive_c/x lies in both and belongs to C:. Equal roots keep the earlier letter.
const Drive* Target::drive_holding(std::string_view host_path) const {
    const Drive* best = nullptr;
    for (const auto& d : m_drives)
        if (is_within(host_path, d.root) && (!best || d.root.size() > best->root.size()))
            best = &d;
    return best;
}

} // namespace qv::platform::target
