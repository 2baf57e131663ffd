// The services and system drivers pages: the image path normaliser as a table, the rows of a fixture
// registry, and every service of a wineboot prefix beside Wine's own reg query.

#include "../../../qvcore/tests/wine_prefix_copy.h"
#include "platform/registry.h"
#include "temp_folder.h"
#include "viewer/service_pages.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using namespace viewer;
namespace stdfs = std::filesystem;
using qv::platform::registry::Registry;
using qv::platform::registry::Root;

// Follows a service from its registry key to its row on the page. ReadServices picks the keys of
// one kind by their Type value, and ServicesContent turns those entries into a table, resolving
// each image path and asking a callback for the file's date. The first test checks the path rules
// alone, the second the whole path on a small handwritten registry. The last compares ReadServices
// with what Wine reports for a real prefix, and is skipped when QV_WINE_PREFIX names none.
TEST(ServicePages, ImagePathsBecomeFilePaths) {
    const std::string win = "C:\\windows";
    const struct {
        const char* path;
        ServiceKind kind;
        const char* expected;
    } table[] = {
        {"%SystemRoot%\\system32\\svchost.exe -k netsvcs", ServiceKind::Service,
         "C:\\windows\\system32\\svchost.exe"},
        {"\"C:\\Program Files\\App\\app.EXE\" /service", ServiceKind::Service,
         "C:\\Program Files\\App\\app.EXE"},
        {"system32\\DRIVERS\\ndis.sys", ServiceKind::Driver, "C:\\windows\\system32\\DRIVERS\\ndis.sys"},
        {"\\SystemRoot\\System32\\drivers\\tcpip.sys", ServiceKind::Driver,
         "C:\\windows\\System32\\drivers\\tcpip.sys"},
        {"systemroot\\x.sys", ServiceKind::Driver, "C:\\windows\\x.sys"},
        {"\\??\\C:\\windows\\system32\\drivers\\mountmgr.sys", ServiceKind::Driver,
         "C:\\windows\\system32\\drivers\\mountmgr.sys"},
        {"\\Device\\HarddiskVolume1\\tools\\x.sys", ServiceKind::Driver, "C:\\tools\\x.sys"},
        {"C:\\windows\\system32\\winedevice.exe", ServiceKind::Service,
         "C:\\windows\\system32\\winedevice.exe"},
        // Quotes and arguments are a service's matter: a driver path keeps them.
        {"\"C:\\d.sys\"", ServiceKind::Driver, "\"C:\\d.sys\""},
        {"C:\\a.exe.bak\\b.exe", ServiceKind::Service, "C:\\a.exe"},
        {"", ServiceKind::Service, ""},
    };
    for (const auto& row : table)
        EXPECT_EQ(ResolveImagePath(row.path, row.kind, win), row.expected) << row.path;
    // Without a Windows folder the system-root forms stay as they are.
    EXPECT_EQ(ResolveImagePath("system32\\x.sys", ServiceKind::Driver, ""), "system32\\x.sys");
}

TEST(ServicePages, RowsFromTheRegistry) {
    qv_test::TempFolder folder("qv-viewer-services");
    // The raw string keeps the doubled backslashes, which are the registry file's own escaping.
    // Type decides the list a key lands in: 0x10 makes Alpha a service, 1 and 2 make Beta and
    // Gamma drivers, and NoType belongs to neither.
    std::ofstream(folder.path() / "system.reg") << R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

[System\\CurrentControlSet\\Services\\Alpha]
"DisplayName"="Alpha service"
"ImagePath"="%SystemRoot%\\system32\\alpha.exe -run"
"ObjectName"="LocalSystem"
"Start"=dword:00000002
"Type"=dword:00000010

[System\\CurrentControlSet\\Services\\Beta]
"ImagePath"="system32\\DRIVERS\\beta.sys"
"Start"=dword:00000003
"Type"=dword:00000001

[System\\CurrentControlSet\\Services\\Gamma]
"Start"=dword:00000004
"Type"=dword:00000002

[System\\CurrentControlSet\\Services\\NoType]
"Start"=dword:00000002
)";
    // Only system.reg was written; opening must succeed although the two user files do not exist.
    auto registry =
        Registry::open({(folder.path() / "system.reg").string(), (folder.path() / "user.reg").string(),
                        (folder.path() / "userdef.reg").string()});
    ASSERT_TRUE(registry);
    const auto services = ReadServices(*registry, ServiceKind::Service);
    ASSERT_EQ(services.size(), 1u);
    const auto drivers = ReadServices(*registry, ServiceKind::Driver);
    ASSERT_EQ(drivers.size(), 2u);

    // Stands in for the lookup of a file's date. Alpha's stored path ends in -run, so the date in
    // its row also proves that the callback is given the resolved path, not the stored one.
    auto created = [](const std::string& path) -> std::optional<std::string> {
        if (path.ends_with("alpha.exe"))
            return "2026-12-13";
        return std::nullopt;
    };
    const PageTable s = ServicesContent(services, ServiceKind::Service, "C:\\windows", created).lists[0];
    ASSERT_EQ(s.columns.size(), 7u);
    EXPECT_EQ(s.Text(0, 0), "Alpha");
    EXPECT_EQ(s.Text(0, 1), "Alpha service");
    EXPECT_EQ(s.Text(0, 2), cp949("중지"));
    // Start 2 reads as automatic; the driver rows below cover 3, manual, and 4, disabled.
    EXPECT_EQ(s.Text(0, 3), cp949("자동"));
    EXPECT_EQ(s.Text(0, 4), "2026-12-13");
    EXPECT_EQ(s.Text(0, 5), "LocalSystem");
    EXPECT_EQ(s.Text(0, 6), "C:\\windows\\system32\\alpha.exe");
    EXPECT_EQ(s.rows[0].image, 30);

    const PageTable d = ServicesContent(drivers, ServiceKind::Driver, "C:\\windows", created).lists[0];
    EXPECT_EQ(d.Text(0, 0), "Beta");
    EXPECT_EQ(d.Text(0, 1), "Beta"); // no display name: the service's name
    EXPECT_EQ(d.Text(0, 3), cp949("수동"));
    EXPECT_EQ(d.Text(0, 4), ""); // the file is not there
    // Column 5 depends on the kind: a service shows the account it runs under, a driver its type,
    // where 1 is a kernel driver and 2 a file system driver.
    EXPECT_EQ(d.Text(0, 5), cp949("커널 드라이버"));
    EXPECT_EQ(d.Text(0, 6), "C:\\windows\\system32\\DRIVERS\\beta.sys");
    EXPECT_EQ(d.Text(1, 3), cp949("사용 안 함"));
    EXPECT_EQ(d.Text(1, 5), cp949("파일 시스템 드라이버"));
    EXPECT_EQ(d.Text(1, 6), ""); // no ImagePath: no path, no date
    EXPECT_EQ(d.rows[0].image, 27);
}

// Every service of a wineboot prefix: names, ImagePath, Start and Type as Wine's reg query gives them.
TEST(ServicePagesLive, EveryServiceBesideWineRegQuery) {
    const char* fixture = std::getenv("QV_WINE_PREFIX");
    if (!fixture || !stdfs::exists(stdfs::path(fixture) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix (QV_WINE_PREFIX)";
    CPrefixCopy prefix(fixture);
    const std::string out = prefix.Wine("wine reg query 'HKLM\\System\\CurrentControlSet\\Services' /s");
    // Waits until the wineserver has ended, because it writes the registry back to its files on
    // exit and those files are read below.
    prefix.Wine("wineserver -w");
    struct Seen {
        std::string image_path;
        // -1 means that the query showed no such value; the comparison at the end maps an empty
        // optional to the same number.
        long start = -1, type = -1;
    };
    std::map<std::string, Seen> wine;
    const std::string head = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\";
    std::string current;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Wine's reg ends its lines with CR LF, and a CR left in place would become part of the
        // key names and paths.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("HKEY_")) {
            // Only direct children of Services are kept. The line for Services itself is shorter
            // than the head and gives an empty name, and a deeper key such as Alpha\Parameters
            // still has a backslash, so the values below either are skipped.
            const std::string rest = line.size() > head.size() ? line.substr(head.size()) : "";
            current = rest.find('\\') == std::string::npos ? rest : "";
            continue;
        }
        if (current.empty())
            continue;
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        std::string value;
        // The rest of the line is taken whole, since an image path can contain spaces; only the
        // padding in front is removed.
        std::getline(fields, value);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "ImagePath")
            wine[current].image_path = value;
        else if (name == "Start")
            wine[current].start = std::stol(value, nullptr, 16);
        else if (name == "Type")
            wine[current].type = std::stol(value, nullptr, 16);
    }
    if (wine.empty())
        GTEST_SKIP() << "wine reg query gave nothing here";

    auto registry = Registry::open(
        {prefix.Folder() + "/system.reg", prefix.Folder() + "/user.reg", prefix.Folder() + "/userdef.reg"});
    ASSERT_TRUE(registry);
    for (const ServiceKind kind : {ServiceKind::Service, ServiceKind::Driver}) {
        const auto entries = ReadServices(*registry, kind);
        size_t expected = 0;
        // The test for a missing type must come first, because -1 has every bit set and would
        // match both masks. 0x30 covers the service types 0x10 and 0x20, and 0x0B the driver types
        // 1, 2 and 8.
        for (const auto& [name, seen] : wine)
            expected += seen.type >= 0 && (seen.type & (kind == ServiceKind::Service ? 0x30 : 0x0B)) ? 1 : 0;
        EXPECT_EQ(entries.size(), expected);
        // With no entries on either side the counts would agree and the loop below would check
        // nothing.
        EXPECT_GT(entries.size(), 0u);
        for (const auto& e : entries) {
            SCOPED_TRACE(e.name);
            // Must stand before the lookup, because operator[] would quietly add an empty record
            // for an unknown name.
            ASSERT_TRUE(wine.count(e.name));
            const Seen& seen = wine[e.name];
            EXPECT_EQ(e.image_path, seen.image_path);
            EXPECT_EQ(e.start ? static_cast<long>(*e.start) : -1, seen.start);
            EXPECT_EQ(e.type ? static_cast<long>(*e.type) : -1, seen.type);
        }
    }
}

} // namespace
