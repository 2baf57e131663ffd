// The running program's own file and folder, from /proc/self/exe. Kept apart from process.cpp so that the
// statically linked self-extracting stub can take it alone.
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qv::platform::process {

qv::Result<std::string> program_file() {
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec)
        return qv::Error::from_errno(ec.value(), "find the program's own file (/proc/self/exe)");
    // The kernel marks a file replaced or removed since it was started; its folder is still the one.
    constexpr std::string_view deleted = " (deleted)";
    if (self.ends_with(deleted))
        self.resize(self.size() - deleted.size());
    return self;
}

qv::Result<std::string> program_folder() {
    const std::string self = QV_TRY(program_file());
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos)
        return qv::Error(qv::ErrorCode::NotFound, "the program's own file has no folder: " + self);
    return slash == 0 ? std::string("/") : self.substr(0, slash);
}

std::string required_program_folder() {
    auto folder = program_folder();
    if (!folder) {
        std::fprintf(stderr, "cannot find the program folder: %s\n", folder.error().message().c_str());
        std::exit(1);
    }
    std::string out = std::move(*folder);
    if (out.back() != '/')
        out += '/';
    return out;
}

} // namespace qv::platform::process
