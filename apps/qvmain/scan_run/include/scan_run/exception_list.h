#pragma once

// The exception list the scan consults: the suite's exception-list library libViZiv.so in the program
// folder, loaded at run time; a missing library or entry point excepts nothing.
//
//     scan_run::CExceptionLibrary list(programFolder);
//     if (list.CanCheck() && list.Checkup("Adware.Glimmerbar")) ...   // on the list: no row
//     int added = list.Add("Adware.Glimmerbar");                    // 0 added, -1 already there, 1 failed

#include "common/exception_library.h"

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

using common::kExceptionLibraryName;

class CExceptionLibrary final : public IExceptionList {
public:
    // Loads programFolder + "libViZiv.so" (a host folder ending in "/"); the library stays loaded for the
    // life of this object.
    explicit CExceptionLibrary(const std::string& programFolder);
    CExceptionLibrary(const CExceptionLibrary&) = delete;
    CExceptionLibrary& operator=(const CExceptionLibrary&) = delete;

    bool Loaded() const { return m_library.Loaded(); }
    // Why the library could not be loaded; empty when it was.
    const std::string& LoadError() const { return m_library.LoadError(); }

    bool CanCheck() const override { return m_library.checkup != nullptr; }
    bool Checkup(const std::string& text) override;
    bool CanAdd() const override { return m_library.add != nullptr; }
    int Add(const std::string& name) override;

private:
    common::CExceptionLibrary m_library;
};

} // namespace scan_run
