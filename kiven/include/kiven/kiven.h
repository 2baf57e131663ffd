#pragma once

// The signature engine's exported interface: one process-wide engine that loads byte-signature and
// section-digest databases and names the signature that matches a file.
//
//     kiv_load("data/qvavusercdb.qvd", KIV_MODE_PLAIN_NDB);   // once per database file
//     kiv_settempdir("/home/me/.wine/drive_c/windows/temp");
//     kiv_build();
//     kiv_scan_result result = {};
//     if (kiv_scanfile("sample.exe", &result) == KIV_MATCH)
//         puts(result.name);                                  // owned by the engine until kiv_unload
//     kiv_unload();
//
// Callers make one call at a time: the engine, the option word and the temporary folder are shared by
// the whole process. No export throws; each returns one of the codes below.

#include "support/export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results of the exports. Append-only.
enum {
    KIV_MATCH = 1,        // a signature matched; kiv_load: the file's header tag is not the pass phrase
    KIV_OK = 0,           // success; scans: clean, 5 bytes or smaller, or not examined
    KIV_ETMPFLUSH = -113, // a temporary file cannot be flushed to disk
    KIV_EMEM = -114,      // out of memory
    KIV_EOPEN = -115,     // the file cannot be opened
    KIV_EMALFDB = -116,   // database malformed or empty; scans: no engine is loaded
    KIV_ESHORTSIG = -117, // a plain byte signature shorter than 3 bytes (loads report -116)
    KIV_EIO = -123,       // a read, seek, status or write on a file failed
};

// Load modes of kiv_load.
enum {
    KIV_MODE_CONTAINER_MD5 = 0, // enciphered container, section-digest lines
    KIV_MODE_CONTAINER_NDB = 1, // enciphered container, byte-signature lines
    KIV_MODE_PLAIN_MD5 = 100,   // plain text, section-digest lines
    KIV_MODE_PLAIN_NDB = 101,   // plain text, byte-signature lines
};

// Bits of the scan option word (kiv_scanopt).
enum {
    KIV_OPT_ARCHIVE = 0x01, // recursion limit applies; zip files above 1 MiB are not searched for executables
    KIV_OPT_PE = 0x20,      // executables are parsed, section digests checked, embedded executables searched
    KIV_OPT_RESERVED = 0x40, // no effect
    KIV_OPT_UNPACK = 0x80,   // packed executables are unpacked and the rebuilt image is scanned
    KIV_OPT_DEFAULT = 0xE0,  // what a scan uses while the word is 0
};

// The record a caller owns and passes to the scans. The name pointer has the host's size, so on a
// 64-bit host every later field sits 4 bytes further on than on 32-bit Windows (digest text at 8,
// selector at 41, size at 52, 56 bytes in all). kiv_scanfile touches only the name pointer and the
// first 4 bytes of the digest text, so its callers may pass a buffer of just those.
typedef struct kiv_scan_result {
    // The matched signature's name; written only when a scan returns KIV_MATCH.
    const char* name;
    // kiv_scanmd5: "Not Section!", or the chosen section's MD5 in 32 lower-case hex digits.
    // kiv_scanfile zeroes its first 4 bytes once the file is open.
    char section_md5[33];
    // Input of kiv_scanmd5: a part of the section name, or its raw size in decimal; NUL-terminated.
    char section_selector[11];
    // Output of kiv_scanmd5: the raw size of the chosen section, 0 when none was chosen.
    uint32_t section_size;
} kiv_scan_result;

// Adds the signatures of one database file (mode: KIV_MODE_*; any other mode reads and checks the
// container and adds nothing). A malformed or empty text frees the whole engine.
QV_VISIBLE int kiv_load(const char* path, int mode);
// Compiles what was loaded; once after the last kiv_load and before the first scan.
QV_VISIBLE int kiv_build(void);
// Releases the engine with every signature; afterwards scans return KIV_EMALFDB. Returns 0.
QV_VISIBLE int kiv_unload(void);
// Scans one file: KIV_MATCH (name in `result`), KIV_OK, or a negative code.
QV_VISIBLE int kiv_scanfile(const char* path, kiv_scan_result* result);
// Scans one file and digests the section that `result->section_selector` names.
QV_VISIBLE int kiv_scanmd5(const char* path, kiv_scan_result* result);
// Sets the folder for temporary files (copied unchanged, at most 255 characters); returns the
// number of characters stored. A longer text is refused with KIV_EOPEN and the folder set before stays.
QV_VISIBLE int kiv_settempdir(const char* folder);
// Sets the scan option word (KIV_OPT_* bits; 0 restores the default); returns the value given.
QV_VISIBLE unsigned int kiv_scanopt(unsigned int options);

#ifdef __cplusplus
}
#endif
