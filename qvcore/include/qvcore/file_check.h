#pragma once

// The per-file and module checks behind QvPowerScan, QvMemoryScan and QvRepair (PowerScanFile,
// MemoryScanFile and RepairFile, steps declared in src/steps.h), and the pieces they share.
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

#include "platform/registry.h"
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

// ---- The engine's registry value functions and temporary names, over the target's registry and files.
// Roots are the registry's predefined keys; sub-keys and names are code page 949.

// 1 when the value exists: a string (up to 50 characters) read as a decimal number, a DWORD as its number;
// a value of another type leaves out untouched. 0 when the key or the value is missing.
int ReadRegistryInt(CScanEngine& engine, qv::platform::registry::Root root, const char* subKey,
                    const char* valueName, int& out);
// True when the value was read: its bytes (at most 1023, then a NUL) in buffer, which holds 1024 bytes; the
// first four bytes are zeroed once the key is open. A value longer than the buffer is not read.
bool ReadRegistryString(CScanEngine& engine, qv::platform::registry::Root root, const char* subKey,
                        const char* valueName, char* buffer);
// Opens or creates the key and writes the text as a REG_SZ value: 1, or 0 when it could not be written.
int WriteRegistryString(CScanEngine& engine, qv::platform::registry::Root root, const char* subKey,
                        const char* valueName, const char* text);
// Writes a REG_DWORD value: 1. A missing key is created, the value stored in it all the same, and 0
// returned; 0 also when nothing could be written.
int WriteRegistryDword(CScanEngine& engine, qv::platform::registry::Root root, const char* subKey,
                       const char* valueName, std::uint32_t number);

// A fresh name in the target's temporary folder (made when missing): "_", ten digits of 0, 1 and 2, and
// ".TMP", as a Windows path in buffer (260 bytes). 0, or 1 when the target has no temporary folder.
int MakeRandomTempFileName(CScanEngine& engine, char* buffer);
