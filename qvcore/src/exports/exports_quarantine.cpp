// The quarantine exports over the library's one quarantine archive.

#include "exports/library_engine.h"
#include "platform/process.h"
#include "qvcore/backup_archive.h"
#include "qvcore/engine.h"
#include "qvcore/quarantine_exports.h"
#include "qvcore/repair.h"
#include "qvcore/scan_context.h"

#include <algorithm>
#include <cstring>

namespace {

CBackupArchive& Archive() {
    static CBackupArchive archive(LibraryEngine().Context().ProgramFolder(),
                                  [] { return EngineMachine(LibraryEngine()); });
    return archive;
}

} // namespace

extern "C" {

int QvQuarantine_Create(void) {
    return qv::GuardExport(0, [] {
        Archive().SetUnsavedStore(&LibraryEngine().Scan().filters);
        // Quarantine is on for this run: the repair deletes only what this archive saves.
        LibraryEngine().Repair().quarantine = &Archive();
        return Archive().Create();
    });
}

int QvQuarantine(const char* itemName) {
    if (itemName == nullptr)
        return 1;
    return qv::GuardExport(1, [&] {
        const int result = QuarantineItems(LibraryEngine(), Archive(), itemName);
        // No archive could be opened (a Backup folder that cannot be written): nothing of the item was saved,
        // and its registry entries would otherwise be removed with no copy anywhere.
        return Archive().IsOpen() ? result : 1;
    });
}

int QvQuarantine_Close(void) {
    // An archive whose close went wrong half way cannot be counted on.
    return qv::GuardExport(1, [] { return Archive().Close(); });
}

const char* QvQuarantineView(const char* archivePath) {
    return qv::GuardExport(static_cast<const char*>(nullptr), [&]() -> const char* {
        return Archive().ViewLog(archivePath) ? Archive().ViewText().c_str() : nullptr;
    });
}

int QvQuarantine_RestoreInit(const char* archivePath) {
    return qv::GuardExport(0, [&] { return Archive().OpenForRestore(archivePath); });
}

int QvQuarantine_Restore(void) {
    return qv::GuardExport(-1, [] { return Archive().RestoreStep(); });
}

int QvQuarantine_RestoreResult(char* text, int size) {
    return qv::GuardExport(-1, [&] {
        const CBackupArchive& archive = Archive();
        const CBackupArchive::RestoreResult& result = archive.LastRestoreResult();
        if (archive.RestoreNotes().empty())
            return -1;
        const std::string& line = result.why.empty() ? result.path : result.why;
        if (text != nullptr && size > 0) {
            const std::size_t n = std::min<std::size_t>(line.size(), static_cast<std::size_t>(size) - 1);
            std::memcpy(text, line.data(), n);
            text[n] = '\0';
        }
        switch (result.status) {
        case CBackupArchive::RestoreStatus::Done:
            return 0;
        case CBackupArchive::RestoreStatus::Skipped:
            return 1;
        case CBackupArchive::RestoreStatus::Failed:
            return 2;
        }
        return 2;
    });
}

int QvGetRestoreCount(void) {
    return Archive().GetRestoreCount();
}

int QvSetKeepDay(int days) {
    return qv::GuardExport(1016, [&] { return Archive().SetKeepDays(days); });
}

int QvGetQuarantineKeepDay(void) {
    return Archive().GetKeepDays();
}

} // extern "C"
