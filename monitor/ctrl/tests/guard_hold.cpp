// A guard that never answers: starts the host's file filter on drive C: of a prefix, prints "ready", then
// takes every opened file and holds it, printing "held PATH". The guard tests kill it mid-run.
//
//     guard_hold PREFIX

#include "platform/guard.h"
#include "platform/guard_codes.h"
#include "platform/registry.h"
#include "platform/service_driver.h"

#include <cstdio>
#include <cstring>

namespace registry = qv::platform::registry;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: guard_hold PREFIX\n");
        return 2;
    }
    const std::string prefix = argv[1];
    auto reg =
        registry::Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
    if (!reg) {
        std::fprintf(stderr, "guard_hold: %s\n", reg.error().message().c_str());
        return 1;
    }
    // Follows the order of StartFilter in the guard tests: target, guards, settings, then install
    // and open.
    qv::UseDriverServiceTarget(*reg);
    auto guards = qv::platform::guard::register_guards();
    qv::platform::guard::Settings settings;
    // At the deadline the filter lets a held open go on by itself. Five minutes outlasts the
    // test's waits of seconds, so only the kill can release the open.
    settings.deadline = std::chrono::minutes(5);
    qv::platform::guard::configure(settings);
    unsigned long error = 0;
    // The result is not checked here; a failed install shows when the device is opened, and error
    // is printed there.
    qv::InstallDriverService(kFilterServiceName, (prefix + "/ZARAZ.SYS").c_str(), 0, &error);
    std::optional<qv::platform::service::DeviceHandle> device;
    if (!qv::OpenDriverDevice(kFilterServiceName, device)) {
        std::fprintf(stderr, "guard_hold: no filter device (error %lu)\n", error);
        return 1;
    }
    // One bit per drive letter counted from A: as bit 0, so C: is bit 2 and the mask is 4.
    const std::uint32_t mask = 1u << 2;
    std::string maskBytes(sizeof mask, '\0');
    std::memcpy(maskBytes.data(), &mask, sizeof mask);
    if (!device->control(IOCTL_ZARAZ_SET_DRIVES, maskBytes, kDriveMaskSize) ||
        !device->control(IOCTL_ZARAZ_START, {}, 0)) {
        std::fprintf(stderr, "guard_hold: the filter did not start\n");
        return 1;
    }
    std::printf("ready\n");
    // Stdout is a pipe under the test and so fully buffered; without the flush the test would wait
    // in fgets for a line still held here.
    std::fflush(stdout);
    for (;;) {
        // An empty or failed reply just means asking again. No allow or deny is ever sent, and the
        // loop ends only with the process.
        auto event = device->control(IOCTL_ZARAZ_GET_OPEN_EVENT, {}, kDriverPathSize);
        if (event && !event->empty()) {
            std::printf("held %s\n", event->c_str());
            std::fflush(stdout);
        }
    }
}
