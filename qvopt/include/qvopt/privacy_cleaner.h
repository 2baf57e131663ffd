#pragma once

// CPrivacyCleaner: the cleaners behind the exports of libqvopt.so and libqvCore.so, and their workers.
//
//     CPrivacyCleaner cleaner("/home/u/.wine");     // or CPrivacyCleaner() for $WINEPREFIX, else ~/.wine
//     int rc = cleaner.QvClearRunList();            // 0, or a Windows error code (see qvopt/qvopt.h)
//
// Each method opens the tree afresh, does its whole job and keeps nothing; results are those of qvopt.h.

#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/url_cache.h"
#include "support/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Windows system tree one cleaning call works on: its drives and paths, its registry and its folders.
class CCleanerTarget {
public:
    // The prefix in prefixFolder; an empty folder means $WINEPREFIX, else ~/.wine.
    static qv::Result<std::unique_ptr<CCleanerTarget>> Open(std::string_view prefixFolder);

    qv::platform::path::Resolver& Resolver() { return *m_resolver; }
    const qv::platform::registry::Registry& Registry() const { return *m_registry; }
    const qv::platform::shell::Shell& Shell() const { return *m_shell; }

    // A special folder that exists in the tree as a folder, normalised; NotFound otherwise.
    qv::Result<std::string> FindFolder(qv::platform::shell::Folder folder);

    // True for a folder no cleaner may empty (protection::Places, Use::Empty), under whatever name or link
    // it is reached; also true for a folder that does not resolve inside the tree, such as one on a drive
    // that stands for a host folder outside the prefix.
    bool IsProtectedFolder(std::string_view windowsFolder);
    // Whether an existing file or folder resolves, every link followed, to a place on a drive of the tree.
    bool IsInTree(std::string_view windowsPath);

private:
    CCleanerTarget() = default;
    bool LiesInTree(const std::string& hostPath) const;

    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    std::optional<qv::platform::registry::Registry> m_registry;
    std::optional<qv::platform::shell::Shell> m_shell;
    std::vector<std::string> m_treeRoots; // host roots of the drives that lie in the prefix
};

// A holder of one open registry key, empty when none.
class CRegistryKey {
public:
    CRegistryKey() = default;
    explicit CRegistryKey(qv::platform::registry::Key key)
        : m_key(std::make_unique<qv::platform::registry::Key>(std::move(key))) {}

    bool IsOpen() const { return m_key != nullptr; }
    // Empties the holder; returns 0.
    int Close();
    // Deletes subKey of the held key with every key below it, deepest first; the first failure ends the
    // walk and is returned (a Windows error code; 0 for success). removed, when given, grows by each key
    // and value that went.
    int DeleteSubKeyTree(std::string_view subKey, size_t* removed = nullptr);

private:
    std::unique_ptr<qv::platform::registry::Key> m_key;
};

// Deletes root\subKey with all its sub-keys: a Windows error code, 0 for success, 2 when it is missing.
// removed, when given, grows by each key and value that went.
int DeleteRegistryTree(const qv::platform::registry::Registry& registry, qv::platform::registry::Root root,
                       std::string_view subKey, size_t* removed = nullptr);

// The Windows error code of a failed registry or file call.
int RegistryResult(const qv::Error& error);
int FileResult(const qv::Error& error);

// What a walk of the URL cache did: whether any entry could be read, and each entry it meant to delete.
struct UrlCacheReport {
    bool walked = false;
    std::vector<qv::platform::url_cache::Removal> removals; // failure set: the entry and its file stay
    std::vector<qv::Error> index_failures;                  // an index that could not be rewritten
};

class CPrivacyCleaner {
public:
    CPrivacyCleaner() = default;
    explicit CPrivacyCleaner(std::string prefixFolder) : m_prefixFolder(std::move(prefixFolder)) {}
    virtual ~CPrivacyCleaner() = default;

    // The cleaners, as the exports of the same names.
    void QvClearAutoForm();
    int QvClearCookie();
    int QvClearHistory();
    int QvClearIECache();
    int QvClearMediaPlayLog();
    int QvClearPaintLog();
    int QvClearRealPlayLog();
    int QvClearRecent();
    int QvClearRecycleBin();
    int QvClearRunList();
    int QvClearSearchComputerAndPeople();
    int QvClearSearchFileFolder();
    int QvClearSearchInternet();
    int QvClearSearchPictureAndMusicAndVideo();
    int QvClearSiteVisitedLog();
    int QvClearTelnet();
    int QvClearTemp();
    int QvClearWinTemp();
    int QvClearWordpadLog();

    // What the cleaners removed since the last reset: files, folders, links, cache entries, registry keys
    // and values, each counted once (a folder's contents count one by one, a key's values too).
    size_t RemovedCount() const { return m_removed; }
    void ResetRemovedCount() { m_removed = 0; }

    // Removes every file and sub-folder of folder (a Windows path), read-only ones too, except files named
    // "desktop.ini" (and the folders that keep one). Links are removed, never followed; what cannot be
    // removed stays. False when the folder is empty text, protected, missing or cannot be listed.
    // own: the special folder the caller means to empty (its contents may go; see protection::Places).
    // alsoKeep: more names kept at every level; allGone, when given, says whether nothing else stayed.
    bool DeleteFolderContents(CCleanerTarget& target, std::string_view folder,
                              std::optional<qv::platform::shell::Folder> own = std::nullopt,
                              const std::vector<std::string>& alsoKeep = {}, bool* allGone = nullptr);
    // Walks the URL cache (the content cache's and the cookies' indexes) and deletes, with its cached file,
    // each entry whose type has the cookie bit (mode 1) or lacks it (mode 0). 1 when an entry could be
    // read, 0 when the cache is empty or cannot be read. Entries whose file cannot be removed stay.
    int DeleteUrlCacheEntries(CCleanerTarget& target, int mode, UrlCacheReport* report = nullptr);
    // Deletes every file and folder (with its contents) matched by a path whose last part is a wildcard
    // mask ("C:\users\u\Temp\*.*"). 0 when all went; else the first failure, the rest still deleted.
    // Refused: a path over 258 bytes (206), a folder that is empty text or missing (2), a drive root or
    // protected folder (5).
    int DeleteFilesByMask(CCleanerTarget& target, std::string_view pathWithMask,
                          std::optional<qv::platform::shell::Folder> own = std::nullopt);
    // Deletes the key (it must have no sub-keys) and creates it again, empty; the deletion's failure
    // otherwise, with nothing created.
    int RecreateRegistryKey(CCleanerTarget& target, qv::platform::registry::Root root,
                            std::string_view subKey);
    int DeleteRegistryValue(CCleanerTarget& target, qv::platform::registry::Root root,
                            std::string_view subKey, std::string_view valueName);

private:
    // The tree, or the failure to open it.
    qv::Result<std::unique_ptr<CCleanerTarget>> OpenTarget() const;
    int ClearRegistryTree(qv::platform::registry::Root root, std::string_view subKey);
    int ClearByRecreating(qv::platform::registry::Root root, std::string_view subKey);
    int ClearSpecialFolder(qv::platform::shell::Folder folder);

    std::string m_prefixFolder; // empty: $WINEPREFIX, else ~/.wine
    size_t m_removed = 0;
};
