#include "platform/info_drivers.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace drivers = qv::platform::info_drivers;
namespace service = qv::platform::service;
using platform_test::TempDir;

namespace {

// Writes one attribute file with a closing line end, making the folders above it when needed.
void Attribute(const std::filesystem::path& dir, const char* name, const char* value) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name) << value << "\n";
}

// Runs the stand-in of `name` in a target of its own and opens its device.
struct Running {
    explicit Running(std::string_view name, const TempDir& dir)
        : registry(*qv::platform::registry::Registry::open({(dir.path() / "system.reg").string(),
                                                            (dir.path() / "user.reg").string(),
                                                            (dir.path() / "userdef.reg").string()})),
          scm(registry), m_name(name) {
        EXPECT_TRUE(scm.create_kernel_driver(name, "C:\\x.sys", service::StartType::Demand));
        EXPECT_TRUE(scm.start(name));
    }
    // Stops the service before removing it, and drops both results because a destructor has nobody
    // to report to.
    ~Running() {
        (void)scm.stop(m_name);
        (void)scm.remove(m_name);
    }
    // Declared before scm, which is built from it, so it also outlives scm.
    qv::platform::registry::Registry registry;
    service::Manager scm;
    std::string m_name;
};

} // namespace

TEST(InfoDrivers, ProcessorDriverAnswersRequestEight) {
    TempDir dir;
    auto registrations = drivers::register_info_drivers((dir.path() / "sys").string());
    Running running(drivers::kProcessorDriverName, dir);
    auto device = service::open_device("\\\\.\\Global\\ZIDIZUR");
    ASSERT_TRUE(device);
    // The explicit length keeps the three NUL bytes; built from the bare literal, the string would
    // end after its first byte.
    const std::string eight("\x08\0\0\0", 4);
    auto answer = device->control(drivers::kProcessorQueryCode, eight, 4);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::string(4, '\0'));
    EXPECT_FALSE(device->control(drivers::kProcessorQueryCode, std::string("\x07\0\0\0", 4), 4));
    EXPECT_FALSE(device->control(drivers::kProcessorQueryCode, "", 4));
    EXPECT_FALSE(device->control(0x1234, eight, 4));
    // The answer takes four bytes, so room for two is an error and not a shortened answer.
    EXPECT_EQ(device->control(drivers::kProcessorQueryCode, eight, 2).error().code(),
              qv::ErrorCode::OutOfRange);
}

TEST(InfoDrivers, PciDriverAnswersWithRoomOrSaysHowMuch) {
    TempDir dir;
    const auto devices = dir.path() / "sys/bus/pci/devices";
    Attribute(devices / "0000:00:02.0", "vendor", "0x8086");
    Attribute(devices / "0000:00:02.0", "device", "0xa780");
    Attribute(devices / "0000:00:02.0", "class", "0x030000");
    Attribute(devices / "0000:00:02.0", "revision", "0x04");
    auto registrations = drivers::register_info_drivers((dir.path() / "sys").string());
    Running running(drivers::kPciDriverName, dir);
    auto device = service::open_device("\\\\.\\ZaRizareViro");
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->control(drivers::kPciScanCode, "", 0));
    // The address 0000:00:02.0 gives 0|2|0, the values lose their 0x and letters turn to capitals.
    // Nothing was written for the field of eight zeros. The text has 34 characters and the closing
    // NUL makes 35.
    const std::string list("0|2|0|8086|A780|030000|00000000|04\0", 35);
    auto answer = device->control(drivers::kPciListCode, "", 2048);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, list);
    // Ten bytes cannot hold the 35 of the list.
    EXPECT_EQ(device->control(drivers::kPciListCode, "", 10).error().code(), qv::ErrorCode::OutOfRange);
    EXPECT_FALSE(device->control(0x43220008, "", 2048));
}
