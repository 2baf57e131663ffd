/*
 * Builds a small Wine prefix on the host disk and reads prefixes back for comparison. The
 * constructor creates the folders at once but only queues registry keys in two in-memory lists,
 * which later calls extend; WriteRegistry turns those lists into files, so it has to run before
 * anything opens the prefix. Snapshots go the other way and read the disk, not the lists, so they
 * show what a cleaner really left behind. Writer and reader share one key spelling, with doubled
 * backslashes, and the reader also lower-cases it so that names match whatever their case.
 */
#include "test_prefix.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace stdfs = std::filesystem;

namespace {

std::string ReadWhole(const stdfs::path& file) {
    // Binary mode keeps line ends and odd bytes as they are. A file that can't be opened reads as
    // an empty string, with no error.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, so each char goes through unsigned char
    // first.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void WriteText(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string HiveText(std::string_view relativeTo,
                     const std::vector<std::pair<std::string, std::vector<std::string>>>& keys) {
    // relativeTo is copied as given, so callers pass it with its backslashes already doubled. The
    // same holds for the value lines; only the key paths are escaped here.
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to ";
    text += relativeTo;
    text += "\n\n#arch=win64\n";
    for (const auto& [key, lines] : keys) {
        std::string escaped;
        for (char c : key)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        // The stamps are constants, so writing the same keys twice gives the same bytes.
        text += "\n[" + escaped + "] 1797075717\n#time=1dd8a2dcae5e8de\n";
        for (const auto& line : lines)
            text += line + "\n";
    }
    return text;
}

} // namespace

// Has to match what ReadRegistryBlocks makes of a heading, or lookups in its map miss.
// Software\Telnet becomes software\\telnet, with two real backslashes.
std::string BlockName(std::string_view key) {
    std::string escaped;
    for (char c : key)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return Lower(escaped);
}

CTestPrefix::RegistryBlocks ReadRegistryBlocks(const std::string& file) {
    using RegistryBlocks = CTestPrefix::RegistryBlocks;
    RegistryBlocks blocks;
    std::istringstream in(ReadWhole(file));
    std::string line;
    // Stays null until the first heading, which is how the file's preamble gets skipped. Pointing
    // into the map is fine because std::map doesn't move its elements on insertion.
    std::vector<std::string>* current = nullptr;
    while (std::getline(in, line)) {
        // "[Software\\Microsoft\\Telnet] 1797075717"
        if (!line.empty() && line[0] == '[') {
            // The last bracket is taken, so a key name that holds a ']' stays whole. For "[Ab] 17"
            // end is 3, and substr(1, 2) gives "Ab".
            size_t end = line.rfind(']');
            // The heading alone creates the block, so a key without values still shows up in a
            // comparison. Headings that differ only in case share one block, and their lines are
            // appended in file order.
            current = &blocks[Lower(line.substr(1, end - 1))];
            continue;
        }
        // Times would differ after a harmless rewrite. Other lines starting with '#' inside a
        // block are kept and compared.
        if (!current || line.empty() || line.rfind("#time=", 0) == 0)
            continue;
        current->push_back(line);
    }
    return blocks;
}

void CopyTree(const std::string& from, const std::string& to) {
    // Without copy_symlinks the links in dosdevices would be followed, and a drive link to the
    // host's root would pull in the whole file system.
    stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
}

CTestPrefix::CTestPrefix() {
    std::random_device random;
    m_folder =
        (stdfs::path(testing::TempDir()) / ("qvopt-" + std::to_string(random()) + std::to_string(random())))
            .string();
    stdfs::create_directories(m_folder + "/drive_c");
    stdfs::create_directories(m_folder + "/dosdevices");
    // The target is relative to dosdevices, so a copy of the prefix points at its own drive_c.
    stdfs::create_directory_symlink("../drive_c", m_folder + "/dosdevices/c:");
    // The registry values queued below name several of these folders; change both together.
    for (const char* folder : {"windows/system32", "windows/temp", "Program Files", "ProgramData",
                               "users/tester/Temp", "users/tester/AppData/Roaming/Microsoft/Windows/Recent",
                               "users/tester/AppData/Local/Microsoft/Windows/INetCache",
                               "users/tester/AppData/Local/Microsoft/Windows/INetCookies",
                               "users/tester/AppData/Local/Microsoft/Windows/History"})
        MakeFolder(folder);

    // Key paths carry single backslashes because HiveText doubles them. Value lines are written
    // out untouched, so they need the doubled form here, which takes four in C++ source.
    AddMachineKey("Software\\Microsoft\\Windows NT\\CurrentVersion",
                  {"\"CurrentVersion\"=\"6.1\"", "\"SystemRoot\"=\"C:\\\\windows\""});
    AddMachineKey("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                  {"\"ProfilesDirectory\"=str(2):\"C:\\\\users\""});
    // The SID has to be the one in the user.reg header that WriteRegistry writes, since it ties
    // the user's hive to the profile folder.
    AddMachineKey("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1000",
                  {"\"ProfileImagePath\"=\"C:\\\\users\\\\tester\""});
    AddMachineKey("System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                  {"\"TEMP\"=str(2):\"%SystemRoot%\\\\temp\"", "\"TMP\"=str(2):\"%SystemRoot%\\\\temp\""});
    AddUserKey("Environment",
               {"\"TEMP\"=\"C:\\\\users\\\\tester\\\\Temp\"", "\"TMP\"=\"C:\\\\users\\\\tester\\\\Temp\""});
    AddUserKey(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
        {"\"Cache\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\\\\Microsoft\\\\Windows\\\\INetCache\"",
         "\"Cookies\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\\\\Microsoft\\\\Windows\\\\INetCookies\"",
         "\"History\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\\\\Microsoft\\\\Windows\\\\History\"",
         "\"Recent\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Roaming\\\\Microsoft\\\\Windows\\\\Recent\""});
}

CTestPrefix::~CTestPrefix() {
    // Errors go to ec because a destructor mustn't throw. Links are passed over, as changing
    // permissions would follow them to a target that may lie outside the prefix.
    std::error_code ec;
    // Read-only folders would stop the removal.
    for (auto it = stdfs::recursive_directory_iterator(m_folder, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink())
            stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    // Removes links themselves, never what they point to.
    stdfs::remove_all(m_folder, ec);
}

std::string CTestPrefix::Host(std::string_view underDriveC) const {
    return m_folder + "/drive_c/" + std::string(underDriveC);
}

void CTestPrefix::MakeFolder(std::string_view underDriveC) {
    stdfs::create_directories(Host(underDriveC));
}

void CTestPrefix::WriteFile(std::string_view underDriveC, std::string_view content) {
    // Missing parent folders are made first, so a test can plant a deeply nested file with one
    // call.
    stdfs::create_directories(stdfs::path(Host(underDriveC)).parent_path());
    WriteText(Host(underDriveC), std::string(content));
}

void CTestPrefix::MakeReadOnly(std::string_view underDriveC) {
    // Only the write bits go, so snapshots can still read a file or list a folder.
    stdfs::permissions(Host(underDriveC),
                       stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write,
                       stdfs::perm_options::remove);
}

void CTestPrefix::MakeLink(std::string_view underDriveC, const std::string& target) {
    stdfs::create_directories(stdfs::path(Host(underDriveC)).parent_path());
    // The target is stored as given: it may be missing, and a relative one is resolved from the
    // link's own folder.
    stdfs::create_symlink(target, Host(underDriveC));
}

void CTestPrefix::Remove(std::string_view underDriveC) {
    stdfs::remove_all(Host(underDriveC));
}

bool CTestPrefix::Exists(std::string_view underDriveC) const {
    std::error_code ec;
    // symlink_status looks at the link and not its target, so a dangling link counts as existing.
    return stdfs::exists(stdfs::symlink_status(Host(underDriveC), ec));
}

namespace {

// Names are compared with their case, so two spellings of one key become two headings in the file,
// which ReadRegistryBlocks then merges.
void SetKey(std::vector<std::pair<std::string, std::vector<std::string>>>& keys, std::string_view key,
            std::vector<std::string> valueLines) {
    for (auto& [name, lines] : keys) {
        if (name == key) {
            lines = std::move(valueLines);
            return;
        }
    }
    keys.emplace_back(std::string(key), std::move(valueLines));
}

} // namespace

void CTestPrefix::AddUserKey(std::string_view key, std::vector<std::string> valueLines) {
    SetKey(m_userKeys, key, std::move(valueLines));
}

void CTestPrefix::AddMachineKey(std::string_view key, std::vector<std::string> valueLines) {
    SetKey(m_machineKeys, key, std::move(valueLines));
}

// Rewrites the files in full from the lists, dropping whatever was changed on disk since. Keys
// added after this call stay in memory until the next one.
void CTestPrefix::WriteRegistry() const {
    WriteText(m_folder + "/user.reg", HiveText("REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000", m_userKeys));
    WriteText(m_folder + "/system.reg", HiveText("REGISTRY\\\\Machine", m_machineKeys));
    WriteText(m_folder + "/userdef.reg", HiveText("REGISTRY\\\\User\\\\.Default", {}));
}

CTestPrefix::State CTestPrefix::SnapshotOf(const std::string& prefixFolder) {
    State state;
    state.user = ReadRegistryBlocks(prefixFolder + "/user.reg");
    state.machine = ReadRegistryBlocks(prefixFolder + "/system.reg");
    stdfs::path root = prefixFolder + "/drive_c";
    // The iterator lists links to folders but doesn't enter them, so nothing outside drive_c is
    // recorded through a link. A missing drive_c throws.
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator();
         ++it) {
        auto status = it->symlink_status();
        // Permissions are part of the state, as a decimal number: mode 0644 gives "file 420 " and
        // then the content. A change of mode alone therefore shows as a difference.
        std::string perms = std::to_string(static_cast<int>(status.permissions()));
        std::string relative = it->path().lexically_relative(root).string();
        if (stdfs::is_symlink(status))
            state.files[relative] = "link " + stdfs::read_symlink(it->path()).string();
        else if (stdfs::is_directory(status))
            state.files[relative] = "folder " + perms;
        else if (auto size = stdfs::file_size(it->path()); size > 65536)
            state.files[relative] =
                "file " + perms + " " + std::to_string(size) + " bytes, written " +
                std::to_string(stdfs::last_write_time(it->path()).time_since_epoch().count());
        else
            state.files[relative] = "file " + perms + " " + ReadWhole(it->path());
    }
    return state;
}
