// Until the parts that expand traces, scan folders by hash and mask, read the HOSTS file and judge file
// text are linked in, each of these adds nothing and finds nothing. Weak symbols: a plain definition
// elsewhere in the library replaces each one at link time.

#include "qvcore/engine.h"
#include "qvcore/rule_file.h"

#define QV_DEFAULT __attribute__((weak))

QV_DEFAULT int AddRegistryTraces(CScanEngine&, ScanResultRecord&, const CTextString&, CTextString&) {
    return 0;
}

QV_DEFAULT int AddFolderTraces(CScanEngine&, ScanResultRecord&, const CTextString&, CTextString&) {
    return 0;
}

QV_DEFAULT int AddClsidTraces(CScanEngine&, ScanResultRecord&, const CTextString&, CTextString&) {
    return 0;
}

QV_DEFAULT bool FindHostsLine(CScanEngine&, const CTextString&, CTextString&) {
    return false;
}
