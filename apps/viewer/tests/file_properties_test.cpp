// The property sheet of a file: a planted file's facts, a missing file, and a program of a wineboot prefix
// beside exiftool.

#include "../../../platform/tests/test_files.h"
#include "temp_target.h"
#include "viewer/file_properties.h"
#include "viewer/navigation.h"
#include "viewer/service_pages.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using viewer::cp949;

namespace {

// Finds the first row whose label matches and returns its second cell. Labels are given in UTF-8
// and converted, as the table holds CP949. An empty optional means there is no such row, which
// differs from a row with an empty value.
std::optional<std::string> Value(const viewer::PageTable& table, const char* label) {
    for (size_t r = 0; r < table.rows.size(); ++r)
        if (table.Text(static_cast<int>(r), 0) == cp949(label))
            return table.Text(static_cast<int>(r), 1);
    return std::nullopt;
}

} // namespace

TEST(FileProperties, PlantedAndMissingFiles) {
    qv_test::TempTarget target;
    // 2048 bytes make the size exactly 2 KB, with the full count grouped as 2,048.
    const auto host = target.Write("C:\\windows\\system32\\drivers\\qvtest.sys", std::string(2048, 'x'));
    ::chmod(host.c_str(), 0444);
    const auto sheet =
        viewer::FileProperties(target.Resolver(), "C:\\windows\\system32\\drivers\\qvtest.sys");
    EXPECT_EQ(Value(sheet, "파일 이름"), "qvtest.sys");
    EXPECT_EQ(Value(sheet, "위치"), "C:\\windows\\system32\\drivers");
    EXPECT_EQ(Value(sheet, "크기"), "2 KB (2,048" + cp949(" 바이트") + ")");
    // The file's mode is 0444, without write permission, hence the read-only word.
    EXPECT_EQ(Value(sheet, "특성"), cp949("읽기 전용, 보관"));
    // Only its presence is checked, because the time depends on when the test runs.
    EXPECT_TRUE(Value(sheet, "수정한 날짜"));
    EXPECT_EQ(Value(sheet, "파일 버전"), std::nullopt); // no version resource

    const auto missing = viewer::FileProperties(target.Resolver(), "C:\\windows\\nothing.sys");
    // A missing file still gets a sheet with its name and a status row, but the size row is left
    // out rather than shown as zero.
    EXPECT_EQ(Value(missing, "파일 이름"), "nothing.sys");
    EXPECT_TRUE(Value(missing, "상태"));
    EXPECT_EQ(Value(missing, "크기"), std::nullopt);
}

TEST(FileProperties, WinePrograms) {
    const char* fixture = std::getenv("QV_WINE_PREFIX");
    if (!fixture || !std::filesystem::exists(std::filesystem::path(fixture) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix (QV_WINE_PREFIX)";
    auto opened = qv::platform::target::Target::open(fixture);
    ASSERT_TRUE(opened);
    // The target is moved into the resolver, so opened must not be used after this.
    qv::platform::path::Resolver resolver(std::move(*opened));
    // The same file is named twice: by its host path for exiftool, and by its Windows path for the
    // viewer.
    const std::string file = std::string(fixture) + "/drive_c/windows/system32/notepad.exe";
    std::istringstream out(
        platform_test::run_command("exiftool -q -S -FileVersion -CompanyName '" + file + "'"));
    std::map<std::string, std::string> tags;
    // Each line is split at its first ": ", so "FileVersion: 1.2" gives the key "FileVersion" and
    // the value "1.2", and later colons stay in the value.
    for (std::string line; std::getline(out, line);)
        if (auto colon = line.find(": "); colon != std::string::npos)
            tags[line.substr(0, colon)] = line.substr(colon + 2);
    const auto sheet = viewer::FileProperties(resolver, "C:\\windows\\system32\\notepad.exe");
    // A tag exiftool did not print reads as empty from the map, and a missing row is turned into
    // empty too, so absence on both sides agrees.
    EXPECT_EQ(Value(sheet, "파일 버전").value_or(""), tags["FileVersion"]);
    EXPECT_EQ(Value(sheet, "회사").value_or(""), tags["CompanyName"]);
}

// Which row names which file: services and drivers by their path column, processes and modules by theirs,
// an ActiveX control's file rows but not the control's own row, nothing on other pages or past the rows.
TEST(FileProperties, TheFileEachDoubleClickOpens) {
    // The path sits in a different column for each kind of table: the seventh for services, the
    // second for processes, and the first for the file rows of a control.
    viewer::PageTable services;
    services.Add({}, 0, {{"svc", {}}, {}, {}, {}, {}, {}, {"C:\\windows\\svc.exe", {}}});
    viewer::PageTable processes;
    processes.Add("pid:7", 0, {{"a.exe", {}}, {"C:\\a\\a.exe", {}}, {}, {}, {}, {"7", {}}});
    viewer::PageTable controls;
    controls.Add("clsid:{1}", 0, {{"Control", {}}, {}, {}, {}, {}, {"{1}", {}}});
    controls.Add({}, -1, {{"C:\\windows\\ctl.ocx", {}}, {}, {}, {}, {}, {}});
    // The page decides how a row is read: the control's file row names a file on the ActiveX page
    // but nothing on the plugin page. An empty text means no file, as for row 1 of a one-row table
    // or row -1. The tables are held by reference and must outlive the cases.
    const struct {
        int page, list;
        const viewer::PageTable& table;
        int row;
        const char* file;
    } cases[] = {
        {viewer::kServicesPage, 0, services, 0, "C:\\windows\\svc.exe"},
        {viewer::kDriversPage, 0, services, 0, "C:\\windows\\svc.exe"},
        {viewer::kServicesPage, 0, services, 1, ""},
        {viewer::kProcessPage, 0, processes, 0, "C:\\a\\a.exe"},
        {viewer::kProcessPage, 1, processes, 0, "C:\\a\\a.exe"},
        {viewer::kActiveXPage, 0, controls, 0, ""},
        {viewer::kActiveXPage, 0, controls, 1, "C:\\windows\\ctl.ocx"},
        {viewer::kPluginPage, 0, controls, 1, ""},
        {viewer::kStoragePage, 0, services, 0, ""},
        {viewer::kServicesPage, 0, services, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewer::PropertiesFileOf(c.page, c.list, c.table, c.row), c.file) << c.page << "/" << c.row;
}
