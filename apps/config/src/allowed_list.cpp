/*
 * Keeps the names of the allowed-malware list in memory and moves them to and from the
 * exception-list library. BindAllowedListLibrary turns the entry points the library has into
 * callables and leaves the others empty, so Load and HandOver test them before use. Add, Change
 * and Delete touch only m_names; the library sees an edit when HandOver runs.
 */
#include "config/allowed_list.h"

#include <cstring>

namespace config {

using qv::Error;
using qv::ErrorCode;

AllowedListLibrary BindAllowedListLibrary(const common::CExceptionLibrary& library) {
    AllowedListLibrary bound;
    if (library.init != nullptr)
        bound.init = library.init;
    if (library.add != nullptr)
        bound.add = [add = library.add](const std::string& name) { return add(name.c_str(), 0); };
    if (library.load != nullptr)
        bound.load = library.load;
    if (library.count != nullptr)
        bound.count = library.count;
    if (library.getData != nullptr)
        bound.getData = [getData = library.getData](int index, char(&buffer)[256]) {
            return getData(index, buffer);
        };
    return bound;
}

void CAllowedList::Load(const AllowedListLibrary& library) {
    if (library.load)
        (void)library.load();
    // Without both functions the names already held stay as they are; the clearing comes only
    // after this check.
    if (!library.count || !library.getData)
        return;
    m_names.clear();
    const int n = library.count();
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    for (int i = 0; i < n; ++i) {
        const int r = library.getData(i, buffer);
        // -1 ends the reading early, 0 takes the name, and another code skips that index. With
        // codes 0, 5, 0, -1 the list gets the names of indexes 0 and 2.
        if (r == -1)
            break;
        if (r == 0)
            m_names.emplace_back(buffer, strnlen(buffer, sizeof buffer));
    }
}

namespace {
qv::Result<void> CheckName(const std::string& name) {
    if (name.empty() || name.size() > CAllowedList::kMaxName)
        return Error(ErrorCode::Invalid, "a name of 1 to 30 characters");
    return {};
}
} // namespace

qv::Result<void> CAllowedList::Add(std::string name) {
    QV_TRY(CheckName(name));
    m_names.push_back(std::move(name));
    return {};
}

qv::Result<void> CAllowedList::Change(std::size_t index, std::string name) {
    if (index >= m_names.size())
        return Error(ErrorCode::NotFound, "no row selected");
    QV_TRY(CheckName(name));
    m_names[index] = std::move(name);
    return {};
}

qv::Result<void> CAllowedList::Delete(std::size_t index) {
    if (index >= m_names.size())
        return Error(ErrorCode::NotFound, "no row selected");
    m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(index));
    return {};
}

qv::Result<void> CAllowedList::HandOver(const AllowedListLibrary& library) const {
    if (!library.init || !library.add)
        return Error(ErrorCode::NotFound, "the exception-list library cannot take a list");
    (void)library.init();
    // The library gets the names in list order, after init.
    for (const auto& name : m_names)
        (void)library.add(name);
    return {};
}

} // namespace config
