// The Explorer menu's library. Registered, it writes its class and the shell's context-menu handler keys
// into the target's registry (WINEPREFIX's), naming itself by its target path; its command writes the
// chosen items into QvFileSecret.lst beside it and hands them to QvFileSecret ("/E", "/D", or code 100 or
// 101 to the running window).

#include "filesecret/shell_menu.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "support/export.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The menu's entries for the chosen items (shell_menu.h): the number of entries, the first `capacity` of
// them written; none for no item.
QV_C_EXPORT std::int32_t ZoZuzeDa_QueryMenu(const char* const* items, std::int32_t count,
                                            filesecret::ZoZuzeDaMenuItem* entries, std::int32_t capacity) {
    return qv::GuardExport(
        kFailed,
        [&] {
            if (count < 0 || capacity < 0 || (count > 0 && items == nullptr) ||
                (capacity > 0 && entries == nullptr))
                return kInvalidArgument;
            if (count == 0)
                return std::int32_t{0};
            const auto menu = filesecret::ShellMenuEntries();
            const auto written = std::min<std::size_t>(menu.size(), static_cast<std::size_t>(capacity));
            for (std::size_t i = 0; i < written; ++i) {
                filesecret::ZoZuzeDaMenuItem& out = entries[i];
                std::memset(&out, 0, sizeof out);
                out.command = menu[i].command;
                // The texts are ours and fit; each is cut, never overrun, should one grow.
                menu[i].verb.copy(out.verb, sizeof out.verb - 1);
                menu[i].text.copy(out.text, sizeof out.text - 1);
                menu[i].help.copy(out.help, sizeof out.help - 1);
            }
            return static_cast<std::int32_t>(menu.size());
        },
        "ZoZuzeDa_QueryMenu");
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
