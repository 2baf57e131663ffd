#pragma once

// The scan page's allowed-malware list as the user edits it, without a window: read from the exception-list
// library when the page opens, edited in memory (add, change, delete), and handed back whole when the
// settings are written (OK, Apply, Default). The library's entry points are handed in; a missing one skips
// its step, as a library without it would.
//
//     config::CAllowedList list;
//     list.Load(library);                 // Aaw_Load, Aaw_Count, Aaw_GetData
//     list.Add("Adware.Glimmerbar");
//     list.Delete(0);                     // the library is told at the hand-over, never before
//     list.HandOver(library);             // Aaw_Init, then Aaw_Add for every name
//
// Names are code page 949.

#include "common/exception_library.h"
#include "support/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The entry points of libViZiv.so the list uses; each may be missing (empty).
struct AllowedListLibrary {
    std::function<int()> init;
    std::function<int(const std::string& name)> add;
    std::function<int()> load;
    std::function<int()> count;
    std::function<int(int index, char (&buffer)[256])> getData;
};

// The entry points of the loaded library (those it lacks stay empty).
AllowedListLibrary BindAllowedListLibrary(const common::CExceptionLibrary& library);

class CAllowedList {
public:
    // The longest name the entry dialog takes.
    static constexpr std::size_t kMaxName = 30;

    // Empties the list and reads the library's: each index from 0 to Count - 1, -1 ending the walk, 0 taking
    // the buffer's name, any other answer skipping the index.
    void Load(const AllowedListLibrary& library);
    // Invalid for an empty name or one longer than kMaxName bytes.
    qv::Result<void> Add(std::string name);
    // NotFound for an index that is no row (the window says ID_CFG_NO_SELECT); Invalid as Add.
    qv::Result<void> Change(std::size_t index, std::string name);
    // NotFound as Change. The name leaves the list here; the library loses it at the next hand-over, so a
    // Cancel keeps it.
    qv::Result<void> Delete(std::size_t index);
    // Aaw_Init, then Aaw_Add with every name in order; nothing without both entry points (NotFound).
    qv::Result<void> HandOver(const AllowedListLibrary& library) const;

    const std::vector<std::string>& Names() const { return m_names; }

private:
    std::vector<std::string> m_names;
};

} // namespace config
