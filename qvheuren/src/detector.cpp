#include "qvheuren/detector.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qvheuren {

std::optional<std::string_view> VerdictName(PackerCode code) {
    switch (code) {
    case PackerCode::KernelStub:
    case PackerCode::Fsg:
        return "Spyware.Suspicious.pk";
    case PackerCode::Nspack:
        return "Spyware.Suspicious.pe";
    case PackerCode::None:
    case PackerCode::UpxNamed:
    case PackerCode::Upx:
    case PackerCode::Aspack:
    case PackerCode::NspackNamed:
        break;
    }
    return std::nullopt;
}

std::string FormatVerdict(std::string_view name, std::uint64_t file_size) {
    std::string text(name);
    text += '.';
    text += std::to_string(file_size);
    return text;
}

void CopyVerdict(std::string_view verdict, char* out, std::uint32_t length) {
    char buffer[kVerdictBufferSize] = {};
    std::memcpy(buffer, verdict.data(), std::min<std::size_t>(verdict.size(), kVerdictBufferSize - 1));
    std::uint32_t count = std::min(length, kVerdictBufferSize);
    if (out == nullptr || count == 0)
        return;
    std::memcpy(out, buffer, count);
    out[count - 1] = '\0';
}

CHeuristicDetector::CHeuristicDetector() : m_enabled(CheckOperatingSystem()) {}

CHeuristicDetector::CHeuristicDetector(const WindowsVersion& version)
    : m_enabled(IsSupportedWindows(version)) {}

int CHeuristicDetector::CheckOperatingSystem() {
    // Runs while the library is loaded: nothing may escape, and a target that cannot be read disables.
    try {
        return IsSupportedWindows(TargetWindowsVersion());
    } catch (...) {
        return 0;
    }
}

int CHeuristicDetector::DetectFile(const char* path, char* verdict, std::uint32_t verdict_len) {
    if (m_enabled == 0)
        return kResultDisabled;
    if (path == nullptr)
        return kResultClean;

    // The image loader opens only a regular file (a FIFO or a device could block or never end) and
    // compares its whole 64-bit size with the limit: a file of 4 GiB and more is too large, not its size
    // modulo 4 GiB. An empty file is no image.
    if (!m_image.LoadFile(path, m_max_file_size))
        return kResultClean;
    const std::uint64_t size = m_image.ImageSize();

    auto name = VerdictName(m_image.IdentifyPacker());
    if (!name)
        return kResultClean;
    CopyVerdict(FormatVerdict(*name, size), verdict, verdict_len);
    return kResultFinding;
}

} // namespace qvheuren
