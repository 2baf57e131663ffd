#include "qvcore/exports.h"

#include "exports/library_engine.h"
#include "kiven/kiven.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "steps.h"

namespace {

// What the engine leaves outside the process is undone at exit: the signature engine's unload removes its
// private folder. Memory and descriptors the process gives back by itself.
struct UnloadSignaturesAtExit {
    UnloadSignaturesAtExit() = default;
    UnloadSignaturesAtExit(const UnloadSignaturesAtExit&) = delete;
    UnloadSignaturesAtExit& operator=(const UnloadSignaturesAtExit&) = delete;
    ~UnloadSignaturesAtExit() { kiv_unload(); }
};

CScanEngine& Engine() {
    // The signature engine's own objects are built first, so that they are destroyed after the unload
    // below: objects built earlier are destroyed later.
    static const int signatureEngineFirst = kiv_unload();
    static const UnloadSignaturesAtExit unloadAtExit;
    // Never destroyed: freeing every store and every registry key one by one at exit cost more than 5 M
    // instructions after a scan of a fresh prefix, for memory the process gives back at once. Nothing
    // unloads this library before the process ends (every program links it).
    static CScanEngine* const engine = new CScanEngine();
    (void)signatureEngineFirst;
    (void)unloadAtExit;
    return *engine;
}

// The engine is built as the library is loaded, not at the first call. The exports called at every
// step of a scan read it from here, without the three tests of Engine()'s statics; a call made while the
// library is still being loaded finds it null and asks Engine().
CScanEngine* const g_engine = &Engine();

CScanEngine& BuiltEngine() {
    return g_engine != nullptr ? *g_engine : Engine();
}

ScanResultRecord NothingFound() {
    ScanResultRecord record{};
    record.status = kScanStatusNothing;
    return record;
}

// A part of the engine's machine for a program sharing it: only to code built from the same sources
// (`ownToken`) and for the engine's own target folder; null otherwise. `part` answers from the machine.
template <typename Part>
const void* MachinePart(const char* prefixFolder, const char* buildToken, std::string_view ownToken,
                        Part part) {
    if (prefixFolder == nullptr || buildToken == nullptr)
        return nullptr;
    return qv::GuardExport(static_cast<const void*>(nullptr), [&]() -> const void* {
        if (std::string_view(buildToken) != ownToken)
            return nullptr;
        auto machine = EngineMachine(Engine());
        if (!machine || (*machine)->Resolver().target().folder() != prefixFolder)
            return nullptr;
        return part(**machine);
    });
}

} // namespace

CScanEngine& LibraryEngine() {
    return Engine();
}

extern "C" {

int QvEngineStringInit(const char* caption, const char* text1, const char* text2, const char* text3,
                       const char* text4, const char* title) {
    return qv::GuardExport(
        0, [&] { return Engine().SetNoticeTexts(caption, text1, text2, text3, text4, title); });
}

int QvSetSkipFileSize(int size) {
    return qv::GuardExport(size, [&] {
        Engine().SetSkipSize(static_cast<std::uint32_t>(size));
        return size;
    });
}

int QvSetDisableAlert(int flag) {
    return qv::GuardExport(flag, [&] { return Engine().SetDisableAlert(flag); });
}

int QvInit2(void) {
    return qv::GuardExport(0, [] { return Engine().Init(); });
}

int QvRelease(void) {
    return qv::GuardExport(0, [] { return Engine().Release(); });
}

int QvAddItem(const char* name, const char* text, int kind) {
    return qv::GuardExport(1, [&] { return Engine().AddItem(name, text, kind); });
}

int QvEngine2(const char* path, int type) {
    return qv::GuardExport(static_cast<int>(kLoadFailed), [&] { return Engine().LoadDatabase(path, type); });
}

int KivLoad(const char* path, int mode) {
    return qv::GuardExport(static_cast<int>(KIV_EMEM), [&] { return Engine().LoadSignatures(path, mode); });
}

int KivBuild(void) {
    return qv::GuardExport(static_cast<int>(KIV_EMEM), [] { return Engine().BuildSignatureEngine(); });
}

int KivUnLoad(void) {
    return qv::GuardExport(0, [] { return Engine().UnloadSignatures(); });
}

ScanResultRecord QvScan(char* itemName, char* currentObject) {
    // The record of nothing found is made only when the step fails: every section of a scan comes here.
    if (currentObject != nullptr)
        return qv::GuardExportElse([&] { return BuiltEngine().ScanStep(itemName, currentObject); },
                                   NothingFound);
    // Room of its own for a caller that gives none: cleared only then, not at every step.
    char scratch[kPathBufferSize] = {};
    return qv::GuardExport(NothingFound(), [&] { return BuiltEngine().ScanStep(itemName, scratch); });
}

int QvGetScanCurrentPos(void) {
    return qv::GuardExport(0, [] { return static_cast<int>(BuiltEngine().GetScanPercent()); });
}

int QvGetScanCurrentCount(void) {
    return qv::GuardExport(0, [] { return static_cast<int>(BuiltEngine().GetExaminedCount()); });
}

int QvGetAdTotalCount(void) {
    return qv::GuardExport(0, [] { return Engine().GetAdTotalCount(); });
}

int QvPowerScan(const char* path, char* name) {
    if (path == nullptr)
        return 1;
    return qv::GuardExport(1, [&] { return PowerScanFile(Engine(), path, name); });
}

ScanResultRecord QvMemoryScan(const char* path) {
    if (path == nullptr)
        return NothingFound();
    return qv::GuardExport(NothingFound(), [&] { return MemoryScanFile(Engine(), path); });
}

int QvRepair(const char* path) {
    if (path == nullptr)
        return 0;
    return qv::GuardExport(1, [&] { return RepairFile(Engine(), path); });
}

int QvAdFailedRepair(void) {
    return qv::GuardExport(1, [] { return CallStep(Engine(), 1, ScheduleBootRepair, Engine()); });
}

int QvApplyPendingRepair(void) {
    return qv::GuardExport(-1, [] { return CallStep(Engine(), -1, ApplyPendingRepair, Engine()); });
}

const void* QvTargetRegistry(const char* prefixFolder, const char* buildToken) {
    return MachinePart(prefixFolder, buildToken, qv::platform::registry::Registry::build_token(),
                       [](auto& machine) -> const void* {
                           auto registry = machine.Registry();
                           return registry ? *registry : nullptr;
                       });
}

const void* QvTargetResolver(const char* prefixFolder, const char* buildToken) {
    return MachinePart(prefixFolder, buildToken, qv::platform::path::Resolver::build_token(),
                       [](auto& machine) -> const void* { return &machine.SharedResolver(); });
}

const void* QvTargetShell(const char* prefixFolder, const char* buildToken) {
    return MachinePart(
        prefixFolder, buildToken, qv::platform::shell::Shell::build_token(),
        [](auto& machine) -> const void* { return machine.Shell() ? &machine.SharedShell() : nullptr; });
}

const char* QvGetScanLog(void) {
    return qv::GuardExport(static_cast<const char*>(""), [] { return Engine().ScanLog().GetString(); });
}

} // extern "C"
