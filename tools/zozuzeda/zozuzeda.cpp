// The Explorer menu's library. Registered, it writes its class and the shell's context-menu handler keys
// into the target's registry (WINEPREFIX's), naming itself by its target path; its command writes the
// chosen items into QvFileSecret.lst beside it and hands them to QvFileSecret ("/E", "/D", or code 100 or
// 101 to the running window).

#include "filesecret/shell_menu.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "support/export.h"

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057u);

// This library's own host file.
std::string OwnFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnFile), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

std::int32_t Report(const qv::Result<void>& done, const char* what) {
    if (done)
        return kOk;
    std::fprintf(stderr, "ZoZuzeDa: %s: %s\n", what, done.error().message().c_str());
    return kFailed;
}

qv::Result<void> Register(bool on) {
    auto registry = QV_TRY(qv::platform::registry::Registry::open_default());
    if (!on)
        return filesecret::UnregisterShellMenuServer(registry);
    auto target = QV_TRY(qv::platform::target::Target::open_default());
    qv::platform::path::Resolver resolver(std::move(target));
    const std::string own = OwnFile();
    if (own.empty())
        return qv::Error(qv::ErrorCode::NotFound, "the library cannot find its own file");
    const std::string windows = QV_TRY(resolver.to_windows(own));
    return filesecret::RegisterShellMenuServer(registry, windows);
}

} // namespace

QV_C_EXPORT std::int32_t DllRegisterServer() {
    return qv::GuardExport(
        kFailed, [] { return Report(Register(true), "registering"); }, "DllRegisterServer");
}

QV_C_EXPORT std::int32_t DllUnregisterServer() {
    return qv::GuardExport(
        kFailed, [] { return Report(Register(false), "unregistering"); }, "DllUnregisterServer");
}

// The menu's command: 0 encrypts the items, 1 destroys them; items are target paths in code page 949.
QV_C_EXPORT std::int32_t ZoZuzeDa_Invoke(std::int32_t command, const char* const* items, std::int32_t count) {
    return qv::GuardExport(
        kFailed,
        [&] {
            if ((command != 0 && command != 1) || count <= 0 || items == nullptr)
                return kInvalidArgument;
            std::vector<std::string> chosen;
            for (std::int32_t i = 0; i < count; ++i)
                if (items[i] != nullptr && items[i][0] != '\0')
                    chosen.emplace_back(items[i]);
            const std::string own = OwnFile();
            const std::string folder = own.substr(0, own.find_last_of('/') + 1);
            return Report(filesecret::HandOverFromShellMenu(folder,
                                                            command == 0 ? filesecret::StartSwitch::Encrypt
                                                                         : filesecret::StartSwitch::Delete,
                                                            chosen),
                          "handing the items over");
        },
        "ZoZuzeDa_Invoke");
}
