// The registry entries of a detected item, saved into the quarantine's registry journal.

#include "platform/registry.h"
#include "platform/text.h"
#include "qvcore/backup_archive.h"
#include "qvcore/engine.h"
#include "qvcore/registry_entry.h"
#include "qvcore/scan_context.h"

#include <string>
#include <vector>

namespace registry = qv::platform::registry;

void QuarantineRegistryLines(CScanEngine& engine, CBackupArchive& archive,
                             const std::vector<std::string>& lines) {
    registry::Registry* reg = EngineRegistryOrLog(engine);
    if (reg == nullptr)
        return;
    for (const std::string& line : lines) {
        const auto entry = ParseRegistryEntry(line);
        if (!entry)
            continue;
        if (entry->form == RegistryEntryForm::Key) {
            if (reg->key_exists(entry->root, entry->key))
                archive.ExportRegistryEntry(entry->root, entry->key.c_str(), nullptr);
            continue;
        }
        if (entry->key.empty())
            continue; // a value right under a root: never one of ours to save or restore
        // A name that is a subkey of the key is saved as that whole key.
        const std::string asKey = entry->key + "\\" + entry->valueName;
        if (!entry->valueName.empty() && reg->key_exists(entry->root, asKey)) {
            archive.ExportRegistryEntry(entry->root, asKey.c_str(), nullptr);
            continue;
        }
        auto key = reg->open_key(entry->root, entry->key);
        if (!key)
            continue;
        if (entry->data) {
            const auto current = RegistryValueText(*key, entry->valueName);
            if (!current || !qv::platform::text::equal_ignoring_case_cp949(*current, *entry->data))
                continue;
        } else if (!key->has_value(entry->valueName)) {
            continue;
        }
        archive.ExportRegistryEntry(entry->root, entry->key.c_str(), entry->valueName.c_str());
    }
}
