// The expansion of a module found in memory into its registrations.

#include "qvcore/memory_expand.h"

#include "qvcore/engine.h"
#include "qvcore/rule_file.h"

void ExpandMemoryDetection(CScanEngine& engine, ScanResultRecord& result, CTextString modulePath,
                           CTextString& fileText, CTextString& registryText) {
    CTextString lowerPath = CScanEngine::ToLower(modulePath);
    // Comes before the reported check, so a path already reported still gets this call but adds no
    // file line or trace count.
    AddFileRegistrations(engine, result, lowerPath, registryText);
    if (engine.IsReported(lowerPath))
        return;
    engine.MarkDetectedFile(lowerPath);
    engine.MarkReported(lowerPath);
    // The listed line keeps the caller's letter case; the lower-case copy serves the calls above.
    fileText.AppendString(modulePath).Append("\r\n");
    ++result.traceCount;
}
