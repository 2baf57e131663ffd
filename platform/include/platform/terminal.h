#pragma once

// Questions asked in a terminal: a line of text, and a secret typed with each character shown as "*".
//
//     std::string folder = QV_TRY(terminal::read_line("저장할 위치: "));
//     std::string password = QV_TRY(terminal::read_secret("패스워드: "));
//
// Text is UTF-8 as the terminal has it. Where standard input is not a terminal (a pipe in a script), the
// secret is read as a plain line. Ctrl+C while waiting is Cancelled; end of input is NotFound.

#include "support/result.h"

#include <string>
#include <string_view>

namespace qv::platform::terminal {

// Writes `text` to standard output at once.
void write(std::string_view text);

Result<std::string> read_line(std::string_view prompt);
Result<std::string> read_secret(std::string_view prompt);

// True when standard output is a terminal (progress can then rewrite its line).
bool output_is_terminal();

// Ctrl+C sets the flag that interrupted() reads, instead of ending the program; reads under way end with
// Cancelled.
void catch_interrupt();
bool interrupted();

} // namespace qv::platform::terminal
