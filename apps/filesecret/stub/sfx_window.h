#pragma once

// The stub's window, a front end the stub carries inside itself and loads at run time when a display can
// be opened, so that the stub needs nothing but the C library to start. Only C crosses this line: the stub
// links its own C++ library statically, the front end the system's.
//
//     QvSfxHost host{...};                              // the stub's password check and extraction
//     int code = run(&host);                            // QvSfxWindowRun; kQvSfxNoWindow: use the terminal

#include <cstdint>

extern "C" {

// QvSfxWindowRun's answer when no window can be shown (no display, no toolkit): the terminal asks instead.
inline constexpr int kQvSfxNoWindow = -1;

// Answers of the overwrite question, as filesecret::OverwriteAnswer numbers them.
enum QvSfxOverwrite { kQvSfxYes = 0, kQvSfxYesToAll = 1, kQvSfxNo = 2, kQvSfxCancel = 3 };

struct QvSfxProgress {
    void* context;
    void (*fileStarted)(void* context, const char* hostPath, std::uint64_t stored);
    void (*bytesDone)(void* context, std::uint64_t done, std::uint64_t stored);
    int (*askOverwrite)(void* context, const char* hostPath); // a QvSfxOverwrite
    int (*cancelled)(void* context);                          // nonzero: stop between pieces
};

struct QvSfxHost {
    void* context;
    const char* error;         // nonzero: the file holds no valid container; the window says so and ends
    const char* defaultTarget; // the program's own folder, ending in "/" (UTF-8)
    std::uint64_t totalStored;
    // 1 when the password (UTF-8, as typed) opens the container.
    int (*checkPassword)(void* context, const char* password);
    // Writes the packed files below target (UTF-8, ending in "/"); 0 done, 1 failed, 2 cancelled. Runs on
    // the window's worker thread; the progress calls come from it. `why` receives the reason of a failure,
    // or, when done, the end text that says how many files went where.
    int (*extract)(void* context, const char* target, const QvSfxProgress* progress, char* why,
                   std::uint64_t whySize);
};

// The front end's one export: shows the window until it ends and returns the program's exit code (0 done,
// 1 failed, 2 stopped, 3 three wrong passwords, 4 no container), or kQvSfxNoWindow.
typedef int (*QvSfxWindowRunFn)(const QvSfxHost* host);
}
