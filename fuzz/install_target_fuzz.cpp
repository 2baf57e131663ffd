// The updater's install place on untrusted text: a server list's PATH value and a file name. Whatever they
// hold, a place that is given lies inside the program folder and names no "..".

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
    const updater::InstallFolders folders{"/opt/qv", "/p/drive_c/Program Files",
                                          "/p/drive_c/windows/system32", "/p/drive_c/windows"};
    auto target = updater::InstallTarget(value, name, folders);
    if (target) {
        Check(target->starts_with("/opt/qv/"));
        Check(target->find("/../") == std::string::npos && !target->ends_with("/.."));
        Check(target->find("/./") == std::string::npos && target->find("//") == std::string::npos);
    }
    return 0;
}
