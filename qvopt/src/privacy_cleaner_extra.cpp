// The cleaners only libqvopt.so carries: history, Telnet and the recent-file lists of Paint, WordPad and
// RealPlayer. They live apart so that the engine library, which links the other cleaners, carries none of
// them.

#include "platform/fs.h"
#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace registry = qv::platform::registry;
namespace shell = qv::platform::shell;
using registry::Root;

namespace {

// The expanded profile folder must fit this buffer for the history index to be looked for.
constexpr size_t kMaxProfileText = 200;

} // namespace

int CPrivacyCleaner::QvClearHistory() {
    auto opened = OpenTarget();
    if (!opened)
        return QVOPT_FOLDER_NOT_WALKED;
    CCleanerTarget& target = **opened;

    // The history index of the NT 5 profile layout.
    std::string profile = target.Shell().environment().expand("%userprofile%");
    if (profile.size() <= kMaxProfileText && profile.find('%') == std::string::npos) {
        std::string index = profile + "\\Local Settings\\History\\History.IE5\\index.dat";
        // A profile on a drive outside the prefix is the host's: its files are not the tree's to delete.
        if (auto normalized = path::normalize(index);
            normalized && target.IsInTree(path::parent(*normalized))) {
            if (auto attributes = fs::attributes(target.Resolver(), *normalized);
                attributes && !(*attributes & fs::kDirectory)) {
                if (*attributes & fs::kReadOnly)
                    (void)fs::set_attributes(target.Resolver(), *normalized, fs::kNormal);
                if (fs::remove_file(target.Resolver(), *normalized))
                    ++m_removed;
            }
        }
    }

    // The URL-history object's clearing: every entry of the history container's index.
    if (auto cleared = qv::platform::url_cache::clear_history(target.Resolver(), target.Shell()))
        for (const auto& removal : *cleared)
            if (!removal.failure)
                ++m_removed;

    if (!target.FindFolder(shell::Folder::Profile))
        return QVOPT_FOLDER_NOT_WALKED;
    if (auto windows = target.Shell().folder(shell::Folder::Windows))
        (void)DeleteFolderContents(target, *windows + "\\History", shell::Folder::History);

    auto history = target.FindFolder(shell::Folder::History);
    if (!history)
        return QVOPT_FOLDER_NOT_WALKED;
    return DeleteFolderContents(target, *history, shell::Folder::History) ? QVOPT_FOLDER_WALKED
                                                                          : QVOPT_FOLDER_NOT_WALKED;
}

int CPrivacyCleaner::QvClearPaintLog() {
    return ClearRegistryTree(
        Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Paint\\Recent File List");
}

int CPrivacyCleaner::QvClearWordpadLog() {
    return ClearRegistryTree(
        Root::CurrentUser,
        "Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Wordpad\\Recent File List");
}

int CPrivacyCleaner::QvClearRealPlayLog() {
    auto target = OpenTarget();
    if (!target)
        return RegistryResult(target.error());
    // Callers get the result of the last deletion only: the tenth key under HKEY_LOCAL_MACHINE.
    int result = QVOPT_SUCCESS;
    for (int i = 1; i <= 10; ++i) {
        std::string key =
            "Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips" + std::to_string(i);
        (void)DeleteRegistryTree((*target)->Registry(), Root::CurrentUser, key, &m_removed);
        result = DeleteRegistryTree((*target)->Registry(), Root::LocalMachine, key, &m_removed);
    }
    return result;
}

int CPrivacyCleaner::QvClearTelnet() {
    auto target = OpenTarget();
    if (!target)
        return RegistryResult(target.error());
    constexpr std::string_view telnet = "Software\\Microsoft\\Telnet";
    // As for the RealPlayer list, only the last deletion ("LastTermType") is reported.
    int result = QVOPT_SUCCESS;
    for (int i = 1; i <= 8; ++i)
        for (std::string_view name : {"Machine", "Service", "TermType"})
            result = DeleteRegistryValue(**target, Root::CurrentUser, telnet,
                                         std::string(name) + std::to_string(i));
    for (std::string_view name : {"LastMachine", "LastService", "LastTermType"})
        result = DeleteRegistryValue(**target, Root::CurrentUser, telnet, name);
    return result;
}
