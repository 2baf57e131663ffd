/*
 * Loads one shared library from the program folder at run time and binds its entry points to
 * function pointers. The constructor does all the work: if the load fails it keeps an error text
 * and returns before anything is bound. The destructor closes the handle, so no bound pointer may
 * be called after the object is gone.
 */
#include "common/exception_library.h"

#include <dlfcn.h>

namespace common {

namespace {
template <typename Function>
Function Bind(void* handle, const char* name) {
    // dlsym gives null for a name the library lacks, so a pointer can be null although the load
    // succeeded.
    return reinterpret_cast<Function>(dlsym(handle, name));
}
} // namespace

CExceptionLibrary::CExceptionLibrary(const std::string& programFolder) {
    std::string file = programFolder;
    if (!file.empty() && !file.ends_with('/'))
        file += '/';
    file += kExceptionLibraryName;
    m_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = dlerror();
        m_error = why != nullptr ? why : file + " cannot be loaded";
        return;
    }
    init = Bind<decltype(init)>(m_handle, "Aaw_Init");
    add = Bind<decltype(add)>(m_handle, "Aaw_Add");
    remove = Bind<decltype(remove)>(m_handle, "Aaw_Delete");
    load = Bind<decltype(load)>(m_handle, "Aaw_Load");
    count = Bind<decltype(count)>(m_handle, "Aaw_Count");
    getData = Bind<decltype(getData)>(m_handle, "Aaw_GetData");
    checkup = Bind<decltype(checkup)>(m_handle, "Aaw_Checkup");
}

CExceptionLibrary::~CExceptionLibrary() {
    if (m_handle != nullptr)
        dlclose(m_handle);
}

} // namespace common
