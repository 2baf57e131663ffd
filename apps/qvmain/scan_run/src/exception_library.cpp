#include "scan_run/exception_list.h"

#include <dlfcn.h>

namespace scan_run {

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
    // A missing entry point leaves that entry empty; the other still works.
    m_checkup = reinterpret_cast<int (*)(const char*)>(dlsym(m_handle, "Aaw_Checkup"));
    m_add = reinterpret_cast<int (*)(const char*, int)>(dlsym(m_handle, "Aaw_Add"));
}

CExceptionLibrary::~CExceptionLibrary() {
    if (m_handle != nullptr)
        dlclose(m_handle);
}

bool CExceptionLibrary::Checkup(const std::string& text) {
    return m_checkup != nullptr && m_checkup(text.c_str()) != 0;
}

int CExceptionLibrary::Add(const std::string& name) {
    return m_add != nullptr ? m_add(name.c_str(), 0) : 1;
}

} // namespace scan_run
