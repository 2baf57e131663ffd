#pragma once

// The exception list the scan consults: the suite's exception-list library libViZiv.so in the program
// folder, loaded at run time; a missing library or entry point excepts nothing.
//
//     scan_run::CExceptionLibrary list(programFolder);
//     if (list.CanCheck() && list.Checkup("Adware.Glimmerbar")) ...   // on the list: no row
//     int added = list.Add("Adware.Glimmerbar");                    // 0 added, -1 already there, 1 failed

#include <memory>
#include <string>
#include <string_view>

namespace scan_run {

class IExceptionList {
public:
    virtual ~IExceptionList() = default;
    virtual bool CanCheck() const = 0;                 // Aaw_Checkup is bound
    virtual bool Checkup(const std::string& text) = 0; // a detection name or a full file path
    virtual bool CanAdd() const = 0;                   // Aaw_Add is bound
    virtual int Add(const std::string& name) = 0;      // 0 added, -1 already there, 1 (or other) failed
};

// The library's file name in the program folder.
inline constexpr std::string_view kExceptionLibraryName = "libViZiv.so";

class CExceptionLibrary final : public IExceptionList {
public:
    // Loads programFolder + "libViZiv.so" (a host folder ending in "/"); the library stays loaded for the
    // life of this object.
    explicit CExceptionLibrary(const std::string& programFolder);
    ~CExceptionLibrary() override;
    CExceptionLibrary(const CExceptionLibrary&) = delete;
    CExceptionLibrary& operator=(const CExceptionLibrary&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    // Why the library could not be loaded; empty when it was.
    const std::string& LoadError() const { return m_error; }

    bool CanCheck() const override { return m_checkup != nullptr; }
    bool Checkup(const std::string& text) override;
    bool CanAdd() const override { return m_add != nullptr; }
    int Add(const std::string& name) override;

private:
    void* m_handle = nullptr;
    int (*m_checkup)(const char*) = nullptr;
    int (*m_add)(const char*, int) = nullptr;
    std::string m_error;
};

} // namespace scan_run
