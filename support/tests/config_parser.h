#pragma once

// Python's configparser as an outside reader of the suite's INI files (QvCfg.ini and the like).

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace qv_test {

// What configparser reads for section/key of the file: "<missing>" when it has no such key.
inline std::string ConfigParserValue(const std::string& file, const std::string& section,
                                     const std::string& key) {
    const std::string command = "python3 -c 'import configparser,sys\n"
                                "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                                "c.optionxform=str\n"
                                "c.read(sys.argv[1],encoding=\"latin-1\")\n"
                                "print(c.get(sys.argv[2],sys.argv[3],fallback=\"<missing>\"),end=\"\")' '" +
                                file + "' '" + section + "' '" + key + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    EXPECT_TRUE(pipe != nullptr && ::pclose(pipe) == 0) << command;
    return out;
}

// The same for several files in one start of Python (each start costs a second on a loaded machine): one
// value per file, in order.
inline std::vector<std::string> ConfigParserValues(const std::vector<std::string>& files,
                                                   const std::string& section, const std::string& key) {
    std::string command = "python3 -c 'import configparser,sys\n"
                          "for f in sys.argv[3:]:\n"
                          " c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                          " c.optionxform=str\n"
                          " c.read(f,encoding=\"latin-1\")\n"
                          " print(c.get(sys.argv[1],sys.argv[2],fallback=\"<missing>\"))' '" +
                          section + "' '" + key + "'";
    for (const auto& file : files)
        command += " '" + file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::string> out;
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        out.push_back(line);
    }
    EXPECT_TRUE(pipe != nullptr && ::pclose(pipe) == 0) << command;
    return out;
}

// Every key of the file as configparser reads it, in one start of Python: "SECTION KEY" -> value.
inline std::map<std::string, std::string> ConfigParserItems(const std::string& file) {
    const std::string command = "python3 -c 'import configparser,sys\n"
                                "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                                "c.optionxform=str\n"
                                "c.read(sys.argv[1],encoding=\"latin-1\")\n"
                                "for s in c.sections():\n"
                                " for k,v in c.items(s):\n"
                                "  print(s,k,v)' '" +
                                file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::map<std::string, std::string> out;
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        const size_t second = line.find(' ', line.find(' ') + 1);
        if (second != std::string::npos)
            out[line.substr(0, second)] = line.substr(second + 1);
    }
    EXPECT_TRUE(pipe != nullptr && ::pclose(pipe) == 0) << command;
    return out;
}

} // namespace qv_test
