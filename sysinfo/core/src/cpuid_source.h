#pragma once

// Where the processor identification gets its CPUID leaves: the host's instruction, or leaves recorded
// from some processor (tests, the dump tool's --cpuid-file).
//
// Recorded text, one leaf a line, hexadecimal; '#' starts a comment:
//     # leaf subleaf eax ebx ecx edx
//     0 0 0000000d 756e6547 6c65746e 49656e69

#include "platform/host_cpu.h"
#include "support/result.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

namespace sysinfo {

using CpuidRegisters = qv::platform::host_cpu::CpuidRegisters;

class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    // False when the processor has no CPUID instruction: nothing is identified.
    virtual bool Available() const = 0;
    virtual CpuidRegisters Query(std::uint32_t leaf, std::uint32_t subleaf = 0) const = 0;
};

class HostCpuid : public CpuidSource {
public:
    bool Available() const override { return qv::platform::host_cpu::has_cpuid(); }
    CpuidRegisters Query(std::uint32_t leaf, std::uint32_t subleaf) const override {
        return qv::platform::host_cpu::cpuid(leaf, subleaf);
    }
};

// A leaf that was not recorded reads as four zero registers, as an unsupported leaf often does.
class RecordedCpuid : public CpuidSource {
public:
    static qv::Result<RecordedCpuid> Parse(std::string_view text);
    void Set(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegisters registers) {
        m_leaves[{leaf, subleaf}] = registers;
    }
    bool Available() const override { return !m_leaves.empty(); }
    CpuidRegisters Query(std::uint32_t leaf, std::uint32_t subleaf) const override;

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegisters> m_leaves;
};

} // namespace sysinfo
