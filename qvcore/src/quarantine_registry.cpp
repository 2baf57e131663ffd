// The registry entries of a detected item, saved into the quarantine's registry journal.

#include "qvcore/backup_archive.h"
#include "qvcore/engine.h"

#include <cstdio>
#include <string>
#include <vector>

void QuarantineRegistryLines(CScanEngine&, CBackupArchive& archive, const std::vector<std::string>& lines) {
    // FIXME: waits for the shared registry-entry parser.
    if (!lines.empty()) {
        archive.AddLogEntry("registry entries: not built");
        std::fprintf(stderr, "qvCore: quarantine of registry entries: not built\n");
    }
}
