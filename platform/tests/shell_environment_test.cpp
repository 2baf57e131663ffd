#include "platform/shell.h"

#include <gtest/gtest.h>

namespace shell = qv::platform::shell;

TEST(ShellEnvironment, ExpandsAsWindowsDoes) {
    shell::Environment env;
    env.set("SystemRoot", "C:\\windows");
    env.set("USERPROFILE", "C:\\users\\kim");
    env.set("Percent", "100%");
    env.set("systemroot", "C:\\WINNT"); // same variable, other spelling

    struct Row {
        std::string text, expanded;
    } rows[] = {
        {"%SystemRoot%\\system32", "C:\\WINNT\\system32"},
        {"%SYSTEMROOT%", "C:\\WINNT"},
        {"%USERPROFILE%\\AppData\\%SystemRoot%", "C:\\users\\kim\\AppData\\C:\\WINNT"},
        {"no variables", "no variables"},
        {"%UNSET%\\x", "%UNSET%\\x"},
        {"%UNSET%USERPROFILE%", "%UNSET%USERPROFILE%"},
        {"%UNSET%%USERPROFILE%", "%UNSET%C:\\users\\kim"},
        {"50% off", "50% off"},
        {"%%", "%%"},
        {"%Percent%%Percent%", "100%100%"}, // values are not expanded again
        {"%", "%"},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(env.expand(row.text), row.expanded);
    }
    ASSERT_EQ(env.entries().size(), 3u);
    EXPECT_EQ(env.entries()[0].first, "SystemRoot");
    EXPECT_EQ(env.get("systemROOT"), "C:\\WINNT");
    EXPECT_FALSE(env.get("UNSET"));
}

// A name is one variable in any case of its letters, code page 949 ones too (full-width capitals fold to
// their small forms), and no other: names that differ only past their first letter, or in a first letter
// that is no ASCII one, stay apart.
TEST(ShellEnvironment, NamesAreOneVariableInAnyCase) {
    shell::Environment env;
    const std::string hangul = "\xC7\xD1\xB1\xDB"; // 한글
    const std::string wide_a = "\xA3\xC1"
                               "bc",
                      wide_small_a = "\xA3\xE1"
                                     "BC"; // full-width A / a
    env.set("Path", "1");
    env.set("PATHEXT", "2");
    env.set("_x", "3");
    env.set(hangul + "Dir", "4");
    env.set(wide_a, "5");
    env.set("9lives", "6");
    struct Row {
        std::string name;
        std::optional<std::string> value;
    } rows[] = {
        {"PATH", "1"},         {"path", "1"},
        {"pathext", "2"},      {"PATHEX", std::nullopt},
        {"_X", "3"},           {"_", std::nullopt},
        {hangul + "DIR", "4"}, {hangul, std::nullopt},
        {wide_small_a, "5"},   {"\xA3\xC1", std::nullopt},
        {"9LIVES", "6"},       {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(env.get(row.name), row.value);
    }
    env.set("PATH", "7");
    env.set(wide_small_a, "8");
    EXPECT_EQ(env.entries().size(), 6u);
    EXPECT_EQ(env.get("path"), "7");
    EXPECT_EQ(env.entries()[0].first, "Path");
    EXPECT_EQ(env.get(wide_a), "8");
}
