#pragma once

// CQuarantineJournals: the two texts of a quarantine archive that are not saved files, a part of
// CBackupArchive (backup_archive.h): the registry journal ("Reg.jml"), registry entries exported in the
// hive's own spelling, and the log ("Log.txt"). The archive writer stores them when it finishes.

#include "platform/registry.h"
#include "support/result.h"

#include <string>
#include <string_view>

class CQuarantineJournals {
public:
    // Empties both journals for a new archive; the registry journal starts with its header.
    void Start();
    // Lets go of the texts once the archive holds them.
    void Clear();

    // Appends one value, or with no value name the whole key, to the registry journal. reg: the target's
    // registry, or why there is none (the log says so, and the journal names the key alone).
    void ExportRegistryEntry(const qv::Result<qv::platform::registry::Registry*>& reg,
                             qv::platform::registry::Root root, const char* subKey, const char* valueName);
    // Appends text and "\r\n" to the log and counts one log entry.
    void AddLogEntry(std::string_view text);

    const std::string& RegistryText() const { return m_registryText; }
    const std::string& LogText() const { return m_logText; }
    int LogEntries() const { return m_logEntries; }

private:
    std::string m_registryText;
    std::string m_logText;
    int m_logEntries = 0;
};
