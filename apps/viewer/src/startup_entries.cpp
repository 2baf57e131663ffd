#include "viewer/startup_entries.h"

#include "common/command_line.h"
#include "common/settings.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/shell.h"
#include "platform/shortcut.h"
#include "platform/target.h"
#include "support/ascii.h"
#include "viewer/file_facts.h"
#include "viewer/registry_removal.h"

#include <memory>

namespace viewer {

namespace {

namespace fs = qv::platform::fs;
namespace shell = qv::platform::shell;
using qv::platform::path::Resolver;
using qv::platform::registry::Registry;
using qv::platform::registry::Root;

bool EndsNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && ascii::EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

std::string LinkTarget(Resolver& resolver, const std::string& path) {
    auto host = resolver.to_host(path);
    if (!host)
        return {};
    auto link = qv::platform::shortcut::read_lnk(*host);
    return link ? link->target_path() : std::string();
}

void FolderEntries(Resolver& resolver, const std::string& folder, std::vector<StartupEntry>& out) {
    auto files = fs::find(resolver, folder + "\\*.*");
    if (!files)
        return;
    for (const auto& f : *files) {
        if ((f.attributes & fs::kDirectory) != 0 || EndsNoCase(f.name, ".ini"))
            continue;
        const std::string path = folder + "\\" + f.name;
        const std::string command = EndsNoCase(f.name, ".lnk") ? LinkTarget(resolver, path) : path;
        const size_t dot = f.name.rfind('.');
        out.push_back({dot == std::string::npos ? f.name : f.name.substr(0, dot), path, command, command});
    }
}

void RunEntries(const Registry& registry, Root root, const char* location, const std::string& system,
                std::vector<StartupEntry>& out) {
    auto key = registry.open_key(root, kRunKey);
    if (!key)
        return;
    for (std::uint32_t i = 0;; ++i) {
        auto value = key->enum_value(i);
        if (!value || !*value)
            break;
        const auto& named = **value;
        if (named.name.empty())
            continue;
        auto data = key->query_string(named.name);
        const std::string command = data ? *data : std::string();
        // The program the value runs; a bare name is looked for in the system folder.
        std::string program = common::ProgramPathFromCommandLine(command).value_or("");
        if (!program.empty() && !system.empty() && !qv::platform::path::parse(program))
            program = system + "\\" + program;
        out.push_back({named.name, location, command, program});
    }
}

} // namespace

std::vector<StartupEntry> ReadStartupEntries(const Registry& registry, Resolver& resolver) {
    std::vector<StartupEntry> entries;
    std::string system;
    if (auto sh = shell::Shell::open(registry)) {
        system = sh->folder(shell::Folder::System).value_or("");
        for (auto folder : {shell::Folder::Startup, shell::Folder::CommonStartup})
            if (auto path = sh->folder(folder))
                FolderEntries(resolver, *path, entries);
    }
    RunEntries(registry, Root::CurrentUser, "HKCU_RUN", system, entries);
    RunEntries(registry, Root::LocalMachine, "HKLM_RUN", system, entries);
    return entries;
}

PageTable StartupTable(const std::vector<StartupEntry>& entries, const ProgramFacts& facts) {
    PageTable t;
    t.columns = {{Cp949("시작프로그램"), 130},
                 {Cp949("위치"), 90},
                 {Cp949("시작프로그램 명령"), 110},
                 {Cp949("파일 설명"), 120},
                 {Cp949("만든 날짜"), 150}};
    for (const auto& e : entries) {
        std::pair<std::string, std::string> f;
        if (facts && !e.program.empty())
            f = facts(e.program);
        t.Add({}, 0,
              {Cell{e.name, {}}, Cell{e.location, {}}, Cell{e.command, {}}, Cell{f.first, {}},
               Cell{f.second, {}}});
    }
    return t;
}

bool FillStartupPage(int page, PageContent& content) {
    if (page != 11)
        return false;
    content = {};
    auto registry = common::OpenTargetRegistry();
    auto target = qv::platform::target::Target::open_default();
    if (!registry || !target) {
        content.lists = {StartupTable({}, nullptr)};
        content.status = Cp949("대상 시스템을 읽지 못해 목록이 비어 있습니다.");
        return true;
    }
    Resolver resolver(std::move(*target));
    content.lists = {StartupTable(ReadStartupEntries(*registry, resolver), [&](const std::string& program) {
        return std::pair{GetFileVersionString(resolver, program, "FileDescription").value_or(""),
                         GetFileCreationTimeText(resolver, program).value_or("")};
    })};
    return true;
}

StartupOutcome RemoveSelectedStartupEntry(Asker& asker, const Registry& registry, Resolver& resolver,
                                          const PageTable& table, int row) {
    const std::string caption = Cp949("시작프로그램 제거");
    if (row < 0 || row >= static_cast<int>(table.rows.size())) {
        asker.Tell(Cp949("제거 할 대상을 선택하십시요."), caption);
        return StartupOutcome::NoSelection;
    }
    const std::string name = table.Text(row, 0);
    const std::string location = table.Text(row, 1);
    const bool machine = ascii::EqualsNoCase(location, "HKLM_RUN");
    const bool user = ascii::EqualsNoCase(location, "HKCU_RUN");
    if (!asker.Ask(name + Cp949("을(를) 시작프로그램에서 제거하시겠습니까?"), caption))
        return StartupOutcome::Declined;
    qv::Result<void> removed = {};
    if (machine || user)
        removed = DeleteRegistryEntry(registry, machine ? Root::LocalMachine : Root::CurrentUser, kRunKey,
                                      std::string_view(name));
    else
        removed = fs::remove_file(resolver, table.Text(row, 1));
    return removed ? StartupOutcome::Removed : StartupOutcome::Failed;
}

} // namespace viewer
