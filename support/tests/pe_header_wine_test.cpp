// The PE header reader beside binutils' objdump on real executables: Wine's own PE32+ programs and DLLs
// in the prefix wineboot made, and the PE32 executables of Debian's clamav-testfiles (packed by real
// packers, with the odd headers packers write).

#include "support/pe_header.h"
#include "test_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pe = qv::pe;

struct DumpSection {
    std::string name;
    std::uint64_t size = 0, vma = 0, file_offset = 0;
};

// What `objdump -p -h` prints of a PE file.
struct Dump {
    std::string format;                        // "pei-i386", "pei-x86-64"
    std::map<std::string, std::string> fields; // "SectionAlignment" -> "00001000"
    std::map<unsigned, pe::DataDirectory> directories;
    std::vector<DumpSection> sections;

    std::uint64_t Hex(const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? ~0ull : std::stoull(it->second, nullptr, 16);
    }
};

Dump Objdump(const fs::path& file) {
    // TZ: objdump prints the time stamp in local time.
    const std::string text =
        platform_test::run_command("TZ=UTC objdump -p -h '" + file.string() + "' 2>/dev/null");
    Dump d;
    std::istringstream lines(text);
    std::string line;
    bool in_directories = false, in_sections = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (auto at = line.find("file format "); at != std::string::npos && d.format.empty()) {
            d.format = line.substr(at + 12);
        } else if (line.starts_with("Sections:")) {
            in_sections = true;
        } else if (in_sections && !first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) {
            //   0 .text         0002e890  000000007b601000  000000007b601000  00001000  2**4
            // An empty name leaves one column out.
            std::vector<std::string> t{first};
            for (std::string word; words >> word;)
                t.push_back(word);
            if (t.size() < 6)
                continue;
            const std::size_t n = t.size();
            DumpSection s;
            for (std::size_t i = 1; i + 5 < n; ++i)
                s.name += (i > 1 ? " " : "") + t[i];
            s.size = std::stoull(t[n - 5], nullptr, 16);
            s.vma = std::stoull(t[n - 4], nullptr, 16);
            s.file_offset = std::stoull(t[n - 2], nullptr, 16);
            d.sections.push_back(s);
        } else if (line.starts_with("The Data Directory")) {
            in_directories = true;
        } else if (in_directories && first.empty()) {
            in_directories = false;
        } else if (in_directories && first == "Entry") {
            // Entry 2 00007000 000000b4 Resource Directory [.rsrc]
            std::string index, rva, size;
            words >> index >> rva >> size;
            d.directories[static_cast<unsigned>(std::stoul(index, nullptr, 16))] =
                pe::DataDirectory{static_cast<std::uint32_t>(std::stoul(rva, nullptr, 16)),
                                  static_cast<std::uint32_t>(std::stoul(size, nullptr, 16))};
        } else if (first == "Time/Date") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            // The export table's own "Time/Date stamp" comes later.
            d.fields.emplace(first, rest);
        } else if (!first.empty() && !in_sections) {
            // Magic			020b	(PE32+)
            std::string value;
            words >> value;
            d.fields.emplace(first, value);
        }
    }
    return d;
}

std::string CTime(std::uint32_t stamp) {
    std::time_t t = stamp;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[64];
    std::strftime(out, sizeof out, "%a %b %e %H:%M:%S %Y", &tm);
    return out;
}

// The size objdump shows of an image's section: its virtual size when the raw data is only padding past it
// or when it holds uninitialised data alone, else its raw size.
std::uint64_t ObjdumpSectionSize(const pe::Section& s) {
    constexpr std::uint32_t kUninitialisedData = 0x80;
    const bool uninitialised = (s.characteristics & kUninitialisedData) && s.raw_size == 0;
    return s.virtual_size > 0 && (uninitialised || s.raw_size > s.virtual_size) ? s.virtual_size : s.raw_size;
}

void ExpectSameAsObjdump(const fs::path& file, std::uint16_t magic) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto h = pe::ReadHeaders(bytes);
    ASSERT_TRUE(h) << h.error().message();
    const Dump d = Objdump(file);
    ASSERT_FALSE(d.sections.empty()) << "objdump printed no sections";

    EXPECT_EQ(h->optional.magic, magic);
    EXPECT_EQ(d.Hex("Magic"), h->optional.magic);
    const std::map<std::string, std::uint16_t> machines = {{"pei-i386", 0x14C}, {"pei-x86-64", 0x8664}};
    ASSERT_TRUE(machines.contains(d.format)) << d.format;
    EXPECT_EQ(machines.at(d.format), h->file.machine);
    EXPECT_EQ(d.Hex("Characteristics"), h->file.characteristics);
    EXPECT_EQ(d.fields.at("Time/Date"), CTime(h->file.time_date_stamp));
    EXPECT_EQ(d.Hex("AddressOfEntryPoint"), h->optional.entry_point);
    EXPECT_EQ(d.Hex("ImageBase"), h->optional.image_base);
    EXPECT_EQ(d.Hex("SectionAlignment"), h->optional.section_alignment);
    EXPECT_EQ(d.Hex("FileAlignment"), h->optional.file_alignment);
    EXPECT_EQ(d.Hex("SizeOfImage"), h->optional.image_size);
    EXPECT_EQ(d.Hex("SizeOfHeaders"), h->optional.headers_size);
    EXPECT_EQ(d.Hex("Subsystem"), h->optional.subsystem);
    EXPECT_EQ(d.Hex("NumberOfRvaAndSizes"), h->optional.directory_count);
    // objdump lists all sixteen directories, zero where the header holds none.
    for (const auto& [index, directory] : d.directories) {
        SCOPED_TRACE("directory " + std::to_string(index));
        const pe::DataDirectory ours =
            index < h->optional.directories_held ? h->optional.directory_table[index] : pe::DataDirectory{};
        EXPECT_EQ(ours.rva, directory.rva);
        EXPECT_EQ(ours.size, directory.size);
    }

    ASSERT_EQ(h->sections.size(), d.sections.size());
    for (std::size_t i = 0; i < d.sections.size(); ++i) {
        const pe::Section& s = h->sections[i];
        SCOPED_TRACE(d.sections[i].name);
        // A long name is stored as "/offset" into the symbol string table, which objdump looks up. Names
        // with spaces or control bytes (packers write them) objdump prints in its own way.
        const bool plain = std::all_of(s.name.begin(), s.name.end(),
                                       [](char c) { return std::isgraph(static_cast<unsigned char>(c)); });
        if (s.name.starts_with('/')) {
            EXPECT_GT(d.sections[i].name.size(), pe::kSectionNameSize);
        } else if (plain) {
            EXPECT_EQ(s.name, d.sections[i].name);
        }
        EXPECT_EQ(h->optional.image_base + s.virtual_address, d.sections[i].vma);
        EXPECT_EQ(s.raw_pointer, d.sections[i].file_offset);
        EXPECT_EQ(ObjdumpSectionSize(s), d.sections[i].size);
    }
}

bool HaveObjdump() {
    return std::system("objdump --version >/dev/null 2>&1") == 0;
}

TEST(PeHeaderOracle, Pe32PlusOfWine) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    if (!prefix || !*prefix)
        GTEST_SKIP() << "QV_WINE_PREFIX is not set";
    ASSERT_TRUE(HaveObjdump()) << "install binutils (scripts/install-deps)";
    const fs::path windows = fs::path(prefix) / "drive_c/windows";
    for (const char* name :
         {"system32/kernel32.dll", "system32/ntdll.dll", "system32/user32.dll", "system32/shell32.dll",
          "system32/msvcrt.dll", "system32/wineboot.exe", "notepad.exe", "regedit.exe"})
        ExpectSameAsObjdump(windows / name, pe::kMagicPe32Plus);
}

TEST(PeHeaderOracle, Pe32OfPackers) {
    const fs::path folder = "/usr/share/clamav-testfiles";
    ASSERT_TRUE(fs::is_directory(folder)) << "install clamav-testfiles (scripts/install-deps)";
    ASSERT_TRUE(HaveObjdump()) << "install binutils (scripts/install-deps)";
    for (const char* name :
         {"clam.exe", "clam-upx.exe", "clam-aspack.exe", "clam-fsg.exe", "clam-mew.exe", "clam-nsis.exe",
          "clam-pespin.exe", "clam-petite.exe", "clam-wwpack.exe", "clam-yc.exe"})
        ExpectSameAsObjdump(folder / name, pe::kMagicPe32);
}

} // namespace
