// The cleaners that both libqvopt.so and libqvCore.so carry.

#include "qvopt/privacy_cleaner.h"

#include "platform/windows_keys.h"
#include "qvopt/qvopt.h"

namespace path = qv::platform::path;
namespace registry = qv::platform::registry;
namespace shell = qv::platform::shell;
using registry::Root;

namespace {

// Ends in a backslash and the form-data item starts with one, so a SID or user name fits between
// them as it is.
constexpr std::string_view kProtectedStorage = "Software\\Microsoft\\Protected Storage System Provider\\";
// The browser's form-data item under a protected-storage user's "Data" key.
constexpr std::string_view kFormDataItem = "\\Data\\e161255a-37c3-11d2-bcaa-00c04fd929db";
// Exclusive bound: a name of 259 bytes is used, one of 260 is skipped.
constexpr size_t kMaxUserName = 260;

} // namespace

// Each cleaner opens its own tree and releases it on return, so no registry or folder state is
// carried from one cleaner to the next.
qv::Result<std::unique_ptr<CCleanerTarget>> CPrivacyCleaner::OpenTarget() const {
    return CCleanerTarget::Open(m_prefixFolder);
}

// On success the count grows by one for each key deleted plus its values: a lone key with three
// values adds 4. If a sub-key fails, the walk stops there, and what was already deleted stays
// deleted and counted.
int CPrivacyCleaner::ClearRegistryTree(Root root, std::string_view subKey) {
    auto target = OpenTarget();
    if (!target)
        return RegistryResult(target.error());
    return DeleteRegistryTree((*target)->Registry(), root, subKey, &m_removed);
}

// For keys that must still exist afterwards. Deletion comes before creation, so a key that cannot
// be deleted is not created either. Only the values are counted as removed, since the key itself
// comes back.
int CPrivacyCleaner::ClearByRecreating(Root root, std::string_view subKey) {
    auto target = OpenTarget();
    if (!target)
        return RegistryResult(target.error());
    return RecreateRegistryKey(**target, root, subKey);
}

// Every error is folded into "not walked", which is 0, so this result must not be tested like an
// error code.
int CPrivacyCleaner::ClearSpecialFolder(shell::Folder folder) {
    auto target = OpenTarget();
    if (!target)
        return QVOPT_FOLDER_NOT_WALKED;
    auto found = (*target)->FindFolder(folder);
    if (!found)
        return QVOPT_FOLDER_NOT_WALKED;
    // Entries that could not be removed do not change the result: the folder still counts as
    // walked, and only a walk that could not be done gives 0.
    return DeleteFolderContents(**target, *found, folder) ? QVOPT_FOLDER_WALKED : QVOPT_FOLDER_NOT_WALKED;
}

void CPrivacyCleaner::QvClearAutoForm() {
    auto opened = OpenTarget();
    if (!opened)
        return;
    CCleanerTarget& target = **opened;
    const auto& reg = target.Registry();
    // The protected-storage provider exists on the NT family only. Its keys' permissions have no
    // counterpart in the tree's registry files, so nothing has to be opened up before the deletion.
    if (reg.key_exists(Root::LocalMachine, qv::platform::windows_keys::kWindowsNt)) {
        // Only the last key of this path and what lies below it is deleted; the user's own key and
        // its "Data" key stay.
        std::string userKey = std::string(kProtectedStorage) + reg.user_sid();
        (void)DeleteRegistryTree(reg, Root::CurrentUser, userKey + std::string(kFormDataItem), &m_removed);

        auto user = target.Shell().environment().get("USERNAME");
        // The name becomes one level of a key path. A backslash in it would add a level and aim
        // the deletion at a different key, and an empty name would leave no user level at all.
        if (user && !user->empty() && user->size() < kMaxUserName && user->find('\\') == std::string::npos)
            (void)DeleteRegistryTree(reg, Root::LocalMachine,
                                     std::string(kProtectedStorage) + *user + std::string(kFormDataItem),
                                     &m_removed);
    }
    (void)DeleteRegistryTree(reg, Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\IntelliForms",
                             &m_removed);
}

int CPrivacyCleaner::QvClearCookie() {
    // Mode 1 picks the entries with the cookie bit, from the content container as well as the
    // cookies one. This runs before the folder is emptied, and its outcome is ignored: the folder
    // walk alone decides the result.
    if (auto target = OpenTarget())
        (void)DeleteUrlCacheEntries(**target, 1);
    return ClearSpecialFolder(shell::Folder::Cookies);
}

int CPrivacyCleaner::QvClearIECache() {
    // Mode 0 picks the entries without the cookie bit, again from both containers, so cookie
    // entries are left to QvClearCookie.
    if (auto target = OpenTarget())
        (void)DeleteUrlCacheEntries(**target, 0);
    return ClearSpecialFolder(shell::Folder::InternetCache);
}

int CPrivacyCleaner::QvClearMediaPlayLog() {
    return ClearByRecreating(Root::CurrentUser, "Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList");
}

int CPrivacyCleaner::QvClearRunList() {
    return ClearByRecreating(Root::CurrentUser,
                             "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU");
}

// Deletes just the numbered key; "ACMru" and the other searches' keys beside it stay.
int CPrivacyCleaner::QvClearSearchComputerAndPeople() {
    return ClearRegistryTree(Root::CurrentUser, "Software\\Microsoft\\Search Assistant\\ACMru\\5647");
}

int CPrivacyCleaner::QvClearSearchFileFolder() {
    return ClearRegistryTree(Root::CurrentUser, "Software\\Microsoft\\Search Assistant\\ACMru\\5603");
}

int CPrivacyCleaner::QvClearSearchInternet() {
    return ClearRegistryTree(Root::CurrentUser, "Software\\Microsoft\\Search Assistant\\ACMru\\5001");
}

int CPrivacyCleaner::QvClearSearchPictureAndMusicAndVideo() {
    return ClearRegistryTree(Root::CurrentUser, "Software\\Microsoft\\Search Assistant\\ACMru\\5604");
}

int CPrivacyCleaner::QvClearSiteVisitedLog() {
    return ClearRegistryTree(Root::CurrentUser, "Software\\Microsoft\\Internet Explorer\\TypedURLs");
}

int CPrivacyCleaner::QvClearRecent() {
    auto target = OpenTarget();
    if (!target)
        return FileResult(target.error());
    auto folder = (*target)->FindFolder(shell::Folder::Recent);
    if (!folder)
        return FileResult(folder.error());
    // Unlike the cookie and cache walks, the mask delete does not spare "desktop.ini".
    return DeleteFilesByMask(**target, path::join(*folder, "*.*"), shell::Folder::Recent);
}

int CPrivacyCleaner::QvClearTemp() {
    auto target = OpenTarget();
    if (!target)
        return FileResult(target.error());
    // Only TMP or TEMP: the system's fallbacks after them are the profile and the Windows folder.
    const auto& env = (*target)->Shell().environment();
    std::optional<std::string> folder = env.get("TMP");
    // An empty TMP counts as unset: with TMP empty and TEMP set to "C:\Temp", the mask becomes
    // "C:\Temp\*.*".
    if (!folder || folder->empty())
        folder = env.get("TEMP");
    if (!folder || folder->empty())
        return QVOPT_NOT_FOUND;
    // The folder comes straight from the environment; DeleteFilesByMask normalises it and checks
    // that it exists and is a folder before anything is removed.
    return DeleteFilesByMask(**target, path::join(*folder, "*.*"));
}

int CPrivacyCleaner::QvClearWinTemp() {
    auto target = OpenTarget();
    if (!target)
        return FileResult(target.error());
    auto windows = (*target)->Shell().folder(shell::Folder::Windows);
    if (!windows)
        return FileResult(windows.error());
    return DeleteFilesByMask(**target, *windows + "\\temp\\*.*");
}
