#pragma once

// The shell's "open" of a program or a document on the host: a program of the suite is started from its
// host file and never waited for; documents and web addresses go to the desktop's handler (xdg-open).
//
//     QV_TRY(shell::start_program("/opt/qv/Renovo", shell::split_parameters("/h")));
//     QV_TRY(shell::open_with_desktop("https://www.example.com/"));

#include "support/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::shell {

// The arguments of a parameter text: split at blanks and tabs; a double quote starts or ends a group in
// which blanks are kept, and is itself dropped ("/a \"b c\"" gives "/a" and "b c").
std::vector<std::string> split_parameters(std::string_view parameters);

// The command line after the program's name as a Windows program receives it, one text: the arguments
// joined by blanks, so "QvKillProc My Window|200" needs no quotes. Nothing is unquoted.
std::string command_line(int argc, const char* const* argv);

// Starts the executable file host_program with the arguments; the program is not waited for (a thread of
// this process collects its exit, so it never stays a zombie). Errors: NotFound for a missing file,
// Denied for a file that is not executable, the start's failure otherwise.
qv::Result<void> start_program(const std::string& host_program, const std::vector<std::string>& args);

// Runs a program (found on PATH when the name has no "/") with the arguments and the environment, plus
// `environment` ("NAME=value", replacing a variable of the same name), waits for its end and returns its
// exit code (128 + the signal when a signal ended it). Errors: the start's failure (NotFound for a missing
// program).
qv::Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment = {});

// Hands a document (a host path) or an address to xdg-open, not waited for.
qv::Result<void> open_with_desktop(std::string_view what);

} // namespace qv::platform::shell
