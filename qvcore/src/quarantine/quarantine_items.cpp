// QvQuarantine's body: one detected item of the result table saved into the open archive.

#include "platform/windows_keys.h"
#include "qvcore/backup_archive.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "steps.h"
#include "support/log_line.h"
#include "support/split.h"

#include <string>
#include <vector>

namespace registry = qv::platform::registry;

namespace {

// The lines of a "\r\n"-separated list, trimmed, empty ones dropped.
std::vector<std::string> Lines(const CTextString& list) {
    std::vector<std::string> lines;
    std::string_view rest = list.View();
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        line = TrimBlanks(line);
        if (!line.empty())
            lines.emplace_back(line);
    }
    return lines;
}

} // namespace

void QuarantineRegistryLines(CScanEngine& engine, CBackupArchive& archive,
                             const std::vector<std::string>& lines);

int QuarantineItems(CScanEngine& engine, CBackupArchive& archive, const char* itemName) {
    CArenaKeyedTable& results = engine.Results().table;
    // The name comes from a database and the Userinit value from the target's registry: neither may add
    // lines or blocks of its own to the archive's log.
    std::string block = "[" + log_line::VisibleText(itemName) + "]\r\n";

    if (!results.GetEntry(itemName, ResultKind::kWinlogonUserinit).IsEmpty()) {
        CTextString userinit;
        if (ReadWinlogonUserinit(engine, userinit)) {
            archive.ExportRegistryEntry(registry::Root::LocalMachine, qv::platform::windows_keys::kWinlogon,
                                        "UserInit");
            block += "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon \"UserInit=" +
                     log_line::VisibleText(userinit.View()) + "\"\r\n";
        }
    }

    CTextString registryList = results.GetEntry(itemName, ResultKind::kRegistry);
    ExpandPathMacros(engine, registryList);
    QuarantineRegistryLines(engine, archive, Lines(registryList));

    for (const char* kind : {ResultKind::kFile, ResultKind::kFolder}) {
        CTextString list = results.GetEntry(itemName, kind);
        ExpandPathMacros(engine, list);
        for (const std::string& line : Lines(list))
            archive.AddFile(line.c_str());
    }
    archive.AddLogEntry(block);
    return 0;
}
