#pragma once

// The program file a command line starts, as the start-up places hold them (Run values, browser helper
// servers): the one reader of such texts for the scan run, the start-up programs page and the installed
// programs page.
//
//     common::ProgramPathFromCommandLine("\"C:\\Program Files\\Glim\\glim.exe\" /tray");
//         // "C:\Program Files\Glim\glim.exe"
//     common::ProgramPathFromCommandLine("rundll32.exe C:\\x\\y.dll,Entry");   // "C:\x\y.dll"
//     common::ProgramPathFromCommandLine("notepad readme.txt");               // nothing: no .exe, .com, .dll
//
// Texts are code page 949; the path keeps the case it was written in.

#include <optional>
#include <string>
#include <string_view>

namespace common {

// The path of the program a command line runs. A program in double quotes is the quoted text whole; an
// unquoted one ends just behind the first ".exe", ".com" or ".dll" that ends a name (followed by the end,
// a blank, a comma or a quote), so "C:\Program Files\a.exe /x" and "C:\my.exes\b.exe" both come out right.
// A program that is rundll32 (with or without a folder and ".exe") stands for the library it loads: its
// first argument, up to the comma before the entry point. Nothing when no such program file is named;
// whether the file exists is the caller's question.
std::optional<std::string> ProgramPathFromCommandLine(std::string_view commandLine);

} // namespace common
