#include "scan_run/qvcore_engine.h"

#include "qvcore/exports.h"

namespace scan_run {

void CQvCoreEngine::Release() {
    QvRelease();
}
void CQvCoreEngine::UnloadSignatures() {
    KivUnLoad();
}
int CQvCoreEngine::LoadPatterns(const std::string& path, int type) {
    return QvEngine2(path.c_str(), type);
}
int CQvCoreEngine::LoadSignatures(const std::string& path, int mode) {
    return KivLoad(path.c_str(), mode);
}
int CQvCoreEngine::BuildSignatures() {
    return KivBuild();
}
void CQvCoreEngine::ResetScan() {
    QvInit2();
}
ScanResultRecord CQvCoreEngine::MemoryScan(const std::string& path) {
    return QvMemoryScan(path.c_str());
}
ScanResultRecord CQvCoreEngine::Scan(char* itemText, char* workBuffer) {
    return QvScan(itemText, workBuffer);
}
int CQvCoreEngine::ScanCurrentCount() {
    return QvGetScanCurrentCount();
}
int CQvCoreEngine::ScanCurrentPos() {
    return QvGetScanCurrentPos();
}
int CQvCoreEngine::PowerScan(const std::string& path, char* name) {
    return QvPowerScan(path.c_str(), name);
}
std::string CQvCoreEngine::ScanLog() {
    const char* log = QvGetScanLog();
    return log != nullptr ? log : "";
}
std::optional<qv::platform::registry::Registry>
CQvCoreEngine::TargetRegistry(const std::string& prefixFolder) {
    const std::string token(qv::platform::registry::Registry::build_token());
    const void* shared = QvTargetRegistry(prefixFolder.c_str(), token.c_str());
    if (shared == nullptr)
        return std::nullopt;
    return *static_cast<const qv::platform::registry::Registry*>(shared);
}

std::shared_ptr<qv::platform::path::Resolver> CQvCoreEngine::TargetResolver(const std::string& prefixFolder) {
    const std::string token(qv::platform::path::Resolver::build_token());
    const void* shared = QvTargetResolver(prefixFolder.c_str(), token.c_str());
    if (shared == nullptr)
        return nullptr;
    return *static_cast<const std::shared_ptr<qv::platform::path::Resolver>*>(shared);
}

std::shared_ptr<qv::platform::shell::Shell> CQvCoreEngine::TargetShell(const std::string& prefixFolder) {
    const std::string token(qv::platform::shell::Shell::build_token());
    const void* shared = QvTargetShell(prefixFolder.c_str(), token.c_str());
    if (shared == nullptr)
        return nullptr;
    return *static_cast<const std::shared_ptr<qv::platform::shell::Shell>*>(shared);
}

} // namespace scan_run
