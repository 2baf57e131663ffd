#pragma once

// A folder only this process's user may enter (0700), made inside the engine's temporary folder,
// that holds the engine's temporary files (0600) and the matcher library's own. Database text
// handed to the matcher library goes through it and is removed as soon as it has been read.

#include "support/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kiven {

class CPrivateFolder {
public:
    CPrivateFolder() = default;
    ~CPrivateFolder() { Remove(); }
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    // The folder, made on first use inside `base` (created when missing; empty: $TMPDIR, else /tmp).
    // A later call with another base, or after the folder was removed, makes a new folder (and
    // removes the old one).
    qv::Result<std::filesystem::path> Path(std::string_view base);
    // Removes the folder with everything in it.
    void Remove();

private:
    std::filesystem::path m_path;
    std::string m_base;
};

// A file of the private folder, removed when this goes out of scope.
class CPrivateFile {
public:
    // Writes `text` to a new file "KIV_<n><extension>" of `folder`, readable by its owner only.
    static qv::Result<CPrivateFile> Write(const std::filesystem::path& folder, std::string_view extension,
                                          std::string_view text);
    CPrivateFile(CPrivateFile&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    CPrivateFile& operator=(CPrivateFile&&) = delete;
    ~CPrivateFile();

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit CPrivateFile(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

} // namespace kiven
