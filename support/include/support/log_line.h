#pragma once

// One rule for every log line the suite writes (the scan, real-time and event logs, a quarantine archive's
// "Log.txt", "Log\Restore.txt"): a field never holds a tab, a line end or any other control byte of its
// own, so a file name or a text from a database, a notice or an archive cannot add lines or fields.
// Each such byte is written in a visible form that no Windows file name can hold ('<' and '>' are not
// allowed in one): tab "<TAB>", LF "<LF>", CR "<CR>", any other byte below 0x20 and DEL as "<0x1B>".
// Bytes from 0x80 up are left as they are: code page 949 uses no control byte inside a character.
// Readers show the form as it stands; it is never turned back, so what a reader shows is what was written.
//
//     std::string line = log_line::VisibleText(date) + "\t" + log_line::VisibleText(kind) + ...;
//     log_line::AppendVisible(block, itemName);      // "a<TAB>b.exe" for "a\tb.exe"

#include <string>
#include <string_view>

namespace log_line {

// Appends field to line with each control byte in its visible form.
void AppendVisible(std::string& line, std::string_view field);

// field with each control byte in its visible form.
std::string VisibleText(std::string_view field);

} // namespace log_line
