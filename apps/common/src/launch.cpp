/*
 * Hands work to the desktop and the system: starts a program or opens a document, opens web
 * addresses, deletes files by path or mask, and ends or restarts the Wine prefix's session through
 * wineboot. Each function checks its input first and reports failure in its result. The calls
 * share no state, so they can come in any order.
 */
#include "common/launch.h"

#include "platform/fs.h"
#include "platform/shell_open.h"
#include "platform/target.h"
#include "platform/text.h"

#include <cctype>
#include <filesystem>
#include <vector>

namespace common {

namespace stdfs = std::filesystem;
namespace shell = qv::platform::shell;
using qv::Error;
using qv::ErrorCode;

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

qv::Result<void> RunProgram(const std::string& file, std::string_view parameters) {
    std::error_code ec;
    // status follows links, so a link to a program is judged by the program itself.
    const auto status = stdfs::status(file, ec);
    if (ec || !stdfs::exists(status))
        return Error(ErrorCode::NotFound, "no program " + file);
    const auto exec = stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec;
    // Folders carry execute bits too, hence the test for a regular file. Whatever is not an
    // executable file goes to the desktop's handler, and the parameters are then not used.
    if (stdfs::is_regular_file(status) && (status.permissions() & exec) != stdfs::perms::none)
        return shell::start_program(file, shell::split_parameters(parameters));
    return shell::open_with_desktop(file);
}

qv::Result<void> OpenInBrowser(std::string_view address) {
    for (std::string_view scheme : {"http://", "https://", "ftp://", "mailto:"})
        if (StartsWithIgnoringCase(address, scheme) && address.size() > scheme.size() &&
            address.find_first_of("\r\n") == std::string_view::npos)
            return shell::open_with_desktop(address);
    return Error(ErrorCode::Invalid, "not a web address: " + std::string(address));
}

qv::Result<void> DeleteFilesSilently(const std::string& path) {
    const stdfs::path whole(path);
    // Whole parts are compared, so "a/../b" is refused while a name like "a..b" passes.
    for (const auto& part : whole)
        if (part == "..")
            return Error(ErrorCode::Invalid, "a path to delete may not climb with \"..\": " + path);
    const stdfs::path folder = whole.parent_path();
    const std::string mask = whole.filename().string();
    // "a.txt" has no folder and "/tmp/" has no file name; both are refused, so a bare name never
    // means the current folder.
    if (mask.empty() || folder.empty())
        return Error(ErrorCode::Invalid, "not a path of files to delete: " + path);

    // Matches are gathered before any is removed, because it is unspecified what a directory
    // iterator returns for entries that change while it runs.
    std::vector<stdfs::path> doomed;
    std::error_code ec;
    if (mask.find_first_of("*?") == std::string::npos) {
        // symlink_status looks at the link itself, so a link whose target is gone can still be
        // deleted.
        if (stdfs::symlink_status(whole, ec).type() != stdfs::file_type::not_found && !ec)
            doomed.push_back(whole);
    } else {
        // Names are matched as the target's programs match them: code page 949, without regard to case.
        const std::string cp949Mask = qv::platform::text::utf8_to_cp949_lossy(mask);
        for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (qv::platform::fs::matches_wildcard(cp949Mask, qv::platform::text::utf8_to_cp949_lossy(name)))
                doomed.push_back(it->path());
        }
    }
    if (doomed.empty())
        return Error(ErrorCode::NotFound, "nothing to delete at " + path);
    for (const auto& victim : doomed) {
        // remove_all removes a link itself and never what it leads to.
        stdfs::remove_all(victim, ec);
        // The first failure ends the run; what was removed before it stays removed.
        if (ec)
            return Error::from_errno(ec.value(), "delete " + victim.string());
    }
    return {};
}

namespace {

// wineboot on the target's prefix: it ends the prefix's programs as Windows ends its session and carries out
// the pending file renames. The host is never restarted.
qv::Result<void> Wineboot(const std::string& option) {
    auto folder = qv::platform::target::Target::default_folder();
    if (!folder)
        return folder.error();
    auto target = qv::platform::target::Target::open(*folder);
    if (!target)
        return target.error();
    auto code = shell::run_and_wait("wineboot", {option}, {"WINEPREFIX=" + target->folder()});
    if (!code)
        return code.error();
    // A wineboot that ran but ended with a nonzero code counts as a failure too.
    if (*code != 0)
        return Error(ErrorCode::Io, "wineboot " + option + " ended with " + std::to_string(*code));
    return {};
}

} // namespace

qv::Result<void> RebootComputer() {
    return Wineboot("--restart");
}

qv::Result<void> PowerOffComputer() {
    return Wineboot("--shutdown");
}

} // namespace common
