#pragma once

// CHeuristicDetector: decides whether one file is suspicious from the packer marks in its image. The library
// keeps one, built when it is loaded; HeuristicDetect forwards to DetectFile.
//
//     CHeuristicDetector detector(kWindowsXp);
//     char verdict[30];
//     int result = detector.DetectFile(path, verdict, sizeof verdict); // 0 finding, 1 clean, -1 disabled

#include "qvheuren/pe_image.h"
#include "qvheuren/windows_version.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvheuren {

inline constexpr int kResultFinding = 0;
inline constexpr int kResultClean = 1;
inline constexpr int kResultDisabled = -1;

// Files above this many bytes are not examined; a file of exactly this size is.
inline constexpr std::uint32_t kMaxFileSize = 600000;

// The verdict name a packer code is reported by; nothing for the codes that count as clean.
std::optional<std::string_view> VerdictName(PackerCode code);

// "<name>.<file size>", as the verdict is written.
std::string FormatVerdict(std::string_view name, std::uint64_t file_size);

// The verdict is made in a zeroed buffer of this many bytes; the caller gets at most that many.
inline constexpr std::uint32_t kVerdictBufferSize = 30;

// Copies a verdict into a caller's buffer of `length` bytes as it stands in the zeroed verdict buffer (the
// text, then NULs): min(length, kVerdictBufferSize) bytes, the last of them always a NUL, so a short buffer
// gets the text cut and nothing past either buffer is read or written. Writes nothing when `out` is null.
void CopyVerdict(std::string_view verdict, char* out, std::uint32_t length);

class CHeuristicDetector {
public:
    // Enabled when the target's Windows (TargetWindowsVersion) is supported.
    CHeuristicDetector();
    // Enabled when `version` is supported.
    explicit CHeuristicDetector(const WindowsVersion& version);

    // 0 and the verdict in `verdict` when the file carries a suspicious mark; 1 when it is clean, empty,
    // larger than the size limit, unreadable or not an MZ image; -1 when the detector is disabled.
    // A file whose image cannot be held in memory counts as unreadable; exceptions pass to the caller.
    int DetectFile(const char* path, char* verdict, std::uint32_t verdict_len);

    // Whether the target's Windows is one the detector works on (1) or not (0).
    static int CheckOperatingSystem();

    bool Enabled() const { return m_enabled != 0; }

private:
    std::uint32_t m_max_file_size = kMaxFileSize;
    std::int32_t m_enabled = 0;
    CPeImage m_image;
};

} // namespace qvheuren
