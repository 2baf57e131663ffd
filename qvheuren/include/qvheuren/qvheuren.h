#pragma once

// The heuristic detector's one export: is this file's executable image marked by a known packer or dropper?
//
//     char verdict[30];
//     if (HeuristicDetect("/srv/samples/a.exe", verdict, sizeof verdict) == QVHEUREN_FINDING)
//         printf("%s\n", verdict); // e.g. "Spyware.Suspicious.pk.1852"
//
// The library keeps one detector and one image holder and takes no lock: call it from one thread at a time.

#ifdef __cplusplus
extern "C" {
#endif

// Results of HeuristicDetect; append-only.
enum {
    QVHEUREN_FINDING = 0, // suspicious: the verdict buffer holds the verdict text
    QVHEUREN_CLEAN = 1,   // clean, too large, empty, unreadable or not an MZ image
    // The target's Windows is not one the detector works on, or the examination failed.
    QVHEUREN_DISABLED = -1,
};

// Examines the file at `path` (a host path, 8-bit text). On a finding, writes the verdict text, "<name>.<file
// size>", into `verdict`: at most `verdict_len` bytes, always NUL-terminated when `verdict_len` is not 0 (a
// short buffer gets the text cut). 30 bytes always hold the whole text. The caller owns the buffer.
int HeuristicDetect(const char* path, char* verdict, unsigned int verdict_len);

#ifdef __cplusplus
}
#endif
