#pragma once

// The suite's exception-list library, libViZiv.so in the program folder, loaded at run time with its entry
// points bound by name. A missing library or entry point leaves that pointer empty: the caller skips the
// step, as it would for a library without it. The scan run checks and adds names; the settings tool reads,
// edits and hands back the whole list.
//
//     common::CExceptionLibrary viziv(programFolder);
//     if (viziv.checkup != nullptr && viziv.checkup("Adware.Glimmerbar") != 0) ...
//     if (viziv.add != nullptr) viziv.add("Adware.Glimmerbar", 0);

#include <string>
#include <string_view>

namespace common {

// The library's file name in the program folder.
inline constexpr std::string_view kExceptionLibraryName = "libViZiv.so";

class CExceptionLibrary {
public:
    // Loads programFolder + "libViZiv.so" (a host folder, with or without its "/"); the library stays loaded
    // for the life of this object.
    explicit CExceptionLibrary(const std::string& programFolder);
    ~CExceptionLibrary();
    CExceptionLibrary(const CExceptionLibrary&) = delete;
    CExceptionLibrary& operator=(const CExceptionLibrary&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    // Why the library could not be loaded; empty when it was.
    const std::string& LoadError() const { return m_error; }

    // The entry points, each empty when the library lacks it (docs/config.md gives their answers).
    int (*init)() = nullptr;
    int (*add)(const char* name, int flag) = nullptr;
    int (*remove)(const char* name) = nullptr; // Aaw_Delete
    int (*load)() = nullptr;
    int (*count)() = nullptr;
    int (*getData)(int index, char* buffer) = nullptr; // buffer of 256 bytes
    int (*checkup)(const char* text) = nullptr;

private:
    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace common
