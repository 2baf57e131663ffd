/*
 * Passes each engine operation to the QvCore C library, handing names over as C strings and
 * returning its result codes unchanged. The notifier is the only state handled here: the library
 * is given the address of m_notify as callback context, so registration has to be withdrawn before
 * that member changes or dies.
 */
#include "repair/qvcore_repair_engine.h"

#include "qvcore/exports.h"
#include "qvcore/quarantine_exports.h"

namespace repair {

namespace {

void Notify(const char* caption, const char* text, void* context) {
    // The context is the address of m_notify given in SetNotifier. Null texts become empty
    // strings, because a string_view can't be built from null.
    const RepairNotifier& notify = *static_cast<const RepairNotifier*>(context);
    notify(caption != nullptr ? caption : "", text != nullptr ? text : "");
}

} // namespace

CQvCoreRepairEngine::~CQvCoreRepairEngine() {
    if (m_notify)
        QvSetRepairNotifier(nullptr, nullptr);
}
void CQvCoreRepairEngine::SetNotifier(RepairNotifier notify) {
    // The library forgets the old context before this object's copy changes under it.
    QvSetRepairNotifier(nullptr, nullptr);
    m_notify = std::move(notify);
    if (m_notify)
        QvSetRepairNotifier(Notify, &m_notify);
}

void CQvCoreRepairEngine::QuarantineCreate() {
    QvQuarantine_Create();
}
int CQvCoreRepairEngine::Quarantine(const std::string& itemName) {
    return QvQuarantine(itemName.c_str());
}
int CQvCoreRepairEngine::QuarantineClose() {
    return QvQuarantine_Close();
}
void CQvCoreRepairEngine::SetDisableAlert(int flag) {
    QvSetDisableAlert(flag);
}
int CQvCoreRepairEngine::AdRepair(const std::string& itemName) {
    return QvAdRepair(itemName.c_str());
}
int CQvCoreRepairEngine::Repair(const std::string& path) {
    return QvRepair(path.c_str());
}
int CQvCoreRepairEngine::AdFailedRepair() {
    return QvAdFailedRepair();
}
int CQvCoreRepairEngine::RestoreInit(const std::string& archive) {
    return QvQuarantine_RestoreInit(archive.c_str());
}
int CQvCoreRepairEngine::RestoreCount() {
    return QvGetRestoreCount();
}
int CQvCoreRepairEngine::RestoreNext() {
    return QvQuarantine_Restore();
}
std::optional<std::string> CQvCoreRepairEngine::View(const std::string& archive) {
    const char* log = QvQuarantineView(archive.c_str());
    // Null becomes nullopt, while an empty log stays a value. The text is copied, so the result
    // doesn't depend on the library's buffer.
    if (log == nullptr)
        return std::nullopt;
    return std::string(log);
}

} // namespace repair
