// Restore into a wineboot prefix that a process of the target attacks while the restore runs: the
// temporary file swapped for a link to a host file just before it is put in place, a FIFO at the path of
// an empty member, the temporary file of a killed restore left behind. Files outside the prefix never
// change, nothing hangs, and each refused member is reported.

#include "../../platform/tests/hostile_tree.h"
#include "platform/beneath.h"
#include "qvcore/backup_archive.h"
#include "qvcore/scan_context.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace stdfs = std::filesystem;
using hostile_test::CHostileTree;
using hostile_test::ReturnsWithin;

// The restore's temporary file in a folder, "" when there is none.
stdfs::path RestoreTemp(const stdfs::path& folder) {
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with("~qvrestore"))
            return entry.path();
    return {};
}

struct Attack {
    std::function<void(const stdfs::path& temp)> swap;
    bool done = false;
};

void SwapTemp(const std::string& hostFolder, void* context) {
    auto* attack = static_cast<Attack*>(context);
    const stdfs::path temp = RestoreTemp(hostFolder);
    if (attack->done || temp.empty())
        return;
    attack->done = true;
    stdfs::remove(temp);
    attack->swap(temp);
}

class HostileRestore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_tree.Ready())
            GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
        auto machine = CTargetMachine::Open(m_tree.Prefix().string());
        ASSERT_TRUE(machine) << machine.error().message();
        m_machine = std::move(*machine);
        m_archive.emplace((m_tree.Prefix().parent_path() / "program").string(),
                          [this] { return m_machine.get(); });
    }
    void TearDown() override { qv::platform::beneath::set_walk_hook(nullptr, nullptr); }

    // An archive of the files given (Windows path -> bytes), which are then removed from the tree.
    std::string Quarantine(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, bytes] : files)
            CHostileTree::Write(Host(path), bytes);
        m_archive->Create();
        for (const auto& [path, bytes] : files)
            m_archive->AddFile(path.c_str());
        m_archive->AddLogEntry("[Adware.Hostile]");
        m_archive->Close();
        for (const auto& [path, bytes] : files)
            stdfs::remove(Host(path));
        std::vector<stdfs::path> archives;
        for (const auto& entry : stdfs::directory_iterator(m_archive->BackupFolder()))
            archives.push_back(entry.path());
        EXPECT_EQ(archives.size(), 1u);
        return archives.empty() ? std::string() : archives.front().string();
    }
    stdfs::path Host(std::string_view windowsPath) const {
        std::string rest(windowsPath.substr(3));
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        return m_tree.DriveC() / rest;
    }
    bool NotedFor(const std::string& path, std::string_view what) const {
        for (const std::string& note : m_archive->RestoreNotes())
            if (note.starts_with(path) && note.find(what) != std::string::npos)
                return true;
        return false;
    }

    CHostileTree m_tree;
    std::unique_ptr<CTargetMachine> m_machine;
    std::optional<CBackupArchive> m_archive;
};

// The temporary file swapped for a link to a host file just before the rename: the member is refused and
// reported, the host file keeps its bytes and mode and does not become the restored file.
TEST_F(HostileRestore, ATemporaryFileSwappedForALinkReachesNoHostFile) {
    struct Row {
        const char* what;
        std::function<void(const stdfs::path& temp, const stdfs::path& host)> swap;
    };
    const Row rows[] = {
        {"symbolic link", [](const stdfs::path& t, const stdfs::path& h) { stdfs::create_symlink(h, t); }},
        {"hard link", [](const stdfs::path& t, const stdfs::path& h) { stdfs::create_hard_link(h, t); }},
    };
    const auto before = m_tree.HostSnapshot();
    const std::string path = "C:\\Program Files\\Hostile\\tool.exe";
    const std::string archive = Quarantine({{path, std::string(200000, 'q')}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        stdfs::remove_all(Host("C:\\Program Files\\Hostile"));
        stdfs::create_directories(Host("C:\\Program Files\\Hostile"));
        Attack attack{[&](const stdfs::path& temp) { row.swap(temp, m_tree.Host() / "sentinel2"); }};
        qv::platform::beneath::set_walk_hook(&SwapTemp, &attack);
        ASSERT_GT(m_archive->OpenForRestore(archive.c_str()), 0);
        while (m_archive->RestoreStep() != -1) {
        }
        qv::platform::beneath::set_walk_hook(nullptr, nullptr);
        EXPECT_TRUE(attack.done);
        EXPECT_TRUE(NotedFor(path, "not restored, the temporary file was replaced"))
            << testing::PrintToString(m_archive->RestoreNotes());
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(Host(path))));
        // The attacker's own link stays where it put it (it counts as a name of the host file until it goes).
        stdfs::remove_all(Host("C:\\Program Files\\Hostile"));
        EXPECT_EQ(m_tree.HostSnapshot(), before);
    }
}

// An empty member whose path holds a FIFO: the restore neither hangs nor changes the FIFO (it is moved
// aside, as anything else standing there).
TEST_F(HostileRestore, AFifoAtAnEmptyMembersPathDoesNotHang) {
    const std::string path = "C:\\windows\\temp\\empty.dat";
    const std::string archive = Quarantine({{path, ""}});
    ASSERT_EQ(::mkfifo(Host(path).c_str(), 0644), 0);
    int status = -1;
    ASSERT_TRUE(ReturnsWithin(
        20,
        [&] {
            if (m_archive->OpenForRestore(archive.c_str()) <= 0)
                return 2;
            while (m_archive->RestoreStep() != -1) {
            }
            return stdfs::is_regular_file(Host(path)) && stdfs::file_size(Host(path)) == 0 ? 0 : 1;
        },
        &status))
        << "the restore hung on the FIFO";
    EXPECT_EQ(status, 0);
}

// A restore killed before it put its file in place leaves the temporary file; the next restore into that
// folder removes it.
TEST_F(HostileRestore, TheNextRestoreRemovesAKilledOnesTemporaryFile) {
    const std::string path = "C:\\windows\\temp\\left.dat";
    const std::string archive = Quarantine({{path, "restored"}});
    const stdfs::path stale = Host("C:\\windows\\temp\\~qvrestore0123456789abcdef.tmp");
    CHostileTree::Write(stale, std::string(100000, 'k'));
    ASSERT_GT(m_archive->OpenForRestore(archive.c_str()), 0);
    while (m_archive->RestoreStep() != -1) {
    }
    EXPECT_FALSE(stdfs::exists(stale));
    EXPECT_EQ(RestoreTemp(Host("C:\\windows\\temp")), stdfs::path());
    EXPECT_TRUE(stdfs::is_regular_file(Host(path)));
}

} // namespace
