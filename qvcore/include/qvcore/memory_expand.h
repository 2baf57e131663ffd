#pragma once

// The expansion of a module found in memory: when the module check (QvMemoryScan) detects the image file
// of a loaded module, its COM classes, type libraries and interfaces are added to the findings the same
// way the FILE rule adds them, so that the repair removes them too.
//
//     engine.Results().fileList.Empty();
//     engine.Results().recordRegistryList.Empty();
//     ExpandMemoryDetection(engine, record, "c:\\program files\\bad\\bad.dll", engine.Results().fileList,
//                           engine.Results().recordRegistryList);

#include "qvcore/scan_result.h"
#include "support/text_string.h"

class CScanEngine;

// Adds the module's registrations to registryText and, when it was not yet reported in this scan, the
// module itself (as written) to fileText; marks it in the detected files (Scan().detectedFiles) and the
// reported items (Scan().reported). Each line added counts as a trace of result.
void ExpandMemoryDetection(CScanEngine& engine, ScanResultRecord& result, CTextString modulePath,
                           CTextString& fileText, CTextString& registryText);
