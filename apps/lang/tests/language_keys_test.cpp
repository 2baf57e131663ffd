// The language files against the sources: every "ID_..." key a program's source asks for is in Lang/KR.INI,
// Lang/JP.INI and Lang/CN.INI with a text of at most 259 bytes (the programs read texts into 260-byte
// buffers), and each file is code page 949 as iconv reads it.
//
// To cover another program, add its source folder to kSourceFolders; its keys then must be in the files.
#include "platform/ini.h"
#include "qv_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The folders whose sources read the shared language files. The updater keeps language files of its own
// and takes only the programs' titles from these.
const char* const kSourceFolders[] = {"apps/cleaner",  "apps/common", "apps/config", "apps/filesecret",
                                      "apps/killproc", "apps/qvmain", "apps/report", "monitor",
                                      "sysinfo",       "uikit",       "apps/viewer", "apps/updater"};
const char* const kLanguageFiles[] = {"KR.INI", "JP.INI", "CN.INI"};

// Keys the sources form at run time from a literal ending in "_" and a number: the numbers each takes.
const std::map<std::string, std::vector<std::string>> kKeyFamilies = {
    {"ID_DAY_OF_WEEK_", {"0", "1", "2", "3", "4", "5", "6"}}, // Sunday first
};

// key -> one source file that asks for it.
std::map<std::string, std::string> KeysOfSources() {
    std::map<std::string, std::string> keys;
    const std::regex literal("\"(ID_[A-Z0-9_.]+)\"");
    for (const char* folder : kSourceFolders) {
        const fs::path root = fs::path(QV_SOURCE_DIR) / folder;
        if (!fs::exists(root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const fs::path& p = entry.path();
            if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h"))
                continue;
            if (p.string().find("/tests/") != std::string::npos)
                continue; // test fixtures name keys of their own
            std::ifstream in(p);
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            for (std::sregex_iterator it(s.begin(), s.end(), literal), end; it != end; ++it) {
                const std::string key = (*it)[1].str();
                const std::string source = fs::relative(p, QV_SOURCE_DIR).string();
                if (key.back() != '_') {
                    keys.emplace(key, source);
                    continue;
                }
                // A family: every member; an unknown family is a key no file can hold.
                auto family = kKeyFamilies.find(key);
                if (family == kKeyFamilies.end())
                    keys.emplace(key + "<number: add its family to kKeyFamilies>", source);
                else
                    for (const std::string& n : family->second)
                        keys.emplace(key + n, source);
            }
        }
    }
    return keys;
}

std::string LangFile(const char* name) {
    return std::string(QV_BIN_DIR) + "/Lang/" + name;
}

TEST(LanguageKeys, TheSourcesAskForKeys) {
    const auto keys = KeysOfSources();
    // The scan finds the keys of the built programs (a broken pattern would pass every file).
    for (const char* key : {"ID_APP_TITLE", "ID_NOT_SUPPORT", "ID_YEAR", "ID_CLEANER_TITLE", "ID_RENOVO_EXE"})
        EXPECT_TRUE(keys.count(key)) << key;
}

TEST(LanguageKeys, EveryKeyIsInEveryFileAndFits) {
    const auto keys = KeysOfSources();
    for (const char* name : kLanguageFiles) {
        SCOPED_TRACE(name);
        const std::string file = LangFile(name);
        ASSERT_TRUE(fs::exists(file));
        std::map<std::string, std::string> texts;
        for (auto& [key, value] : qv::platform::ini::read_section(file, "LANG"))
            texts[key] = value;
        for (const auto& [key, source] : keys) {
            auto it = texts.find(key);
            if (it == texts.end()) {
                ADD_FAILURE() << key << " (asked for by " << source << ") is missing";
                continue;
            }
            EXPECT_FALSE(it->second.empty()) << key << " is empty";
            EXPECT_LE(it->second.size(), 259u) << key << " is longer than its buffer";
        }
    }
}

TEST(LanguageKeys, TheFilesHoldTheSameKeysAndAreCodePage949) {
    std::set<std::string> korean;
    for (const char* name : kLanguageFiles) {
        SCOPED_TRACE(name);
        std::set<std::string> keys;
        for (auto& [key, value] : qv::platform::ini::read_section(LangFile(name), "LANG")) {
            keys.insert(key);
            EXPECT_LE(value.size(), 259u) << key;
        }
        if (korean.empty())
            korean = keys;
        EXPECT_EQ(keys, korean);
        // iconv as the outside reader of the encoding.
        const std::string command = "iconv -f CP949 -t UTF-8 '" + LangFile(name) + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

} // namespace
