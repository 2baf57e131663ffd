#pragma once

// Attacks on a prefix made by wineboot, shared by the platform and cleaner tests: a light copy of the
// build's prefix to attack, a host folder of sentinels beside it, and snapshots that show whether a file
// outside the prefix changed.
//
//     CHostileTree tree;                       // skipped test when the build made no prefix
//     if (!tree.Ready()) GTEST_SKIP();
//     auto before = tree.HostSnapshot();
//     ... attack, run the suite ...
//     EXPECT_EQ(tree.HostSnapshot(), before);

#include "../../support/tests/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostile_test {

namespace stdfs = std::filesystem;

// Each file under folder: relative path -> kind, permissions, link count and content (or link target).
inline std::map<std::string, std::string> SnapshotOf(const stdfs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::end(it);
         it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        std::ostringstream entry;
        entry << std::oct << (st.st_mode & 0177777) << std::dec << " links " << st.st_nlink << " ";
        if (S_ISLNK(st.st_mode)) {
            entry << "-> " << stdfs::read_symlink(it->path(), ec).string();
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            entry << in.rdbuf();
        }
        out[stdfs::relative(it->path(), folder).string()] = entry.str();
    }
    return out;
}

// Runs fn in a child process and tells whether it came back within the seconds given (a hang is a
// failure of its own, not a stuck test run). The child's exit status is fn's result.
template <typename F>
bool ReturnsWithin(unsigned seconds, F&& fn, int* status_out = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        int rc = fn();
        _exit(rc & 0xff);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    if (status_out)
        *status_out = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFEXITED(status);
}

class CHostileTree {
public:
    // The copy: every folder, link and registry file of the prefix and the files of drive_c up to 64 KiB
    // (Wine's large libraries are left empty: where a change lands is what counts). The copy gets a
    // wineserver of its own, so the source's pointer file is not copied.
    CHostileTree() {
        const char* source = std::getenv("QV_WINE_PREFIX");
        if (!source || !stdfs::exists(stdfs::path(source) / "system.reg"))
            return;
        m_folder.emplace("qv-hostile");
        m_base = m_folder->path();
        stdfs::create_directories(m_base / "host");
        stdfs::permissions(m_base, stdfs::perms(0755));
        CopyLight(source, m_base / "prefix");
        for (int i = 1; i <= 3; ++i)
            Write(m_base / "host" / ("sentinel" + std::to_string(i)), "sentinel " + std::to_string(i));
        Write(m_base / "host/sub/deep.txt", "deep sentinel");
        Write(m_base / "host/readonly.txt", "read-only sentinel");
        stdfs::permissions(m_base / "host/readonly.txt", stdfs::perms(0444));
    }
    ~CHostileTree() = default;
    CHostileTree(const CHostileTree&) = delete;
    CHostileTree& operator=(const CHostileTree&) = delete;

    bool Ready() const { return !m_base.empty(); }
    stdfs::path Prefix() const { return m_base / "prefix"; }
    stdfs::path DriveC() const { return m_base / "prefix/drive_c"; }
    // The folder outside the prefix that no attack may change.
    stdfs::path Host() const { return m_base / "host"; }
    std::map<std::string, std::string> HostSnapshot() const { return SnapshotOf(Host()); }

    static void Write(const stdfs::path& file, const std::string& content) {
        stdfs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    static void CopyLight(const stdfs::path& from, const stdfs::path& to) {
        stdfs::create_directories(to);
        for (const auto& entry : stdfs::directory_iterator(from)) {
            const std::string name = entry.path().filename().string();
            if (name == "wineserver" || name == ".qv-ready")
                continue;
            stdfs::path dest = to / name;
            if (entry.is_symlink())
                stdfs::copy_symlink(entry.path(), dest);
            else if (entry.is_directory())
                CopyLight(entry.path(), dest);
            else if (entry.is_regular_file() && (entry.file_size() <= 65536 || name.ends_with(".reg")))
                stdfs::copy_file(entry.path(), dest);
            else if (entry.is_regular_file())
                std::ofstream(dest, std::ios::binary) << "";
        }
    }

    std::optional<qv_test::TempFolder> m_folder; // made only when the Wine prefix is there to copy
    stdfs::path m_base;
};

} // namespace hostile_test
