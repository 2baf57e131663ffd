/*
 * Lists the programs that start with the system and removes one at the user's request.
 * ReadStartupEntries gathers them from the start-up folders and Run keys, StartupTable lays them
 * out, and FillStartupPage joins both and adds file facts and icons. Removal works from the
 * table's text alone: it reads the name and location back from columns 0 and 1, so what is written
 * there has to stay in the form it expects.
 */
#include "viewer/startup_entries.h"

#include "common/file_facts.h"
#include "common/settings.h"
#include "platform/path.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "support/ascii.h"

namespace viewer {

namespace {

using qv::platform::path::Resolver;
using qv::platform::registry::Registry;

} // namespace

std::vector<StartupEntry> ReadStartupEntries(const Registry& registry, Resolver& resolver) {
    // The folders first, then the user's Run values, then the machine's.
    std::vector<StartupEntry> entries;
    // This order is also the order of the rows on the page.
    for (common::StartupPlace place : {common::StartupPlace::UserFolder, common::StartupPlace::CommonFolder,
                                       common::StartupPlace::UserRun, common::StartupPlace::MachineRun})
        for (common::StartupItem& item : common::ReadStartupPlace(registry, resolver, place)) {
            // An entry from a folder shows its file's path, one from a Run key the word for its
            // place. RemoveSelectedStartupEntry tells the two apart by this text.
            std::string location =
                item.file.empty() ? std::string(common::StartupPlaceWord(place)) : item.file;
            entries.push_back({std::move(item.name), std::move(location), std::move(item.command),
                               std::move(item.program)});
        }
    return entries;
}

// `facts` gives a program's description and creation date, in that order. It may be null, as for
// the empty table shown when the target cannot be read.
PageTable StartupTable(const std::vector<StartupEntry>& entries, const ProgramFacts& facts) {
    PageTable t;
    t.columns = {{cp949("시작프로그램"), 130},
                 {cp949("위치"), 90},
                 {cp949("시작프로그램 명령"), 110},
                 {cp949("파일 설명"), 120},
                 {cp949("만든 날짜"), 150}};
    for (const auto& e : entries) {
        // Both parts stay empty when there is no callback or no program is known, which leaves two
        // blank cells.
        std::pair<std::string, std::string> f;
        if (facts && !e.program.empty())
            f = facts(e.program);
        t.Add({}, 0,
              {Cell{e.name, {}}, Cell{e.location, {}}, Cell{e.command, {}}, Cell{f.first, {}},
               Cell{f.second, {}}});
    }
    return t;
}

bool FillStartupPage(int page, const qv::platform::registry::Registry* registry, PageContent& content) {
    if (page != 11)
        return false;
    // Clears what an earlier fill left behind, including its status text.
    content = {};
    auto target = qv::platform::target::Target::open_default();
    // Both are needed: the registry for the Run values, the target for the folders and file facts.
    // If either is missing, the page shows its headings and a status.
    if (!registry || !target) {
        content.lists = {StartupTable({}, nullptr)};
        content.status = cp949("대상 시스템을 읽지 못해 목록이 비어 있습니다.");
        return true;
    }
    // The target is moved from here, after the test above. The resolver has to outlive the table
    // step and the icon loop, which both use it.
    Resolver resolver(std::move(*target));
    const auto entries = ReadStartupEntries(*registry, resolver);
    // A fact that cannot be read becomes an empty text, so one bad program file does not cost the
    // row.
    PageTable table = StartupTable(entries, [&](const std::string& program) {
        return std::pair{common::GetFileVersionString(resolver, program, "FileDescription").value_or(""),
                         common::GetFileCreationTimeText(resolver, program).value_or("")};
    });
    // One row an entry, in order: each shows its program's own icon.
    for (size_t i = 0; i < entries.size() && i < table.rows.size(); ++i)
        if (!entries[i].program.empty())
            table.rows[i].icon = common::GetFileIcon(resolver, entries[i].program);
    // Moved last, as the icons above are written into the rows first.
    content.lists = {std::move(table)};
    return true;
}

// Asks first, then removes the start-up entry shown in the given row. The table is not changed
// here, so after Removed the caller has to refill the page for the row to go.
StartupOutcome RemoveSelectedStartupEntry(Asker& asker, const Registry& registry, Resolver& resolver,
                                          const PageTable& table, int row) {
    const std::string caption = cp949("시작프로그램 제거");
    // A row of -1 or one past the end counts as no selection; the user is told, and nothing is
    // removed.
    if (row < 0 || row >= static_cast<int>(table.rows.size())) {
        asker.Tell(cp949("제거 할 대상을 선택하십시요."), caption);
        return StartupOutcome::NoSelection;
    }
    const std::string name = table.Text(row, 0);
    const std::string location = table.Text(row, 1);
    // A location that is neither of these two words is taken to be the path of a file in a
    // start-up folder.
    const bool machine = ascii::EqualsNoCase(location, "HKLM_RUN");
    const bool user = ascii::EqualsNoCase(location, "HKCU_RUN");
    // The question names what goes: the Run value, or the start-up folder's file itself.
    const std::string goes = machine || user ? std::string(machine ? "HKLM\\" : "HKCU\\") +
                                                   std::string(qv::platform::windows_keys::kRun) + ": " + name
                                             : location;
    // This question comes before the one call that deletes, so a refusal leaves registry and files
    // as they were.
    if (!asker.Ask(name + cp949("을(를) 시작프로그램에서 제거하시겠습니까?") + "\n\n" +
                       cp949("삭제할 항목:") + "\n  " + goes,
                   caption))
        return StartupOutcome::Declined;
    common::StartupItem item;
    item.name = name;
    // The table does not record which of the two folders a file came from, so a file from either
    // is passed as UserFolder, with its full path set below.
    item.place = machine ? common::StartupPlace::MachineRun
                 : user  ? common::StartupPlace::UserRun
                         : common::StartupPlace::UserFolder;
    // The file stays empty for a Run value, the same convention that ReadStartupEntries relies on.
    if (!machine && !user)
        item.file = location;
    // On failure the error's own message is shown, and the outcome differs from Declined so the
    // caller can tell them apart.
    if (auto removed = common::RemoveStartupItem(registry, resolver, item); !removed) {
        asker.Tell(removed.error().message(), caption);
        return StartupOutcome::Failed;
    }
    return StartupOutcome::Removed;
}

} // namespace viewer
