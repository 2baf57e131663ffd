// Quarantine, delete and restore a planted family on a prefix made by wineboot: the tree (diff -r) and the
// registry (our export and Wine's own "reg query") come back as they were.

#include "platform/registry.h"
#include "qvcore/backup_archive.h"
#include "qvcore/engine.h"
#include "qvcore/registry_journal.h"
#include "qvcore/scan_context.h"
#include "wine_prefix_copy.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;
using registry::Root;

// Makes the missing parent folders first, since opening an ofstream creates none; folders that
// exist already are accepted, so several files may share one.
void Write(const stdfs::path& file, const std::string& data) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << data;
}

TEST(QuarantineOnWine, AFamilyComesBackAsItWas) {
    const char* source = std::getenv("QV_WINE_PREFIX");
    // The system.reg hive is taken as the sign of a usable prefix; a machine without one skips the
    // test instead of failing it.
    if (source == nullptr || !stdfs::exists(std::string(source) + "/system.reg"))
        GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
    CPrefixCopy copy(source);
    const std::string driveC = copy.Folder() + "/drive_c";

    CScanEngine engine;
    engine.Target().folder = copy.Folder();
    auto opened = EngineMachine(engine);
    ASSERT_TRUE(opened) << opened.error().message();
    CTargetMachine* machine = *opened;
    auto registry = machine->Registry();
    ASSERT_TRUE(registry) << registry.error().message();
    // The local variable registry does not hide the namespace alias here: a name in front of :: is
    // looked up among namespaces and types only.
    registry::Registry* reg = *registry;

    // The family: files, a nested folder, a key tree and a Run value whose data matches.
    Write(driveC + "/Program Files/Glimmer/glim.exe", std::string(200000, 'G') + "MZ");
    Write(driveC + "/Program Files/Glimmer/data/nested/cfg.ini", "[glimmer]\r\nhome=1\r\n");
    Write(driveC + "/windows/system32/glimhook.dll", "MZ hook");
    auto family = reg->create_key(Root::CurrentUser, "Software\\Glimmer");
    ASSERT_TRUE(family);
    ASSERT_TRUE(family->set_string("", "Glimmer toolbar"));
    ASSERT_TRUE(family->set_dword("Installed", 20070412));
    ASSERT_TRUE(family->set_multi_string("Sites", {"a.example", "b.example"}));
    auto settings = family->create("Settings\\Search");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->set_string("Url", "http://search.example/?q=%s"));
    ASSERT_TRUE(settings->set(
        "Blob", registry::Value{registry::ValueType::Binary, std::vector<std::uint8_t>(700, 9)}));
    const std::string runPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    auto run = reg->create_key(Root::LocalMachine, runPath);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->set_string("Glimmer", "C:\\Program Files\\Glimmer\\glim.exe"));
    // Keeper is the neighbour in the same Run key. Its detected data below, c:\other.exe, differs
    // from what is stored here, and the deletion by hand leaves it alone, so it must come through
    // the whole round unchanged.
    ASSERT_TRUE(run->set_string("Keeper", "C:\\windows\\keeper.exe"));

    const std::string wineBefore = copy.Query();
    // Without these two checks the final comparison would also hold for two query texts that both
    // lack the planted data.
    ASSERT_NE(wineBefore.find("Glimmer toolbar"), std::string::npos) << wineBefore;
    ASSERT_NE(wineBefore.find("Keeper"), std::string::npos) << wineBefore;
    std::string ourBefore;
    AppendKeyExport(*reg->open_key(Root::CurrentUser, "Software\\Glimmer"), ourBefore);
    AppendValueExport(*reg->open_key(Root::LocalMachine, runPath), "Glimmer", ourBefore);
    const std::string snapshot = copy.Folder() + "/before";
    // cp -al makes hard links instead of copying file data. Deleting a planted file under drive_c
    // removes just that name, so its bytes stay readable under before. The snapshot lies next to
    // drive_c and not in it, which keeps it out of the diff.
    ASSERT_EQ(std::system(("cp -al '" + driveC + "' '" + snapshot + "'").c_str()), 0);

    CArenaKeyedTable& results = engine.Results().table;
    results.SetEntry("Adware.Glimmer", "F", "C:\\windows\\system32\\glimhook.dll\r\n");
    results.SetEntry("Adware.Glimmer", "D", "C:\\Program Files\\Glimmer\r\n");
    results.SetEntry("Adware.Glimmer", "R",
                     "hkcu\\Software\\Glimmer\\\r\n"
                     "hklm\\" +
                         runPath +
                         "\\\"Glimmer\"=\"c:\\program files\\glimmer\\glim.exe\"\r\n"
                         "hklm\\" +
                         runPath + "\\\"Keeper\"=\"c:\\other.exe\"\r\n");
    CBackupArchive archive(copy.Folder() + "/program", [&] { return EngineMachine(engine); });
    archive.Create();
    // Create opens the round and Close ends it; unzip and OpenForRestore read the archive file
    // afterwards, so they have to come after Close.
    QuarantineItems(engine, archive, "Adware.Glimmer");
    archive.Close();
    std::vector<stdfs::path> archives;
    for (const auto& entry : stdfs::directory_iterator(archive.BackupFolder()))
        archives.push_back(entry.path());
    // One item gives one archive. This has to stop the test on failure, because archives[0] is
    // used from here on.
    ASSERT_EQ(archives.size(), 1u);
    const std::string password = archive.Password();
    // An independent reader checks the archive: unzip -t unpacks the members in memory, compares
    // their checksums and exits with 0 when they match.
    EXPECT_EQ(
        std::system(("unzip -P '" + password + "' -tq '" + archives[0].string() + "' >/dev/null").c_str()),
        0);

    // The repair's part, by hand.
    stdfs::remove_all(driveC + "/Program Files/Glimmer");
    stdfs::remove(driveC + "/windows/system32/glimhook.dll");
    ASSERT_TRUE(reg->delete_tree(Root::CurrentUser, "Software\\Glimmer"));
    // The Run key itself and Keeper stay, so the restore has to put one value back into an
    // existing key, while Software\Glimmer has to be built anew.
    ASSERT_TRUE(run->delete_value("Glimmer"));

    const int steps = archive.OpenForRestore(archives[0].c_str());
    ASSERT_GT(steps, 0);
    // The restore advances by one step a call until it returns -1.
    while (archive.RestoreStep() != -1) {
    }
    // diff -r reports names missing on either side as well as differing bytes, so a file too many
    // fails this like a file too few. Attributes are not compared.
    EXPECT_EQ(std::system(("diff -r '" + snapshot + "' '" + driveC + "' >/dev/null").c_str()), 0);
    std::string ourAfter;
    AppendKeyExport(*reg->open_key(Root::CurrentUser, "Software\\Glimmer"), ourAfter);
    AppendValueExport(*reg->open_key(Root::LocalMachine, runPath), "Glimmer", ourAfter);
    EXPECT_EQ(ourAfter, ourBefore);
    EXPECT_EQ(copy.Query(), wineBefore);
}

} // namespace
