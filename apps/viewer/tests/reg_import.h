#pragma once

// Plants registry data in a prefix copy with one start of Wine: a REGEDIT4 file imported by `wine reg
// import` (one `reg add` a value costs a start of Wine each).

#include "wine_prefix_copy.h"

#include <fstream>
#include <string>

namespace qv_viewer_test {

// A REGEDIT4 string: backslashes and quotes escaped.
inline std::string RegText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Imports the REGEDIT4 body (keys and values, without the header) and waits for the wineserver, so the
// prefix's files hold it.
inline void ImportReg(const CPrefixCopy& copy, const std::string& body) {
    std::ofstream(copy.Folder() + "/drive_c/qv-plant.reg") << "REGEDIT4\n\n" << body;
    copy.Wine("wine reg import 'C:\\qv-plant.reg' >/dev/null");
    copy.Wine("wineserver -w");
}

} // namespace qv_viewer_test
