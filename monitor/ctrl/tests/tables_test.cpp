/*
 * Checks how pattern text becomes the monitor's lookup tables, and how a list of typed drives
 * becomes a bit mask. The text goes through the same macro expansion and refused folders in the
 * name and protection tests, and the results are looked up by lower-case path. Much of the input
 * is deliberately malformed or incomplete, to show that such lines add nothing.
 */
#include "qvmonctrl/controller.h"
#include "qvmonctrl/tables.h"

#include <gtest/gtest.h>

namespace drive_type = qv::platform::drive_type;

namespace {

PathMacroContext TestMacros() {
    PathMacroContext macros;
    // Replaces a macro only at the very start of the text; the lengths 7 and 11 are those of the
    // macro names, the dollar sign included.
    macros.expand = [](std::string_view text) {
        std::string out(text);
        if (out.starts_with("$WINDIR"))
            out.replace(0, 7, "C:\\Windows");
        if (out.starts_with("$PROGRAMDIR"))
            out.replace(0, 11, "C:\\Program Files");
        return out;
    };
    // Written in lower case and without a closing backslash, yet "$WINDIR\System32\" in the test
    // below must still be matched against them.
    macros.refusedFolders = {"c:\\windows", "c:\\windows\\system32"};
    return macros;
}

} // namespace

TEST(MonitorTables, NameSectionsGiveLowerCasePathsAndFoldersAndLoadsAddUp) {
    MonitorTables tables;
    std::vector<std::string> refused;
    AddNameSections(tables,
                    "  [Adware.One]  \n"
                    "F=$PROGRAMDIR\\One\\ONE.exe|$WINDIR\\OneHook.DLL||\n"
                    "D=$PROGRAMDIR\\One\\Data\n"
                    "=ignored\n"
                    "[Adware.Bad]\n"
                    "D=C:\\|$WINDIR|$WINDIR\\System32\\|C:\n",
                    TestMacros(), &refused);
    // Loads into the same tables and the same refused list, so the checks below cover the sum of
    // both calls: three paths from the first and one from this one.
    AddNameSections(tables, "[Adware.Two]\nF=C:\\two.exe\n", TestMacros(), &refused);
    EXPECT_EQ(tables.names.at("c:\\program files\\one\\one.exe"), "Adware.One");
    EXPECT_EQ(tables.names.at("c:\\windows\\onehook.dll"), "Adware.One");
    EXPECT_EQ(tables.names.at("c:\\program files\\one\\data"), "Adware.One");
    EXPECT_EQ(tables.names.at("c:\\two.exe"), "Adware.Two");
    EXPECT_EQ(tables.names.size(), 4u);
    EXPECT_EQ(refused.size(), 4u); // the drive root twice, the Windows and the system folder
}

TEST(MonitorTables, SizesAndDigests) {
    MonitorTables tables;
    AddSizeDigestText(tables, "[0123456789ABCDEF0123456789ABCDEF]\nSIZE=4096\nNAME=Adware.Digest\nOTHER=1\n"
                              "[FFFF]\nSIZE=-1\nSIZE=12x\n");
    // The digest is looked up in the upper case it has in the text, unlike the paths, which are
    // lower-cased.
    EXPECT_EQ(tables.digests.at("0123456789ABCDEF0123456789ABCDEF"), "Adware.Digest");
    EXPECT_TRUE(tables.sizes.contains(4096));
    // Neither -1 nor 12x is taken as a size, not even as 12, so 4096 stays the only entry.
    EXPECT_EQ(tables.sizes.size(), 1u);
}

TEST(MonitorTables, ProtectionTargetsNeedBlock) {
    CKeyedStringStore first, second;
    first.ParsePatternText(
        "[Guard.Hosts]\nBLOCK=1\nFILE=$WINDIR\\System32\\Drivers\\etc\\HOSTS|C:\\boot.ini\n"
        "[Guard.Off]\nFILE=C:\\off.txt\n",
        CKeyedStringStore::Keep::No);
    second.ParsePatternText("[Guard.Two]\nBLOCK=1\nFILE=C:\\Two.txt\n", CKeyedStringStore::Keep::No);
    // Both stores end up in one table; Guard.Off has a file but no BLOCK line, so its path must be
    // absent.
    auto active = BuildProtectionTable({&first, &second}, TestMacros());
    EXPECT_EQ(active.at("c:\\windows\\system32\\drivers\\etc\\hosts"), "Guard.Hosts");
    EXPECT_EQ(active.at("c:\\boot.ini"), "Guard.Hosts");
    EXPECT_EQ(active.at("c:\\two.txt"), "Guard.Two");
    EXPECT_FALSE(active.contains("c:\\off.txt"));
}

TEST(WatchedDriveMask, FixedNetworkAndRamDrivesButNoRemovableOrCdRom) {
    struct Row {
        std::vector<drive_type::TypedDrive> drives;
        std::uint32_t mask;
    };
    using T = drive_type::DriveType;
    // Bit 0 stands for A, so C is bit 2, N 13, R 17 and Z 25. A lower-case letter sets the same
    // bit, a drive of unknown type is watched too, and '?' is no letter and sets none.
    const Row rows[] = {
        {{{'C', T::Fixed}}, 1u << 2},
        {{{'c', T::Unknown}, {'D', T::CdRom}, {'A', T::Removable}}, 1u << 2},
        {{{'N', T::Remote}, {'R', T::RamDisk}, {'E', T::CdRom}}, (1u << 13) | (1u << 17)},
        {{{'?', T::Fixed}, {'Z', T::Fixed}}, 1u << 25}, // the caller leaves out drives outside the prefix
        {{}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WatchedDriveMask(row.drives), row.mask);
}
