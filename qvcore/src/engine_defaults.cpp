// Until the file that does the work is linked in, each of these finds nothing and changes nothing.
// Weak symbols: a plain definition elsewhere in the library replaces each one at link time.

#include "qvcore/engine.h"
#include "qvcore/rules.h"

// Gives each engine step a neutral answer, so that the library links and a scan can run while a
// step has no body of its own. Texts passed in by reference stay as the caller left them, and
// counts come back as 0. A replacement must repeat the signature exactly: with other parameter
// types it is a different symbol, and the weak body stays in use.
#define QV_DEFAULT __attribute__((weak))

QV_DEFAULT void InitSpecialFolders(CScanEngine&) {}

QV_DEFAULT void ExpandPathMacros(const CScanEngine&, CTextString&) {}

QV_DEFAULT bool TargetPathExists(CScanEngine&, std::string_view) {
    return false;
}

QV_DEFAULT bool ReadWinlogonUserinit(CScanEngine&, CTextString&) {
    return false;
}

QV_DEFAULT void QueryWindowsVersion(CScanEngine&) {}

QV_DEFAULT std::string MakeWindowsTempFolder(CScanEngine&) {
    return {};
}

QV_DEFAULT void CloseEngineHandle(std::intptr_t) {}

QV_DEFAULT CTextString ScanPatternRecord(CScanEngine&, ScanResultRecord&, const char*, char*) {
    return {};
}

// Unlike the other bool defaults this one answers true, so a condition nobody evaluates counts as
// met.
QV_DEFAULT bool CheckRegistryCondition(CScanEngine&, const CTextString&) {
    return true;
}

QV_DEFAULT int CheckSuspiciousPolicies(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&) {
    return 0;
}

QV_DEFAULT int CheckSuspiciousRegistryValues(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&) {
    return 0;
}

QV_DEFAULT int CheckSuspiciousObjects(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&) {
    return 0;
}

QV_DEFAULT bool CheckUrlPrefix(CScanEngine&, int, CTextString&) {
    return false;
}

QV_DEFAULT void ReadHostsFile(CScanEngine&) {}

QV_DEFAULT void CollectUnlinkedObjects(CScanEngine&) {}

QV_DEFAULT int PowerScanFile(CScanEngine&, const char*, char* nameOut) {
    // Emptied so that a caller reading the name after a result of 1 does not see old buffer
    // contents.
    if (nameOut != nullptr)
        nameOut[0] = '\0';
    return 1;
}

QV_DEFAULT ScanResultRecord MemoryScanFile(CScanEngine&, const char*) {
    ScanResultRecord record{};
    // The zeroed record alone would read as a detection, since kScanStatusDetected is 0.
    record.status = kScanStatusNothing;
    return record;
}

QV_DEFAULT int RepairFile(CScanEngine&, const char*) {
    return 1;
}
