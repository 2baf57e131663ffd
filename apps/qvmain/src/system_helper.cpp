/*
 * Copies the helper file from the program folder into the target's system folder, unless a file of
 * that name is already there. The result has three forms: true when this call wrote the file,
 * false when there was nothing to copy or the file existed, and an error when a step failed.
 */
#include "qvmain/system_helper.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/shell.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvmain {

namespace fs = qv::platform::fs;
namespace shell = qv::platform::shell;

qv::Result<bool> CopySystemHelper(qv::platform::path::Resolver& resolver,
                                  const qv::platform::registry::Registry& registry,
                                  const std::string& program_folder) {
    std::error_code ec;
    const std::string source_host = program_folder + kSystemHelper;
    // A missing source is no error, and the registry is not opened for it.
    if (!std::filesystem::is_regular_file(source_host, ec))
        return false;
    auto opened = shell::Shell::open(registry);
    if (!opened)
        return opened.error();
    auto system = opened->folder(shell::Folder::System);
    if (!system)
        return system.error();
    // The program folder may lie outside the prefix: read it as a host file, write beneath the target.
    std::ifstream in(source_host, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A file that could not be opened leaves the stream failed without end of file, and is
    // reported here.
    if (!in.good() && !in.eof())
        return qv::Error(qv::ErrorCode::Io, "cannot read " + source_host);
    auto copied = fs::write_file(resolver, *system + "\\" + kSystemHelper, bytes.str(), fs::Overwrite::No);
    if (!copied) {
        if (copied.error().code() == qv::ErrorCode::Exists)
            return false; // never replaced, even by another version
        return copied.error();
    }
    return true;
}

} // namespace qvmain
