/*
 * Scans the computer's devices through the sysinfo functions, sorts the records into display
 * groups, and shows them as a page table or an HTML report. ScanDevices yields raw records,
 * GroupDevices turns them into ScannedDevice entries, and both the table and the report read those
 * by field index. The field order in GroupDevices therefore has to match DeviceFieldLabels.
 */
#include "viewer/device_scan.h"

#include "support/ascii.h"
#include "sysinfo/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace viewer {

namespace {

using sysinfo::ReadField;

// Used for matching only; the shown fields keep their own case. A trail byte of a code page 949
// character can be an ASCII letter, so upper-casing could change Korean text.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ascii::ToUpper);
    return text;
}

// A plain, case-sensitive substring search, so both texts have to be upper-cased first, as the
// words are.
bool HasAny(const std::string& type, const std::string& name, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (type.find(word) != std::string::npos || name.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Eleven labels, in the order in which GroupDevices fills ScannedDevice::fields.
const std::vector<std::string>& DeviceFieldLabels() {
    static const std::vector<std::string> labels = {"Bus",         "Device",   "Function",     "Vendor ID",
                                                    "Device ID",   "Revision", "Vendor Name",  "Device Name",
                                                    "Device Type", "Class ID", "Sub System ID"};
    return labels;
}

// The devices are still counted and read when the scan does not answer 1; scanned only tells the
// caller so. A device that cannot be read is skipped, so a position in records need not be the
// device's number.
DeviceScan ScanDevices() {
    DeviceScan scan;
    scan.scanned = StartDeviceScan() == 1;
    const int count = GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        DeviceInfoRecord record{};
        if (GetDeviceInfo(i, &record))
            scan.records.push_back(record);
    }
    return scan;
}

// Goes through the records once per known group, which puts graphics cards first, then network
// adapters, then sound cards, each in scan order. A record that fits two groups appears in both.
// The rest follows under its own device type.
std::vector<ScannedDevice> GroupDevices(const std::vector<DeviceInfoRecord>& records) {
    struct Pass {
        std::initializer_list<const char*> words;
        const char* group;
        int image;
    };
    const Pass passes[] = {{{"VGA", "DISPLAY"}, "그래픽카드", 3},
                           {{"ETHERNET", "NETWORK"}, "네트워크 어댑터", 4},
                           {{"AUDIO"}, "사운드카드", 6}};
    std::vector<ScannedDevice> out;
    auto add = [&](DeviceInfoRecord r, std::string group, int image) {
        ScannedDevice d;
        d.fields = {ReadField(r.bus),         ReadField(r.device),      ReadField(r.function),
                    ReadField(r.vendor_id),   ReadField(r.device_id),   ReadField(r.revision_id),
                    ReadField(r.vendor_name), ReadField(r.name),        ReadField(r.device_type),
                    ReadField(r.class_id),    ReadField(r.subsystem_id)};
        d.group = std::move(group);
        d.image = image;
        out.push_back(std::move(d));
    };
    for (const auto& pass : passes)
        for (const auto& r : records)
            if (HasAny(Upper(ReadField(r.device_type)), Upper(ReadField(r.name)), pass.words))
                add(r, cp949(pass.group), pass.image);
    const std::string unknown = cp949("알수없음");
    for (auto r : records) {
        // These words must be the union of those in passes: a word missing here would list a
        // device twice, an extra one would drop it.
        if (HasAny(Upper(ReadField(r.device_type)), Upper(ReadField(r.name)),
                   {"VGA", "DISPLAY", "ETHERNET", "NETWORK", "AUDIO"}))
            continue;
        add(r, {}, 5);
        auto& f = out.back().fields;
        // Fields 6, 7 and 8 are vendor name, device name and device type. The group is taken
        // afterwards, so a device without a type is grouped under the unknown text.
        for (int i : {6, 7, 8})
            if (f[static_cast<size_t>(i)].empty())
                f[static_cast<size_t>(i)] = unknown;
        out.back().group = f[8];
    }
    return out;
}

PageTable DeviceScanTable(const std::vector<ScannedDevice>& devices) {
    PageTable t;
    t.columns = {{cp949("장치 이름"), 280}, {cp949("장치 유형"), 180}, {cp949("제조 회사"), 120}};
    for (const auto& d : devices)
        t.Add({}, d.image, {Cell{d.fields[7], {}}, Cell{d.group, {}}, Cell{d.fields[6], {}}});
    return t;
}

// Takes a std::tm, whose years count from 1900 and months from 0. 15:07 on 9 March 2007 (tm_year
// 107, tm_mon 2) gives "2007-03-09 오후 03:07".
std::string ReportDateText(const std::tm& local) {
    const bool morning = local.tm_hour <= 12;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, morning ? "오전" : "오후", morning ? local.tm_hour : local.tm_hour - 12,
                  local.tm_min);
    return cp949(text);
}

// os is read by row number and has to be laid out as OsContent builds it: row 11 is the computer
// name, 12 the user, 0 the system's name and 3 its version. Inserting a row there shifts what this
// report prints.
void BuildDeviceScanReport(common::CHtmlBuilder& page, const PageTable& os,
                           const std::vector<ScannedDevice>& devices, const std::tm& local) {
    const std::string title = "MORVA System Information - 2007";
    const std::string home = "http://www.morva.example/";
    page.Clear();
    page.SetTitle(title);
    page.SetStyle();
    page.SetBody("#FFFFFF");
    page.BeginTable();
    page.AddTitleRow(title, 0, common::Rule::Yes);
    // This row takes markup, so the label and the address go through HtmlText here.
    page.AddMarkupRow({common::HtmlText(cp949("홈페이지")),
                       "<A HREF=\"" + common::HtmlText(home) + "\">" + common::HtmlText(home) + "</A>"});
    page.AddRow({os.Text(11, 0), os.Text(11, 1)});
    page.AddRow({os.Text(12, 0), os.Text(12, 1)});
    page.AddRow({os.Text(0, 0), os.Text(0, 1) + " " + os.Text(3, 1)});
    page.AddRow({cp949("보고서 날짜"), ReportDateText(local)});
    page.EndTable(common::Break::Yes);
    page.BeginTable();
    page.AddTitleRow(cp949("장치검색"), 0, common::Rule::Yes);
    page.AddHeadingRow({cp949("장치이름"), cp949("장치분류"), cp949("회사")});
    for (const auto& d : devices)
        page.AddRow({d.fields[7], d.group, d.fields[6]});
    page.EndTable(common::Break::Yes);
}

} // namespace viewer
