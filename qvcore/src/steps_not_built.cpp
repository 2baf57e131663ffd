// The steps nobody has built yet. Each answers NotBuilt, which the caller notes in the scan log; the scan
// goes on as if the step had found nothing. Building a step means deleting it here and defining it where
// its work is done (see steps.h).

#include "steps.h"

qv::Result<void> QueryWindowsVersion(CScanEngine&) {
    return NotBuilt("QueryWindowsVersion");
}

qv::Result<void> ReadHostsFile(CScanEngine&) {
    return NotBuilt("ReadHostsFile");
}

qv::Result<void> CollectUnlinkedObjects(CScanEngine&) {
    return NotBuilt("CollectUnlinkedObjects");
}

qv::Result<bool> CheckRegistryCondition(CScanEngine&, const CTextString&) {
    return NotBuilt("CheckRegistryCondition");
}

qv::Result<bool> AddRegistryTraces(CScanEngine&, ScanResultRecord&, const CTextString&, CTextString&) {
    return NotBuilt("AddRegistryTraces");
}

qv::Result<bool> AddFolderTraces(CScanEngine&, ScanResultRecord&, const CTextString&, CTextString&) {
    return NotBuilt("AddFolderTraces");
}

qv::Result<bool> AddClsidTraces(CScanEngine&, ScanResultRecord&, const CTextString&, CTextString&) {
    return NotBuilt("AddClsidTraces");
}

qv::Result<CTextString> FindHostsLine(CScanEngine&, const CTextString&) {
    return NotBuilt("FindHostsLine");
}

qv::Result<bool> CheckSuspiciousPolicies(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&) {
    return NotBuilt("CheckSuspiciousPolicies");
}

qv::Result<bool> CheckSuspiciousRegistryValues(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&) {
    return NotBuilt("CheckSuspiciousRegistryValues");
}

qv::Result<bool> CheckSuspiciousObjects(CScanEngine&, ScanResultRecord&, CTextString&, CTextString&) {
    return NotBuilt("CheckSuspiciousObjects");
}

qv::Result<CTextString> CheckUrlPrefix(CScanEngine&, int) {
    return NotBuilt("CheckUrlPrefix");
}

qv::Result<void> RewriteHostsFile(CScanEngine&, const CTextString&) {
    return NotBuilt("RewriteHostsFile");
}

qv::Result<void> RepairWinsockCatalogEntry(CScanEngine&, std::string_view) {
    return NotBuilt("RepairWinsockCatalogEntry");
}

qv::Result<void> ResetBrowserToolbarLayout(CScanEngine&) {
    return NotBuilt("ResetBrowserToolbarLayout");
}
