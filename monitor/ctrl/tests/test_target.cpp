/*
 * Builds a throwaway folder shaped like a Wine prefix, with drive_c, dosdevices and, on request,
 * hives copied from the build's own prefix. Tests put files in it by Windows path and can link in
 * the real Windows folder when they need to run Wine. Free helpers write temporary files, capture
 * a command's output and pack text with the qvdb tool. Several failures come back as text or an
 * empty string, so callers must look at the result.
 */
#include "test_target.h"

#include "qv_paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace qvmon_test {

namespace stdfs = std::filesystem;

TestTarget::TestTarget() : TestTarget(stdfs::temp_directory_path()) {}

namespace {

stdfs::path BuildPrefix() {
    // The environment variable wins whenever it is set; the path compiled in is only the fallback.
    const char* wine = std::getenv("QV_WINE_PREFIX");
    return wine ? wine : QV_WINE_PREFIX_DIR;
}

} // namespace

// m_folder is initialised from m_temp, so m_temp has to be declared before it in the class.
// Without the hives it needs, the constructor returns early with the reason in m_why and creates
// none of the folders below.
TestTarget::TestTarget(const stdfs::path& base, bool wineHives)
    : m_temp("qvmon-test", base), m_folder(m_temp.path()) {
    const stdfs::path source = BuildPrefix();
    if (wineHives && !stdfs::exists(source / "system.reg")) {
        m_why = "no Wine prefix at " + source.string() + " (the wine_prefix fixture makes it)";
        return;
    }
    stdfs::create_directories(m_folder / "dosdevices");
    if (wineHives)
        for (const char* hive : {"system.reg", "user.reg", "userdef.reg"})
            stdfs::copy_file(source / hive, m_folder / hive);
    for (const char* folder : {"windows/system32", "windows/temp", "Program Files", "users"})
        stdfs::create_directories(m_folder / "drive_c" / folder);
    // The link is relative to dosdevices, so it leads to this target's drive_c wherever the
    // temporary folder lies.
    stdfs::create_directory_symlink("../drive_c", m_folder / "dosdevices" / "c:");
    m_ready = true;
}

// Returns an empty string on success, otherwise the reason, found before anything is changed. The
// hives are overwritten, so call it before editing them. Afterwards C:\windows is the build's own
// folder, and files written there land in it.
std::string TestTarget::LinkWineWindows() const {
    const stdfs::path source = BuildPrefix();
    if (Run("command -v wine").empty())
        return "wine is not installed";
    if (!stdfs::exists(source / ".update-timestamp") || !stdfs::exists(source / "drive_c" / "windows"))
        return "the build's Wine prefix is missing";
    // The real folder made by the constructor must go first, as a link cannot be created over it.
    stdfs::remove_all(m_folder / "drive_c" / "windows");
    stdfs::create_directory_symlink(source / "drive_c" / "windows", m_folder / "drive_c" / "windows");
    for (const char* file : {".update-timestamp", "system.reg", "user.reg", "userdef.reg"})
        stdfs::copy_file(source / file, m_folder / file, stdfs::copy_options::overwrite_existing);
    return {};
}

TestTarget::~TestTarget() = default;

// Drops the first three characters, whatever the drive letter, so "C:\a\b.exe" becomes
// drive_c/a/b.exe in the target. A path shorter than three characters makes substr throw.
std::string TestTarget::HostPath(std::string_view windowsPath) const {
    std::string rest(windowsPath.substr(3));
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    return (m_folder / "drive_c" / rest).string();
}

std::string TestTarget::WriteFile(std::string_view windowsPath, std::string_view bytes) const {
    std::string host = HostPath(windowsPath);
    stdfs::create_directories(stdfs::path(host).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(host, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return host;
}

std::string WriteTemp(const stdfs::path& folder, const std::string& name, std::string_view bytes) {
    stdfs::create_directories(folder);
    std::string file = (folder / name).string();
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// Gives only standard output; the exit status is dropped, and a command that could not be started
// looks like one that printed nothing.
std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string PackWithQvdb(const stdfs::path& folder, const std::string& name, std::string_view text,
                         const std::string& options) {
    const std::string in = WriteTemp(folder, name + ".txt", text);
    const std::string out = (folder / name).string();
    // Paths are quoted so that spaces survive, while options stay bare and may hold several words.
    const std::string command =
        std::string(QV_BIN_DIR) + "/qvdb pack " + options + " '" + in + "' '" + out + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    return out;
}

} // namespace qvmon_test
