// The quarantine exports over the library's one quarantine archive.

#include "library_engine.h"
#include "platform/process.h"
#include "qvcore/backup_archive.h"
#include "qvcore/engine.h"
#include "qvcore/quarantine_exports.h"
#include "qvcore/repair.h"
#include "qvcore/scan_context.h"

namespace {

// Drives saving, viewing and restoring through a single archive, built at the first call that
// needs it and kept for all later ones. QvQuarantine_Create ties that archive to the engine's
// repair state and scan filters before opening it for saving. A restore starts with
// QvQuarantine_RestoreInit, after which each QvQuarantine_Restore call advances it by one step.
CBackupArchive& Archive() {
    static CBackupArchive archive(LibraryEngine().Context().ProgramFolder(),
                                  [] { return EngineMachine(LibraryEngine()); });
    return archive;
}

} // namespace

extern "C" {

int QvQuarantine_Create(void) {
    return Guard(0, [] {
        Archive().SetUnsavedStore(&LibraryEngine().Scan().filters);
        // Quarantine is on for this run: the repair deletes only what this archive saves.
        LibraryEngine().Repair().quarantine = &Archive();
        // Comes after the links are set, so the repair is bound to the archive whatever Create
        // returns, even if it throws.
        return Archive().Create();
    });
}

int QvQuarantine(const char* itemName) {
    if (itemName == nullptr)
        return 1;
    return Guard(1, [&] { return QuarantineItems(LibraryEngine(), Archive(), itemName); });
}

int QvQuarantine_Close(void) {
    return Guard(0, [] { return Archive().Close(); });
}

const char* QvQuarantineView(const char* archivePath) {
    return Guard(static_cast<const char*>(nullptr), [&]() -> const char* {
        // The text belongs to the archive, so the caller must not free it; null means the log
        // could not be viewed or something was thrown.
        return Archive().ViewLog(archivePath) ? Archive().ViewText().c_str() : nullptr;
    });
}

int QvQuarantine_RestoreInit(const char* archivePath) {
    return Guard(0, [&] { return Archive().OpenForRestore(archivePath); });
}

int QvQuarantine_Restore(void) {
    return Guard(-1, [] { return Archive().RestoreStep(); });
}

int QvGetRestoreCount(void) {
    return Archive().GetRestoreCount();
}

int QvSetKeepDay(int days) {
    return Guard(1016, [&] { return Archive().SetKeepDays(days); });
}

int QvGetQuarantineKeepDay(void) {
    return Archive().GetKeepDays();
}

} // extern "C"
