/*
 * Lists the services or drivers recorded in the target's registry as a page table. FillServicePage
 * turns the page number into a kind, ReadServices collects the matching registry entries, and
 * ServicesContent lays them out. File dates reach the layout through a callback, so it can also
 * run without a file system, as it does when there is no registry. Missing data leads to blank
 * cells or a status text, not to a failure.
 */
#include "viewer/service_pages.h"

#include "common/file_facts.h"
#include "common/image_paths.h"
#include "common/settings.h"
#include "platform/path.h"
#include "platform/service.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "support/ascii.h"

namespace viewer {

namespace {

using qv::platform::registry::Root;

// One shared bit is enough, so extra flags do no harm: 0x110 & 0x30 is 0x10, a service, and 1 &
// 0x0B is 1, a driver. A type of 4 matches neither mask and appears on neither page.
bool OfKind(std::uint32_t type, ServiceKind kind) {
    return (type & (kind == ServiceKind::Service ? 0x30u : 0x0Bu)) != 0;
}

// An unknown state gives a blank cell. ReadServices itself sets only 4 or 1.
std::string StateText(std::uint32_t state) {
    switch (state) {
    case 4:
        return cp949("실행중");
    case 7:
        return cp949("일시중지");
    case 1:
        return cp949("중지");
    default:
        return {};
    }
}

// A missing value and one outside 2 to 4 both give a blank cell, so the table does not tell them
// apart.
std::string StartText(std::optional<std::uint32_t> start) {
    if (!start)
        return {};
    switch (*start) {
    case 2:
        return cp949("자동");
    case 3:
        return cp949("수동");
    case 4:
        return cp949("사용 안 함");
    default:
        return {};
    }
}

} // namespace

std::vector<ServiceEntry> ReadServices(const qv::platform::registry::Registry& registry, ServiceKind kind) {
    std::vector<ServiceEntry> entries;
    // A key that cannot be opened gives an empty list, just like a key without matching services;
    // the caller cannot tell which it was.
    auto services = registry.open_key(Root::LocalMachine, qv::platform::windows_keys::kServices);
    if (!services)
        return entries;
    auto names = services->subkey_names();
    if (!names)
        return entries;
    for (const auto& name : *names) {
        // One unreadable subkey is skipped and does not end the listing.
        auto key = services->open(name);
        if (!key)
            continue;
        // Entries without a type cannot be sorted into either kind and are left out.
        auto type = key->query_dword("Type");
        if (!type || !OfKind(*type, kind))
            continue;
        ServiceEntry entry;
        entry.name = name;
        entry.type = *type;
        // The key name stands in for a missing display name, so that column is filled either way.
        entry.display_name = key->query_string("DisplayName").value_or(name);
        // Stays unset if the value is missing, which StartText shows as blank.
        if (auto start = key->query_dword("Start"))
            entry.start = *start;
        entry.object_name = key->query_string("ObjectName").value_or("");
        entry.image_path = key->query_string("ImagePath").value_or("");
        // The state comes from the service manager, not from the registry. Its answer is yes or
        // no, so a paused state is not reported from here.
        entry.state = qv::platform::service::Manager::is_running(name) ? 4 : 1;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string ResolveImagePath(std::string_view image_path, ServiceKind kind, std::string_view windows_folder) {
    return kind == ServiceKind::Service ? common::ServiceImageFile(image_path, windows_folder)
                                        : common::DriverImageFile(image_path, windows_folder);
}

// Builds one table with a row for each entry, in the order given. `created` may be null; the date
// column then stays blank.
PageContent ServicesContent(const std::vector<ServiceEntry>& entries, ServiceKind kind,
                            std::string_view windows_folder,
                            const std::function<std::optional<std::string>(const std::string&)>& created) {
    const bool drivers = kind == ServiceKind::Driver;
    PageTable t;
    // The report picks columns 0, 1, 2, 4 and 6 of this table by index, so adding or moving a
    // column means changing its recipes for pages 2 and 3 as well. Column 5 holds the driver type
    // or the account, depending on the kind.
    t.columns = {{cp949(drivers ? "드라이버 이름" : "서비스 이름"), drivers ? 115 : 125},
                 {cp949(drivers ? "드라이버 설명" : "서비스 설명"), drivers ? 150 : 165},
                 {cp949("상태"), 50},
                 {cp949("시작 유형"), 70},
                 {cp949("만든 날짜"), 150},
                 {cp949(drivers ? "드라이버 유형" : "계정"), 140},
                 {cp949("파일 경로"), 200}};
    for (const auto& e : entries) {
        // Only state 4 gets the running image; a paused or unknown state shares the image of a
        // stopped one.
        const int image = e.state == 4 ? (drivers ? 26 : 29) : (drivers ? 27 : 30);
        std::string fifth;
        // Types 0 and 1 read as kernel drivers and 2 as a file system driver; a higher value such
        // as 8 passes OfKind but leaves the cell blank.
        if (drivers && e.type)
            fifth = *e.type < 2 ? cp949("커널 드라이버") : *e.type == 2 ? cp949("파일 시스템 드라이버") : "";
        else if (!drivers)
            fifth = e.object_name;
        std::string date, path;
        // Without an image path both the path and the date stay blank, and the callback is not
        // asked.
        if (!e.image_path.empty()) {
            path = ResolveImagePath(e.image_path, kind, windows_folder);
            if (created)
                date = created(path).value_or("");
        }
        t.Add({}, image,
              {Cell{e.name, {}}, Cell{e.display_name, {}}, Cell{StateText(e.state), {}},
               Cell{StartText(e.start), {}}, Cell{date, {}}, Cell{fifth, {}}, Cell{path, {}}});
    }
    return {{std::move(t)}, {}};
}

// Returns false for pages it does not handle and leaves `content` untouched, so a caller can try
// another filler. For its own pages it returns true even when the list is empty.
bool FillServicePage(int page, const qv::platform::registry::Registry* registry, PageContent& content) {
    if (page != 2 && page != 3)
        return false;
    const ServiceKind kind = page == 2 ? ServiceKind::Driver : ServiceKind::Service;
    // The table is still built, without rows, so the page keeps its headings beside the status
    // text.
    if (!registry) {
        content = ServicesContent({}, kind, {}, nullptr);
        content.status = cp949("대상 시스템의 레지스트리를 읽지 못해 목록이 비어 있습니다.");
        return true;
    }
    const std::string windows = common::ReadRegistryText(*registry, Root::LocalMachine,
                                                         qv::platform::windows_keys::kWindowsNt, "SystemRoot")
                                    .value_or("");
    // Without a target the resolver stays null: the list is still shown and just the dates are
    // blank.
    std::unique_ptr<qv::platform::path::Resolver> resolver;
    if (auto target = qv::platform::target::Target::open_default())
        resolver = std::make_unique<qv::platform::path::Resolver>(std::move(*target));
    content = ServicesContent(ReadServices(*registry, kind), kind, windows,
                              [&](const std::string& path) -> std::optional<std::string> {
                                  if (!resolver)
                                      return std::nullopt;
                                  return common::GetFileCreationTimeText(*resolver, path);
                              });
    // The first list exists in every case, because ServicesContent returns exactly one table. An
    // unreadable services key ends up here too.
    if (content.lists[0].rows.empty())
        content.status = cp949("대상 시스템의 레지스트리에 이 종류의 서비스가 없습니다.");
    return true;
}

} // namespace viewer
