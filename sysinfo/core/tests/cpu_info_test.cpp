/*
 * Checks processor identification against recorded CPUID answers, hand-built leaves and the
 * machine running the tests. Most cases feed a RecordedCpuid and a ProcessorProbe with fixed
 * answers into CpuInfo, then compare the record it fills. Records start out full of marker bytes,
 * so a field written as empty differs from one never written. The table tests call the
 * identification functions directly. The live tests use the real processor and skip themselves
 * where it or the system's tools can't answer.
 */
#include "cpu_info.h"
#include "host_probe.h"
#include "host_tools.h"
#include "qv_paths.h"
#include "record_bytes.h"
#include "test_files.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

using namespace sysinfo;
using sysinfo_test::Bytes;
using sysinfo_test::Expect;
using sysinfo_test::Marked;
using sysinfo_test::Text;

namespace {

// A recording that doesn't parse fails the test without stopping it; the empty recording returned
// then lets the remaining checks run.
RecordedCpuid Recorded(const std::string& file) {
    auto parsed = RecordedCpuid::Parse(platform_test::read_text(std::string(QV_TEST_DATA_DIR) + "/" + file));
    EXPECT_TRUE(parsed) << file << ": " << (parsed ? "" : parsed.error().message());
    return parsed ? *parsed : RecordedCpuid();
}

// A host with a fixed clock, no processor record and no processor driver.
ProcessorProbe FixedProbe(double mhz, std::string ht) {
    ProcessorProbe probe;
    // The value is captured by copy because the lambda outlives this function inside the returned
    // probe.
    probe.measure_clock = [mhz] { return mhz; };
    probe.hyper_threading = [ht] { return ht; };
    return probe;
}

// Each entry is stored under subleaf 0, and a leaf that isn't listed is simply not in the
// recording.
RecordedCpuid Leaves(std::map<std::uint32_t, CpuidRegisters> leaves) {
    RecordedCpuid cpuid;
    for (const auto& [leaf, regs] : leaves)
        cpuid.Set(leaf, 0, regs);
    return cpuid;
}

// The vendor name as registers hold it, lowest byte first: 0x756e6547 is the bytes 47 65 6e 75,
// "Genu". CPUID spreads "GenuineIntel" over EBX, EDX and ECX in that order, so in register order
// the initializers below read kGenu, kNtel, kIneI.
constexpr std::uint32_t kGenu = 0x756e6547, kIneI = 0x49656e69, kNtel = 0x6c65746e;

} // namespace

// Whole records from recorded processors: every byte is the one expected, marker bytes where nothing is
// written.
TEST(CpuInfo, RecordedProcessorsGiveTheirRecords) {
    {
        SCOPED_TRACE("Pentium M (Dothan)");
        auto cpuid = Recorded("dothan.cpuid");
        CpuInfo cpu(cpuid, FixedProbe(2000.0, "No"));
        auto got = Marked<ProcessorInfoRecord>();
        cpu.FillRecord(got);
        // The expected record starts with the same markers as the actual one. Fields without an
        // Expect line, here the trace cache, multiplier and bus clocks, must therefore come back
        // untouched.
        auto want = Marked<ProcessorInfoRecord>();
        Expect(want.maker, "Intel Corporation");
        Expect(want.type, "Original OEM processor");
        // Model, family and stepping are shown in hexadecimal, so model 13 appears as "d".
        Expect(want.model, "d");
        Expect(want.family, "6");
        Expect(want.stepping, "8");
        Expect(want.stepping_name, "");
        Expect(want.extended_family, "0");
        Expect(want.extended_model, "0");
        Expect(want.code_name, "Dothan");
        Expect(want.socket, "");
        Expect(want.l1_data_cache, "32 KB");
        Expect(want.l1_instruction_cache, "32 KB");
        Expect(want.l2_cache, "2048 KB");
        Expect(want.serial_number, "");
        Expect(want.brand_table_name, "Intel(R) Pentium(R) M");
        Expect(want.name, "Intel(R) Pentium(R) M processor 2.00GHz");
        Expect(want.clock, "2000.00MHz");
        Expect(want.extensions, "MMX,SSE,SSE2,EST/SpeedStep");
        Expect(want.process, "90 nm");
        Expect(want.hyper_threading, "No");
        Expect(want.voltage, "");
        // Compares every byte, so text left behind a NUL or a write into a neighbouring field
        // fails too.
        EXPECT_EQ(Bytes(got), Bytes(want));
        EXPECT_EQ(Text(got.name), Text(want.name));
    }
    {
        SCOPED_TRACE("Pentium 4 2.40 GHz with hyper-threading (Northwood)");
        auto cpuid = Recorded("northwood.cpuid");
        CpuInfo cpu(cpuid, FixedProbe(2400.0, "Yes"));
        auto got = Marked<ProcessorInfoRecord>();
        cpu.FillRecord(got);
        auto want = Marked<ProcessorInfoRecord>();
        Expect(want.maker, "Intel Corporation");
        Expect(want.type, "Original OEM processor");
        Expect(want.model, "2");
        Expect(want.family, "f");
        Expect(want.stepping, "9");
        Expect(want.stepping_name, "");
        Expect(want.extended_family, "0");
        Expect(want.extended_model, "0");
        Expect(want.code_name, "Northwood");
        Expect(want.socket, ""); // the table's socket is replaced by what the host says: nothing here
        Expect(want.trace_cache, "12K Instructions");
        Expect(want.l1_data_cache, "8 KB");
        Expect(want.l2_cache, "512 KB");
        Expect(want.serial_number, "");
        Expect(want.brand_table_name, "Intel Pentium 4 processor");
        Expect(want.name, "Intel(R) Pentium(R) 4 CPU 2.40GHz");
        Expect(want.clock, "2400.00MHz");
        Expect(want.extensions, "MMX,SSE,SSE2");
        Expect(want.process, "0.13 micron");
        Expect(want.hyper_threading, "Yes");
        // The three values belong together: 2400 / 200 is 12, and four transfers per clock turn
        // 200 into 800.
        Expect(want.multiplier, "x12.0");
        Expect(want.bus_clock, "200.0");
        Expect(want.fsb_clock, "800.0");
        Expect(want.voltage, "1.45V-1.55V");
        EXPECT_EQ(Bytes(got), Bytes(want));
        // The facts hold the rate as a plain number, while the record holds its text form.
        EXPECT_EQ(cpu.Facts().fsb_rate, 800);
        EXPECT_EQ(cpu.Facts().logical_per_package, 2u);
    }
    {
        SCOPED_TRACE("Athlon XP: no cache descriptors");
        auto cpuid = Recorded("athlon.cpuid");
        CpuInfo cpu(cpuid, FixedProbe(1667.0, "No"));
        auto got = Marked<ProcessorInfoRecord>();
        cpu.FillRecord(got);
        // No cache field is expected here at all: without descriptors those fields keep their
        // markers instead of turning empty.
        auto want = Marked<ProcessorInfoRecord>();
        Expect(want.maker, "Advanced Micro Devices");
        Expect(want.type, "Original OEM processor");
        Expect(want.model, "8");
        Expect(want.family, "6");
        Expect(want.stepping, "1");
        Expect(want.stepping_name, "");
        Expect(want.extended_family, "0");
        Expect(want.extended_model, "0");
        Expect(want.code_name, "");
        Expect(want.socket, "");
        Expect(want.serial_number, "");
        Expect(want.brand_table_name, "Unsupported");
        Expect(want.name, "AMD Athlon(tm) XP 2000+");
        Expect(want.clock, "1667.00MHz");
        Expect(want.extensions, "MMX,SSE,MMX+,3DNow!,3DNow!+");
        Expect(want.process, "");
        Expect(want.hyper_threading, "No");
        Expect(want.voltage, "");
        EXPECT_EQ(Bytes(got), Bytes(want));
    }
}

TEST(CpuInfo, VendorBrandAndDescriptorEdges) {
    // In each row, leaf 0 gives the vendor, the low byte of EBX in leaf 1 the brand index, and
    // leaf 2 the cache descriptors. The first row shows that the brand index is looked up even for
    // an unknown vendor: 0x16 is 22, the Pentium M name. An l2 of "\xAB" stands for a cache field
    // that was never written.
    struct Row {
        const char* what;
        RecordedCpuid cpuid;
        std::string maker, brand_table, l2;
    } rows[] = {
        {"unknown vendor", Leaves({{0, {1, 0x41414141, 0x41414141, 0x41414141}}, {1, {0x6d8, 0x16, 0, 0}}}),
         "Unknown Manufacturer", "Intel Pentium M processor", "\xAB"},
        {"brand index 24", Leaves({{0, {1, kGenu, kNtel, kIneI}}, {1, {0x6a0, 24, 0, 0}}}),
         "Intel Corporation", "", "\xAB"},
        {"descriptor 0x40 alone: a second-level size of 0 shows nothing",
         Leaves({{0, {2, kGenu, kNtel, kIneI}}, {1, {0x6a0, 3, 0, 0}}, {2, {0x00004001, 0, 0, 0}}}),
         "Intel Corporation", "Intel Pentium III Xeon processor", "\xAB"},
        {"Transmeta", Leaves({{0, {1, 0x756e6547, 0x3638784d, 0x54656e69}}}), "Transmeta", "Unsupported",
         "\xAB"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        CpuInfo cpu(row.cpuid, FixedProbe(1000.0, "No"));
        auto got = Marked<ProcessorInfoRecord>();
        cpu.FillRecord(got);
        EXPECT_EQ(Text(got.maker), row.maker);
        EXPECT_EQ(Text(got.brand_table_name), row.brand_table);
        // One byte is enough here, since a written field would start with a digit or a NUL.
        EXPECT_EQ(got.l2_cache[0], row.l2[0]);
        // Bytes 180 to 269 must still hold the marker in all rows. The bytes are viewed as
        // unsigned because a signed char above 0x7F would compare as negative.
        for (std::size_t i = 180; i < 270; ++i)
            ASSERT_EQ(reinterpret_cast<unsigned char*>(&got)[i], sysinfo_test::kMarker) << i;
    }
    EXPECT_EQ(VendorFromId("GenuineTMx86"), CpuVendor::Transmeta);
    EXPECT_EQ(VendorFromId("AMD ISBETTER"), CpuVendor::Amd);
    EXPECT_EQ(VendorFromId("Geode By NSC"), CpuVendor::NationalSemiconductor);
    // Vendor names are matched with their exact case.
    EXPECT_EQ(VendorFromId("genuineintel"), CpuVendor::Unknown);
}

TEST(CpuInfo, SerialNumberAndNoCpuid) {
    // A Pentium III with its serial number switched on: leaf 1 EDX bit 18, the number in leaf 3.
    auto cpuid = Leaves({{0, {3, kGenu, kNtel, kIneI}},
                         {1, {0x686, 2, 0, 1u << 18}},
                         {3, {0, 0x00010203, 0x04050607, 0x08090A0B}}});
    CpuInfo cpu(cpuid, FixedProbe(1000.0, "No"));
    auto got = Marked<ProcessorInfoRecord>();
    cpu.FillRecord(got);
    // EBX, ECX and EDX of leaf 3 follow each other, each split into its high and low half:
    // 0x00010203 becomes "0001-0203". The digits are lower case and keep their leading zeros.
    EXPECT_EQ(Text(got.serial_number), "0001-0203-0405-0607-0809-0a0b");

    // Without CPUID nothing is identified; the maker is unknown rather than AMD (vendor code 0).
    RecordedCpuid none;
    // The probe offers 1000 MHz, yet the clock expected below is 0.00: without CPUID the probe's
    // clock must not show up in the record.
    CpuInfo empty(none, FixedProbe(1000.0, "No"));
    auto blank = Marked<ProcessorInfoRecord>();
    empty.FillRecord(blank);
    EXPECT_EQ(Text(blank.maker), "Unknown Manufacturer");
    EXPECT_EQ(Text(blank.clock), "0.00MHz");
    EXPECT_EQ(Text(blank.name), "");
}

TEST(CpuInfo, SocketFromProcessorRecordOrDriver) {
    // The two optionals tell "no answer" from an answer that is of no use, such as "n/a" from the
    // record or 0 from the driver. Digits in the descriptions are hexadecimal and counted from the
    // left of eight: 0x00500000 has 5 as its third, 0x00280000 has 2 and 8 as its third and
    // fourth.
    struct Row {
        const char* what;
        std::optional<std::string> record_socket;
        std::optional<std::uint32_t> driver;
        std::string socket;
    } rows[] = {
        {"the processor record names it", "LGA1700", 0x00500000, "LGA1700"},
        {"N/A in the record: the driver's third digit 5", "n/a", 0x00500000, "Socket 479"},
        {"no record: third and fourth digits 28", std::nullopt, 0x00280000, "Socket 478"},
        {"the stand-in driver's four zero bytes", std::nullopt, 0u, ""},
        {"no record, no driver", std::nullopt, std::nullopt, ""},
        {"a long designation is cut to 29", std::string(40, 'S'), std::nullopt, std::string(29, 'S')},
    };
    auto cpuid = Recorded("dothan.cpuid");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto probe = FixedProbe(2000.0, "No");
        // The lambdas refer to the current row, which is fine because probe and cpu don't live
        // past this iteration.
        probe.socket = [&] { return row.record_socket; };
        probe.driver_socket = [&] { return row.driver; };
        CpuInfo cpu(cpuid, probe);
        auto got = Marked<ProcessorInfoRecord>();
        cpu.FillRecord(got);
        EXPECT_EQ(Text(got.socket), row.socket);
    }
    // The third and fourth digits are 3 and 4 here, a pair that names no socket.
    EXPECT_EQ(SocketFromDriverAnswer(0x12345678), "");
}

TEST(CpuInfo, BusClockFromProcessorRecordGivesMultiplierOnFirstCall) {
    auto cpuid = Recorded("dothan.cpuid");
    auto probe = FixedProbe(2000.0, "No");
    // Counts the probe's calls, so the test can tell a remembered bus clock from one that was
    // asked for again.
    int asked = 0;
    probe.bus_clock = [&]() -> std::optional<int> {
        ++asked;
        return 133;
    };
    CpuInfo cpu(cpuid, probe);
    auto got = Marked<ProcessorInfoRecord>();
    cpu.FillRecord(got);
    // The figures fit together as 2000 / 133 = 15.04, shown as 15.0, then 2000 / 15 = 133.3, and
    // four times the unrounded value is 533.3. The bus clock shown is thus not the plain 133 the
    // probe returned.
    EXPECT_EQ(Text(got.multiplier), "x15.0");
    EXPECT_EQ(Text(got.bus_clock), "133.3");
    EXPECT_EQ(Text(got.fsb_clock), "533.3"); // family 6 model 13: four transfers a clock
    // Filling the record a second time must work from the bus clock that is already known.
    cpu.FillRecord(got);
    EXPECT_EQ(asked, 1); // asked only while unknown
}

// The rows vary the APIC ids in use, the logical processors per package and the cores per package.
// With 2 logical processors on 1 core, the lowest id bit selects the thread: ids 0 and 1 share a
// core and give "Yes", while 0 and 2 are on different ones and give "Disable". Two logical
// processors on two cores leave one thread per core, hence "No".
TEST(CpuInfo, HyperThreadingFromTopology) {
    struct Row {
        const char* what;
        std::vector<std::uint32_t> apic;
        std::uint32_t logical, cores;
        const char* answer;
    } rows[] = {
        {"one processor", {0}, 1, 1, "No"},
        {"two threads of one core", {0, 1}, 2, 1, "Yes"},
        {"capable but one thread a core in use", {0, 2}, 2, 1, "Disable"},
        {"two cores, one thread each", {0, 1}, 2, 2, "No"},
        {"two packages of two threads", {0, 1, 2, 3}, 2, 1, "Yes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(HyperThreadingFromTopology(row.apic, row.logical, row.cores), row.answer);
    }
}

TEST(CpuInfo, RecordedLeavesRejectDamagedLines) {
    // A valid line has six numbers: leaf, subleaf and four registers. The samples have one too
    // few, one too many, a word that is no number, and a number with a stray letter behind it.
    for (const char* text : {"0 0 1 2 3", "0 0 1 2 3 4 5", "0 0 1 2 3 zz", "0 0 1 2 3 4x"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(RecordedCpuid::Parse(text));
    }
    // A recording without leaves is valid; comments and blank lines aren't damage.
    EXPECT_TRUE(RecordedCpuid::Parse("# only a comment\n\n"));
}

namespace {

// "key<TAB>: value" lines of the first processor in /proc/cpuinfo.
std::map<std::string, std::string> CpuinfoFields() {
    std::map<std::string, std::string> fields;
    std::string text = platform_test::read_text("/proc/cpuinfo");
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        // The last line may lack a newline; at then moves past the end and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // A blank line separates processors, so reading stops after the first one.
        if (line.empty())
            break;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // The kernel pads keys with tabs before the colon, and lookups such as "model" need the
        // bare name.
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // Skips the colon and the space after it. A line that ends at its colon has no value, and
        // the check keeps substr from starting past its end, which would throw.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        fields[key] = value;
    }
    return fields;
}

std::string LscpuField(const std::string& text, const std::string& key) {
    // The newline in front and the colon behind tie the match to a whole label, so "Model" doesn't
    // find "Model name:".
    const auto at = text.find("\n" + key + ":");
    if (at == std::string::npos)
        return {};
    // The match starts at the newline, so the value begins after that newline, the key and the
    // colon: key.size() + 2 characters on. The search for the line's end starts at at + 1 to avoid
    // finding the same newline again.
    auto value = text.substr(at + key.size() + 2, text.find('\n', at + 1) - at - key.size() - 2);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

std::string Trimmed(std::string s) {
    // For text of spaces only, find_first_not_of gives npos and erase removes everything.
    s.erase(0, s.find_first_not_of(' '));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

// This processor against the kernel's /proc/cpuinfo and lscpu, extended numbers combined as the kernel does.
TEST(CpuInfoLive, MatchesProcCpuinfoAndLscpu) {
    HostCpuid cpuid;
    if (!cpuid.Available())
        GTEST_SKIP() << "this processor has no CPUID instruction";
    auto fields = CpuinfoFields();
    if (!fields.count("vendor_id"))
        GTEST_SKIP() << "/proc/cpuinfo names no x86 vendor";
    CpuInfo cpu(cpuid, FixedProbe(1000.0, "No"));
    const CpuFacts& f = cpu.Facts();
    // The extended family is added only when the base family is 15: 15 + 8 gives 23.
    std::uint32_t family = f.family == 0xF ? f.family + f.extended_family : f.family;
    // The extended model becomes the upper four bits: model 10 with extended model 9 gives 10 +
    // 144 = 154.
    std::uint32_t model = f.family >= 6 ? f.model + (f.extended_model << 4) : f.model;
    EXPECT_EQ(f.vendor_id, fields["vendor_id"]);
    EXPECT_EQ(std::to_string(family), fields["cpu family"]);
    EXPECT_EQ(std::to_string(model), fields["model"]);
    EXPECT_EQ(std::to_string(f.stepping), fields["stepping"]);

    // The C locale keeps the labels in English, which the lookups below depend on.
    const std::string lscpu = sysinfo_test::RunCommand("LC_ALL=C lscpu 2>/dev/null");
    // Skipping leaves the test here, so the record and brand checks further down don't run without
    // lscpu.
    if (lscpu.empty())
        GTEST_SKIP() << "lscpu did not run";
    EXPECT_EQ(f.vendor_id, LscpuField(lscpu, "Vendor ID"));
    EXPECT_EQ(std::to_string(family), LscpuField(lscpu, "CPU family"));
    EXPECT_EQ(std::to_string(model), LscpuField(lscpu, "Model"));
    EXPECT_EQ(std::to_string(f.stepping), LscpuField(lscpu, "Stepping"));

    ProcessorInfoRecord record{};
    cpu.FillRecord(record);
    // The maker in the record must match the one derived from the kernel's vendor text, not from
    // the CPUID answer again.
    EXPECT_EQ(Text(record.maker), MakerName(VendorFromId(fields["vendor_id"])));
    // The kernel keeps the brand string it read at boot; a virtual machine moved to another host since
    // then answers CPUID with the new host's brand.
    const std::string kernel_brand = Trimmed(fields["model name"]);
    // A differing brand is tolerated only when the kernel reports the hypervisor flag; on bare
    // hardware the two must agree.
    if (Trimmed(f.brand_string) != kernel_brand && fields["flags"].find("hypervisor") != std::string::npos)
        std::printf("note: CPUID brand \"%s\", the kernel's since boot \"%s\" (virtual machine)\n",
                    f.brand_string.c_str(), kernel_brand.c_str());
    else
        EXPECT_EQ(Trimmed(f.brand_string), kernel_brand);
    // Whichever way the comparison above went, the name in the record has to be CPUID's own brand
    // string, apart from spaces at the ends.
    EXPECT_EQ(Trimmed(f.brand_string) == kernel_brand ? kernel_brand : Trimmed(f.brand_string),
              Trimmed(Text(record.name)));
}

TEST(CpuInfoLive, ClockIsMeasured) {
    if (!qv::platform::host_cpu::has_cpuid())
        GTEST_SKIP() << "no time-stamp counter on this processor";
    const double mhz = MeasureHostClock();
    // The bounds are wide because the real clock isn't known; they catch a zero result or one in
    // the wrong unit.
    EXPECT_GT(mhz, 100.0);
    EXPECT_LT(mhz, 10000.0);
}

namespace {

// Intel leaves: signature, leaf-2 descriptor in EDX byte 0 (0 for none), brand string.
RecordedCpuid IntelLeaves(std::uint32_t family, std::uint32_t model, std::uint32_t stepping, std::uint8_t l2,
                          const std::string& brand, bool ht = false) {
    RecordedCpuid cpuid;
    cpuid.Set(0, 0, {2, kGenu, kNtel, kIneI});
    // Packs the signature as leaf 1 holds it: family 15, model 2, stepping 9 give 0xF29. With ht
    // set, EBX bits 16 to 23 state two logical processors and EDX bit 28 announces
    // hyper-threading.
    cpuid.Set(1, 0, {(family << 8) | (model << 4) | stepping, ht ? 0x00020000u : 0u, 0, ht ? 1u << 28 : 0u});
    cpuid.Set(2, 0, {1, 0, 0, l2});
    // Announces extended leaves up to 0x80000004, the last of the three that carry the brand
    // string.
    cpuid.Set(0x80000000, 0, {0x80000004, 0, 0, 0});
    std::string text = brand;
    // Three leaves of four 4-byte registers hold 48 bytes. Shorter brands are padded with NULs, so
    // each 16-byte copy below stays inside the text.
    text.resize(48, '\0');
    for (std::uint32_t leaf = 0; leaf < 3; ++leaf) {
        std::uint32_t r[4] = {};
        std::memcpy(r, text.data() + leaf * 16, 16);
        cpuid.Set(0x80000002 + leaf, 0, {r[0], r[1], r[2], r[3]});
    }
    return cpuid;
}

} // namespace

// The rows of the Intel name table.
TEST(CpuInfo, IntelNameTableRows) {
    // Rows with equal signatures show what else decides. Family 6, model 9, stepping 5 gives "0.13
    // micron" at 900 MHz with descriptor 0x7C, but "90 nm" at 1.10 GHz with 0x7D. The rated clock
    // comes from the brand string, as no clock is measured here. A bus and fsb of 0 mean that the
    // table sets none, as for 15,2 at 2.80 GHz.
    struct Row {
        const char* what;
        RecordedCpuid cpuid;
        std::string ht;
        std::string code, process, voltage, stepping_name, brand_table;
        int bus, fsb;
    } rows[] = {
        {"6,9 stepping 5 at 900 MHz", IntelLeaves(6, 9, 5, 0x7C, "Intel(R) Pentium(R) M processor 900MHz"),
         "No", "Dothan", "0.13 micron", "1.004V", "B1", "Intel(R) Pentium(R) M", 0, 0},
        {"6,9 stepping 5 at 1.10 GHz, 2 MB",
         IntelLeaves(6, 9, 5, 0x7D, "Intel(R) Pentium(R) M processor 1.10GHz"), "No", "Dothan", "90 nm",
         "0.956V-1.052V", "B1", "Intel(R) Pentium(R) M", 0, 0},
        {"6,15 stepping 6", IntelLeaves(6, 15, 6, 0x7D, "Intel(R) Core(TM)2 CPU 6300 @ 1.86GHz"), "No", "",
         "65 nm", "0.850V-1.3525V", "B2", "Unsupported", 0, 0},
        {"6,15 stepping 7", IntelLeaves(6, 15, 7, 0x7D, "Intel(R) Core(TM)2 CPU 6300 @ 1.86GHz"), "No", "",
         "65 nm", "1.100V-1.372V", "B3", "Unsupported", 0, 0},
        {"15,1 Willamette 256 KB at 1.30", IntelLeaves(15, 1, 2, 0x7A, "Intel(R) Pentium(R) 4 CPU 1.30GHz"),
         "No", "Willamatte", "0.18 micron", "1.75V", "", "Intel Pentium 4 processor", 100, 400},
        {"15,0 stepping 10 at 1.30", IntelLeaves(15, 0, 10, 0x7A, "Intel(R) Pentium(R) 4 CPU 1.30GHz"), "No",
         "Willamatte", "0.18 micron", "1.75V", "C1", "Intel Pentium 4 processor", 100, 400},
        {"15,0 stepping 7", IntelLeaves(15, 0, 7, 0x7A, "Intel(R) Pentium(R) 4 CPU 1.50GHz"), "No",
         "Willamatte", "0.18 micron", "1.75V", "B2", "Intel Pentium 4 processor", 100, 400},
        {"15,3 Prescott 1 MB at 2.40 without HT",
         IntelLeaves(15, 3, 4, 0x7C, "Intel(R) Pentium(R) 4 CPU 2.40GHz"), "No", "Prescott", "90 mn",
         "1.25V-1.400V", "", "Intel Pentium 4 processor", 133, 533},
        {"15,2 Northwood at 2.40 without HT or 1 MB",
         IntelLeaves(15, 2, 9, 0x7B, "Intel(R) Pentium(R) 4 CPU 2.40GHz"), "No", "Northwood", "0.13 micron",
         "1.45V-1.55V", "", "Intel Pentium 4 processor", 100, 400},
        {"15,4 Prescott 2 MB at 3.06", IntelLeaves(15, 4, 1, 0x7D, "Intel(R) Pentium(R) 4 CPU 3.06GHz"), "No",
         "Prescott", "65 mn", "1.25V-1.400V", "", "Intel Pentium 4 processor", 133, 533},
        {"15,2 at 2.50", IntelLeaves(15, 2, 7, 0x7B, "Intel(R) Pentium(R) 4 CPU 2.50GHz"), "No", "Northwood",
         "0.13 micron", "1.45V-1.55V", "", "Intel Pentium 4 processor", 100, 400},
        {"15,2 at another rating sets no bus",
         IntelLeaves(15, 2, 7, 0x7B, "Intel(R) Pentium(R) 4 CPU 2.80GHz"), "No", "Northwood", "0.13 micron",
         "1.45V-1.55V", "", "Intel Pentium 4 processor", 0, 0},
        {"6,14 sets nothing", IntelLeaves(6, 14, 8, 0x7D, "Genuine Intel(R) CPU T2400 @ 1.83GHz"), "No", "",
         "", "", "", "Unsupported", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Called without a CpuInfo or probe, so these results rest on the leaves and the
        // hyper-threading answer alone.
        const CpuFacts f = IdentifyProcessor(row.cpuid, row.ht);
        EXPECT_EQ(f.code_name, row.code);
        EXPECT_EQ(f.process, row.process);
        EXPECT_EQ(f.voltage, row.voltage);
        EXPECT_EQ(f.stepping_name, row.stepping_name);
        EXPECT_EQ(f.brand_table_name, row.brand_table);
        EXPECT_EQ(f.bus_clock, row.bus);
        EXPECT_EQ(f.fsb_rate, row.fsb);
    }
}
