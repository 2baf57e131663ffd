// The updater's install place on untrusted text: a server list's PATH value and a file name. Whatever they
// hold, a place that is given lies inside the program folder or inside one of the target's folders the
// macros name, and names no "..".

#include "updater/install_plan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = text.find('\n');
    const std::string_view value = text.substr(0, cut);
    const std::string_view name = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    const updater::InstallFolders folders{"/opt/qv", "C:\\Program Files", "C:\\windows\\system32",
                                          "C:\\windows"};
    auto place = updater::InstallTarget(value, name, folders);
    if (!place)
        return 0;
    Check(place->host.empty() != place->windows.empty());
    if (!place->InTarget()) {
        const std::string& target = place->host;
        Check(target.starts_with("/opt/qv/"));
        Check(target.find("/../") == std::string::npos && !target.ends_with("/.."));
        Check(target.find("/./") == std::string::npos && target.find("//") == std::string::npos);
        return 0;
    }
    // A normalised path below one of the three folders, never climbing out of it.
    const std::string& target = place->windows;
    Check(target.starts_with("C:\\Program Files\\") || target.starts_with("C:\\windows\\"));
    Check(target.find("\\..\\") == std::string::npos && !target.ends_with("\\.."));
    Check(target.find("\\\\") == std::string::npos && target.find('/') == std::string::npos);
    return 0;
}
