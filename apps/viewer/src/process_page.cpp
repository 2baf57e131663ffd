#include "viewer/process_page.h"

#include "common/file_facts.h"
#include "common/text_forms.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"

#include <ctime>

namespace viewer {

namespace {

namespace process = qv::platform::process;

std::vector<Column> FileColumns(bool modules) {
    std::vector<Column> columns = {{cp949("파일 이름"), 145},
                                   {cp949("파일 경로"), 185},
                                   {cp949("사이즈"), 75},
                                   {cp949(modules ? "파일 설명 " : "파일 설명"), 210},
                                   {cp949(modules ? "만든 날짜 " : "만든 날짜"), 150}};
    if (!modules)
        columns.push_back({"PID", 50});
    return columns;
}

// File name, path, size, description and creation time of one file of the listing.
std::vector<Cell> FileCells(qv::platform::path::Resolver& resolver, const std::string& path) {
    return {Cell{std::string(process::file_name(path)), {}}, Cell{path, {}},
            Cell{common::FormatFileSize(common::GetFileSizeOf(resolver, path)), {}},
            Cell{common::GetFileVersionString(resolver, path, "FileDescription").value_or(""), {}},
            Cell{common::GetFileCreationTimeText(resolver, path).value_or(""), {}}};
}

// When the process started, on the pages' clock in local time; empty when the host does not say.
std::string StartText(const process::ProcessInfo& p) {
    const auto started = process::started_at(p);
    if (!started)
        return {};
    const std::time_t when = static_cast<std::time_t>(*started);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return {};
    return common::FormatDateTime(local);
}

} // namespace

PageContent ModuleContent(qv::platform::path::Resolver& resolver, int pid) {
    PageTable t;
    t.columns = FileColumns(true);
    PageContent content;
    if (auto modules = process::list_modules(resolver, pid)) {
        for (const auto& module : *modules)
            t.rows[static_cast<size_t>(t.Add({}, 0, FileCells(resolver, module.path)))].icon =
                common::GetFileIcon(resolver, module.path);
    } else {
        content.status = cp949("이 프로세스의 모듈 목록을 읽을 수 없습니다.");
    }
    content.lists.push_back(std::move(t));
    return content;
}

PageContent ProcessContent(qv::platform::path::Resolver& resolver) {
    PageTable t;
    t.columns = FileColumns(false);
    PageContent content;
    auto processes = process::list_processes(resolver);
    if (!processes) {
        content.status = cp949("프로세스 목록을 읽을 수 없습니다.");
    } else {
        for (const auto& p : *processes) {
            // Kernel threads have no image file: they are no programs to list. A program running from an
            // anonymous copy of itself in memory is one, named by the file it was started as when that is
            // known, else by its short name alone (no path, size or description to read).
            if (p.image_path.empty() || (p.host_image.empty() && !p.anonymous_image))
                continue;
            auto cells = p.host_image.empty() ? std::vector<Cell>{Cell{p.image_path, {}}, {}, {}, {}, {}}
                                              : FileCells(resolver, p.image_path);
            // A process's creation date is when it started, read from the process: its image file's
            // birth says nothing of the process (and may be unknown, or the memory file of a moment ago).
            cells[4] = Cell{StartText(p), {}};
            cells.push_back(Cell{std::to_string(p.pid), {}});
            int row = t.Add("pid:" + std::to_string(p.pid), 0, std::move(cells));
            t.rows[static_cast<size_t>(row)].icon = common::GetFileIcon(resolver, p.image_path);
        }
    }
    const int first = t.rows.empty() ? 0 : std::atoi(t.Text(0, kPidColumn).c_str());
    content.lists.push_back(std::move(t));
    PageContent modules = first > 0 ? ModuleContent(resolver, first) : PageContent{};
    if (modules.lists.empty()) {
        PageTable empty;
        empty.columns = FileColumns(true);
        modules.lists.push_back(std::move(empty));
    }
    content.lists.push_back(std::move(modules.lists[0]));
    return content;
}

bool FillProcessPage(int page, PageContent& content) {
    if (page != 1)
        return false;
    auto target = qv::platform::target::Target::open_default();
    if (!target) {
        PageTable processes, modules;
        processes.columns = FileColumns(false);
        modules.columns = FileColumns(true);
        content = {{std::move(processes), std::move(modules)},
                   cp949("대상 시스템을 열 수 없어 프로세스 경로를 Windows 경로로 바꿀 수 없습니다.")};
        return true;
    }
    qv::platform::path::Resolver resolver(std::move(*target));
    content = ProcessContent(resolver);
    return true;
}

} // namespace viewer
