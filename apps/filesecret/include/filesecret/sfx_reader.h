#pragma once

// CSfxReader: reads the container behind a packed program and writes its files below a chosen folder. The
// stub runs it; the packer reads its own output back with it before it destroys any original.
//
//     auto reader = QV_TRY(CSfxReader::Open("/proc/self/exe"));   // refuses a damaged container here
//     if (!reader.CheckPassword(typed))                             // keys the cipher when it matches
//         ...;
//     ExtractCallbacks callbacks;
//     callbacks.askOverwrite = [](std::string_view name) { return OverwriteAnswer::Yes; };
//     auto outcome = QV_TRY(reader.Extract("/home/u/out", callbacks, cancel));
//
// Nothing lands outside the chosen folder: every entry's path was checked when the container was read, and
// the folders below it are entered without following links. Each file is written under a temporary name
// and renamed when whole, so a failure or a cancel part-way leaves no half-written file.

#include "filesecret/sfx_format.h"
#include "support/blowfish.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace filesecret {

enum class OverwriteAnswer { Yes, YesToAll, No, Cancel };

struct ExtractCallbacks {
    // An entry starts: its index, the entry, and its path on the host (UTF-8, "/" separators).
    std::function<void(size_t index, const SfxEntry& entry, const std::string& hostPath)> fileStarted;
    // Bytes of the current entry's stored size read so far.
    std::function<void(uint64_t done, uint64_t stored)> bytesDone;
    // The entry's file exists: overwrite it? (Not asked again after YesToAll; missing means Yes.)
    std::function<OverwriteAnswer(const std::string& hostPath)> askOverwrite;
};

struct ExtractOutcome {
    size_t written = 0;
    size_t skipped = 0;
    bool cancelled = false; // by the cancel flag or the overwrite question
};

// The end of a finished extraction, as the stub shows it (UTF-8): the done text, then how many files went
// where ("파일 3개를 풀었습니다: /home/u/out/"), and how many existing files were kept when any were.
std::string ExtractDoneText(const ExtractOutcome& outcome, const std::string& target);

class CSfxReader {
public:
    // Reads and checks the container of a packed program. Errors: NotFound or Io when the file cannot be
    // read; Format when it carries no container or a damaged one (with what does not add up).
    static qv::Result<CSfxReader> Open(const std::string& programFile);

    const SfxHead& Head() const { return m_head; }
    const std::vector<SfxEntry>& Entries() const { return m_entries; }
    // The entries' host paths (UTF-8, "/" between the parts), in table order.
    const std::vector<std::string>& HostPaths() const { return m_hostPaths; }
    uint64_t TotalStored() const { return m_totalStored; }

    // The typed password (code page 949) against the stored check; keys the cipher when it matches.
    bool CheckPassword(std::string_view password);

    // Writes every entry below `targetFolder` (its last level is created when missing). Needs a matched
    // password. Stops between pieces once `cancel` is set; files written before a failure stay.
    qv::Result<ExtractOutcome> Extract(const std::string& targetFolder, const ExtractCallbacks& callbacks,
                                       const std::atomic<bool>& cancel);

    // The deciphered bytes of one entry, without its padding, in pieces handed to `sink`.
    qv::Result<void> ReadEntry(size_t index, const std::function<qv::Result<void>(std::string_view)>& sink);

private:
    CSfxReader() = default;

    std::string m_programFile;
    SfxHead m_head;
    std::vector<SfxEntry> m_entries;
    std::vector<std::string> m_hostPaths;
    std::vector<uint64_t> m_dataOffsets;
    uint64_t m_totalStored = 0;
    std::unique_ptr<BlowFishEnc> m_cipher;
    bool m_keyed = false;
};

} // namespace filesecret
