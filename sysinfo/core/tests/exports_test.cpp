// The library as the viewer loads it: the eight exports of libQvSysInfoCore.so on this host.

#include "qv_paths.h"
#include "record_bytes.h"
#include "sysinfo/records.h"
#include "targetgen/targetgen.h"
#include "test_files.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

using sysinfo_test::Bytes;
using sysinfo_test::kMarker;
using sysinfo_test::Marked;
using sysinfo_test::Text;

namespace {

// Each pointer stays null until the library is loaded and its symbol found. The signatures must
// match the exports exactly, because dlsym gives an untyped address and nothing checks the cast.
struct Exports {
    void* handle = nullptr;
    int (*GetOperatingSystem)(OsInfoRecord*) = nullptr;
    int (*GetProcessor)(ProcessorInfoRecord*) = nullptr;
    int (*GetCpuUsage)() = nullptr;
    int (*GetMemory)(MemoryInfoRecord*) = nullptr;
    int (*GetVideoController)(VideoInfoRecord*) = nullptr;
    int (*StartDeviceScan)() = nullptr;
    int (*GetDeviceCount)() = nullptr;
    int (*GetDeviceInfo)(int, DeviceInfoRecord*) = nullptr;
};

// Loaded once for the test program, as a program links it.
const Exports& Library() {
    // The initialiser runs once, at the first call, and the library is not closed again. Whatever
    // it keeps between calls, such as the device list, therefore carries over from one test to the
    // next.
    static Exports e = [] {
        Exports x;
        x.handle = dlopen(QV_SYSINFO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // All function pointers are still null here; SetUp sees the null handle and reports the
        // reason from dlerror.
        if (!x.handle)
            return x;
        // decltype(fn) is a reference to the pointer, and decay_t removes the reference to give
        // the type to cast to.
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(x.handle, name));
        };
        bind(x.GetOperatingSystem, "GetOperatingSystem");
        bind(x.GetProcessor, "GetProcessor");
        bind(x.GetCpuUsage, "GetCpuUsage");
        bind(x.GetMemory, "GetMemory");
        bind(x.GetVideoController, "GetVideoController");
        bind(x.StartDeviceScan, "StartDeviceScan");
        bind(x.GetDeviceCount, "GetDeviceCount");
        bind(x.GetDeviceInfo, "GetDeviceInfo");
        return x;
    }();
    return e;
}

// Each test gets its own target in a temporary folder, and the caller's WINEPREFIX is put back
// afterwards, so no test sees the registry of another.
class SysInfoExports : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests don't call
        // through null pointers.
        ASSERT_NE(Library().handle, nullptr) << dlerror();
        ASSERT_NE(Library().GetDeviceInfo, nullptr);
        // The exports work on the target of $WINEPREFIX: a fresh one for each test.
        const std::string prefix = (m_dir.path() / "prefix").string();
        auto description = targetgen::parse_description("[HKLM\\System\\CurrentControlSet\\Control\\ComputerN"
                                                        "ame\\ComputerName]\nComputerName = sz:QVBOX\n");
        ASSERT_TRUE(targetgen::build_target(*description, prefix, {}));
        // The value is copied before setenv, which may invalidate the pointer from getenv. m_had
        // tells a variable that was not set from one set to an empty string.
        const char* old = std::getenv("WINEPREFIX");
        m_old = old ? old : "";
        m_had = old != nullptr;
        setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    void TearDown() override {
        if (m_had)
            setenv("WINEPREFIX", m_old.c_str(), 1);
        else
            unsetenv("WINEPREFIX");
    }
    // Read from disk at each call, so it shows what an export left in the file.
    std::string SystemReg() const { return platform_test::read_text(m_dir.path() / "prefix" / "system.reg"); }

    platform_test::TempDir m_dir{"qv-sysinfo-exports"};
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST_F(SysInfoExports, DevicesBeforeAnyScanAreEmpty) {
    // Runs before the scan test in this program: nothing scanned yet.
    if (Library().GetDeviceCount() != 0)
        GTEST_SKIP() << "a scan ran before this test";
    // Any index gives 1 and a cleared record while the list is empty, so the return value does not
    // tell whether a device exists.
    for (int index : {0, 5, -1}) {
        auto r = Marked<DeviceInfoRecord>();
        EXPECT_EQ(Library().GetDeviceInfo(index, &r), 1);
        EXPECT_EQ(Bytes(r), std::string(sizeof r, '\0')) << index;
    }
}

TEST_F(SysInfoExports, ProcessorLeavesTheReservedBytes) {
    auto r = Marked<ProcessorInfoRecord>();
    EXPECT_EQ(Library().GetProcessor(&r), 1);
    // These 45 bytes, offsets 650 to 694, belong to no field the export fills: they have to keep
    // the marker the caller put there.
    for (std::size_t i = 650; i < 695; ++i)
        ASSERT_EQ(reinterpret_cast<unsigned char*>(&r)[i], kMarker) << i;
    EXPECT_NE(Text(r.maker), "");
    EXPECT_TRUE(Text(r.clock).ends_with("MHz"));
    EXPECT_TRUE(Text(r.hyper_threading) == "Yes" || Text(r.hyper_threading) == "No" ||
                Text(r.hyper_threading) == "Disable");
    // Without SMBIOS in sysfs there is no bus clock: no multiplier or bus fields.
    if (!std::filesystem::exists("/sys/firmware/dmi/entries/4-0/raw")) {
        // The casts are needed because a plain char may be signed, and a marker byte above 0x7F
        // would then compare as a negative number.
        EXPECT_EQ(static_cast<unsigned char>(r.multiplier[0]), kMarker);
        EXPECT_EQ(static_cast<unsigned char>(r.bus_clock[0]), kMarker);
        EXPECT_EQ(static_cast<unsigned char>(r.fsb_clock[0]), kMarker);
    }
    EXPECT_EQ(SystemReg().find("ZIDIZUR"), std::string::npos) << "no service key stays";
}

TEST_F(SysInfoExports, MemoryAndLoadAreWrittenWhole) {
    auto r = Marked<MemoryInfoRecord>();
    EXPECT_EQ(Library().GetMemory(&r), 1);
    // The nine 32-bit figures are walked as one array from physical_total, so the record must keep
    // them next to each other. One that still reads 0xABABABAB was not written.
    const std::int32_t* figures = &r.physical_total;
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(static_cast<std::uint32_t>(figures[i]), 0xABABABABu) << i;
    EXPECT_GT(r.physical_total, 0);
    const int load = Library().GetCpuUsage();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}

TEST_F(SysInfoExports, VideoControllerFromDrm) {
    auto r = Marked<VideoInfoRecord>();
    // The call gives 1 with or without a display device; only the record shows the difference.
    EXPECT_EQ(Library().GetVideoController(&r), 1);
    if (!std::filesystem::exists("/sys/class/drm")) {
        // No display device: only the four zero bytes.
        auto want = Marked<VideoInfoRecord>();
        std::memset(&want, 0, 4);
        EXPECT_EQ(Bytes(r), Bytes(want));
    }
}

TEST_F(SysInfoExports, OperatingSystemFromTheTarget) {
    auto r = Marked<OsInfoRecord>();
    EXPECT_EQ(Library().GetOperatingSystem(&r), 1);
    // Version and name come from the target built in SetUp, not from the Linux host: QVBOX is the
    // ComputerName in its description.
    EXPECT_EQ(Text(r.version), "5.1.2600");
    EXPECT_EQ(Text(r.build_type), "(32bit)");
    EXPECT_EQ(Text(r.computer_name), "QVBOX");

    // The target is looked up again at each call, so the new WINEPREFIX takes effect at once. A
    // missing target gives 0 and leaves the record untouched, where GetDeviceInfo would clear it.
    setenv("WINEPREFIX", (m_dir.path() / "nothing-here").c_str(), 1);
    auto none = Marked<OsInfoRecord>();
    EXPECT_EQ(Library().GetOperatingSystem(&none), 0);
    EXPECT_EQ(Bytes(none), Bytes(Marked<OsInfoRecord>()));
}

TEST_F(SysInfoExports, DeviceScanLeavesNoServiceKey) {
    // The result depends on the host: without a PCI bus in sysfs the scan fails and the list stays
    // empty, otherwise at least one device is expected.
    const int scanned = Library().StartDeviceScan();
    if (!std::filesystem::exists("/sys/bus/pci/devices")) {
        EXPECT_EQ(scanned, 0);
        EXPECT_EQ(Library().GetDeviceCount(), 0);
    } else {
        EXPECT_EQ(scanned, 1);
        EXPECT_GT(Library().GetDeviceCount(), 0);
        DeviceInfoRecord r{};
        EXPECT_EQ(Library().GetDeviceInfo(0, &r), 1);
        // The vendor ID is four hex digits without the 0x that sysfs writes before it.
        EXPECT_EQ(Text(r.vendor_id).size(), 4u);
    }
    EXPECT_EQ(SystemReg().find("ZaRizareViro"), std::string::npos);
}
