// The multimedia and system DLL pages: sound cards from fixture proc and sys trees, the DLL date text, and
// the DLLs of a wineboot prefix's system folder beside exiftool.

#include "../../../platform/tests/test_files.h"
#include "common/text_forms.h"
#include "platform/path.h"
#include "platform/target.h"
#include "temp_folder.h"
#include "viewer/system_pages.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using namespace viewer;
namespace stdfs = std::filesystem;

TEST(MultimediaPage, OnlyCardsOnAPciBus) {
    qv_test::TempFolder root("qv-viewer-sound");
    const stdfs::path proc = root.path() / "proc", sys = root.path() / "sys";
    stdfs::create_directories(proc / "asound");
    std::ofstream(proc / "asound" / "cards")
        << " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
           "                      HDA Intel PCH at 0xf7f10000 irq 30\n"
           " 1 [Device         ]: USB-Audio - USB Audio Device\n"
           "                      C-Media USB Audio at usb-0000:00:14.0-2\n"
           "10 [Live           ]: EMU10K1 - SB Live! Value [CT4832]\n"
           "                      SB Live at 0xe000 irq 17\n";
    stdfs::create_directories(sys / "devices" / "pci0000:00" / "0000:00:1f.3");
    stdfs::create_directories(sys / "devices" / "pci0000:00" / "0000:02:00.0");
    stdfs::create_directories(sys / "devices" / "usb1" / "1-2");
    for (const auto& [card, device] :
         std::map<std::string, std::string>{{"card0", "pci0000:00/0000:00:1f.3"},
                                            {"card1", "usb1/1-2"},
                                            {"card10", "pci0000:00/0000:02:00.0"}}) {
        stdfs::create_directories(sys / "class" / "sound" / card);
        stdfs::create_directory_symlink(sys / "devices" / device, sys / "class" / "sound" / card / "device");
    }
    const auto cards = ReadSoundCards(proc.string(), sys.string());
    EXPECT_EQ(cards, (std::vector<std::string>{"HDA Intel PCH", "SB Live! Value [CT4832]"}));
    const PageContent page = MultimediaContent(cards, proc.string());
    ASSERT_EQ(page.lists[0].rows.size(), 2u);
    EXPECT_EQ(page.lists[0].rows[0].image, 6);
    EXPECT_TRUE(page.status.empty());
    // No sound support at all: the status says so.
    EXPECT_FALSE(MultimediaContent({}, (root.path() / "none").string()).status.empty());
}

// The host's cards beside /proc/asound/cards itself: every card there whose device is on PCI.
TEST(MultimediaPageLive, HostCards) {
    if (!stdfs::exists("/proc/asound/cards"))
        GTEST_SKIP() << "no sound support on this host";
    const std::string cards = platform_test::run_command("grep -c ' - ' /proc/asound/cards");
    EXPECT_LE(ReadSoundCards("/proc", "/sys").size(), static_cast<size_t>(std::atoi(cards.c_str())));
}

TEST(SystemDllPage, DatesOnTheTwelveHourClockWithoutSeconds) {
    // 2007-03-04 13:05:06 UTC and 00:05:00 UTC as FILETIMEs.
    constexpr std::uint64_t kEpoch = 116444736000000000ull;
    EXPECT_EQ(DllDateText(kEpoch + 1173013506ull * 10000000ull), "2007-03-04 " + cp949("오후") + " 01:05");
    EXPECT_EQ(DllDateText(kEpoch + 1172966700ull * 10000000ull), "2007-03-04 " + cp949("오전") + " 00:05");
    EXPECT_EQ(DllDateText(0), "");
}

// The DLLs of Wine's system folder: every "*.dll" listed (any case, no other file), versions and
// descriptions as exiftool reads them from the same files.
TEST(SystemDllPageLive, WinesSystemFolderBesideExiftool) {
    const char* fixture = std::getenv("QV_WINE_PREFIX");
    if (!fixture || !stdfs::exists(stdfs::path(fixture) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix (QV_WINE_PREFIX)";
    auto target = qv::platform::target::Target::open(fixture);
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    const PageContent page = SystemDllContent(resolver, "C:\\windows\\system32");
    ASSERT_TRUE(page.status.empty()) << page.status;
    const PageTable& t = page.lists[0];
    const stdfs::path folder = stdfs::path(fixture) / "drive_c" / "windows" / "system32";
    size_t dlls = 0;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        dlls += !entry.is_directory() && name.ends_with("dll") ? 1 : 0;
    }
    EXPECT_EQ(t.rows.size(), dlls);
    ASSERT_GT(t.rows.size(), 20u);

    // Twenty of them beside exiftool (each exiftool start costs; one run for all twenty).
    std::string files;
    std::map<std::string, int> row_of;
    for (int i = 0; i < 20; ++i) {
        const int row = static_cast<int>(i * t.rows.size() / 20);
        files += " '" + (folder / t.Text(row, 0)).string() + "'";
        row_of[t.Text(row, 0)] = row;
    }
    const std::string out = platform_test::run_command(
        "exiftool -q -S -FileName -FileVersion -FileDescription" + files + " 2>/dev/null");
    // Files without a version resource have neither text, on both sides.
    std::string current;
    std::map<std::string, std::string> versions, descriptions;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string tag = line.substr(0, colon), value = line.substr(colon + 2);
        if (tag == "FileName")
            current = value;
        else if (tag == "FileVersion")
            versions[current] = value;
        else if (tag == "FileDescription")
            descriptions[current] = value;
    }
    EXPECT_GE(versions.size(), 5u) << out;
    for (const auto& [name, row] : row_of) {
        EXPECT_EQ(t.Text(row, 1), versions[name]) << name;
        EXPECT_EQ(t.Text(row, 3), descriptions[name]) << name;
    }
    // Sizes as the size text of the file's length.
    for (const auto& [name, row] : row_of)
        EXPECT_EQ(t.Text(row, 2), common::FormatFileSize(stdfs::file_size(folder / name))) << name;
}

} // namespace
