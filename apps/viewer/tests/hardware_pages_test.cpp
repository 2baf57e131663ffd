// The hardware pages as tables: from fixture records (rows skipped, moved, formatted), and live from the
// real library beside lscpu, free and Wine's own reg query of the target.

#include "../../../platform/tests/test_files.h"
#include "../../../qvcore/tests/wine_prefix_copy.h"
#include "record_text.h"
#include "temp_folder.h"
#include "viewer/hardware_pages.h"
#include "viewer/text_forms.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace viewer;
namespace stdfs = std::filesystem;

// Records are zeroed first: the one writer of the library's text fields fills them.
using sysinfo::WriteField;

// The value of the row labelled `label` (UTF-8), or "<none>".
std::string Value(const PageTable& table, const char* label) {
    for (const auto& row : table.rows)
        if (!row.cells.empty() && row.cells[0].text == cp949(label))
            return row.cells.size() > 1 ? row.cells[1].text : std::string();
    return "<none>";
}

std::vector<std::string> Labels(const PageTable& table) {
    std::vector<std::string> labels;
    for (const auto& row : table.rows)
        labels.push_back(row.cells.empty() ? std::string() : row.cells[0].text);
    return labels;
}

ProcessorInfoRecord Prescott() {
    ProcessorInfoRecord r{};
    WriteField(r.maker, "Intel");
    WriteField(r.type, "Original OEM");
    WriteField(r.family, "f");
    WriteField(r.model, "3");
    WriteField(r.stepping, "4");
    WriteField(r.name, "Intel(R) Pentium(R) 4 CPU 3.00GHz");
    WriteField(r.code_name, "Prescott");
    WriteField(r.l1_data_cache, "16 KB");
    WriteField(r.l2_cache, "1024 KB");
    WriteField(r.clock, "2992 MHz");
    return r;
}

TEST(ProcessorPage, EmptyFieldsGiveNoRowAndTheUsageRowIsFourthFromTheEnd) {
    const struct {
        const char* what;
        void (*extra)(ProcessorInfoRecord&);
        std::vector<const char*> present, absent;
    } cases[] = {
        {"no L3, no trace cache",
         [](ProcessorInfoRecord&) {},
         {"L2 캐시"},
         {"L3 캐시", "L1 트레이스 캐시", "L1 코드 캐쉬"}},
        {"every cache",
         [](ProcessorInfoRecord& r) {
             WriteField(r.l3_cache, "2048 KB");
             WriteField(r.trace_cache, "12K Instructions");
             WriteField(r.l1_instruction_cache, "32 KB");
         },
         {"L3 캐시", "L1 트레이스 캐시", "L1 코드 캐쉬"},
         {}},
        {"a brand the table names",
         [](ProcessorInfoRecord& r) { WriteField(r.brand_table_name, "Intel Pentium 4 processor"); },
         {"프로세서 이름"},
         {}},
        // The brand table's word for "no entry here" is no name and reads as an error.
        {"a brand the table lacks",
         [](ProcessorInfoRecord& r) { WriteField(r.brand_table_name, "Unsupported"); },
         {},
         {"프로세서 이름"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessorInfoRecord r = Prescott();
        c.extra(r);
        const PageContent page = ProcessorContent(r);
        ASSERT_EQ(page.lists.size(), 1u);
        const PageTable& t = page.lists[0];
        for (const char* label : c.present)
            EXPECT_NE(Value(t, label), "<none>") << label;
        for (const char* label : c.absent)
            EXPECT_EQ(Value(t, label), "<none>") << label;
        // The rows that follow move up: the first row after the caches is the blank separator.
        const auto labels = Labels(t);
        EXPECT_EQ(labels[0], cp949("CPU 이름"));
        EXPECT_EQ(labels[1], cp949("코드 이름 "));
        const int usage = t.Find(kCpuUsageRow);
        EXPECT_EQ(usage, static_cast<int>(t.rows.size()) - 4);
        EXPECT_EQ(t.Text(usage, 0), cp949("CPU 사용량"));
        const auto changes = CpuUsageChanges(t, 37);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].row, usage);
        EXPECT_EQ(changes[0].text, "37 %");
        // Family and model upper-cased; the maker's product link as text and target.
        EXPECT_EQ(Value(t, "Family"), "F");
        EXPECT_EQ(Value(t, "Model"), "3");
        const std::string link = GetVendorLink("Intel", "PRODUCT", "CPU");
        EXPECT_EQ(t.rows.back().cells[1].text, link);
        EXPECT_EQ(t.rows.back().cells[1].link, link);
    }
    // Another maker: the lookup's "no information" text, still a link cell.
    ProcessorInfoRecord amd = Prescott();
    WriteField(amd.maker, "AMD");
    const PageTable t = ProcessorContent(amd).lists[0];
    EXPECT_EQ(t.rows.back().cells[1].text, cp949("정보없음"));
}

TEST(MemoryPage, PercentagesTruncateAndATotalOfZeroIsNotDivided) {
    MemoryInfoRecord r{2047, 1024, 1023, 0, 0, 0, 100, 1, 99};
    PageContent page = MemoryContent(r);
    const PageTable& t = page.lists[0];
    ASSERT_EQ(t.rows.size(), 17u);
    EXPECT_EQ(t.Text(1, 1), "2047 MB");
    EXPECT_EQ(t.Text(2, 1), "1023 MB");
    EXPECT_EQ(t.Text(3, 1), "1024 MB");
    EXPECT_EQ(t.Text(4, 1), "49%");
    EXPECT_EQ(t.Text(10, 1), ""); // swap total 0
    EXPECT_EQ(t.Text(16, 1), "99%");
    EXPECT_EQ(t.rows[5].cells[0].text, "");
    EXPECT_EQ(t.rows[6].image, 21);

    // The live rows change used, free and percentage in place; the totals stay.
    const MemoryInfoRecord later{4096, 3000, 1096, 512, 256, 256, 100, 50, 50};
    const auto changes = MemoryChanges(later);
    std::vector<int> rows;
    for (const auto& c : changes)
        rows.push_back(c.row);
    EXPECT_EQ(rows, (std::vector<int>{2, 3, 4, 8, 9, 10, 14, 15, 16}));
    Apply(page.lists, changes);
    EXPECT_EQ(page.lists[0].Text(1, 1), "2047 MB");
    EXPECT_EQ(page.lists[0].Text(2, 1), "1096 MB");
    EXPECT_EQ(page.lists[0].Text(10, 1), "50%");
    EXPECT_EQ(page.lists[0].rows.size(), 17u);

    const struct {
        long long part, total;
        const char* shown;
    } percentages[] = {
        {1023, 2047, "49%"}, {0, 0, ""}, {5, 0, ""}, {2047, 2047, "100%"}, {3000000, 4000000, "75%"}};
    for (const auto& p : percentages)
        EXPECT_EQ(Percentage(p.part, p.total), p.shown) << p.part << "/" << p.total;
}

TEST(OperatingSystemPage, DatesFromTheirDigitsAndEveryRowWritten) {
    OsInfoRecord r{};
    WriteField(r.name, "Microsoft Windows XP Professional");
    WriteField(r.version, "5.1.2600");
    WriteField(r.install_date, "20070315");
    WriteField(r.last_boot, "20261213051709");
    PageContent page = OsContent(r, true);
    const PageTable& t = page.lists[0];
    ASSERT_EQ(t.rows.size(), 17u);
    EXPECT_EQ(t.Text(0, 1), "Microsoft Windows XP Professional");
    EXPECT_EQ(t.Text(3, 1), "5.1.2600");
    EXPECT_EQ(t.Text(5, 1), cp949("2007년 03월 15일"));
    EXPECT_EQ(t.Text(13, 1), cp949("2026년 12월 13일 05시 17분 09초"));
    EXPECT_EQ(t.Text(4, 1), ""); // an empty text is an empty value, the row stays
    EXPECT_EQ(t.Text(4, 0), cp949("서비스 팩"));
    EXPECT_FALSE(t.rows[16].cells[1].link.empty());
    EXPECT_TRUE(page.status.empty());

    // Only the first eight digits of the install date are shown.
    WriteField(r.install_date, "200703159");
    EXPECT_EQ(OsContent(r, true).lists[0].Text(5, 1), cp949("2007년 03월 15일"));
    // Not read: empty values and a status that says why.
    const PageContent unread = OsContent(OsInfoRecord{}, false);
    EXPECT_EQ(unread.lists[0].Text(0, 1), "");
    EXPECT_NE(unread.status.find(cp949("레지스트리")), std::string::npos);
}

TEST(DisplayPage, TheAdapterListedLastStandsFirstAndNamesTheValues) {
    VideoInfoRecord r{};
    WriteField(r.manufacturer, "NVIDIA");
    WriteField(r.chip_type, "10DE:0141");
    WriteField(r.driver_name, "nouveau");
    WriteField(r.driver_version, "1.0");
    const PageContent page = DisplayContent({"i915 (8086:A780)", "nouveau (10DE:0141)"}, r, "");
    ASSERT_EQ(page.lists.size(), 2u);
    EXPECT_EQ(page.lists[0].Text(0, 0), "nouveau (10DE:0141)");
    EXPECT_EQ(page.lists[0].Text(1, 0), "i915 (8086:A780)");
    const PageTable& d = page.lists[1];
    EXPECT_EQ(d.Text(0, 1), "nouveau (10DE:0141)");
    EXPECT_EQ(d.Text(1, 1), "10DE:0141");
    EXPECT_EQ(d.Text(5, 1), "nouveau (1.0)");
    EXPECT_EQ(d.rows[10].cells[1].link, GetVendorLink("NVIDIA", "PRODUCT", "VGA"));
    EXPECT_EQ(d.rows[11].cells[1].link, GetVendorLink("NVIDIA", "DRIVER", "VGA"));
    EXPECT_NE(d.rows[10].cells[1].link, d.rows[11].cells[1].link);
}

// A host tree without DRM cards or a PCI bus: empty values and a status naming what is missing.
TEST(DisplayPage, NoDrmOrPciInSysfsSaysWhy) {
    qv_test::TempFolder sys("qv-viewer-sys");
    HardwareSources sources;
    sources.sys_root = sys.path().string();
    sources.video = [](VideoInfoRecord* r) {
        std::memset(r, 0, 4);
        return 0;
    };
    PageContent page;
    ASSERT_TRUE(FillHardwarePage(6, sources, page));
    EXPECT_TRUE(page.lists[0].rows.empty());
    EXPECT_EQ(page.lists[1].Text(0, 1), "");
    EXPECT_NE(page.status.find("DRM"), std::string::npos);
    EXPECT_NE(page.status.find("PCI"), std::string::npos);
    // Pages that are not hardware pages are not filled here.
    EXPECT_FALSE(FillHardwarePage(1, sources, page));
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

std::string LscpuField(const std::string& lscpu, const std::string& name) {
    std::istringstream lines(lscpu);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(name + ":"))
            return Trim(line.substr(name.size() + 1));
    return {};
}

// The processor page from the real library beside lscpu: name, family, model and stepping. The page
// shows the base family and model in hexadecimal; lscpu the combined numbers in decimal.
TEST(HardwarePagesLive, ProcessorBesideLscpu) {
    const std::string lscpu = platform_test::run_command("LC_ALL=C lscpu 2>/dev/null");
    if (LscpuField(lscpu, "CPU family").empty())
        GTEST_SKIP() << "lscpu names no x86 family here";
    PageContent page;
    ASSERT_TRUE(FillHardwarePage(5, LibrarySources(), page));
    const PageTable& t = page.lists[0];
    const unsigned family = std::stoul(LscpuField(lscpu, "CPU family"));
    const unsigned model = std::stoul(LscpuField(lscpu, "Model"));
    const unsigned base_family = family >= 0xF ? 0xF : family;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", base_family);
    EXPECT_EQ(Value(t, "Family"), hex);
    std::snprintf(hex, sizeof hex, "%X", family >= 6 ? model & 0xF : model);
    EXPECT_EQ(Value(t, "Model"), hex);
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(std::stoul(LscpuField(lscpu, "Stepping"))));
    EXPECT_EQ(Value(t, "Stepping"), hex);
    const std::string brand = LscpuField(lscpu, "Model name");
    if (!brand.empty() && Trim(Value(t, "CPU 이름")) != brand) {
        // A virtual machine moved to another host answers CPUID with the new host's brand.
        EXPECT_NE(platform_test::run_command("grep -c hypervisor /proc/cpuinfo"), "0\n") << brand;
    }
}

// The memory page's totals within a megabyte of free -m (free rounds, we truncate).
TEST(HardwarePagesLive, MemoryBesideFree) {
    const std::string free = platform_test::run_command("LC_ALL=C free -m 2>/dev/null");
    std::istringstream lines(free);
    std::map<std::string, long> totals;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        long total = 0;
        if (fields >> name >> total)
            totals[name] = total;
    }
    if (!totals.count("Mem:"))
        GTEST_SKIP() << "free did not run";
    PageContent page;
    ASSERT_TRUE(FillHardwarePage(7, LibrarySources(), page));
    const PageTable& t = page.lists[0];
    EXPECT_NEAR(std::stol(t.Text(1, 1)), totals["Mem:"], 1);
    EXPECT_NEAR(std::stol(t.Text(7, 1)), totals["Swap:"], 1);
}

// The operating-system page from the library on a copy of the wineboot prefix, beside Wine's reg query
// of CurrentVersion. An unreadable target gives empty values and the status.
TEST(HardwarePagesLive, OperatingSystemBesideWineRegQuery) {
    const char* fixture = std::getenv("QV_WINE_PREFIX");
    if (!fixture || !stdfs::exists(stdfs::path(fixture) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix (QV_WINE_PREFIX)";
    CPrefixCopy prefix(fixture);
    const std::string out =
        prefix.Wine("wine reg query 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion'");
    prefix.Wine("wineserver -w");
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        line = Trim(line);
        const size_t type = line.find("    REG_");
        if (type == std::string::npos)
            continue;
        const size_t value = line.find("    ", type + 4);
        values[line.substr(0, type)] = value == std::string::npos ? "" : Trim(line.substr(value));
    }
    if (values["ProductName"].empty())
        GTEST_SKIP() << "wine reg query gave nothing here";

    const char* saved = std::getenv("WINEPREFIX");
    const std::string saved_value = saved ? saved : "";
    setenv("WINEPREFIX", prefix.Folder().c_str(), 1);
    PageContent page;
    FillHardwarePage(0, LibrarySources(), page);
    qv_test::TempFolder empty("qv-viewer-noprefix");
    setenv("WINEPREFIX", empty.path().c_str(), 1);
    PageContent unread;
    FillHardwarePage(0, LibrarySources(), unread);
    if (saved)
        setenv("WINEPREFIX", saved_value.c_str(), 1);
    else
        unsetenv("WINEPREFIX");

    const PageTable& t = page.lists[0];
    EXPECT_TRUE(page.status.empty()) << page.status;
    const std::string product = values["ProductName"];
    EXPECT_EQ(t.Text(0, 1), product.substr(0, product.find('|')));
    EXPECT_TRUE(t.Text(3, 1).ends_with("." + values["CurrentBuildNumber"])) << t.Text(3, 1);
    EXPECT_EQ(t.Text(6, 1), values["SystemRoot"]);
    EXPECT_EQ(t.Text(8, 1), values["RegisteredOwner"]);

    EXPECT_EQ(unread.lists[0].Text(0, 1), "");
    EXPECT_FALSE(unread.status.empty());
}

} // namespace
