#pragma once

// ScanResultRecord: what one step of the rule scan (QvScan) or one module check (QvMemoryScan) found,
// returned by value across the library boundary.
//
//     ScanResultRecord r = QvScan(itemName, currentObject);
//     if (r.status == kScanStatusDetected)
//         AddRow(r.itemName, r.classWord, r.threatLevel, r.fileList);   // lists are "\r\n"-separated
//
// Field order, text sizes and number widths are fixed; the three list pointers have the host's pointer
// size, so on a 64-bit host the texts and numbers sit 12 bytes further on than on 32-bit Windows. The
// lists point into texts the engine owns; they stay valid until the next QvScan or QvMemoryScan call.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kScanStatusEnd = -1,     // the scan is over; every further call says so again
    kScanStatusDetected = 0, // this step found something
    kScanStatusNothing = 1,  // this step found nothing
};

typedef struct ScanResultRecord {
    const char* fileList;     // file traces, then the item's hosts-file lines; may be null
    const char* registryList; // registry traces, a Winlogon "Userinit" line among them when one was found
    const char* folderList;   // folder traces
    char itemName[50];        // NUL-terminated
    char classWord[22];       // the item name before its first "."; "NoType" for the system checks
    int32_t status;           // kScanStatus*
    int32_t threatLevel;      // 0 none, else 1, 2, 3 or 5
    int32_t traceCount;       // traces found in this step
} ScanResultRecord;

#ifdef __cplusplus
}

static_assert(offsetof(ScanResultRecord, registryList) == sizeof(void*));
static_assert(offsetof(ScanResultRecord, folderList) == 2 * sizeof(void*));
static_assert(offsetof(ScanResultRecord, itemName) == 3 * sizeof(void*) + 0);
static_assert(offsetof(ScanResultRecord, classWord) == 3 * sizeof(void*) + 50);
static_assert(offsetof(ScanResultRecord, status) == 3 * sizeof(void*) + 72);
static_assert(offsetof(ScanResultRecord, threatLevel) == 3 * sizeof(void*) + 76);
static_assert(offsetof(ScanResultRecord, traceCount) == 3 * sizeof(void*) + 80);
static_assert(sizeof(void*) != 4 || sizeof(ScanResultRecord) == 96);
#endif
