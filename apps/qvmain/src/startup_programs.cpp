/*
 * Builds the rows of the startup list, lays each out as six column texts, and hands a row's item
 * back for removal. The item read from the registry or folder stays whole inside its row, so
 * removal works on what was listed and not on the shown texts.
 */
#include "qvmain/startup_programs.h"

#include "common/text_forms.h"
#include "platform/path.h"

namespace qvmain {

using common::StartupPlace;

std::vector<StartupRow> ListStartupPrograms(const qv::platform::registry::Registry& registry,
                                            qv::platform::path::Resolver& resolver) {
    std::vector<StartupRow> rows;
    // This order of places is the order of the rows on the page.
    for (StartupPlace place : {StartupPlace::MachineRun, StartupPlace::UserRun, StartupPlace::UserFolder,
                               StartupPlace::CommonFolder})
        for (common::StartupItem& item : common::ReadStartupPlace(registry, resolver, place)) {
            StartupRow row;
            row.item = std::move(item);
            const std::string& program = row.item.program;
            // An item without a program keeps empty product, company and host path; a failed
            // lookup leaves the same empty text, so the row is listed either way.
            if (!program.empty()) {
                row.product = common::GetFileVersionString(resolver, program, "ProductName").value_or("");
                row.company = common::GetFileVersionString(resolver, program, "CompanyName").value_or("");
                row.hostProgram = resolver.to_host(program).value_or("");
            }
            rows.push_back(std::move(row));
        }
    return rows;
}

// The position is the list's column number: the page puts texts[0] in the item itself and texts[1]
// to texts[5] in the columns after it.
std::array<std::string, 6> StartupColumns(const StartupRow& row) {
    return {row.item.name,
            row.product,
            row.company,
            row.item.command,
            std::string(common::StartupPlaceWord(row.item.place)),
            row.item.file};
}

qv::Result<void> RemoveStartupProgram(const qv::platform::registry::Registry& registry,
                                      qv::platform::path::Resolver& resolver, const StartupRow& row) {
    return common::RemoveStartupItem(registry, resolver, row.item);
}

} // namespace qvmain
