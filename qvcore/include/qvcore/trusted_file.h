#pragma once

// Files of the operating system and of its compiler's runtime are nobody's traces: a file whose version
// information names "Microsoft" or "Borland" as its company (without regard to case) is trusted, and the
// rules never report it or what registers it.
//
//     if (IsTrustedSystemFile(engine, "C:\\windows\\system32\\stdole2.tlb")) ...

#include <string_view>

class CScanEngine;

// True when the Windows path names a file of the target whose "CompanyName" holds "microsoft" or
// "borland"; false for a file without version information or outside the target.
bool IsTrustedSystemFile(CScanEngine& engine, std::string_view windowsPath);
