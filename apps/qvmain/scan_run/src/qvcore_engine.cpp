/*
 * Adapts the engine's exported functions to the interface the scan calls: paths and texts go in as
 * C strings, and records and result codes come back unchanged. The exports take no engine handle,
 * so objects of this class hold no engine state of their own. The Target methods fetch objects the
 * engine shares, matched by a build token.
 */
#include "scan_run/qvcore_engine.h"

#include "qvcore/exports.h"

#include <string>
#include <string_view>

namespace scan_run {

namespace {

// What one of the engine's target exports hands out for the program's own build of that code (told by its
// build token), or null when the export refuses it.
template <class Part>
const Part* EnginePart(const void* (*share)(const char*, const char*), const std::string& prefixFolder,
                       std::string_view buildToken) {
    // A string_view need not end in a zero, so the token is copied for the C call. The answer is
    // an untyped pointer: Part must be the type that this export hands out.
    const std::string token(buildToken);
    return static_cast<const Part*>(share(prefixFolder.c_str(), token.c_str()));
}

} // namespace

void CQvCoreEngine::SetTexts(const EngineTexts& texts) {
    QvEngineStringInit(texts.caption.c_str(), texts.browser.c_str(), texts.kill.c_str(),
                       texts.monitor.c_str(), texts.explorer.c_str(), texts.monitorTitle.c_str());
}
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
// The caller owns the name buffer; the folder scan passes 260 zeroed bytes and takes an answer of
// 0 as a finding.
int CQvCoreEngine::PowerScan(const std::string& path, char* name) {
    return QvPowerScan(path.c_str(), name);
}
std::string CQvCoreEngine::ScanLog() {
    const char* log = QvGetScanLog();
    // The text is copied into the returned string, and a null log becomes an empty one.
    return log != nullptr ? log : "";
}
std::optional<qv::platform::registry::Registry>
CQvCoreEngine::TargetRegistry(const std::string& prefixFolder) {
    using qv::platform::registry::Registry;
    const auto* shared = EnginePart<Registry>(QvTargetRegistry, prefixFolder, Registry::build_token());
    // The caller gets its own copy of the Registry, or nullopt when the export refuses the token.
    return shared != nullptr ? std::optional<Registry>(*shared) : std::nullopt;
}

std::shared_ptr<qv::platform::path::Resolver> CQvCoreEngine::TargetResolver(const std::string& prefixFolder) {
    using qv::platform::path::Resolver;
    const auto* shared =
        EnginePart<std::shared_ptr<Resolver>>(QvTargetResolver, prefixFolder, Resolver::build_token());
    // The export points at a shared_ptr; copying it makes the caller a co-owner of the resolver. A
    // refusal gives a null pointer, to be tested before use.
    return shared != nullptr ? *shared : nullptr;
}

std::shared_ptr<qv::platform::shell::Shell> CQvCoreEngine::TargetShell(const std::string& prefixFolder) {
    using qv::platform::shell::Shell;
    const auto* shared =
        EnginePart<std::shared_ptr<Shell>>(QvTargetShell, prefixFolder, Shell::build_token());
    // Ownership and refusal work as in TargetResolver.
    return shared != nullptr ? *shared : nullptr;
}

} // namespace scan_run
