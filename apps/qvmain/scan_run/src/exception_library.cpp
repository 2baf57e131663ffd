/*
 * Forwards exception-list calls to a library's function pointers: without a checkup function
 * nothing is excepted, and without an add function Add returns 1.
 */
#include "scan_run/exception_list.h"

namespace scan_run {

CExceptionLibrary::CExceptionLibrary(const std::string& programFolder) : m_library(programFolder) {}

bool CExceptionLibrary::Checkup(const std::string& text) {
    return m_library.checkup != nullptr && m_library.checkup(text.c_str()) != 0;
}

int CExceptionLibrary::Add(const std::string& name) {
    return m_library.add != nullptr ? m_library.add(name.c_str(), 0) : 1;
}

} // namespace scan_run
