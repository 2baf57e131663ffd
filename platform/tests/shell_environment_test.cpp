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
