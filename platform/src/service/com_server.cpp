/*
 * Carries out a register or unregister request inside the calling process: the parameters are
 * split into switches and one library name, the name becomes a host path, and the library is
 * loaded and its entry point called. Loading starts only after the parameters and the file have
 * passed their checks. A failure at any step returns an Error, and a loaded library is closed
 * again before the entry point's result is judged.
 */
#include "platform/com_server.h"

#include "platform/path.h"
#include "platform/shell_open.h"
#include "platform/text.h"

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>

namespace qv::platform::com {

namespace {

// The letter must be given in lower case, since the capital is computed from it: 's' matches "/s",
// "-s", "/S" and "-S".
bool SwitchIs(const std::string& argument, char letter) {
    return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-') &&
           (argument[1] == letter || argument[1] == letter - 'a' + 'A');
}

} // namespace

qv::Result<void> run_registration_tool(path::Resolver& resolver, std::string_view parameters) {
    bool unregister = false;
    std::string library;
    for (const std::string& argument : shell::split_parameters(parameters)) {
        if (SwitchIs(argument, 's'))
            continue;
        if (SwitchIs(argument, 'u')) {
            unregister = true;
            continue;
        }
        if (argument.starts_with('/') && argument.size() == 2)
            return Error(ErrorCode::Invalid, "the registration tool has no switch " + argument);
        if (!library.empty())
            return Error(ErrorCode::Invalid, "the registration tool takes one library");
        library = argument;
    }
    if (library.empty())
        return Error(ErrorCode::Invalid, "the registration tool was given no library");
    // A leading slash marks a host path, which only needs its code page 949 bytes turned into
    // UTF-8; other names go through the resolver.
    auto host = library.starts_with('/') ? text::cp949_to_utf8(library) : resolver.to_host(library);
    if (!host)
        return Error(host.error().code(), library + ": " + host.error().message());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*host, ec))
        return Error(ErrorCode::NotFound, library + " is not there");

    void* handle = ::dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Reading dlerror clears it, so the text is fetched once and kept for both the null test
        // and the message.
        const char* why = ::dlerror();
        return Error(ErrorCode::Invalid, library + " cannot be loaded: " + (why ? why : "unknown"));
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    using Entry = std::int32_t (*)();
    auto call = reinterpret_cast<Entry>(::dlsym(handle, entry));
    if (call == nullptr) {
        ::dlclose(handle);
        return Error(ErrorCode::Invalid, library + " has no " + entry);
    }
    const std::int32_t result = call();
    ::dlclose(handle);
    // The sign bit marks failure, so 0 and positive codes such as 1 count as success; -2147467259
    // is reported as 0x80004005.
    if (result < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<std::uint32_t>(result));
        return Error(ErrorCode::Io, std::string(entry) + " of " + library + " failed with " + hex);
    }
    return {};
}

} // namespace qv::platform::com
