/*
 * Reads the programs registered for uninstall in the target's registry, shows them as a page, and
 * starts the uninstaller of one of them. ReadInstalledPrograms joins each uninstall key with the
 * cached size and path stored under the same key name. FillInstalledPage turns those entries into
 * rows, then adds icons by row position, so rows and entries must stay in the same order. Removal
 * takes three steps: PlanUninstall checks the command line and splits it, RunUninstall starts the
 * result, and EntryRemains tells whether the key is still there.
 */
#include "viewer/installed_programs.h"

#include "common/command_line.h"
#include "common/file_facts.h"
#include "common/settings.h"
#include "common/text_forms.h"
#include "platform/path.h"
#include "platform/shell_open.h"
#include "platform/target.h"
#include "platform/text.h"
#include "platform/windows_keys.h"
#include "viewer/target_run.h"

#include <filesystem>
#include <memory>

namespace viewer {

namespace {

using qv::ErrorCode;
using qv::platform::registry::Root;
namespace shell = qv::platform::shell;

constexpr std::string_view kArpCache =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache";

// The text before the last slash of either kind, so "C:\App\app.exe" gives "C:\App". A bare file
// name has no folder and gives an empty string.
std::string FolderOf(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

} // namespace

// Reads the size and the program path out of a cache value at fixed offsets. A blob under 16 bytes
// gives nothing at all, while one of 16 to 29 bytes still gives a size but an empty path, because
// the path starts at offset 28.
std::optional<ArpCache> ParseSlowInfoCache(std::span<const std::uint8_t> blob) {
    if (blob.size() < 16)
        return std::nullopt;
    blob = blob.first(std::min<size_t>(blob.size(), 1024));
    ArpCache cache;
    // A top byte of 0xFF leaves the size unset, which the table shows as a blank cell. Otherwise
    // bytes 9 to 11 are put together little-endian and rounded down to whole kilobytes: 0x06,
    // 0x01, 0x00 make 0x010600 = 67072, which becomes 66560.
    if (blob[11] != 0xFF)
        cache.size =
            (std::uint64_t{blob[11]} << 24 | std::uint64_t{blob[10]} << 16 | std::uint64_t{blob[9]} << 8) &
            ~std::uint64_t{1023};
    // The path is UTF-16 text: read as such up to its terminator, a Korean folder name stays whole.
    std::u16string path;
    // The path ends at its terminator, at the end of the blob or after 129 units, whichever comes
    // first. Testing i + 1 against the size keeps an odd last byte from being read as half a unit.
    for (size_t i = 28; i + 1 < blob.size() && i + 1 <= 285; i += 2) {
        const char16_t c = static_cast<char16_t>(blob[i] | blob[i + 1] << 8);
        if (c == 0)
            break;
        path.push_back(c);
    }
    cache.program_path = qv::platform::text::utf16_to_cp949_lossy(path);
    return cache;
}

// An uninstall key that cannot be opened or listed gives an empty list, the same as a key without
// programs, so the caller cannot tell the two apart.
std::vector<InstalledEntry> ReadInstalledPrograms(const qv::platform::registry::Registry& registry) {
    std::vector<InstalledEntry> entries;
    auto uninstall = registry.open_key(Root::LocalMachine, qv::platform::windows_keys::kUninstall);
    if (!uninstall)
        return entries;
    auto names = uninstall->subkey_names();
    if (!names)
        return entries;
    for (const auto& name : *names) {
        auto key = uninstall->open(name);
        if (!key)
            continue;
        auto display = key->query_string("DisplayName");
        // Entries without a display name are left out, since the name is what the row would show.
        if (!display || display->empty())
            continue;
        InstalledEntry entry{name, *display, key->query_string("DisplayIcon").value_or(""),
                             key->query_string("UninstallString").value_or(""), std::nullopt};
        // The cache is optional: when its key or value is missing, or the value is not binary, the
        // entry stays in the list and only lacks its size and date.
        if (auto cache = registry.open_key(Root::LocalMachine, std::string(kArpCache) + "\\" + name))
            if (auto blob = cache->query("SlowInfoCache");
                blob && blob->type == qv::platform::registry::ValueType::Binary)
                entry.cache = ParseSlowInfoCache(blob->data);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Makes exactly one row per entry, in the order given; FillInstalledPage pairs rows with entries
// by index and depends on it. An empty function for dated is allowed and leaves the date column
// blank.
PageTable InstalledTable(const std::vector<InstalledEntry>& entries,
                         const std::function<std::optional<std::string>(const std::string&)>& dated) {
    PageTable t;
    t.columns = {{cp949("프로그램 이름"), 350}, {cp949("크기"), 100}, {cp949("설치 날짜"), 150}, {"", 0}};
    for (const auto& e : entries) {
        std::string size, date;
        if (e.cache) {
            if (e.cache->size)
                size = common::FormatFileSize(*e.cache->size);
            // The date shown is whatever dated returns for the folder holding the cached program,
            // so an entry without a cached path has none.
            if (dated && !e.cache->program_path.empty())
                date = dated(FolderOf(e.cache->program_path)).value_or("");
        }
        // The key goes into the row a second time as the last cell, whose column has no title and
        // zero width.
        t.Add(e.key, 0, {Cell{e.display_name, {}}, Cell{size, {}}, Cell{date, {}}, Cell{e.key, {}}});
    }
    return t;
}

bool FillInstalledPage(int page, const qv::platform::registry::Registry* registry, PageContent& content) {
    // 12 is the position of the installed programs in the table behind Pages(), so the two must
    // change together.
    if (page != 12)
        return false;
    content = {};
    if (!registry) {
        content.lists = {InstalledTable({}, nullptr)};
        content.status = cp949("대상 시스템의 레지스트리를 읽지 못해 목록이 비어 있습니다.");
        return true;
    }
    // A target that cannot be opened leaves the resolver null. The programs are still listed from
    // the registry then, only without dates and icons.
    std::unique_ptr<qv::platform::path::Resolver> resolver;
    if (auto target = qv::platform::target::Target::open_default())
        resolver = std::make_unique<qv::platform::path::Resolver>(std::move(*target));
    const auto entries = ReadInstalledPrograms(*registry);
    PageTable table = InstalledTable(entries, [&](const std::string& folder) -> std::optional<std::string> {
        if (!resolver)
            return std::nullopt;
        return common::GetFileCreationTimeText(*resolver, folder);
    });
    // One row an entry, in order: the icon of "DisplayIcon" (an index after the file name dropped), else of
    // the program the cache of sizes names.
    for (size_t i = 0; resolver && i < entries.size() && i < table.rows.size(); ++i) {
        std::optional<std::string> file;
        if (!entries[i].display_icon.empty())
            file = common::ProgramPathFromCommandLine(entries[i].display_icon);
        // The cached program is tried only when DisplayIcon is empty or yields no path, not when
        // fetching the icon of a path that was found fails.
        if (!file && entries[i].cache && !entries[i].cache->program_path.empty())
            file = entries[i].cache->program_path;
        if (file)
            table.rows[i].icon = common::GetFileIcon(*resolver, *file);
    }
    // An empty list says why, as the other pages' do: an empty page reads as a failure otherwise.
    if (table.rows.empty())
        content.status = cp949("대상 시스템의 레지스트리에 제거 정보가 있는 프로그램이 없습니다.");
    content.lists = {std::move(table)};
    return true;
}

// Turns an entry's command line into a program and its arguments without starting anything. Each
// check has its own error, and the plan is built only after all of them have passed.
qv::Result<UninstallPlan> PlanUninstall(qv::platform::path::Resolver& resolver, const InstalledEntry& entry) {
    if (entry.uninstall_string.empty())
        return qv::Error(ErrorCode::Invalid, "the entry has no UninstallString");
    auto program = common::ProgramPathFromCommandLine(entry.uninstall_string);
    if (!program)
        return qv::Error(ErrorCode::Invalid, "UninstallString names no program: " + entry.uninstall_string);
    // Only a program of the target's own drive is started: an entry written by anyone must not run a
    // host program through Z: or a link that leads out of the drive.
    auto parsed = qv::platform::path::parse(*program);
    if (!parsed)
        return parsed.error();
    const std::string normal = parsed->str();
    if (parsed->drive != 'C')
        return qv::Error(ErrorCode::Denied, "the uninstaller lies outside the target: " + *program);
    auto host = resolver.to_host(normal);
    if (!host)
        return host.error();
    std::error_code ec;
    // With the error code overload a file system error does not throw but counts as false, so a
    // missing file, a folder and an unreadable path all end as NotFound.
    if (!std::filesystem::is_regular_file(*host, ec))
        return qv::Error(ErrorCode::NotFound, "the uninstaller is not there: " + *program);

    // The plan carries the normalized path, the same one that was checked above, rather than the
    // text of the registry.
    UninstallPlan plan{entry.key, entry.display_name, normal, {}};
    // The arguments are what follows the program's text in the command line.
    std::string_view rest = entry.uninstall_string;
    if (const size_t at = rest.find(*program); at != std::string_view::npos)
        rest.remove_prefix(at + program->size());
    if (!rest.empty() && rest.front() == '"')
        rest.remove_prefix(1);
    plan.arguments = shell::split_parameters(rest);
    return plan;
}

// Expects a plan made by PlanUninstall, as the drive and file checks are done there and not
// repeated here.
qv::Result<int> RunUninstall(qv::platform::path::Resolver& resolver, const UninstallPlan& plan) {
    return RunWithWine(resolver, plan.program, plan.arguments);
}

// Takes the name of the registry key, not the display name. It looks at the key alone, so an entry
// that lost its DisplayName still remains here although ReadInstalledPrograms no longer lists it.
bool EntryRemains(const qv::platform::registry::Registry& registry, std::string_view key) {
    return registry.key_exists(Root::LocalMachine,
                               std::string(qv::platform::windows_keys::kUninstall) + "\\" + std::string(key));
}

} // namespace viewer
