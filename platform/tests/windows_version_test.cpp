/*
 * Checks how the Windows version and the types of drives are worked out from a registry and a
 * prefix folder. The table test and the drive test write their values into new hives in a
 * temporary folder, then read them back through the code under test with the same open registry.
 * The prefix test opens the hives of an existing Wine prefix instead and writes nothing. All of
 * them find the three hive files through one helper.
 */
#include "platform/drive_type.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "platform/windows_version.h"
#include "qv_paths.h"
#include "test_files.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace registry = qv::platform::registry;
namespace wv = qv::platform::windows_version;
namespace dt = qv::platform::drive_type;
namespace stdfs = std::filesystem;
using registry::Root;

namespace {

using namespace platform_test;

// Builds the paths without touching the disk. The files need not exist: the tests below open a
// registry on an empty temporary folder and then create keys in it.
registry::HivePaths hives_in(const stdfs::path& dir) {
    return {(dir / "system.reg").string(), (dir / "user.reg").string(), (dir / "userdef.reg").string()};
}

// One value to write under the local machine root. The number is used when text is null, so a row
// for a string value leaves it out.
struct Setting {
    const char* key;
    const char* name;
    const char* text; // a string value; null: a DWORD
    std::uint32_t number = 0;
};

// The two keys differ in "Windows NT" against "Windows". The rows below expect nt_family to be
// true for a version found under the first and false for one found under the second.
constexpr const char* kNt = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* k9x = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kProduct = "System\\CurrentControlSet\\Control\\ProductOptions";
constexpr const char* kEnvironment = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

} // namespace

TEST(WindowsVersion, ReadFromTheRegistry) {
    using P = wv::ProductType;
    using A = wv::Architecture;
    // No expected version means that the read must fail with NotFound, not return a version of
    // zeros.
    struct Row {
        const char* name;
        std::vector<Setting> settings;
        std::optional<wv::WindowsVersion> expected;
    };
    // Missing parts have fixed answers: without a build the number is 0, and without an
    // architecture value it is Unknown, while a value that is present but not recognised, such as
    // ARM64, gives Other. "4.10.2222" splits into major 4, minor 10, build 2222. The same
    // three-part form under the NT key is refused, and with no 9x key to fall back on nothing is
    // found.
    const Row rows[] = {
        {"XP workstation on x86",
         {{kNt, "CurrentVersion", "5.1"},
          {kNt, "CurrentBuildNumber", "2600"},
          {kProduct, "ProductType", "WinNT"},
          {kEnvironment, "PROCESSOR_ARCHITECTURE", "x86"}},
         wv::WindowsVersion{true, 5, 1, 2600, P::Workstation, A::X86}},
        {"Server 2003 on AMD64",
         {{kNt, "CurrentVersion", "5.2"},
          {kProduct, "ProductType", "ServerNT"},
          {kEnvironment, "PROCESSOR_ARCHITECTURE", "AMD64"}},
         wv::WindowsVersion{true, 5, 2, 0, P::Server, A::X64}},
        {"Windows 10 numbers win over CurrentVersion",
         {{kNt, "CurrentVersion", "6.3"},
          {kNt, "CurrentMajorVersionNumber", nullptr, 10},
          {kNt, "CurrentMinorVersionNumber", nullptr, 0},
          {kNt, "CurrentBuildNumber", "19045"},
          {kProduct, "ProductType", "lanmannt"}},
         wv::WindowsVersion{true, 10, 0, 19045, P::DomainController, A::Unknown}},
        {"Windows 98", {{k9x, "VersionNumber", "4.10.2222"}}, wv::WindowsVersion{false, 4, 10, 2222}},
        {"Me without a build", {{k9x, "VersionNumber", "4.90"}}, wv::WindowsVersion{false, 4, 90, 0}},
        {"unreadable NT text and no 9x key", {{kNt, "CurrentVersion", "5.1.2600"}}, std::nullopt},
        {"odd architecture and product",
         {{kNt, "CurrentVersion", "6.1"},
          {kProduct, "ProductType", "Home"},
          {kEnvironment, "PROCESSOR_ARCHITECTURE", "ARM64"}},
         wv::WindowsVersion{true, 6, 1, 0, P::Unknown, A::Other}},
        {"nothing", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so that values written for one row cannot answer for the
        // next.
        TempDir dir;
        auto reg = registry::Registry::open(hives_in(dir.path()));
        ASSERT_TRUE(reg);
        for (const Setting& s : row.settings) {
            // Several settings of a row share a key, so this must also work for a key that an
            // earlier setting created.
            auto key = reg->create_key(Root::LocalMachine, s.key);
            ASSERT_TRUE(key);
            ASSERT_TRUE(s.text ? key->set_string(s.name, s.text) : key->set_dword(s.name, s.number));
        }
        auto version = wv::read(*reg);
        if (!row.expected) {
            ASSERT_FALSE(version);
            EXPECT_EQ(version.error().code(), qv::ErrorCode::NotFound);
            continue;
        }
        ASSERT_TRUE(version) << version.error().message();
        EXPECT_EQ(*version, *row.expected);
    }
}

// wineboot writes the version, product type and architecture of the Windows it stands in for.
TEST(WindowsVersion, WinebootPrefix) {
    // The prefix is used where it lies, so this test must stay read-only. Its numbers depend on
    // the Wine that made it, which is why limits are checked and not exact values.
    const stdfs::path prefix = QV_WINE_PREFIX_DIR;
    auto reg = registry::Registry::open(hives_in(prefix));
    ASSERT_TRUE(reg) << reg.error().message();
    auto version = wv::read(*reg);
    ASSERT_TRUE(version) << version.error().message();
    EXPECT_TRUE(version->nt_family);
    EXPECT_GE(version->major, 6u);
    EXPECT_GT(version->build, 0u);
    EXPECT_EQ(version->product_type, wv::ProductType::Workstation);
    EXPECT_NE(version->architecture, wv::Architecture::Unknown);
}

// Lays out a small prefix with five drive links and gives types to three of them. C has no
// registry value and must come out as a fixed disk; Z has none either, but its link leads to the
// host's root, which makes it remote.
TEST(DriveType, TypesFromWinesRegistryAndThePrefix) {
    TempDir dir;
    const stdfs::path prefix = dir.path();
    for (const char* folder : {"drive_c", "drive_d", "media", "dosdevices"})
        stdfs::create_directories(prefix / folder);
    // A relative link is resolved from the folder that holds it, so "../drive_c" leads to the
    // prefix's own drive_c wherever the temporary folder is.
    stdfs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    stdfs::create_directory_symlink("../drive_d", prefix / "dosdevices" / "d:");
    stdfs::create_directory_symlink("../media", prefix / "dosdevices" / "e:");
    stdfs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
    stdfs::create_directory_symlink("/tmp", prefix / "dosdevices" / "y:");
    auto reg = registry::Registry::open(hives_in(prefix));
    ASSERT_TRUE(reg);
    auto drives_key = reg->create_key(Root::LocalMachine, "Software\\Wine\\Drives");
    ASSERT_TRUE(drives_key);
    // Value names are the lower-case letter with its colon, like the link names, while the drives
    // are reported with upper-case letters.
    ASSERT_TRUE(drives_key->set_string("d:", "CDROM"));
    ASSERT_TRUE(drives_key->set_string("e:", "floppy"));
    ASSERT_TRUE(drives_key->set_string("y:", "network"));
    auto target = qv::platform::target::Target::open(prefix.string());
    ASSERT_TRUE(target) << target.error().message();

    struct Row {
        char letter;
        dt::DriveType type;
    };
    const Row expected[] = {
        {'C', dt::DriveType::Fixed},  {'D', dt::DriveType::CdRom},  {'E', dt::DriveType::Removable},
        {'Y', dt::DriveType::Remote}, {'Z', dt::DriveType::Remote}, // the host's root is never a disk of the
                                                                    // Windows system
    };
    const auto drives = dt::typed_drives(*target, &*reg);
    // Stops the test on a different count, because the loop uses the same index for both lists.
    // The drives must come in letter order.
    ASSERT_EQ(drives.size(), std::size(expected));
    for (std::size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(expected[i].letter);
        EXPECT_EQ(drives[i].letter, expected[i].letter);
        EXPECT_EQ(drives[i].type, expected[i].type);
    }
    // Without a registry every drive inside the prefix is a hard disk, and the host's root still is not.
    const auto plain = dt::typed_drives(*target, nullptr);
    // In letter order index 1 is D, which the registry made a CD-ROM above; without it the link
    // into the prefix decides. The last one is Z.
    EXPECT_EQ(plain[1].type, dt::DriveType::Fixed);
    EXPECT_EQ(plain.back().type, dt::DriveType::Remote);
}
