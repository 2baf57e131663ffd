/*
 * Tests the readers for processor and display data on made-up input, so the results do not depend
 * on the machine. SMBIOS structures are assembled byte by byte and either parsed directly or
 * stored in a temporary tree laid out like sysfs. The display test builds such a tree with links
 * between cards, devices and drivers, reads it with ReadDisplayDevices and passes the list to
 * FillVideoRecord. Marker bytes in the record show which parts were written.
 */
#include "record_bytes.h"
#include "smbios.h"
#include "test_files.h"
#include "video_info.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <tuple>

using namespace sysinfo;
using sysinfo_test::Text;
namespace stdfs = std::filesystem;

namespace {

// An SMBIOS type-4 structure: formatted area of `length` bytes, then the strings.
std::string ProcessorRecord(std::uint8_t socket_string, std::uint16_t external_clock, std::string strings,
                            std::uint8_t length = 0x2A) {
    // The length must be at least 0x14, because the clock is stored at offsets 0x12 and 0x13, low
    // byte first: 133 becomes 0x85, 0x00.
    std::string raw(length, '\0');
    raw[0] = 4;
    raw[1] = static_cast<char>(length);
    raw[4] = static_cast<char>(socket_string);
    raw[0x12] = static_cast<char>(external_clock & 0xFF);
    raw[0x13] = static_cast<char>(external_clock >> 8);
    // Strings bring their own NULs, and one more ends the set. Callers pass an explicit size, such
    // as 14 for "LGA1700" and "Intel", since a plain literal would stop at the first NUL.
    return raw + strings + '\0';
}

void Write(const stdfs::path& file, const std::string& text) {
    stdfs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is closed and complete when the statement ends.
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

// Strings are numbered from 1, and 0 means none. A number past the last string gives an empty
// socket but still a parsed record. A wrong type, a length of 0x10 that ends before the clock, or
// 0x2A claimed with 0x20 bytes present gives no record.
TEST(Smbios, ProcessorRecord) {
    struct Row {
        const char* what;
        std::string raw;
        bool parsed;
        std::string socket;
        int clock;
    } rows[] = {
        {"socket in string 1", ProcessorRecord(1, 100, std::string("LGA1700\0Intel\0", 14)), true, "LGA1700",
         100},
        {"socket in string 2", ProcessorRecord(2, 133, std::string("Intel\0Socket 478\0", 17)), true,
         "Socket 478", 133},
        {"no socket string", ProcessorRecord(0, 0, std::string("\0", 1)), true, "", 0},
        {"string number past the strings", ProcessorRecord(3, 0, std::string("A\0", 2)), true, "", 0},
        {"another structure type", std::string(0x2A, '\x07'), false, "", 0},
        {"shorter than the clock", std::string("\x04\x10", 2) + std::string(14, '\0'), false, "", 0},
        {"length beyond the data", ProcessorRecord(1, 0, "", 0x2A).substr(0, 0x20), false, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto p = ParseSmbiosProcessor(row.raw);
        ASSERT_EQ(p.has_value(), row.parsed);
        if (p) {
            EXPECT_EQ(p->socket, row.socket);
            EXPECT_EQ(p->external_clock, row.clock);
        }
    }
}

TEST(Smbios, LastProcessorOfTheTreeWins) {
    platform_test::TempDir dir("qv-sysinfo");
    // Without a firmware directory there is no result, and the call does not throw.
    EXPECT_FALSE(ReadSmbiosProcessor(dir.path().string()));
    Write(dir.path() / "firmware/dmi/entries/4-0/raw", ProcessorRecord(1, 100, std::string("CPU0\0", 5)));
    Write(dir.path() / "firmware/dmi/entries/4-1/raw", ProcessorRecord(1, 133, std::string("CPU1\0", 5)));
    auto p = ReadSmbiosProcessor(dir.path().string());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->socket, "CPU1");
    EXPECT_EQ(p->external_clock, 133);
}

TEST(Video, DrmCardsOfASysfsTree) {
    platform_test::TempDir dir("qv-sysinfo");
    const stdfs::path sys = dir.path();
    EXPECT_TRUE(ReadDisplayDevices(sys.string()).empty());

    // Two cards: the record describes the second one listed.
    for (const auto& [card, driver, vendor, device] : {std::tuple{"card0", "i915", "0x8086", "0xa780"},
                                                       std::tuple{"card1", "amdgpu", "0x1002", "0x73bf"}}) {
        // As in sysfs, the card directory links to its PCI device, which links to its driver. The
        // name "amdgpu" appears in no file here, just in paths.
        const stdfs::path pci = sys / "devices/pci0000:00" / card;
        Write(pci / "vendor", std::string(vendor) + "\n");
        Write(pci / "device", std::string(device) + "\n");
        stdfs::create_directories(sys / "bus/pci/drivers" / driver);
        stdfs::create_directory_symlink(sys / "bus/pci/drivers" / driver, pci / "driver");
        stdfs::create_directories(sys / "class/drm" / card);
        stdfs::create_directory_symlink(pci, sys / "class/drm" / card / "device");
    }
    // The second card has an unplugged and a plugged connector. The mode expected below is the
    // first line of the connected one's list.
    Write(sys / "class/drm/card1-DP-1/status", "disconnected\n");
    Write(sys / "class/drm/card1-DP-2/status", "connected\n");
    Write(sys / "class/drm/card1-DP-2/modes", "2560x1440\n1920x1080\n");
    Write(sys / "module/amdgpu/version", "6.1.0\n");
    // A render node also lies in class/drm but is no card, so the count must stay at two.
    Write(sys / "class/drm/renderD128/dev", "226:128\n");

    const auto devices = ReadDisplayDevices(sys.string());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].driver_name, "i915");
    auto r = sysinfo_test::Marked<VideoInfoRecord>();
    FillVideoRecord(devices, r);
    // The record begins with the first four letters of "amdgpu", with no NUL after them.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r), 4), std::string("amdg"));
    EXPECT_EQ(Text(r.description), "amdgpu");
    EXPECT_EQ(Text(r.description2), "amdgpu");
    // The ids lose their "0x" and newline and are put in upper case.
    EXPECT_EQ(Text(r.chip_type), "1002:73BF");
    EXPECT_EQ(Text(r.display_mode), "2560x1440");
    EXPECT_EQ(Text(r.driver_version), "6.1.0");

    auto none = sysinfo_test::Marked<VideoInfoRecord>();
    FillVideoRecord({}, none);
    auto want = sysinfo_test::Marked<VideoInfoRecord>();
    // With no devices, the first four bytes become zero and the rest of the record is left
    // untouched.
    std::memset(&want, 0, 4);
    EXPECT_EQ(sysinfo_test::Bytes(none), sysinfo_test::Bytes(want));
}

// Of 60 letters 49 remain, which leaves room for the NUL. The chip text is 50 bytes long, and a
// cut after 49 would keep half of its last two-byte character, so it ends at 48.
TEST(Video, LongTextsAreCutToTheirFields) {
    DisplayDevice d;
    d.description = std::string(60, 'D');
    d.chip_type = std::string(48, 'c') + "\xC7\xD1";
    VideoInfoRecord r{};
    FillVideoRecord({d}, r);
    EXPECT_EQ(Text(r.description), std::string(49, 'D'));
    EXPECT_EQ(Text(r.chip_type), std::string(48, 'c'));
}
