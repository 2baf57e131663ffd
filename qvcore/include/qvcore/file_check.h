#pragma once

// The per-file and module checks behind QvPowerScan, QvMemoryScan and QvRepair (PowerScanFile,
// MemoryScanFile and RepairFile, declared in rules.h), and the pieces they share.
//
//     char name[50];
//     if (PowerScanFile(engine, "C:\\Program Files\\Bad\\bad.exe", name) == 0)
//         printf("%s\n", name);                       // "Adware.Bad.4096"
//
//     ScanResultRecord r = MemoryScanFile(engine, modulePath);
//     if (r.status == kScanStatusDetected)
//         ...                                         // r.itemName unique in the result table
//
// Paths are Windows paths of the target. A file on a drive outside the prefix is never examined and never
// deleted.

#include "support/text_string.h"

#include <cstdint>
#include <string_view>

class CScanEngine;

// The detection name of a signature or hash-list name: "Adware." in front of a name without "."; then,
// unless its last "."-separated part is a decimal number, "." and the file size behind. At most 49
// characters.
CTextString FormDetectionName(std::string_view name, std::uint32_t fileSize);

// True when the host file begins with "MZ".
bool HasMzHeader(const char* hostPath);
