// The one reader of program command lines: the file a Run value, a helper or an installed program's
// command line starts.

#include "common/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, TheProgramFileOfACommandLine) {
    struct Case {
        const char* line;
        const char* program; // null: none
    };
    const Case cases[] = {
        {"C:\\Program Files\\Glim\\glim.exe", "C:\\Program Files\\Glim\\glim.exe"},
        {"\"C:\\Program Files\\Glim\\glim.exe\" /tray", "C:\\Program Files\\Glim\\glim.exe"},
        {"C:\\Program Files\\Glim\\glim.exe /tray", "C:\\Program Files\\Glim\\glim.exe"},
        {"  C:\\WINDOWS\\tool.COM arg", "C:\\WINDOWS\\tool.COM"},
        // A dot inside a folder name is no extension.
        {"C:\\my.exes\\tool.exe -x", "C:\\my.exes\\tool.exe"},
        {"\"C:\\a.exe.d\\b.exe\"", "C:\\a.exe.d\\b.exe"},
        // rundll32 stands for the library it loads, with or without its folder, quotes or ".exe".
        {"rundll32.exe C:\\x\\y.dll,Entry", "C:\\x\\y.dll"},
        {"RUNDLL32 C:\\x\\y.dll,Entry", "C:\\x\\y.dll"},
        {"C:\\WINDOWS\\system32\\rundll32.exe \"C:\\Program Files\\z z\\h.dll\",Go",
         "C:\\Program Files\\z z\\h.dll"},
        {"\"C:\\WINDOWS\\system32\\rundll32.exe\" C:\\x\\y.dll,Entry", "C:\\x\\y.dll"},
        {"rundll32.exe", nullptr},
        // The first program wins over a later one by position, whatever its extension.
        {"C:\\x\\loader.dll C:\\y\\run.exe", "C:\\x\\loader.dll"},
        {"notepad readme.txt", nullptr},
        {"C:\\a\\prog.scr /s", nullptr},
        {"\"C:\\unclosed\\a.exe", "C:\\unclosed\\a.exe"},
        {"", nullptr},
        // A quote or a control character inside a name: no program file can be called so.
        {"C:\\a\"b\\c.exe", nullptr},
        {"C:\\a\tb.exe", nullptr},
        // A long command line is read whole: nothing is cut at 255 characters.
        {"C:\\long\\long.exe /a "
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "C:\\long\\long.exe"},
        // Code page 949: a trail byte equal to '.' cannot occur, and a Korean folder name stays whole.
        {"C:\\\xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5\\a.exe", "C:\\\xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5\\a.exe"},
    };
    for (const Case& c : cases) {
        const auto program = common::ProgramPathFromCommandLine(c.line);
        if (c.program == nullptr)
            EXPECT_FALSE(program) << c.line << " -> " << *program;
        else
            EXPECT_EQ(program.value_or("(none)"), c.program) << c.line;
    }
}

} // namespace
