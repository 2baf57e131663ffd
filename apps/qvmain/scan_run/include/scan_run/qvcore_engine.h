#pragma once

// The detection engine of libqvCore.so behind the scan run's engine interface. Linking this brings the
// library in, and with it the one engine of the process (built when the library is loaded).
//
//     scan_run::CQvCoreEngine engine;
//     scan_run::CScanRun run(engine, &exceptions, observer, options);

#include "scan_run/scan_engine.h"

namespace scan_run {

class CQvCoreEngine final : public IScanEngine {
public:
    void SetTexts(const EngineTexts& texts) override;
    void Release() override;
    void UnloadSignatures() override;
    int LoadPatterns(const std::string& path, int type) override;
    int LoadSignatures(const std::string& path, int mode) override;
    int BuildSignatures() override;
    void ResetScan() override;
    ScanResultRecord MemoryScan(const std::string& path) override;
    ScanResultRecord Scan(char* itemText, char* workBuffer) override;
    int ScanCurrentCount() override;
    int ScanCurrentPos() override;
    int PowerScan(const std::string& path, char* name) override;
    std::string ScanLog() override;
    std::optional<qv::platform::registry::Registry> TargetRegistry(const std::string& prefixFolder) override;
    std::shared_ptr<qv::platform::path::Resolver> TargetResolver(const std::string& prefixFolder) override;
    std::shared_ptr<qv::platform::shell::Shell> TargetShell(const std::string& prefixFolder) override;
};

} // namespace scan_run
