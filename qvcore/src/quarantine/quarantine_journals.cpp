// The quarantine's journals: registry entries exported into the registry journal ("Reg.jml"), in the
// hive's own spelling, and the log ("Log.txt"). The file list ("File.jml") is kept by the writer.

#include "quarantine/quarantine_journals.h"

#include "platform/text.h"
#include "qvcore/registry_journal.h"
#include "support/log_line.h"

#include <vector>

namespace registry = qv::platform::registry;

namespace {

// The key path as the hive spells it: a repair's lines are lower case, and a restore must give the keys
// back their own names. A part the hive does not hold keeps the caller's spelling.
std::string StoredKeyPath(const registry::Registry& reg, registry::Root root, std::string_view path) {
    std::string stored;
    registry::Key at = reg.root(root);
    bool found = true;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string part(path.substr(start, end - start));
        start = end + 1;
        if (part.empty())
            continue;
        if (found) {
            found = false;
            if (auto names = at.subkey_names()) {
                for (const std::string& name : *names) {
                    if (qv::platform::text::equal_ignoring_case_cp949(name, part)) {
                        part = name;
                        if (auto next = at.open(name)) {
                            at = *next;
                            found = true;
                        }
                        break;
                    }
                }
            }
        }
        stored += (stored.empty() ? "" : "\\") + part;
    }
    return stored;
}

// The value name as the key spells it.
std::string StoredValueName(const registry::Key& key, std::string_view name) {
    for (const std::string& stored : key.value_names().value_or(std::vector<std::string>{}))
        if (qv::platform::text::equal_ignoring_case_cp949(stored, name))
            return stored;
    return std::string(name);
}

} // namespace

void CQuarantineJournals::Start() {
    // Every target the suite supports is of the NT family, version 5 or later.
    m_registryText = std::string(kRegistryHeaderV5) + "\r\n\r\n";
    m_logText.clear();
    m_logEntries = 0;
}

void CQuarantineJournals::Clear() {
    m_registryText.clear();
    m_logText.clear();
}

void CQuarantineJournals::ExportRegistryEntry(const qv::Result<registry::Registry*>& opened,
                                              registry::Root root, const char* subKey,
                                              const char* valueName) {
    if (!opened)
        m_logText += "registry not saved: " + log_line::VisibleText(opened.error().message()) + "\r\n";
    registry::Registry* reg = opened.value_or(nullptr);
    const std::string keyPath =
        reg != nullptr ? StoredKeyPath(*reg, root, subKey ? subKey : "") : (subKey ? subKey : "");
    auto key = reg ? reg->open_key(root, keyPath)
                   : qv::Result<registry::Key>(qv::Error(qv::ErrorCode::NotFound, ""));
    if (!key) {
        m_registryText += "[" + std::string(RegistryRootName(root)) + "\\" + keyPath + "]\r\n";
        return;
    }
    if (valueName == nullptr)
        AppendKeyExport(*key, m_registryText);
    else
        AppendValueExport(*key, StoredValueName(*key, valueName), m_registryText);
}

void CQuarantineJournals::AddLogEntry(std::string_view text) {
    m_logText.append(text);
    m_logText += "\r\n";
    ++m_logEntries;
}
