/*
 * Runs driver services against a registry kept in temporary files, with StandIn objects in place
 * of real drivers. A start needs two separate things: the service's registry key and a factory
 * registered under its name, which makes the StandIn and its device. The fixture points the driver
 * service functions at the same registry, so what they write can be checked through a Manager.
 * StandIn::running is shared by the tests of one process, so each test has to leave its drivers
 * stopped.
 */
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/service_driver.h"
#include "test_files.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace service = qv::platform::service;
namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;

namespace {

constexpr const char* services = "System\\CurrentControlSet\\Services";

class CountingDevice : public service::Device {
public:
    qv::Result<std::string> control(std::uint32_t code, std::string_view, std::size_t) override {
        return std::to_string(code);
    }
};

// A stand-in driver with one device named after its service.
class StandIn : public service::Driver {
public:
    // Counts living objects, which is how the tests see that a start built a driver and that a
    // stop destroyed it.
    static inline int running = 0;
    explicit StandIn(service::DeviceRegistration device) : m_device(std::move(device)) { ++running; }
    ~StandIn() override { --running; }

private:
    // Ties the device name to the driver's life: when a stop destroys the StandIn, this member
    // goes too, and later opens report NotFound.
    service::DeviceRegistration m_device;
};

service::DriverFactory stand_in(std::string device_name) {
    // The name is captured by copy because the factory runs at a later start, when the parameter
    // of stand_in is gone.
    return [device_name]() -> qv::Result<std::unique_ptr<service::Driver>> {
        auto device = QV_TRY(service::register_device(device_name, std::make_shared<CountingDevice>()));
        return std::unique_ptr<service::Driver>(std::make_unique<StandIn>(std::move(device)));
    };
}

// An empty registry in a folder of its own.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto reg =
            registry::Registry::open({m_dir + "/system.reg", m_dir + "/user.reg", m_dir + "/userdef.reg"});
        ASSERT_TRUE(reg) << reg.error().message();
        m_registry.emplace(std::move(*reg));
        // The driver service functions take no registry argument, so each test hands them its own
        // here, after m_registry has been filled.
        qv::UseDriverServiceTarget(*m_registry);
    }

    bool key_exists(const std::string& name) const {
        return m_registry->key_exists(registry::Root::LocalMachine, std::string(services) + "\\" + name);
    }
    // Runs once for each row of a table on the same key, so it relies on create_key accepting a
    // key that exists.
    void set_windows_version(const char* version) {
        auto key = m_registry->create_key(registry::Root::LocalMachine,
                                          "Software\\Microsoft\\Windows NT\\CurrentVersion");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->set_string("CurrentVersion", version));
    }

    // Must stay ahead of m_dir, whose initialiser reads its path, since members are initialised in
    // the order of declaration. m_registry comes last and is therefore destroyed before the folder
    // object.
    platform_test::TempDir m_folder{"qv-service-test"};
    const std::string m_dir = m_folder.path().string();
    std::optional<registry::Registry> m_registry;
};

} // namespace

TEST_F(ServiceTest, ADriverServiceLivesInTheRegistryAndRunsItsStandIn) {
    service::Manager scm(*m_registry);
    ASSERT_TRUE(scm.create_kernel_driver("zaraz", "C:\\Suite\\ZARAZ.SYS", service::StartType::Demand));
    auto key = m_registry->open_key(registry::Root::LocalMachine, std::string(services) + "\\zaraz");
    ASSERT_TRUE(key);
    // Type 1 marks a kernel driver, and Start 3 is the stored form of StartType::Demand.
    EXPECT_EQ(key->query_dword("Type").value_or(0), 1u);
    EXPECT_EQ(key->query_dword("Start").value_or(0), 3u);
    EXPECT_EQ(key->query_dword("ErrorControl").value_or(0), 1u);
    EXPECT_EQ(key->query_string("ImagePath").value_or(""), "C:\\Suite\\ZARAZ.SYS");
    EXPECT_EQ(key->query("ImagePath")->type, registry::ValueType::ExpandString);
    EXPECT_EQ(key->query_string("DisplayName").value_or(""), "zaraz");
    EXPECT_EQ(scm.create_kernel_driver("ZARAZ", "x", service::StartType::Demand).error().code(),
              qv::ErrorCode::Exists);

    // Without a stand-in the host cannot run the driver.
    EXPECT_EQ(scm.start("zaraz").error().code(), qv::ErrorCode::Unsupported);
    // The factory is registered as "Zaraz", the service was created as "zaraz" and is_running is
    // asked for "ZARAZ": all three must meet in one service.
    auto standin = service::register_driver("Zaraz", stand_in("zaraz"));
    ASSERT_TRUE(scm.start("zaraz"));
    EXPECT_TRUE(service::Manager::is_running("ZARAZ"));
    EXPECT_EQ(StandIn::running, 1);
    EXPECT_EQ(scm.start("zaraz").error().code(), qv::ErrorCode::Busy);
    auto device = service::open_device("\\\\.\\Global\\zaraz");
    ASSERT_TRUE(device);

    // Deleting a running service marks it; the key goes at its stop.
    ASSERT_TRUE(scm.remove("zaraz"));
    EXPECT_TRUE(scm.config("zaraz")->marked_for_delete);
    // The mark turns the answer to a new creation from Exists into Cancelled. A start still
    // reports Busy, because the driver is running.
    EXPECT_EQ(scm.create_kernel_driver("zaraz", "x", service::StartType::Demand).error().code(),
              qv::ErrorCode::Cancelled);
    EXPECT_EQ(scm.remove("zaraz").error().code(), qv::ErrorCode::Cancelled);
    EXPECT_EQ(scm.start("zaraz").error().code(), qv::ErrorCode::Busy);
    // The stop succeeds although device is still open. It destroys the StandIn and completes the
    // deletion that remove could only mark.
    ASSERT_TRUE(scm.stop("zaraz"));
    EXPECT_EQ(StandIn::running, 0);
    EXPECT_FALSE(key_exists("zaraz"));
    EXPECT_FALSE(scm.exists("zaraz"));
    EXPECT_EQ(service::open_device("\\\\.\\zaraz").error().code(), qv::ErrorCode::NotFound);
}

TEST_F(ServiceTest, RefusalsOfTheServiceManager) {
    service::Manager scm(*m_registry);
    auto standin = service::register_driver("off", stand_in("off"));
    // A factory is registered for this service, so the Denied below comes from the Disabled start
    // type and not from a missing driver, which would give Unsupported.
    ASSERT_TRUE(scm.create_kernel_driver("off", "C:\\off.sys", service::StartType::Disabled));
    ASSERT_TRUE(scm.create_kernel_driver("idle", "C:\\idle.sys", service::StartType::Demand));

    // The calls are made while the array is initialised, in the order of the rows, so the loop
    // only looks at finished results.
    struct Row {
        const char* what;
        qv::Result<void> result;
        qv::ErrorCode code;
    } rows[] = {
        {"start disabled", scm.start("off"), qv::ErrorCode::Denied},
        {"stop stopped", scm.stop("idle"), qv::ErrorCode::Invalid},
        {"start missing", scm.start("missing"), qv::ErrorCode::NotFound},
        {"stop missing", scm.stop("missing"), qv::ErrorCode::NotFound},
        {"remove missing", scm.remove("missing"), qv::ErrorCode::NotFound},
        {"name with backslash", scm.create_kernel_driver("a\\b", "x", service::StartType::Demand),
         qv::ErrorCode::Invalid},
        {"empty name", scm.create_kernel_driver("", "x", service::StartType::Demand), qv::ErrorCode::Invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.result);
        EXPECT_EQ(row.result.error().code(), row.code);
    }
    EXPECT_EQ(StandIn::running, 0);

    // A stopped service is deleted at once.
    ASSERT_TRUE(scm.remove("idle"));
    EXPECT_FALSE(key_exists("idle"));

    // A mark left by a program that ended with its driver running is honoured as after a restart.
    auto key = m_registry->open_key(registry::Root::LocalMachine, std::string(services) + "\\off");
    ASSERT_TRUE(key->set_dword("DeleteFlag", 1));
    // The call to exists does more than answer: the service is not running, so its marked key is
    // removed here, and the check of the key has to come after it.
    EXPECT_FALSE(scm.exists("off"));
    EXPECT_FALSE(key_exists("off"));
}

TEST_F(ServiceTest, DriverServiceFunctionsReportAsTheEnginesExpect) {
    auto standin = service::register_driver("zaraz", stand_in("zaraz"));

    // Starts at a value other than 0, so the check below shows that a successful install writes
    // it.
    unsigned long error = 99;
    EXPECT_EQ(qv::InstallDriverService("zaraz", "C:\\Suite\\ZARAZ.SYS", 0, &error), 1);
    EXPECT_EQ(error, 0u);
    service::Manager scm(*m_registry);
    EXPECT_EQ(scm.config("zaraz")->start, service::StartType::System);

    // Installing over a running driver: the old one is only marked, the new one cannot be created, and
    // the start finds the driver running.
    EXPECT_EQ(qv::InstallDriverService("zaraz", "C:\\Suite\\ZARAZ.SYS", 0, &error), 1);
    // The return value is 1 here too, so a caller learns that the start failed only from error.
    EXPECT_EQ(error, qv::kErrorServiceAlreadyRunning);

    std::optional<service::DeviceHandle> device;
    ASSERT_EQ(qv::OpenDriverDevice("zaraz", device), 1);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->control(5, "", 8).value_or(""), "5");

    // The driver is running at this point, and a mark alone would leave the key in place until a
    // stop. The key is gone right after the call, so the removal has to stop the driver as well.
    EXPECT_EQ(qv::RemoveDriverService("zaraz"), 1);
    EXPECT_FALSE(key_exists("zaraz"));
    std::optional<service::DeviceHandle> none;
    EXPECT_EQ(qv::OpenDriverDevice("zaraz", none), 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(qv::OpenDriverDevice("zaraz", device), 0);
    EXPECT_TRUE(device); // left as it was

    // A driver with no stand-in installs but cannot start.
    EXPECT_EQ(qv::InstallDriverService("__rudar2", "C:\\windows\\system32\\drivers\\__rudar2.sys", 0, &error),
              1);
    EXPECT_EQ(error, qv::kErrorServiceFileNotFound);
    EXPECT_TRUE(key_exists("__rudar2"));

    auto* manager = qv::OpenDriverServiceManager();
    ASSERT_NE(manager, nullptr);
    // A refused call returns 0 and leaves its reason in GetDriverServiceLastError, which is read
    // before the next call is made.
    EXPECT_EQ(qv::StopDriverService(manager, "__rudar2"), 0);
    EXPECT_EQ(qv::GetDriverServiceLastError(), qv::kErrorServiceNotActive);
    EXPECT_EQ(qv::CreateDriverService(manager, "__rudar2", "x"), 0);
    EXPECT_EQ(qv::GetDriverServiceLastError(), qv::kErrorServiceExists);
    // This service never started, so its key goes at once and the start below finds no service,
    // not a marked one.
    EXPECT_NE(qv::DeleteDriverService(manager, "__rudar2"), 0);
    EXPECT_EQ(qv::StartDriverService(manager, "__rudar2"), 0);
    EXPECT_EQ(qv::GetDriverServiceLastError(), qv::kErrorServiceDoesNotExist);
    qv::CloseDriverServiceManager(manager);
    EXPECT_EQ(qv::StartDriverService(nullptr, "x"), 0);
}

// The Windows version in the registry decides the prefix that shares the 64-character buffer with
// the name. For 6.1 the prefix has 11 characters, so a name of 53 needs 11 + 53 + 1 = 65 and is
// refused. For 4.0 it has 4, so 59 fits and 60 needs 65.
TEST_F(ServiceTest, DeviceNamesMustFitTheNameBuffer) {
    struct Row {
        const char* version;
        std::size_t length;
        int opened;
    } rows[] = {
        {"6.1", 52, 1},                                 // "\\.\Global\" + 52 + NUL = 64
        {"6.1", 53, 0}, {"5.0", 52, 1}, {"4.0", 59, 1}, // "\\.\" + 59 + NUL = 64
        {"4.0", 60, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.version) + " " + std::to_string(row.length));
        // The version changes between rows within one process, so OpenDriverDevice has to follow
        // the registry's present value.
        set_windows_version(row.version);
        std::string name(row.length, 'd');
        // The device exists under its full name in each row, so a 0 can only mean that the name
        // did not fit. The registration ends with the row, which lets the name of 52 letters be
        // registered again.
        auto reg = service::register_device(name, std::make_shared<CountingDevice>());
        ASSERT_TRUE(reg);
        std::optional<service::DeviceHandle> device;
        EXPECT_EQ(qv::OpenDriverDevice(name.c_str(), device), row.opened);
        EXPECT_EQ(device.has_value(), row.opened == 1);
    }
}
