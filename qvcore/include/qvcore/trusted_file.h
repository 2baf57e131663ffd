#pragma once

// Files of the operating system and of its compiler's runtime are nobody's traces: a file whose version
// information names "Microsoft" or "Borland" as its company (without regard to case) is trusted, and the
// rules never report it or what registers it.
//
//     if (IsTrustedSystemFile(engine, "C:\\windows\\system32\\stdole2.tlb")) ...

#include <string>
#include <string_view>

class CScanEngine;

// True when the Windows path names a file of the target whose "CompanyName" holds "microsoft" or
// "borland"; false for a file without version information or outside the target.
bool IsTrustedFile(CScanEngine& engine, std::string_view windowsPath);
// The same test of a target file whose host path the caller has resolved already.
bool IsTrustedHostFile(const std::string& hostPath);

// IsTrustedFile for a file inside the target's Windows folder or system folder (the whole folder: a
// "C:\windows2" is not "C:\windows"); false for a trusted file anywhere else.
bool IsTrustedSystemFile(CScanEngine& engine, std::string_view windowsPath);

// True when windowsPath lies inside folder (both Windows paths, compared without regard to case, whole
// components only); false for the folder itself and for an empty folder.
bool IsInsideFolder(std::string_view windowsPath, std::string_view folder);
