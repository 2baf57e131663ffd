#pragma once

// CShredder: secure delete. Every byte of each listed file is overwritten a set number of times, each pass
// flushed to the disk, before the file is deleted; the chosen folders go afterwards when no file failed.
//
//     CShredder& shredder = CShredder::Instance();
//     int passes = CShredder::PassCountFromSettings(programFolder + "/QvFileSecret.ini");
//     auto removed = shredder.RunChosen(chosen, passes, callbacks);   // Reset, Collect..., Run, RemoveChosen
//     if (shredder.FailureCount() > 0) ...                             // the chosen folders were left
//
// Overwriting in place reaches the blocks a file holds now, on a file system that rewrites blocks where they
// are: docs/filesecret.md says where it cannot reach (copy-on-write, snapshots, flash).

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace filesecret {

// The "상태" column: 완료, 실패, 삭제중, 취소.
enum class ShredStatus { Done = 0, Failed = 1, Deleting = 2, Cancelled = 3 };
const char* ShredStatusText(ShredStatus status); // UTF-8

struct ShredEntry {
    std::string path;  // host path
    uint64_t size = 0; // when listed
    // For a file found in a chosen folder: that folder and the path below it. The file is opened by
    // descriptors from the folder, so a sub-folder swapped for a link since the listing leads nowhere.
    std::string root;
    std::string relative;
};

struct ShredCallbacks {
    std::function<void(const std::string& path, uint64_t size)> fileStarted;
    // Bytes written in this pass; a pass is finished when they reach the size.
    std::function<void(uint64_t written, uint64_t size)> bytesDone;
    // Also carries why a file failed.
    std::function<void(const std::string& path, size_t index, ShredStatus status, const std::string& why)>
        itemStatus;
};

// What a secure delete of the chosen paths would destroy, for the question asked before it: the plain files
// CollectShredFiles would list (each once), and the chosen folders with every folder below them (links are
// neither entered nor counted).
struct ShredScope {
    size_t files = 0;
    size_t folders = 0;
};
ShredScope CountShredScope(const std::vector<std::string>& chosen);

class CShredder {
public:
    static constexpr int kDefaultPasses = 5;
    static constexpr int kMaxPasses = 20;
    static constexpr size_t kBlockSize = 64 * 1024;

    // The one shredder of the process, as the encryption and delete runs share it.
    static CShredder& Instance();
    CShredder();

    // Empties the list; cancel flag, total and failures 0; 5 passes.
    void Reset();
    // A plain file becomes one entry; a folder adds every plain file in it and in its sub-folders, in
    // listing order, listed by descriptors (links inside are not followed and not listed). A missing path
    // adds nothing.
    void CollectShredFiles(const std::string& path);
    // Overwrites the file pass by pass and deletes it; true when it is gone. Links, files with other hard
    // links, read-only files and anything but a plain file fail untouched.
    bool ShredFile(const std::string& path, size_t index, const ShredCallbacks& callbacks);
    // ShredFile for a listed entry: one found in a chosen folder is opened beneath that folder.
    bool ShredEntryFile(const ShredEntry& entry, size_t index, const ShredCallbacks& callbacks);
    // ShredFile for each entry in order, until cancelled.
    void Run(const ShredCallbacks& callbacks);
    // Removes what is left of each chosen path (a folder with everything in it, links not followed); one
    // status per chosen path, none for a path that is gone already (a file the passes deleted).
    std::vector<std::optional<ShredStatus>> RemoveChosen(const std::vector<std::string>& chosen);

    // The whole run of the secure-delete page over the chosen paths: the list emptied, collect, `passes`
    // passes (PassCountFromSetting's rule), run, and unless cancelled or a file failed, RemoveChosen. Returns
    // RemoveChosen's statuses, empty when the chosen items were left in place. The cancel flag is left as
    // it is: a cancel given after the run was asked for, even before its worker got here, holds.
    std::vector<std::optional<ShredStatus>> RunChosen(const std::vector<std::string>& chosen, int passes,
                                                      const ShredCallbacks& callbacks);

    void Cancel() { m_cancel = true; }
    // Called by whoever asks for a run, before its worker starts (Reset does it too).
    void ClearCancel() { m_cancel = false; }
    bool Cancelled() const { return m_cancel.load(); }
    void SetPassCount(int passes) { m_passes = passes; }
    int PassCount() const { return m_passes; }
    size_t EntryCount() const { return m_entries.size(); }
    const std::vector<ShredEntry>& Entries() const { return m_entries; }
    int FailureCount() const { return m_failures; }
    uint64_t TotalSize() const { return m_total; }
    uint64_t LastSize() const { return m_lastSize; }

    // OVERWRITE of section SETUP: 1 to 20 passes; missing, 0 or beyond 20 gives 5.
    static int PassCountFromSetting(int overwrite);
    static int PassCountFromSettings(const std::string& settingsFile);

    // The byte value of one pass. By default the runtime's generator seeded with the time in seconds, one
    // number modulo 255, so two passes in the same second write the same value; tests set their own.
    void SetPassByteSource(std::function<uint8_t()> source) { m_passByte = std::move(source); }
    static uint8_t PassByteForTime(int64_t seconds);

private:
    void ClearList();
    void Fail(const ShredCallbacks& callbacks, const std::string& path, size_t index, const std::string& why);

    std::vector<ShredEntry> m_entries;
    std::unordered_set<std::string> m_listed; // the entries' paths, each listed once
    uint64_t m_total = 0;
    uint64_t m_lastSize = 0;
    int m_passes = kDefaultPasses;
    int m_failures = 0;
    std::atomic<bool> m_cancel{false};
    std::function<uint8_t()> m_passByte;
};

} // namespace filesecret
