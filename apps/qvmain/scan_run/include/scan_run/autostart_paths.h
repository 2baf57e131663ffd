#pragma once

// The files the autostart places name, as the scan run reads them. Run values go through the one command
// line reader, common::ProgramPathFromCommandLine; these are the other two forms.
//
//     ServiceImagePath("\\??\\C:\\Drivers\\a.sys", "C:\\windows", "C:\\windows\\system32")  //
//     "C:\Drivers\a.sys" ServiceImagePath("system32\\drivers\\b.sys", ...)     //
//     "C:\windows\system32\drivers\b.sys" ServiceImagePath("%SystemRoot%\\explorer.exe", ...)  //
//     "C:\windows\explorer.exe"

#include <string>
#include <string_view>

namespace scan_run {

// A service's ImagePath as a file path: quotes removed, a leading "\??\" and then one leading "\" dropped;
// "%SystemRoot%\system32\", "SystemRoot\system32\" and "system32\" put under the system folder,
// "SystemRoot\" and "%SystemRoot%\" under the Windows folder (each beginning matched, without regard to
// case, only up to a separator); cut behind the extension of its file name, so arguments go. Empty when
// nothing is left.
std::string ServiceImagePath(std::string_view imagePath, std::string_view windowsFolder,
                             std::string_view systemFolder);

// A class's InprocServer32 default value as a file path: blanks and quotes around it removed.
std::string ClassServerPath(std::string_view data);

} // namespace scan_run
