#pragma once

// What the scan run asks of the detection engine: the exports of libqvCore.so it calls, one method each,
// so that a test can stand a scripted engine in the engine's place. CQvCoreEngine (qvcore_engine.h) is
// the real one.
//
//     std::unique_ptr<scan_run::IScanEngine> engine = scan_run::MakeQvCoreEngine();
//     if (engine->LoadPatterns(path, 0) != 0) ...
//
// Texts are code page 949. The engine is one per process and holds no lock: one call at a time.

#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "qvcore/scan_result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace scan_run {

// The texts the engine shows in its repair notices and the title by which it finds the monitor's window
// to close it before a repair (QvEngineStringInit), from the language file.
struct EngineTexts {
    std::string caption;      // ID_ENGINE_NOTICE_CAPTION
    std::string browser;      // ID_ENGINE_NOTICE_BROWSER: the browser's windows are closed
    std::string kill;         // ID_ENGINE_NOTICE_KILL: these programs are ended
    std::string monitor;      // ID_ENGINE_NOTICE_MONITOR: real-time protection is stopped
    std::string explorer;     // ID_ENGINE_NOTICE_EXPLORER: the Windows shell is ended
    std::string monitorTitle; // ID_QVMON_TITLE, the monitor's own window title
};

class IScanEngine {
public:
    virtual ~IScanEngine() = default;

    virtual void SetTexts(const EngineTexts& texts) { (void)texts; } // QvEngineStringInit

    virtual void Release() = 0;                                        // QvRelease
    virtual void UnloadSignatures() = 0;                               // KivUnLoad
    virtual int LoadPatterns(const std::string& path, int type) = 0;   // QvEngine2: 0 loaded, 1 failed
    virtual int LoadSignatures(const std::string& path, int mode) = 0; // KivLoad: 0 loaded
    virtual int BuildSignatures() = 0;                                 // KivBuild: 0 built
    virtual void ResetScan() = 0;                                      // QvInit2, after a load
    virtual ScanResultRecord MemoryScan(const std::string& path) = 0;  // QvMemoryScan
    // QvScan: itemText and workBuffer are the caller's 260-byte buffers, cleared once per scan.
    virtual ScanResultRecord Scan(char* itemText, char* workBuffer) = 0;
    virtual int ScanCurrentCount() = 0; // QvGetScanCurrentCount
    virtual int ScanCurrentPos() = 0;   // QvGetScanCurrentPos
    // QvPowerScan: 0 malicious (its name written into name, a 260-byte buffer), 1 clean or skipped.
    virtual int PowerScan(const std::string& path, char* name) = 0;
    // QvGetScanLog: what the engine could not look at, one "\r\n"-ended line each, since it was loaded.
    virtual std::string ScanLog() = 0;
    // QvTargetRegistry: the engine's registry of the target in prefixFolder (Target::folder), shared, so
    // that the run reads the hives the engine reads without reading them again; nothing when the engine
    // cannot share it (another target, other registry code). An engine that shares nothing says nothing.
    virtual std::optional<qv::platform::registry::Registry> TargetRegistry(const std::string& prefixFolder) {
        (void)prefixFolder;
        return std::nullopt;
    }
    // QvTargetResolver: the engine's path resolver of the target in prefixFolder, shared in the same way,
    // so that the folders both look at are listed once. Its listings are the engine's: clearing them
    // clears them for the engine too. Null when the engine shares none.
    virtual std::shared_ptr<qv::platform::path::Resolver> TargetResolver(const std::string& prefixFolder) {
        (void)prefixFolder;
        return nullptr;
    }
    // QvTargetShell: the engine's shell of the target in prefixFolder (special folders and environment),
    // shared in the same way; its environment is the one read when the engine opened it. Null when the
    // engine shares none.
    virtual std::shared_ptr<qv::platform::shell::Shell> TargetShell(const std::string& prefixFolder) {
        (void)prefixFolder;
        return nullptr;
    }
};

} // namespace scan_run
