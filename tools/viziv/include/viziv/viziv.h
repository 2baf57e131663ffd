#pragma once

// libViZiv.so: the suite's exception list, the detection names (or file paths) that scans and real-time
// protection pass over while SCAN_EXCEPT is on. The main program and the settings tool load it from the
// program folder at run time and bind these entry points by name.
//
//     Aaw_Load();
//     for (int i = 0, n = Aaw_Count(); i < n; ++i)
//         if (Aaw_GetData(i, buffer) == 0) Show(buffer);      // buffer of 256 bytes
//     Aaw_Add("Adware.Glimmerbar", 0);                         // 0 added, -1 already there, 1 failed
//     if (Aaw_Checkup("adware.glimmerbar")) ...                // on the list (case is not compared)
//
// The list is kept where the monitor keeps its exceptions: one REG_DWORD value (data 0) per name under
// HKEY_CURRENT_USER\Software\MORVA\EXCEPT of the target's registry ($WINEPREFIX, else ~/.wine), so the
// scan, the settings tool and the monitor share one list. Texts are code page 949. Every entry point is
// safe to call from any thread; none throws.

#ifdef __cplusplus
extern "C" {
#endif

#define QV_VIZIV_EXPORT __attribute__((visibility("default")))

// Empties the list, stored and in memory, before a hand-over of a whole list. 0 done, 1 failed.
QV_VIZIV_EXPORT int Aaw_Init(void);
// Adds one name (flag is 0; the settings tool passes nothing else). 0 added, -1 already on the list,
// 1 failed (an empty name, a registry that cannot be written).
QV_VIZIV_EXPORT int Aaw_Add(const char* name, int flag);
// Removes one name at once. 0 removed, -1 not on the list, 1 failed.
QV_VIZIV_EXPORT int Aaw_Delete(const char* name);
// Reads the stored list into memory for Aaw_Count and Aaw_GetData. 0 read (an empty list too), 1 failed.
QV_VIZIV_EXPORT int Aaw_Load(void);
// Entries read by the last Aaw_Load, with those added or removed since.
QV_VIZIV_EXPORT int Aaw_Count(void);
// Copies entry index, NUL-terminated, into buffer (256 bytes; a longer name is cut without splitting a
// double-byte character). 0 copied, -1 no such entry.
QV_VIZIV_EXPORT int Aaw_GetData(int index, char* buffer);
// Nonzero when text (a detection name or a full file path) is on the stored list, without regard to case.
QV_VIZIV_EXPORT int Aaw_Checkup(const char* text);

#ifdef __cplusplus
}
#endif
