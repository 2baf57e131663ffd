/*
 * Turns CPUID answers into facts about the processor and formats them into the processor record.
 * Identification runs once, in the constructor: IdentifyProcessor decodes the registers into
 * CpuFacts, and for Intel the name table then adds or replaces texts chosen by signature, L2 size
 * and clock rating. FillRecord runs per request: it asks the probe for bus clock, clock, socket
 * and hyper-threading again and writes the fields. Both phases share m_facts, so a bus clock found
 * by the table or by an earlier call is kept and decides whether a multiplier can be derived.
 */
#include "cpu_info.h"

#include "record_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace sysinfo {

namespace {

// The arguments go through C varargs, so pass numbers or C strings, not std::string. Text beyond
// 127 characters is cut off.
std::string Format(const char* format, auto... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Takes the lowest byte first, the order in which CPUID packs text: 0x756E6547 becomes "Genu". The
// result has 4 characters even when some are NUL, so callers have to trim.
std::string RegisterText(std::uint32_t value) {
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i)
        text[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
}

bool Bit(std::uint32_t value, int bit) {
    return ((value >> bit) & 1u) != 0;
}

// The last blank-separated word of the brand string, upper-cased, without "GHZ" and "MHZ": "1.60".
std::string ClockRating(std::string brand) {
    // The brand string may end in padding; without this trim the last word would be empty.
    // "Intel(R) Pentium(R) M processor 1.60GHz" ends as "1.60", and an empty brand gives an empty
    // rating that matches no table row.
    while (!brand.empty() && (brand.back() == ' ' || brand.back() == '\0'))
        brand.pop_back();
    std::string word =
        brand.substr(brand.find_last_of(' ') == std::string::npos ? 0 : brand.find_last_of(' ') + 1);
    for (char& c : word)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const char* unit : {"GHZ", "MHZ"})
        for (auto at = word.find(unit); at != std::string::npos; at = word.find(unit))
            word.erase(at, 3);
    return word;
}

// The Intel identification texts of the name table (the model names of other vendors show nowhere).
void IntelNameTable(CpuFacts& f, const std::string& hyper_threading) {
    // Later assignments replace earlier ones, so the order of the blocks decides which text wins.
    // The caches, signature and brand string must already be filled in. An L2 size of -1 (no
    // descriptor) matches none of the exact sizes below.
    const std::string rating = ClockRating(f.brand_string);
    const int l2 = f.caches.l2;
    if (f.family == 6 && f.model == 9 && f.stepping == 5) {
        f.brand_table_name = "Intel(R) Pentium(R) M";
        if (l2 == 1024)
            f.process = "0.13 micron";
        else if (l2 == 2048)
            f.process = "90 nm";
        f.stepping_name = "B1";
        // The rating refines what the L2 size chose: at "900" the process is set again, while the
        // other ratings keep the value from above.
        if (rating == "900") {
            f.code_name = "Dothan";
            f.process = "0.13 micron";
            f.voltage = "1.004V";
            f.socket = "Socket 479";
        } else if (rating == "1.10") {
            f.code_name = "Dothan";
            if (l2 == 1024)
                f.voltage = "1.18V";
            else if (l2 == 2048)
                f.voltage = "0.956V-1.052V";
        } else if (rating == "1.20") {
            f.code_name = "Dothan";
            f.voltage = "1.18V";
        } else if (rating == "2.00") {
            f.code_name = "Dothan";
            f.voltage = "1.34V-1.276V";
        }
    } else if (f.family == 6 && f.model == 13) {
        if (l2 == 1024)
            f.process = "0.13 micron";
        else if (l2 == 2048)
            f.process = "90 nm";
        f.code_name = "Dothan";
        f.brand_table_name = "Intel(R) Pentium(R) M";
    } else if (f.family == 6 && f.model == 15 && (f.stepping == 6 || f.stepping == 7)) {
        f.socket = "LGA 775";
        f.process = "65 nm";
        f.voltage = f.stepping == 6 ? "0.850V-1.3525V" : "1.100V-1.372V";
        f.stepping_name = f.stepping == 6 ? "B2" : "B3";
    } else if (f.family == 15) {
        f.brand_table_name = "Intel Pentium 4 processor";
        if (l2 == 256) {
            f.voltage = "1.75V";
            f.process = "0.18 micron";
            f.code_name = "Willamatte";
        } else if (l2 == 512) {
            f.voltage = "1.45V-1.55V";
            f.process = "0.13 micron";
            f.code_name = "Northwood";
        } else if (l2 == 1024) {
            f.voltage = "1.25V-1.400V";
            f.code_name = "Prescott";
            f.process = "90 mn";
        } else if (l2 == 2048) {
            f.voltage = "1.25V-1.400V";
            f.code_name = "Prescott";
            f.process = "65 mn";
        }
        f.socket = l2 < 1024 ? "Socket 478" : "LGA 775";
        // A bus clock set here lets the constructor derive the multiplier at once and keeps
        // FillRecord from asking the probe for one.
        if (rating == "3.06" || rating == "2.53" || rating == "2.20") {
            f.bus_clock = 133;
            f.fsb_rate = 533;
        } else if (rating == "2.50") {
            f.bus_clock = 100;
            f.fsb_rate = 400;
        } else if (rating == "2.40") {
            // This rating alone does not settle the bus clock, so hyper-threading is tested first
            // and the L2 size second. "Disable" is not "Yes" and therefore falls through to the L2
            // test.
            f.socket = "Socket 478";
            if (hyper_threading == "Yes") {
                f.bus_clock = 200;
                f.fsb_rate = 800;
            } else if (l2 == 1024) {
                f.bus_clock = 133;
                f.fsb_rate = 533;
            } else {
                f.bus_clock = 100;
                f.fsb_rate = 400;
            }
        } else if (rating == "1.30") {
            f.socket = "Socket 423";
            f.bus_clock = 100;
            f.fsb_rate = 400;
            f.voltage = "1.75V";
            f.process = "0.18 micron";
            if (f.model == 0 && f.stepping == 10)
                f.stepping_name = "C1";
            else if (f.model == 0 && f.stepping == 7)
                f.stepping_name = "B2";
        }
        // Comes after the rating branches so that it wins: this signature gets 100 MHz and Socket
        // 423 whatever the rating chose.
        if (f.model == 0 && f.stepping == 7) {
            f.bus_clock = 100;
            f.fsb_rate = 400;
            f.socket = "Socket 423";
            f.voltage = "1.75V";
            f.stepping_name = "B2";
        }
    }
}

} // namespace

// Compares the whole identifier, case and blanks included, so the trailing blank of the UMC text
// matters. Two vendors have two spellings each; an unlisted identifier gives Unknown.
CpuVendor VendorFromId(std::string_view id) {
    if (id == "GenuineIntel")
        return CpuVendor::Intel;
    if (id == "UMC UMC UMC ")
        return CpuVendor::Umc;
    if (id == "AuthenticAMD" || id == "AMD ISBETTER")
        return CpuVendor::Amd;
    if (id == "CyrixInstead")
        return CpuVendor::Cyrix;
    if (id == "NexGenDriven")
        return CpuVendor::NexGen;
    if (id == "CentaurHauls")
        return CpuVendor::Centaur;
    if (id == "RiseRiseRise")
        return CpuVendor::Rise;
    if (id == "GenuineTMx86" || id == "TransmetaCPU")
        return CpuVendor::Transmeta;
    if (id == "Geode By NSC")
        return CpuVendor::NationalSemiconductor;
    return CpuVendor::Unknown;
}

const char* MakerName(CpuVendor vendor) {
    switch (vendor) {
    case CpuVendor::Intel:
        return "Intel Corporation";
    case CpuVendor::Umc:
        return "United Microelectronics Corp.";
    case CpuVendor::Amd:
        return "Advanced Micro Devices";
    case CpuVendor::Cyrix:
        return "Cyrix Corp., VIA Inc.";
    case CpuVendor::NexGen:
        return "NexGen Inc., Advanced Micro Devices";
    case CpuVendor::Centaur:
        return "IDT\\Centaur, Via Inc.";
    case CpuVendor::Rise:
        return "Rise";
    case CpuVendor::Transmeta:
        return "Transmeta";
    case CpuVendor::NationalSemiconductor:
        return "National Semiconductor";
    case CpuVendor::Unknown:
        // Leaving the switch instead of returning here lets the last line also serve a value
        // outside the enumeration.
        break;
    }
    return "Unknown Manufacturer";
}

const char* BrandTableName(std::uint32_t index) {
    static const char* const names[24] = {
        "Unsupported",
        "Intel Celeron processor",
        "Pentium III processor",
        "Intel Pentium III Xeon processor",
        "Intel Pentium III processor",
        "Unsupported",
        "Mobile Intel Pentium III processor-M",
        "Mobile Intel Celeron processor",
        "Intel Pentium 4 processor",
        "Intel Pentium 4 processor",
        "Intel Celeron processor",
        "Intel Xeon(TM) processor",
        "Intel Xeon(TM) processor MP",
        "Unsupported",
        "Mobile Intel Pentium 4 processor-M",
        "Mobile Intel Celeron processor",
        "brand 16",
        "Mobile Genuine Intel processor",
        "Mobile Intel Celeron-M Processor",
        "Mobile Intel Celeron processor",
        "Intel Celeron processor",
        "Mobile Genuine Intel processor",
        "Intel Pentium M processor",
        "Mobile Intel Celeron processor",
    };
    // The index comes from one byte and can reach 255. Callers store the result in a std::string,
    // so the fallback is an empty text and not a null pointer.
    return index < 24 ? names[index] : "";
}

const char* ProcessorTypeName(std::uint32_t type) {
    static const char* const names[4] = {"Original OEM processor", "OverDrive(R) processor", "Dual processor",
                                         "Intel reserved"};
    // The mask keeps the index inside the four entries for any argument.
    return names[type & 3];
}

// Each size can only grow, so the order of descriptors does not matter and the largest one wins:
// 0x2C followed by 0x0A leaves the L1 data cache at 32. Sizes are in KB, the trace cache in K
// instructions.
void ApplyCacheDescriptor(CpuCaches& c, std::uint8_t d) {
    auto raise = [](int& size, int value) { size = std::max(size, value); };
    switch (d) {
    case 0x70:
        raise(c.trace, 12);
        break;
    case 0x71:
        raise(c.trace, 16);
        break;
    case 0x72:
        raise(c.trace, 32);
        break;
    case 0x73:
        raise(c.trace, 64);
        break;
    case 0x0A:
    case 0x66:
        raise(c.l1_data, 8);
        break;
    case 0x0C:
    case 0x10:
    case 0x60:
    case 0x67:
        raise(c.l1_data, 16);
        break;
    case 0x2C:
    case 0x68:
        raise(c.l1_data, 32);
        break;
    case 0x06:
        raise(c.l1_instruction, 8);
        break;
    case 0x08:
    case 0x15:
    case 0x77:
        raise(c.l1_instruction, 16);
        break;
    case 0x30:
        raise(c.l1_instruction, 32);
        break;
    case 0x1A:
        raise(c.l2, 96);
        break;
    case 0x39:
    case 0x3B:
    case 0x41:
    case 0x79:
    case 0x81:
        raise(c.l2, 128);
        break;
    case 0x3A:
        raise(c.l2, 192);
        break;
    case 0x3C:
    case 0x42:
    case 0x7A:
    case 0x7E:
    case 0x82:
        raise(c.l2, 256);
        break;
    case 0x3D:
        raise(c.l2, 384);
        break;
    case 0x3E:
    case 0x43:
    case 0x7B:
    case 0x7F:
    case 0x83:
    case 0x86:
        raise(c.l2, 512);
        break;
    case 0x44:
    case 0x78:
    case 0x7C:
    case 0x84:
    case 0x87:
        raise(c.l2, 1024);
        break;
    case 0x45:
    case 0x7D:
    case 0x85:
        raise(c.l2, 2048);
        break;
    case 0x40:
        // Lifts -1 to 0 but never lowers a size that is already known. FillRecord leaves the field
        // out for both 0 and -1.
        raise(c.l2, 0);
        break;
    case 0x22:
        raise(c.l3, 512);
        break;
    case 0x23:
        raise(c.l3, 1024);
        break;
    case 0x25:
    case 0x88:
        raise(c.l3, 2048);
        break;
    case 0x8D:
        raise(c.l3, 3072);
        break;
    case 0x29:
    case 0x46:
    case 0x49:
    case 0x89:
        raise(c.l3, 4096);
        break;
    case 0x4A:
        raise(c.l3, 6144);
        break;
    case 0x47:
    case 0x4B:
    case 0x8A:
        raise(c.l3, 8192);
        break;
    case 0x4C:
        raise(c.l3, 12288);
        break;
    case 0x4D:
        raise(c.l3, 16384);
        break;
    // Descriptors without a size in this table, the empty descriptor 0 among them, change nothing.
    default:
        break;
    }
}

CpuFacts IdentifyProcessor(const CpuidSource& cpuid, const std::string& hyper_threading) {
    CpuFacts f;
    // Without CPUID the defaults are returned with identified false, which also keeps the
    // constructor and FillRecord from measuring.
    if (!cpuid.Available())
        return f;
    f.identified = true;
    const CpuidRegisters leaf0 = cpuid.Query(0);
    const std::uint32_t max_leaf = leaf0.eax;

    if (max_leaf >= 2) {
        const CpuidRegisters first = cpuid.Query(2);
        // The low byte of EAX says how often leaf 2 has to be queried for the full list. A zero is
        // raised to 1 so that the answer already read is still decoded.
        const unsigned runs = std::max(1u, first.eax & 0xFF);
        for (unsigned run = 0; run < runs; ++run) {
            const CpuidRegisters r = run == 0 ? first : cpuid.Query(2);
            // Starts at byte 1 because byte 0 of EAX is the count, not a descriptor. EAX
            // 0x665B5001 means one run with descriptors 0x50, 0x5B and 0x66, of which 0x66 raises
            // the L1 data cache to 8.
            for (int byte = 1; byte < 4; ++byte)
                ApplyCacheDescriptor(f.caches, static_cast<std::uint8_t>(r.eax >> (8 * byte)));
            for (std::uint32_t reg : {r.ebx, r.ecx, r.edx})
                for (int byte = 0; byte < 4; ++byte)
                    ApplyCacheDescriptor(f.caches, static_cast<std::uint8_t>(reg >> (8 * byte)));
        }
    }

    // The identifier is spelled in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". Any other
    // order would make VendorFromId answer Unknown.
    f.vendor_id = RegisterText(leaf0.ebx) + RegisterText(leaf0.edx) + RegisterText(leaf0.ecx);
    f.vendor = VendorFromId(f.vendor_id);
    const bool intel = f.vendor == CpuVendor::Intel;
    // When leaf 1 is not offered, zeroed registers stand in, so the signature fields become 0 and
    // the feature flags taken from it stay false.
    const CpuidRegisters leaf1 = max_leaf >= 1 ? cpuid.Query(1) : CpuidRegisters{};
    // The signature is cut into bit fields: 0x6F6 gives stepping 6, model 15, family 6. The
    // extended model and family are kept apart and not added in, and the name table compares these
    // plain values.
    f.stepping = leaf1.eax & 0xF;
    f.model = (leaf1.eax >> 4) & 0xF;
    f.family = (leaf1.eax >> 8) & 0xF;
    f.type = (leaf1.eax >> 12) & 0x3;
    f.extended_model = (leaf1.eax >> 16) & 0xF;
    f.extended_family = (leaf1.eax >> 20) & 0xFF;
    f.brand_index = leaf1.ebx & 0xFF;
    // A first choice by brand index; IntelNameTable may replace it further down.
    f.brand_table_name = BrandTableName(f.brand_index);

    auto& ft = f.features;
    const std::uint32_t d = leaf1.edx, c = leaf1.ecx;
    ft.fpu = Bit(d, 0);
    ft.tsc = Bit(d, 4);
    ft.apic = Bit(d, 9);
    ft.mtrr = Bit(d, 12);
    ft.cmov = Bit(d, 15);
    ft.serial = Bit(d, 18);
    ft.acpi = Bit(d, 22);
    ft.mmx = Bit(d, 23);
    ft.sse = Bit(d, 25);
    ft.sse2 = Bit(d, 26);
    ft.thermal = Bit(d, 29);
    ft.ia64 = Bit(d, 30);
    ft.sse3 = Bit(c, 0);
    ft.vmx = Bit(c, 5);
    ft.est = Bit(c, 7);
    ft.tm2 = Bit(c, 8);
    ft.sse4 = Bit(c, 9);
    // For other vendors the hyper-threading flag stays false and the logical count and APIC
    // identifier stay 0.
    if (intel) {
        ft.hyper_threading = Bit(d, 28);
        // EBX bits 16 to 23 hold the logical processor count, which has a meaning only with the
        // flag set; otherwise the package counts as one.
        f.logical_per_package = ft.hyper_threading ? (leaf1.ebx >> 16) & 0xFF : 1;
        if (ft.hyper_threading && ft.apic)
            f.apic_id = leaf1.ebx >> 24;
    }

    // The answer has the top bit set, as in 0x80000004; masking it leaves 4 for the comparisons
    // below. A source that answers zeros gives 0, and both extended blocks are skipped.
    const std::uint32_t max_extended = cpuid.Query(0x80000000).eax & 0x7FFFFFFF;
    if (max_extended >= 0x4) {
        // Three leaves with four registers each give up to 48 characters of brand text.
        for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
            const CpuidRegisters r = cpuid.Query(leaf);
            f.brand_string +=
                RegisterText(r.eax) + RegisterText(r.ebx) + RegisterText(r.ecx) + RegisterText(r.edx);
        }
        // Cuts the string at its first NUL, since the register texts carry their padding along.
        f.brand_string.resize(std::strlen(f.brand_string.c_str()));
        // Intel brand strings can be padded on the left. For a string of blanks find_first_not_of
        // gives npos, which the minimum turns into the string's length, so the result is empty.
        if (intel)
            f.brand_string.erase(0, std::min(f.brand_string.find_first_not_of(' '), f.brand_string.size()));
    }
    if (max_extended >= 0x1) {
        const std::uint32_t e = cpuid.Query(0x80000001).edx;
        // The vendor decides which bits of the same register are read, so nx and em64t stay false
        // outside Intel, and the 3DNow! flags stay false on Intel.
        if (intel) {
            ft.nx = Bit(e, 20);
            ft.em64t = Bit(e, 29);
        } else {
            ft.now3d = Bit(e, 31);
            ft.now3d_plus = Bit(e, 30);
            ft.amd_mmx = Bit(e, 22);
            ft.mp = Bit(e, 19);
            // AMD reports this in bit 22, the same bit as amd_mmx, and Cyrix in bit 24; other
            // vendors get false.
            ft.mmx_plus =
                f.vendor == CpuVendor::Amd ? Bit(e, 22) : f.vendor == CpuVendor::Cyrix && Bit(e, 24);
        }
    }

    if (ft.serial && max_leaf >= 3) {
        const CpuidRegisters r = cpuid.Query(3);
        // Writes one register as two groups of four digits: 0x0123ABCD becomes "0123-abcd". Three
        // registers joined by "-" make six groups.
        auto bytes = [](std::uint32_t v) {
            return Format("%.2x%.2x-%.2x%.2x", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        };
        f.serial = bytes(r.ebx) + "-" + bytes(r.ecx) + "-" + bytes(r.edx);
    }

    // Has to run last: it reads the signature, L2 size and brand string gathered above and
    // replaces the brand-index name.
    if (intel)
        IntelNameTable(f, hyper_threading);
    return f;
}

std::string SocketFromDriverAnswer(std::uint32_t answer) {
    // Eight digits with leading zeros keep the positions fixed, so digits[2] is bits 20 to 23. An
    // answer of 0x00280000 gives "Socket 478" and 0x00500000 gives "Socket 479".
    const std::string digits = Format("%08x", answer);
    if (digits[2] == '5')
        return "Socket 479";
    if (digits[2] == '2' && digits[3] == '8')
        return "Socket 478";
    return {};
}

std::string ExtensionList(const CpuFeatures& f) {
    // The order here is the order in the record's text: MMX and SSE together give "MMX,SSE".
    const std::pair<bool, const char*> names[] = {
        {f.mmx, "MMX"},     {f.sse, "SSE"},       {f.sse2, "SSE2"},    {f.sse3, "SSE3"},
        {f.sse4, "SSE4"},   {f.vmx, "VMX"},       {f.ia64, "IA64"},    {f.est, "EST/SpeedStep"},
        {f.em64t, "EM64T"}, {f.mmx_plus, "MMX+"}, {f.now3d, "3DNow!"}, {f.now3d_plus, "3DNow!+"},
    };
    std::string list;
    for (const auto& [set, name] : names) {
        if (!set)
            continue;
        if (!list.empty())
            list += ',';
        list += name;
    }
    return list;
}

std::string HyperThreadingFromTopology(const std::vector<std::uint32_t>& apic_ids,
                                       std::uint32_t logical_per_package, std::uint32_t cores_per_package) {
    // Zero counts are raised to 1 so that the division below is defined.
    logical_per_package = std::max(1u, logical_per_package);
    cores_per_package = std::max(1u, cores_per_package);
    const std::uint32_t logical_per_core = std::max(1u, logical_per_package / cores_per_package);
    // The number of bits needed to tell count items apart: 1 gives 0, 2 gives 1, and both 3 and 4
    // give 2. The limit of 31 keeps the shift within 32 bits.
    auto width = [](std::uint32_t count) {
        unsigned bits = 0;
        while ((1u << bits) < count && bits < 31)
            ++bits;
        return bits;
    };
    const unsigned smt_bits = width(logical_per_core);
    const unsigned core_bits = width(cores_per_package);
    std::set<std::uint32_t> packages;
    // Core numbers repeat from package to package, so a core is identified by the pair.
    std::set<std::pair<std::uint32_t, std::uint32_t>> cores;
    for (std::uint32_t apic : apic_ids) {
        const std::uint32_t core = (apic >> smt_bits) & ((1u << core_bits) - 1);
        // Shifting a 32-bit value by 32 or more is undefined; when no bits are left for the
        // package, everything counts as package 0.
        const std::uint32_t package = smt_bits + core_bits >= 32 ? 0 : apic >> (smt_bits + core_bits);
        packages.insert(package);
        cores.insert({package, core});
    }
    // Both branches of the published method give the same answer.
    if (logical_per_core == 1)
        return "No";
    // Fewer cores than processors means that two of them share a core. With 2 logical processors
    // and 1 core per package, identifiers 0 and 1 both map to core 0 and give "Yes"; identifiers 0
    // and 2 fall into separate packages and give "Disable".
    if (cores.size() < apic_ids.size())
        return "Yes";
    return "Disable";
}

CpuInfo::CpuInfo(const CpuidSource& cpuid, ProcessorProbe probe) : m_probe(std::move(probe)) {
    // Assigned in the body because m_facts is declared before m_probe: an initializer for it would
    // run before m_probe exists.
    m_facts = IdentifyProcessor(cpuid, m_probe.hyper_threading ? m_probe.hyper_threading() : "No");
    if (m_facts.identified)
        MeasureClock();
}

void CpuInfo::MeasureClock() {
    m_clock = m_probe.measure_clock ? m_probe.measure_clock() : 0.0;
    // Reset first, so that an early return leaves no values from a previous measurement for
    // FillRecord to print.
    m_multiplier = m_measured_bus = m_effective_fsb = 0;
    if (m_facts.bus_clock <= 0 || m_clock <= 0)
        return;
    // Rounds to the nearest whole multiplier: 3060 MHz on a 133 MHz bus gives 23.008 and so 23.
    // The measured bus is then 3060 / 23 = 133.04 MHz.
    m_multiplier = std::floor(m_clock / m_facts.bus_clock + 0.5);
    // A clock below half the bus clock rounds to 0, which must not become the divisor.
    if (m_multiplier <= 0)
        return;
    m_measured_bus = m_clock / m_multiplier;
    const bool intel = m_facts.vendor == CpuVendor::Intel;
    const std::uint32_t family = m_facts.family, model = m_facts.model;
    // These processors transfer data four times per bus clock, so 133.04 MHz counts as about
    // 532.2. Other Intel family 6 models keep 0, and the record gets no FSB clock.
    if (intel && ((family == 6 && (model == 13 || model == 15)) || family == 15)) {
        m_facts.fsb_rate = m_facts.bus_clock * 4;
        m_effective_fsb = m_measured_bus * 4;
    } else if (intel && family != 6) {
        m_effective_fsb = m_measured_bus;
    }
}

void CpuInfo::FillRecord(ProcessorInfoRecord& r) {
    CpuFacts& f = m_facts;
    if (f.identified) {
        // The bus clock is asked before the clock is measured, so the first call already derives the
        // multiplier from it.
        if (f.bus_clock == 0) {
            const auto bus = m_probe.bus_clock ? m_probe.bus_clock() : std::nullopt;
            // A failed reading is stored as -1 rather than 0, so later calls do not ask again and
            // MeasureClock derives nothing from it.
            f.bus_clock = bus ? *bus : -1;
        }
        MeasureClock();
        // Cleared at each call, so the record shows a socket answered for in this call and not one
        // from the name table or an earlier request.
        f.socket.clear();
        if (auto socket = m_probe.socket ? m_probe.socket() : std::nullopt) {
            // The upper-cased copy serves the comparison only; the socket is stored in its
            // original spelling, at most 29 characters. "n/a" or an empty answer leaves it empty,
            // and the driver is asked next.
            std::string upper = *socket;
            for (char& ch : upper)
                ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
            if (upper != "N/A" && !socket->empty())
                f.socket = socket->substr(0, 29);
        }
        if (f.socket.empty()) {
            if (auto answer = m_probe.driver_socket ? m_probe.driver_socket() : std::nullopt)
                f.socket = SocketFromDriverAnswer(*answer);
        }
    }
    const std::string ht = f.identified && m_probe.hyper_threading ? m_probe.hyper_threading() : "No";

    // From here on the record is written even for an unidentified processor, with "Unknown
    // Manufacturer" and zeros from the default facts.
    WriteField(r.maker, MakerName(f.vendor));
    WriteField(r.type, ProcessorTypeName(f.type));
    WriteField(r.model, Format("%x", f.model));
    WriteField(r.family, Format("%x", f.family));
    WriteField(r.stepping, Format("%x", f.stepping));
    WriteField(r.stepping_name, f.stepping_name);
    WriteField(r.extended_family, Format("%x", f.extended_family));
    WriteField(r.extended_model, Format("%x", f.extended_model));
    WriteField(r.code_name, f.code_name);
    WriteField(r.socket, f.socket);
    // An unknown or absent cache leaves its field untouched, so the field keeps whatever the
    // caller's record held. The same goes for the multiplier and bus fields below.
    if (f.caches.trace > 0)
        WriteField(r.trace_cache, Format("%dK Instructions", f.caches.trace));
    if (f.caches.l1_data > 0)
        WriteField(r.l1_data_cache, Format("%d KB", f.caches.l1_data));
    if (f.caches.l1_instruction > 0)
        WriteField(r.l1_instruction_cache, Format("%d KB", f.caches.l1_instruction));
    if (f.caches.l2 > 0)
        WriteField(r.l2_cache, Format("%d KB", f.caches.l2));
    if (f.caches.l3 > 0)
        WriteField(r.l3_cache, Format("%d KB", f.caches.l3));
    WriteField(r.serial_number, f.serial);
    WriteField(r.brand_table_name, f.brand_table_name);
    WriteField(r.name, f.brand_string.empty() ? f.name_table_text : f.brand_string);
    WriteField(r.clock, Format("%.2fMHz", m_clock));
    WriteField(r.extensions, ExtensionList(f.features));
    WriteField(r.process, f.process);
    WriteField(r.hyper_threading, ht);
    if (m_multiplier > 0)
        WriteField(r.multiplier, Format("x%.1f", m_multiplier));
    if (m_measured_bus > 0)
        WriteField(r.bus_clock, Format("%.1f", m_measured_bus));
    if (m_effective_fsb > 0)
        WriteField(r.fsb_clock, Format("%.1f", m_effective_fsb));
    WriteField(r.voltage, f.voltage);
}

} // namespace sysinfo
