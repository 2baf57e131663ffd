/*
 * Builds two of the viewer's pages: page 8 lists PCI sound cards, page 4 the DLLs of the target's
 * system folder. FillSystemPage chooses by number; its return value tells only whether the number
 * was handled, while failures to read go into the page's status text. The sound page works from
 * proc and sys roots passed in as arguments. The DLL page needs SystemRoot from the registry
 * before it can list files through a resolver on the target.
 */
#include "viewer/system_pages.h"

#include "common/file_facts.h"
#include "common/settings.h"
#include "common/text_forms.h"
#include "platform/fs.h"
#include "platform/kernel_file.h"
#include "platform/path.h"
#include "platform/target.h"
#include "platform/windows_keys.h"
#include "support/ascii.h"

#include <ctime>
#include <filesystem>
#include <sstream>

namespace viewer {

namespace {
namespace stdfs = std::filesystem;
}

std::vector<std::string> ReadSoundCards(const std::string& proc_root, const std::string& sys_root) {
    std::vector<std::string> cards;
    std::istringstream lines(
        qv::platform::read_kernel_file(proc_root + "/asound/cards", 1 << 16).value_or(""));
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH" then an indented line of where it sits.
    for (std::string line; std::getline(lines, line);) {
        // All three marks must be present, which drops lines of any other shape. In the sample
        // line the hyphen inside "HDA-Intel" has no blanks around it, so " - " is found after it;
        // number becomes " 0", the directory "card0" and the name "HDA Intel PCH".
        const size_t bracket = line.find(" [");
        const size_t dash = line.find(" - ");
        if (bracket == std::string::npos || dash == std::string::npos ||
            line.find("]: ") == std::string::npos)
            continue;
        const std::string number = line.substr(0, bracket);
        const size_t digits = number.find_first_not_of(' ');
        if (digits == std::string::npos)
            continue;
        std::error_code ec;
        // canonical follows the device link to its real directory, whose path shows the bus. With
        // ec a missing entry skips the card instead of throwing.
        const auto device = stdfs::canonical(
            stdfs::path(sys_root) / "class" / "sound" / ("card" + number.substr(digits)) / "device", ec);
        if (ec || device.string().find("/pci") == std::string::npos)
            continue;
        std::string name = line.substr(dash + 3);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
            name.pop_back();
        cards.push_back(name);
    }
    return cards;
}

PageContent MultimediaContent(const std::vector<std::string>& cards, const std::string& proc_root) {
    PageTable t;
    t.columns = {{cp949("장치이름"), 500}};
    for (const auto& card : cards)
        t.Add({}, 6, {Cell{card, {}}});
    PageContent content{{std::move(t)}, {}};
    std::error_code ec;
    // An empty list has two explanations: the asound directory exists but no card passed the PCI
    // test, or there is no such directory at all.
    if (cards.empty())
        content.status =
            stdfs::exists(proc_root + "/asound", ec)
                ? cp949("PCI 버스에 연결된 사운드 카드가 없습니다.")
                : cp949("이 컴퓨터에 사운드 장치 목록(/proc/asound)이 없어 목록이 비어 있습니다.");
    return content;
}

std::string DllDateText(std::uint64_t filetime) {
    // 1970-01-01 counted in 100-nanosecond steps from 1601. Earlier times, zero included, give an
    // empty cell.
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
    if (filetime < kUnixEpoch)
        return {};
    std::string text = common::FormatFileTimeUtc(filetime).value_or("");
    return text.size() > 3 ? text.substr(0, text.size() - 3) : text; // without the seconds
}

PageContent SystemDllContent(qv::platform::path::Resolver& resolver, std::string_view system_folder) {
    PageTable t;
    t.columns = {{cp949("파일 이름"), 135},
                 {cp949("버전"), 90},
                 {cp949("사이즈"), 75},
                 {cp949("파일 설명 "), 160},
                 {cp949("만든 날짜 "), 140}};
    PageContent content;
    const std::string folder(system_folder);
    auto files = qv::platform::fs::find(resolver, folder + "\\*.*");
    if (!files) {
        content.status = cp949("대상 시스템의 시스템 폴더를 읽지 못했습니다.");
    } else {
        for (const auto& file : *files) {
            // 0x10 is the Windows directory attribute, and & binds tighter than ||. The ending is
            // compared without case, so KERNEL32.DLL is listed.
            if (file.attributes & 0x10 || !ascii::EndsWithNoCase(file.name, "dll"))
                continue;
            const std::string path = folder + "\\" + file.name;
            // A file without version strings keeps its row, with those cells empty.
            t.Add({}, 0,
                  {Cell{file.name, {}},
                   Cell{common::GetFileVersionString(resolver, path, "FileVersion").value_or(""), {}},
                   Cell{common::FormatFileSize(file.size), {}},
                   Cell{common::GetFileVersionString(resolver, path, "FileDescription").value_or(""), {}},
                   Cell{DllDateText(file.creation_time), {}}});
        }
    }
    // Added on failure too, so the page still has its column headings beside the status text.
    content.lists.push_back(std::move(t));
    return content;
}

bool FillSystemPage(int page, const std::string& proc_root, const std::string& sys_root,
                    const qv::platform::registry::Registry* registry, PageContent& content) {
    if (page == 8) {
        content = MultimediaContent(ReadSoundCards(proc_root, sys_root), proc_root);
        return true;
    }
    if (page != 4)
        return false;
    auto target = qv::platform::target::Target::open_default();
    const std::string windows =
        registry ? common::ReadRegistryText(*registry, qv::platform::registry::Root::LocalMachine,
                                            qv::platform::windows_keys::kWindowsNt, "SystemRoot")
                       .value_or("")
                 : std::string();
    if (!target || windows.empty()) {
        // Reset first, because push_back would otherwise append to lists the caller's content
        // already held.
        content = PageContent{};
        PageTable empty;
        empty.columns = {{cp949("파일 이름"), 135}};
        content.lists.push_back(std::move(empty));
        content.status = cp949("대상 시스템의 레지스트리를 읽지 못해 시스템 폴더를 알 수 없습니다.");
        return true;
    }
    // The resolver takes the target over; the check above has made sure there is one.
    qv::platform::path::Resolver resolver(std::move(*target));
    content = SystemDllContent(resolver, windows + "\\system32");
    return true;
}

} // namespace viewer
