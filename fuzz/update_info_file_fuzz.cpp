// The update-info file on untrusted bytes: opened with the updater's key and parsed as the local list, and
// every text sealed and opened again unchanged.

#include "updater/update_info.h"
#include "updater/update_info_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static updater::CUpdateInfoCipher cipher;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto text = cipher.Open(bytes)) {
        updater::CUpdateInfo local;
        local.Parse(*text);
    }
    const std::string_view plain = bytes.substr(0, bytes.find('\0'));
    auto reopened = cipher.Open(cipher.Seal(bytes));
    if (!reopened || *reopened != plain)
        __builtin_trap();
    return 0;
}
