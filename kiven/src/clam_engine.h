#pragma once

// The matcher library behind its own small interface: one compiled engine, loaded from database
// files in the library's own syntax, that scans one file at a time. Its result codes become ours
// here and nowhere else.

#include "support/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct cl_engine;

namespace kiven {

// What an engine is compiled for; a scan under other settings needs a new engine.
struct CClamSettings {
    bool unpack = true;          // packed executables are unpacked
    bool archive_option = false; // recursion limit 5, zip files above 1 MiB not searched for executables
    std::string temp_folder;     // where the library writes its own temporary files

    bool operator==(const CClamSettings&) const = default;
};

class CClamEngine {
public:
    static qv::Result<std::unique_ptr<CClamEngine>> Create();
    ~CClamEngine();
    CClamEngine(const CClamEngine&) = delete;
    CClamEngine& operator=(const CClamEngine&) = delete;

    // Adds one database file; the library picks its kind from the name's extension. Format: the
    // library refused a line.
    qv::Result<void> Load(const std::filesystem::path& file);
    // Sets the limits and compiles; no Load after it.
    qv::Result<void> Compile(const CClamSettings& settings);
    bool Compiled() const { return m_compiled; }
    const CClamSettings& Settings() const { return m_settings; }

    // Scans one file. The matched signature's name as the library reports it, or nullopt when clean.
    // `parse_executables`: executables are parsed (section digests, unpacking) and searched for in
    // other files, zip members included.
    // Scans the regular file open as fd (path names it in messages); the library reads it by descriptor,
    // so nothing swapped in at the path meanwhile is read.
    qv::Result<std::optional<std::string>> Scan(int fd, const std::string& path,
                                                bool parse_executables) const;

    // The library's own configuration lines for `settings`: which executable unpackers may run.
    static std::string ConfigurationText(const CClamSettings& settings);

private:
    explicit CClamEngine(cl_engine* engine) : m_engine(engine) {}

    cl_engine* m_engine;
    bool m_compiled = false;
    CClamSettings m_settings;
};

} // namespace kiven
