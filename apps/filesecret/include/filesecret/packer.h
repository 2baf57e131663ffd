#pragma once

// CSfxPacker: packs chosen files and folders with a password into one encrypted self-extracting program: the
// stub QvFileSecretSfx (carried inside this library) followed by the container (filesecret/sfx_format.h).
//
//     if (auto check = CheckPackStart(rows, output, password, confirmation); check != PackStartCheck::Ok)
//         show(PackStartMessage(check));
//     CSfxPacker packer;
//     PackOutcome outcome = packer.Run(rows, output, password, programFolder + "/QvFileSecret.ini",
//     callbacks);
//
// Host paths and texts are UTF-8; names are stored as code page 949 with "\" between the parts, and a name
// that has no code page 949 form, or holds a "\", is refused rather than altered. The output is written
// under a temporary name and appears only when whole and flushed; originals are destroyed (when the
// settings ask for it) only after the output has been read back and found to hold every file exactly.

#include "filesecret/sfx_format.h"
#include "filesecret/shredder.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace filesecret {

// The stub program's image, as embedded at build time.
std::string_view EmbeddedStubImage();

// The image with the container offset put into its word at byte 40.
qv::Result<std::string> PatchContainerOffset(std::string_view stubImage, uint64_t offset);

enum class PackStartCheck {
    Ok,
    NoItems,
    NoOutput,
    NoPassword,
    PasswordMismatch,
    BadPassword,
    OutputInsideItem
};
// The checks of the encryption page, in their order: items, output, password, confirmation, then the
// password's own form and an output that would lie inside a chosen item.
PackStartCheck CheckPackStart(const std::vector<std::string>& items, const std::string& output,
                              const std::string& password, const std::string& confirmation);
const char* PackStartMessage(PackStartCheck check); // UTF-8, for the caption "MORVA 파일보안"

// The "상태" column of the encryption rows: 완료, 실패, 진행중, 취소.
enum class PackStatus { Done = 0, Failed = 1, Started = 2, Cancelled = 3 };
const char* PackStatusText(PackStatus status);

struct PackCallbacks {
    std::function<void(const std::string& text)> statusText;
    std::function<void(const SfxEntry& relative, uint64_t stored)> fileStarted;
    std::function<void(uint64_t done, uint64_t stored)> bytesDone;
    // Entry index and the source's host path.
    std::function<void(const std::string& path, size_t index, PackStatus status)> itemStatus;
    // After packing, when the originals are destroyed: the shredder's callbacks (their indices count the
    // shredded files, shown behind the encryption rows).
    ShredCallbacks shred;
};

enum class PackResult { Done, Cancelled, CannotCreate, Refused, SourceFailed, ReadBackFailed, ShredFailed };

struct PackOutcome {
    PackResult result = PackResult::Done;
    std::string message; // the status text shown last (UTF-8)
    std::string detail;  // what went wrong, for the log
    size_t entries = 0;
    uint64_t totalStored = 0;
    bool shredded = false;
};

// One packed file as collected.
struct PackItem {
    std::string source; // host path read
    SfxEntry entry;     // relative path written
};

class CSfxPacker {
public:
    explicit CSfxPacker(std::string_view stubImage = EmbeddedStubImage()) : m_stub(stubImage) {}

    enum class Collected { Done = 0, NoMatch = 1, CannotEnter = 2 };
    // Adds the entries of one chosen item: a plain file under its bare name, a folder's files under
    // prefix\sub\...\name. Links inside a folder are not followed. Refused (Invalid or OutOfRange): a name
    // without a code page 949 form or holding a "\", a relative path beyond 259 bytes, a file beyond the
    // format's size limit.
    qv::Result<Collected> CollectEntries(const std::string& path, const std::string& prefix);
    const std::vector<PackItem>& Items() const { return m_items; }
    uint64_t TotalStored() const { return m_total; }

    // The whole run of the progress dialog: collect, write, flush, rename; then, when DELETE_AFTER_ENCRYPT
    // is set in the settings file, read back and destroy the chosen items. A packer makes one run: a
    // cancel given before its worker reached Run holds.
    PackOutcome Run(const std::vector<std::string>& items, const std::string& output,
                    const std::string& password, const std::string& settingsFile,
                    const PackCallbacks& callbacks);

    void Cancel() {
        m_cancel = true;
        CShredder::Instance().Cancel();
    }

private:
    qv::Result<void> CollectFolder(const std::string& folder, const std::string& prefix);
    qv::Result<void> AddFile(const std::string& source, const std::string& relative, uint64_t size);

    std::string_view m_stub;
    std::vector<PackItem> m_items;
    std::vector<std::string> m_digests; // MD5 of each source as packed, for the read-back
    uint64_t m_total = 0;
    std::atomic<bool> m_cancel{false};
};

} // namespace filesecret
