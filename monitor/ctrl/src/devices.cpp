// The controller's devices: the file filter and the registry guard, installed as driver services of the
// target from the program folder, and the requests made on them.

#include "controller_impl.h"
#include "platform/drive_type.h"
#include "platform/guard.h"
#include "platform/target.h"
#include "qvmonctrl/driver_codes.h"

#include <filesystem>

namespace drive_type = qv::platform::drive_type;
namespace service = qv::platform::service;

namespace {

// The host's drivers: fanotify and inotify stand-ins of the file filter and the registry guard. They live
// in this library's own copy of the platform layer, so they are registered here; a scripted stand-in
// registered by a test or tool takes their place.
const std::vector<service::DriverRegistration> kGuardDrivers = qv::platform::guard::register_guards();

} // namespace

// The output is written only on success; after false it still holds what it held before, so
// callers must test the result before they read it.
bool Control(const Device& device, std::uint32_t code, std::string_view input, std::string* output,
             std::size_t outputSize) {
    if (!device)
        return false;
    auto answer = device->control(code, input, outputSize);
    if (!answer)
        return false;
    if (output)
        *output = std::move(*answer);
    return true;
}

void MonitorController::Impl::ConfigureDrivers() {
    qv::platform::guard::Settings settings;
    settings.deadline = options.answerDeadline;
    // The drivers' settings hold the log weakly, so they do not keep it alive once the controller
    // has gone; lines that arrive later are dropped.
    settings.log = [book = std::weak_ptr<LogBook>(log)](std::string_view line) {
        if (auto alive = book.lock())
            alive->Add(std::string(line));
    };
    qv::platform::guard::configure(std::move(settings));
}

std::string MonitorController::Impl::ProgramFolder() const {
    return std::filesystem::path(options.hostProgram).parent_path().string();
}

// Must succeed before other service calls, since it points them at the target's registry. On false
// the caller has to stop.
bool MonitorController::Impl::UseServiceTarget(std::string_view what) {
    auto reg = OpenRegistry();
    if (!reg) {
        Log(std::string(what) + ": the target's registry cannot be read: " + reg.error().message());
        return false;
    }
    qv::UseDriverServiceTarget(*reg);
    return true;
}

Device MonitorController::Impl::InstallDevice(const char* serviceName, const char* driverFile) {
    if (!UseServiceTarget(serviceName))
        return std::nullopt;
    ConfigureDrivers();
    // Without the program's path the driver path would shrink to a bare file name, relative to the
    // current folder.
    if (options.hostProgram.empty()) {
        Log(std::string(serviceName) + ": the program folder cannot be found (/proc/self/exe)");
        return std::nullopt;
    }
    const std::string driverPath = (std::filesystem::path(ProgramFolder()) / driverFile).string();
    Device device;
    // Each try deletes a service of the same name, then creates and starts it anew and opens its
    // device. The loop ends at the first device opened, so the full removal runs only before the
    // second try.
    for (int attempt = 0; attempt < 2 && !device; ++attempt) {
        if (attempt > 0)
            qv::RemoveDriverService(serviceName);
        if (qv::DriverServiceManager* manager = qv::OpenDriverServiceManager()) {
            qv::DeleteDriverService(manager, serviceName);
            qv::CreateDriverService(manager, serviceName, driverPath.c_str(), service::StartType::Demand);
            qv::StartDriverService(manager, serviceName);
            qv::CloseDriverServiceManager(manager);
        }
        qv::OpenDriverDevice(serviceName, device);
    }
    if (!device) {
        Log(std::string(serviceName) + ": the device cannot be opened (error " +
            std::to_string(qv::GetDriverServiceLastError()) + ")");
        // A service whose driver never ran is not left behind.
        qv::RemoveDriverService(serviceName);
    }
    return device;
}

std::uint32_t MonitorController::Impl::DriveMask() const {
    auto target = qv::platform::target::Target::open(bridge.TargetFolder());
    if (!target)
        return 0;
    // The registry is optional here: when it cannot be read, the drive types are worked out
    // without it. Only a target that cannot be opened gives an empty mask.
    auto reg = OpenRegistry();
    std::vector<drive_type::TypedDrive> drives;
    // Drives that the target maps to places outside its own prefix are left out of the mask.
    for (const auto& drive : drive_type::typed_drives(*target, reg ? &*reg : nullptr))
        if (const auto* own = target->drive(drive.letter); own != nullptr && own->in_prefix)
            drives.push_back(drive);
    return WatchedDriveMask(drives);
}

// The order is initialise, set the drives, start, so the filter has its mask before it begins.
// Results are not looked at; with no device each request simply returns false.
void MonitorController::Impl::InstallFilter() {
    filter = InstallDevice(kFilterServiceName, kFilterDriverFile);
    Control(filter, IOCTL_ZARAZ_INIT);
    const std::uint32_t mask = DriveMask();
    // The mask travels as its four raw bytes in the host's byte order.
    std::string maskBytes(reinterpret_cast<const char*>(&mask), sizeof mask);
    std::string ignored;
    Control(filter, IOCTL_ZARAZ_SET_DRIVES, maskBytes, &ignored, kDriveMaskSize);
    Control(filter, IOCTL_ZARAZ_START);
}

std::uint32_t WatchedDriveMask(const std::vector<drive_type::TypedDrive>& drives) {
    std::uint32_t mask = 0;
    for (const auto& [letter, type] : drives) {
        // Bit 0 stands for A, so C gives bit 2 and the value 4, and C with D gives 4 + 8 = 12. The
        // cast is needed because toupper is undefined for negative characters.
        const int bit = std::toupper(static_cast<unsigned char>(letter)) - 'A';
        // Anything but A to Z is skipped; a shift by a negative count or by 32 and more would be
        // undefined.
        if (bit < 0 || bit >= 26)
            continue;
        if (type == drive_type::DriveType::Removable || type == drive_type::DriveType::CdRom)
            continue;
        mask |= std::uint32_t{1} << bit;
    }
    return mask;
}
