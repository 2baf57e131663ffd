/*
 * Turns the operating system and hardware records into page tables and computes the cell changes
 * that refresh the live rows. FillHardwarePage takes the source for a page from HardwareSources,
 * whose functions LibrarySources sets to the library's own, and hands the filled record to the
 * matching Content function. Changes address cells by row number, so ProcessorContent and
 * CpuUsageChanges, and MemoryContent and MemoryChanges, have to be altered together. The report in
 * device_scan.cpp also reads rows by the numbers OsContent gives them.
 */
#include "viewer/hardware_pages.h"

#include "common/settings.h"
#include "platform/net_state.h"
#include "support/ascii.h"
#include "sysinfo/display_devices.h"
#include "sysinfo/records.h"
#include "viewer/storage_page.h"
#include "viewer/text_forms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace viewer {

namespace {

using sysinfo::ReadField;

// A 15-byte field inside a larger one (the rated multiplier and bus figures at 650, 665 and 680).
template <size_t N>
std::string Slice(const char (&field)[N], size_t at) {
    // The length is bounded by both the 15 bytes and the end of the field, because a full slot has
    // no terminating zero. at must not exceed N, or N - at wraps around.
    return std::string(field + at, strnlen(field + at, std::min<size_t>(15, N - at)));
}

// The processor's family and model digits, upper-cased in place as the page shows them.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ascii::ToUpper);
    return text;
}

std::vector<Column> NameValueColumns(int name_width, int value_width) {
    return {{cp949("이름"), name_width}, {cp949("값"), value_width}};
}

std::string Megabytes(int value) {
    return std::to_string(value) + " MB";
}

// "%s년 %s월 %s일" of the first eight characters, or with the time of the first fourteen.
std::string DateText(const std::string& digits, bool with_time) {
    // The literals are converted with cp949 where they are used; the widths give how many digits
    // belong to each unit.
    static const char* const kUnits[] = {"년", "월", "일", "시", "분", "초"};
    static const size_t kWidths[] = {4, 2, 2, 2, 2, 2};
    std::string out;
    size_t at = 0;
    for (size_t i = 0; i < (with_time ? 6u : 3u); ++i) {
        if (i > 0)
            out += ' ';
        // "20070315" is cut at 0, 4 and 6 and gives "2007년 03월 15일". Clamping the start to the
        // text's size keeps substr from throwing on short input, which then shows a unit without
        // digits.
        out += digits.substr(std::min(at, digits.size()), kWidths[i]) + cp949(kUnits[i]);
        at += kWidths[i];
    }
    return out;
}

// One block of the memory page, with figures in megabytes.
struct MemoryGroup {
    const char* label;
    int image;
    int total, used, free;
};

// The only place that sets the order of the blocks. MemoryContent and MemoryChanges both walk this
// list, which keeps each change on the row of its own block.
std::vector<MemoryGroup> MemoryGroups(const MemoryInfoRecord& r) {
    return {{"물리적 메모리", 4, r.physical_total, r.physical_used, r.physical_available},
            {"스왑 영역", 21, r.page_file_total, r.page_file_used, r.page_file_available},
            {"가상 메모리", 1, r.virtual_total, r.virtual_used, r.virtual_available}};
}

} // namespace

// Whole percent, rounded down: 512 of 1536 gives "33%". A total of 0 gives empty text instead of a
// division by zero. Multiplying first keeps the fraction, and long long leaves room for it.
std::string Percentage(long long part, long long total) {
    if (total == 0)
        return {};
    return std::to_string(part * 100 / total) + "%";
}

// Every row is added even when its value is empty, so row numbers are fixed: 0 is the name, 3 the
// version, 11 the computer name and 12 the user. BuildDeviceScanReport relies on those numbers.
// With read false the table is built all the same and the status explains the missing values.
PageContent OsContent(const OsInfoRecord& r, bool read) {
    PageTable t;
    t.columns = NameValueColumns(150, 350);
    auto add = [&](const char* label, int image, std::string value, std::string link = {}) {
        t.Add({}, image, {Cell{cp949(label), {}}, Cell{std::move(value), std::move(link)}});
    };
    add("OS이름", 1, ReadField(r.name));
    add("언어", 13, ReadField(r.language));
    add("커널유형", 1, ReadField(r.build_type));
    add("버전", 1, ReadField(r.version));
    add("서비스 팩", 14, ReadField(r.service_pack));
    const std::string install = ReadField(r.install_date);
    // DateText would turn an empty date into bare units, so an empty one is passed on as it is.
    add("설치날짜", 15, install.empty() ? std::string() : DateText(install, false));
    add("설치폴더", 16, ReadField(r.windows_folder));
    t.AddBlank();
    add("등록된 사용자", 17, ReadField(r.registered_user));
    add("제품키", 18, ReadField(r.product_key));
    t.AddBlank();
    add("컴퓨터 이름", 0, ReadField(r.computer_name));
    add("사용자ID", 17, ReadField(r.user_name));
    const std::string boot = ReadField(r.last_boot);
    add("마지막 부팅시간", 15, boot.empty() ? std::string() : DateText(boot, true));
    t.AddBlank();
    add("회사이름", 1, ReadField(r.manufacturer));
    const std::string product = "https://www.microsoft.com/windows/";
    add("제품정보", 12, product, product);
    PageContent content{{std::move(t)}, {}};
    if (!read)
        content.status = cp949("대상 시스템의 레지스트리를 읽지 못해 운영체제 정보가 비어 있습니다.");
    return content;
}

// Unlike the operating system page, rows without a value are left out, so the number of rows
// varies with the processor. Rows that have to be found again are therefore counted from the end.
PageContent ProcessorContent(const ProcessorInfoRecord& r) {
    PageTable t;
    t.columns = NameValueColumns(200, 300);
    constexpr int kImage = 2;
    auto add = [&](const char* label, std::string value, const char* key = "") {
        if (!value.empty())
            t.Add(key, kImage, {Cell{cp949(label), {}}, Cell{std::move(value), {}}});
    };
    add("CPU 이름", ReadField(r.name));
    add("코드 이름 ", ReadField(r.code_name));
    // The brand table's "Unsupported" says only that the processor has no entry there; shown as its name it
    // reads as an error, so the row is left out as an empty one is.
    const std::string brand = ReadField(r.brand_table_name);
    add("프로세서 이름", brand == "Unsupported" ? std::string() : brand);
    add("명령셋트", ReadField(r.extensions));
    add("L1 데이타 캐쉬", ReadField(r.l1_data_cache));
    add("L1 코드 캐쉬", ReadField(r.l1_instruction_cache));
    add("L1 트레이스 캐시", ReadField(r.trace_cache));
    add("L2 캐시", ReadField(r.l2_cache));
    add("L3 캐시", ReadField(r.l3_cache));
    t.AddBlank();
    add("Manufacturing Technology", ReadField(r.process));
    add("패키지 유형", ReadField(r.socket));
    add("Hyper-Threading Technology", ReadField(r.hyper_threading));
    add("현재 클럭", ReadField(r.clock));
    add("현재 Multiplier", ReadField(r.multiplier));
    add("현재 FSB 클럭", ReadField(r.bus_clock));
    add("현재 FSB 속도", ReadField(r.fsb_clock));
    // The rated figures lie one after another in 15-byte slots of the reserved field, at offsets
    // 0, 15 and 30.
    add("Multiplier", Slice(r.reserved, 0));
    add("FSB 클럭", Slice(r.reserved, 15));
    add("FSB 속도", Slice(r.reserved, 30));
    add("Core Voltage", ReadField(r.voltage));
    t.AddBlank();
    add("Type", ReadField(r.type));
    add("Family", Upper(ReadField(r.family)));
    add("Model", Upper(ReadField(r.model)));
    add("Stepping", ReadField(r.stepping));
    t.AddBlank();
    // The usage row is always there, its value written by the live timer.
    t.Add(kCpuUsageRow, kImage, {Cell{cp949("CPU 사용량"), {}}, Cell{}});
    t.AddBlank();
    const std::string maker = ReadField(r.maker);
    // This row and the next bypass add, so they exist even when empty. Together with the blank row
    // above they keep the usage row fourth from the end.
    t.Add({}, kImage, {Cell{cp949("회사이름"), {}}, Cell{maker, {}}});
    const std::string link = GetVendorLink(maker, "PRODUCT", "CPU");
    t.Add({}, 12, {Cell{cp949("제품정보"), {}}, Cell{link, link}});
    return {{std::move(t)}, {}};
}

// The usage row is followed by a blank row, the maker and the product link, so in a table of 20
// rows it is row 16. The key is compared as well, so a shorter or different table gives no change
// instead of overwriting another cell.
std::vector<CellChange> CpuUsageChanges(const PageTable& processor, int percent) {
    const int row = static_cast<int>(processor.rows.size()) - 4;
    if (row < 0 || processor.rows[static_cast<size_t>(row)].key != kCpuUsageRow)
        return {};
    return {CellChange{0, row, 1, std::to_string(percent) + " %"}};
}

// Each block has five rows: a heading, total, used, free and the percentage. Blocks are separated
// by one blank row, so they start at rows 0, 6 and 12.
PageContent MemoryContent(const MemoryInfoRecord& record) {
    PageTable t;
    t.columns = NameValueColumns(150, 350);
    bool first = true;
    for (const auto& g : MemoryGroups(record)) {
        if (!first)
            t.AddBlank();
        first = false;
        t.Add({}, g.image, {Cell{cp949(g.label), {}}});
        t.Add({}, g.image, {Cell{cp949("총용량"), {}}, Cell{Megabytes(g.total), {}}});
        t.Add({}, g.image, {Cell{cp949("사용량"), {}}, Cell{Megabytes(g.used), {}}});
        t.Add({}, g.image, {Cell{cp949("남은용량"), {}}, Cell{Megabytes(g.free), {}}});
        t.Add({}, g.image, {Cell{cp949("사용률"), {}}, Cell{Percentage(g.used, g.total), {}}});
    }
    return {{std::move(t)}, {}};
}

// Refreshes used, free and percentage in column 1, leaving the total as first shown. The second
// block starts at row 6, so its three cells are in rows 8, 9 and 10.
std::vector<CellChange> MemoryChanges(const MemoryInfoRecord& record) {
    std::vector<CellChange> changes;
    int base = 0;
    for (const auto& g : MemoryGroups(record)) {
        changes.push_back({0, base + 2, 1, Megabytes(g.used)});
        changes.push_back({0, base + 3, 1, Megabytes(g.free)});
        changes.push_back({0, base + 4, 1, Percentage(g.used, g.total)});
        // Five rows of a block and the blank one after it.
        base += 6;
    }
    return changes;
}

// Gives two lists: the adapters' names, and the details of one adapter. The details come from the
// single video record, while their device name is taken from the adapter list.
PageContent DisplayContent(const std::vector<std::string>& adapters, const VideoInfoRecord& r,
                           std::string status) {
    PageTable devices;
    devices.columns = {{cp949("장치이름"), 500}};
    // The adapter listed last stands at the top.
    for (auto it = adapters.rbegin(); it != adapters.rend(); ++it)
        devices.Add({}, 3, {Cell{*it, {}}});

    PageTable details;
    details.columns = NameValueColumns(150, 350);
    auto add = [&](const char* label, int image, std::string value, std::string link = {}) {
        details.Add({}, image, {Cell{cp949(label), {}}, Cell{std::move(value), std::move(link)}});
    };
    // The top row of the first list, which is the last entry of adapters.
    add("장치이름", 3, devices.Text(0, 0));
    add("칩 종류", 5, ReadField(r.chip_type));
    add("DAC 종류", 5, ReadField(r.dac_type));
    add("메모리", 5, ReadField(r.memory));
    add("현재디스플레이 모드", 3, ReadField(r.display_mode));
    const std::string driver_name = ReadField(r.driver_name), driver_version = ReadField(r.driver_version);
    // With neither a name nor a version the cell stays empty instead of showing bare brackets.
    add("설치된 드라이버", 12,
        driver_name.empty() && driver_version.empty() ? std::string()
                                                      : driver_name + " (" + driver_version + ")");
    add("설치된 날짜", 15, ReadField(r.driver_date));
    add("WHQL 서명날짜", 15, ReadField(r.driver_sign_date));
    details.AddBlank();
    const std::string maker = ReadField(r.manufacturer);
    add("회사이름", 3, maker);
    const std::string product = GetVendorLink(maker, "PRODUCT", "VGA");
    add("제품정보", 12, product, product);
    const std::string driver = GetVendorLink(maker, "DRIVER", "VGA");
    add("드라이버", 12, driver, driver);
    return {{std::move(devices), std::move(details)}, std::move(status)};
}

// Adds the chip type in brackets where it is known: a card "A" with chip "B" reads "A (B)".
std::vector<std::string> ListDisplayAdapters(const std::string& sys_root) {
    std::vector<std::string> names;
    for (const auto& card : sysinfo::ReadDisplayDevices(sys_root))
        names.push_back(card.chip_type.empty() ? card.description
                                               : card.description + " (" + card.chip_type + ")");
    return names;
}

// Binds each source to the library's function of the same purpose. Tests or other callers can fill
// HardwareSources differently, since the pages only go through these members.
HardwareSources LibrarySources() {
    HardwareSources s;
    s.operating_system = GetOperatingSystem;
    s.processor = GetProcessor;
    s.memory = GetMemory;
    s.video = GetVideoController;
    s.cpu_usage = GetCpuUsage;
    // The lookup is given a limit of two seconds, so an address that does not answer cannot hold
    // its caller up for long.
    s.reverse_lookup = [](const std::string& ipv4) {
        return qv::platform::net_state::reverse_lookup(ipv4, std::chrono::seconds(2));
    };
    // When the target's registry cannot be opened the pointer stays null, so users of it have to
    // check.
    if (auto registry = common::OpenTargetRegistry())
        s.registry = std::make_shared<const qv::platform::registry::Registry>(std::move(*registry));
    return s;
}

namespace {

// A zeroed record, filled by the source when there is one (these exports always answer 1).
template <typename Record>
Record Ask(const std::function<int(Record*)>& source) {
    // Value-initialised, so without a source the text fields read as empty and the numbers as 0.
    Record record{};
    if (source)
        source(&record);
    return record;
}

} // namespace

// Returns false with content untouched for a page that is not one of its own. For its own pages it
// returns true even when a source is missing or fails, and the page then shows empty values.
bool FillHardwarePage(int page, const HardwareSources& sources, PageContent& content) {
    switch (page) {
    case 0: {
        OsInfoRecord record{};
        // Called directly rather than through Ask, because the answer decides whether the status
        // text is shown.
        const bool read = sources.operating_system && sources.operating_system(&record) == 1;
        content = OsContent(record, read);
        return true;
    }
    case 5:
        content = ProcessorContent(Ask<ProcessorInfoRecord>(sources.processor));
        return true;
    case 6: {
        VideoInfoRecord record{};
        const bool listed = sources.video && sources.video(&record) == 1;
        const auto adapters = ListDisplayAdapters(sources.sys_root);
        std::string status;
        // Passing an error code makes is_directory answer false instead of throwing when the path
        // cannot be examined.
        std::error_code ec;
        if (adapters.empty() || !listed) {
            // Tells apart a system that has the DRM directory but gave no usable adapter from one
            // without that directory.
            status = std::filesystem::is_directory(sources.sys_root + "/class/drm", ec)
                         ? cp949("디스플레이 장치 목록에 어댑터가 없어 값이 비어 있습니다.")
                         : cp949("이 컴퓨터의 sysfs에 DRM 장치 목록이 없어 디스플레이 값이 비어 있습니다.");
        }
        // Independent of the check above, so both sentences can appear, joined by a space.
        if (!std::filesystem::is_directory(sources.sys_root + "/bus/pci/devices", ec))
            status += (status.empty() ? "" : " ") + cp949("PCI 버스 정보가 없어 칩 종류를 알 수 없습니다.");
        content = DisplayContent(adapters, record, std::move(status));
        return true;
    }
    case 7:
        content = MemoryContent(Ask<MemoryInfoRecord>(sources.memory));
        return true;
    case 10:
        // The roots come from sources instead of being fixed paths, so the page can be read from
        // another directory tree.
        content = StorageContent(ReadBlockDevices(
            sources.sys_root, sysinfo::ModuleRoots{sources.proc_root, sources.modules_root}));
        return true;
    default:
        return false;
    }
}

} // namespace viewer
