#pragma once

// One-line views of an element tree, the same for CXML and for Python's ElementTree:
// name(attr=value;...){child child ...}, attributes in byte order of their names.

#include "uikit/xml.h"

#include <cstdio>
#include <string>

inline std::string TreeText(const CXML& e) {
    std::string s = e.GetName();
    if (!e.GetAttributes().empty()) {
        s += '(';
        for (std::size_t i = 0; i < e.GetAttributes().size(); ++i)
            s += (i ? ";" : "") + e.GetAttributes()[i].GetName() + "=" + e.GetAttributes()[i].GetValue();
        s += ')';
    }
    if (e.GetChildCount()) {
        s += '{';
        for (std::size_t i = 0; i < e.GetChildCount(); ++i)
            s += (i ? " " : "") + TreeText(e.GetChild(i));
        s += '}';
    }
    return s;
}

// The trees of the files (a space-separated list) as python3's xml.etree.ElementTree reads them, one line
// a file.
inline std::string PythonTreeText(const std::string& files) {
    static const char* kScript = R"PY(
import sys, xml.etree.ElementTree as ET
def d(e):
    s = e.tag
    if e.attrib:
        s += '(' + ';'.join(k + '=' + v for k, v in sorted(e.attrib.items(), key=lambda kv: kv[0].encode())) + ')'
    if len(e):
        s += '{' + ' '.join(d(c) for c in e) + '}'
    return s
for f in sys.argv[1:]:
    sys.stdout.buffer.write((d(ET.parse(f).getroot()) + '\n').encode())
)PY";
    std::string command = "python3 -c \"$QV_PY_SCRIPT\"" + files;
    setenv("QV_PY_SCRIPT", kScript, 1);
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}
