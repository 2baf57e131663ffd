// The device scan: the four passes as a table of fixture records, the report's date words, the saved page
// read back by libxml2, and the host's PCI devices beside lspci.

#include "../../../platform/tests/test_files.h"
#include "record_text.h"
#include "temp_folder.h"
#include "temp_target.h"
#include "viewer/device_scan.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

using namespace viewer;
namespace stdfs = std::filesystem;

// Records are zeroed first: the one writer of the library's text fields fills them.
using sysinfo::WriteField;

// The record is zeroed, so fields not set here, such as the device id, stay empty. The vendor id
// is "10DE" for every fixture whatever its vendor name, which lets a row with no known name or
// vendor still show an id.
DeviceInfoRecord Device(const std::string& name, const std::string& type, const std::string& vendor) {
    DeviceInfoRecord r{};
    WriteField(r.name, name);
    WriteField(r.device_type, type);
    WriteField(r.vendor_name, vendor);
    WriteField(r.vendor_id, "10DE");
    return r;
}

// Six records give seven rows, because the combo matches the graphics and the sound group. Rows
// follow the order of the groups first and of the records within a group. "Vga Adapter" has no
// type, so its name alone must place it, while "Wireless" is placed by its type.
TEST(DeviceScan, FourPassesInGroupOrder) {
    const std::vector<DeviceInfoRecord> records = {
        Device("Host bridge 440FX", "Host bridge", "Intel"),
        Device("Vga Adapter", "", "Acme"), // upper-cased only for the test
        Device("RTL8139", "Ethernet controller", "Realtek"),
        Device("HD Audio and VGA combo", "Multimedia", "Acme"), // two groups: listed twice
        Device("", "", ""),                                     // nothing known
        Device("Wireless", "Network controller", "Intel"),
    };
    const auto rows = GroupDevices(records);
    std::vector<std::pair<std::string, std::string>> shown;
    // Name and group are compared as pairs, so one check covers the order, the grouping and the
    // repeated device.
    for (const auto& row : rows)
        shown.emplace_back(row.fields[7], row.group);
    const std::string unknown = cp949("알수없음");
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"Vga Adapter", cp949("그래픽카드")},
                         {"HD Audio and VGA combo", cp949("그래픽카드")},
                         {"RTL8139", cp949("네트워크 어댑터")},
                         {"Wireless", cp949("네트워크 어댑터")},
                         {"HD Audio and VGA combo", cp949("사운드카드")},
                         {"Host bridge 440FX", "Host bridge"},
                         {unknown, unknown},
                     }));
    // One row of each pass is enough for the images: rows 0 and 1 are graphics, 2 and 3 network, 4
    // sound, 5 and 6 the devices left over.
    EXPECT_EQ(rows[0].image, 3);
    EXPECT_EQ(rows[2].image, 4);
    EXPECT_EQ(rows[4].image, 6);
    EXPECT_EQ(rows[6].image, 5);
    EXPECT_EQ(rows[6].fields[6], unknown); // the vendor too
    EXPECT_EQ(rows[6].fields[3], "10DE");
    // The table keeps the order and number of the rows, so row 6 is still the device with nothing
    // known.
    const PageTable t = DeviceScanTable(rows);
    ASSERT_EQ(t.rows.size(), rows.size());
    EXPECT_EQ(t.Text(6, 2), unknown);
    EXPECT_TRUE(GroupDevices({}).empty());
}

TEST(DeviceScan, ReportDateWords) {
    // Only hours above 12 take the afternoon word and lose twelve: 13:05 becomes 01:05, while
    // 12:30 and 00:01 keep their hour and the morning word.
    const struct {
        int hour, minute;
        const char* text;
    } table[] = {{12, 30, "오전 12:30"}, {13, 5, "오후 01:05"}, {0, 1, "오전 00:01"}, {23, 59, "오후 11:59"}};
    for (const auto& row : table) {
        std::tm t{};
        // tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 13;
        t.tm_hour = row.hour;
        t.tm_min = row.minute;
        EXPECT_EQ(ReportDateText(t), "2026-12-13 " + cp949(row.text));
    }
}

TEST(DeviceScan, TheSavedPageHoldsOneRowPerDevice) {
    qv_test::TempFolder folder("qv-viewer-scan");
    PageTable os;
    // Each value carries its row number, so a query on the page shows which row of the table a
    // cell was filled from.
    for (int i = 0; i < 17; ++i)
        os.Add({}, -1, {Cell{"label" + std::to_string(i), {}}, Cell{"value" + std::to_string(i), {}}});
    // The names hold < and & on purpose: they must come back as plain text once the page is
    // parsed.
    const auto rows = GroupDevices({Device("GeForce <b>", "VGA compatible controller", "NVIDIA"),
                                    Device("e1000", "Ethernet controller", "Intel & co")});
    common::CHtmlBuilder page;
    std::tm now{};
    now.tm_year = 126;
    BuildDeviceScanReport(page, os, rows, now);
    const std::string file = (folder.path() / "Report.html").string();
    ASSERT_TRUE(page.SaveToFile(file));
    const std::string xpath = "xmllint --html --nowarning --noout --xpath ";
    // The query goes to the shell in single quotes, so its XPath strings must use double quotes.
    // Line ends are cut to let the answer be compared exactly.
    auto ask = [&](const std::string& query) {
        std::string out = platform_test::run_command(xpath + "'" + query + "' '" + file + "' 2>/dev/null");
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    // The title is fixed text: it says 2007 although the report's date is in 2026.
    EXPECT_EQ(ask("string(//title)"), "MORVA System Information - 2007");
    // Had the page written <b> raw, the parser would make it an element and no cell text would
    // hold the whole name.
    EXPECT_EQ(ask("count(//td[contains(text(), \"GeForce <b>\")])"), "1");
    EXPECT_EQ(ask("count(//td[contains(text(), \"Intel & co\")])"), "1");
    EXPECT_EQ(ask("count(//a[@href])"), "1");
    EXPECT_EQ(ask("count(//td[contains(text(), \"value11\")])"), "1"); // the computer name row
    // Rows 0 and 3 share one cell, joined by a space.
    EXPECT_EQ(ask("count(//td[contains(text(), \"value0 value3\")])"), "1");
    // The heading row and one row per device in the device table.
    EXPECT_EQ(ask("count(//td[contains(text(), \"e1000\")])"), "1");
}

// The host's PCI devices: every device lspci -n lists is in the scan's rows, with its ids.
TEST(DeviceScanLive, EveryPciDeviceBesideLspci) {
    if (!stdfs::exists("/sys/bus/pci/devices"))
        GTEST_SKIP() << "no PCI bus in sysfs";
    const std::string lspci = platform_test::run_command("lspci -n 2>/dev/null");
    if (lspci.empty())
        GTEST_SKIP() << "lspci is not installed";
    // The library installs its driver's service in the target: a throw-away one.
    qv_test::TempTarget target;
    const char* saved = std::getenv("WINEPREFIX");
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    // Afterwards the pointer only tells whether the variable was set.
    const std::string saved_value = saved ? saved : "";
    setenv("WINEPREFIX", target.Host("C:\\").parent_path().parent_path().c_str(), 1);
    const DeviceScan scan = ScanDevices();
    if (saved)
        setenv("WINEPREFIX", saved_value.c_str(), 1);
    else
        unsetenv("WINEPREFIX");
    // Checked only after WINEPREFIX is restored, since a failed ASSERT leaves the test at once and
    // would leave the variable changed for later tests.
    ASSERT_TRUE(scan.scanned);
    // A multiset, because two identical cards share their ids and must count twice against the
    // records.
    std::multiset<std::string> expected, listed;
    std::istringstream lines(lspci);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string slot, klass, ids;
        // A line such as "00:00.0 0600: 8086:1237 (rev 02)" gives "8086:1237" as its third word.
        if (fields >> slot >> klass >> ids)
            expected.insert(ids);
    }
    std::set<std::string> in_rows;
    for (const auto& row : GroupDevices(scan.records)) {
        std::string ids = row.fields[3] + ":" + row.fields[4];
        // lspci writes its hex digits in lower case, so the rows' ids are lowered to match.
        for (char& c : ids)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        in_rows.insert(ids);
    }
    // Records are counted, not rows, since a device in two groups has two rows.
    EXPECT_EQ(scan.records.size(), expected.size());
    for (const auto& ids : expected)
        EXPECT_TRUE(in_rows.count(ids)) << ids;
}

} // namespace
