#pragma once

// Starting the suite's programs and the browser, deleting files, and the target's restart and power-off.
//
//     common::RunProgram(common::GetProgramFolder() + "QvCfg", "/DEFAULT");   // not waited for
//     common::OpenInBrowser("http://www.example.com/help");

#include "support/result.h"

#include <string>
#include <string_view>

namespace common {

// Starts a program (a host path) with the shell's "open": the parameters are split into arguments at
// blanks, double quotes grouping; the program is not waited for. A file that is not an executable program
// (a document) is opened with the desktop's handler. Errors: NotFound for a missing file, the start's
// failure otherwise.
qv::Result<void> RunProgram(const std::string& file, std::string_view parameters);

// Opens a web address with the host's browser, which stands for the target's Internet Explorer. Only
// http, https, ftp and mailto addresses are opened (Invalid otherwise): an address from a file must not
// open a program or a local file.
qv::Result<void> OpenInBrowser(std::string_view address);

// Deletes a file, a folder with everything in it, or the files and folders that a wildcard pattern in the
// last part matches ("/opt/qv/Log/*.log"; "*" and "?", without regard to case), at once and without asking.
// Links are removed, never followed. NotFound when nothing was there; Invalid for "/" and for a path with
// a ".." part.
qv::Result<void> DeleteFilesSilently(const std::string& path);

// Restart and power-off act on the target only: "wineboot --restart" or "--shutdown" on its prefix
// ($WINEPREFIX, else ~/.wine), waited for; wineboot also carries out the prefix's pending file renames. The
// host is never restarted. Errors: no prefix there (nothing is run), wineboot missing or failing.
qv::Result<void> RebootComputer();
qv::Result<void> PowerOffComputer();

} // namespace common
