// The repair exports over the library's one engine.

#include "exports/library_engine.h"
#include "qvcore/engine.h"
#include "qvcore/exports.h"
#include "qvcore/repair.h"
#include "steps.h"

#include <string>

extern "C" {

// Passes the repair calls of the C interface to the shared engine, with a fixed answer for each
// call that throws. The kill list and the notifier live in the engine's repair state, so they last
// from one call to the next.
int QvAdRepair(const char* itemName) {
    if (itemName == nullptr)
        return 1;
    return qv::GuardExport(1, [&] { return RepairDetectedItems(LibraryEngine(), itemName); });
}

const char* QvGetBoombList(void) {
    return qv::GuardExport(static_cast<const char*>(""), [] {
        CScanEngine& engine = LibraryEngine();
        engine.Repair().killListFetched = true;
        CallStep(engine, 0, BuildKillList, engine);
        // Points into the engine's own text: the caller must not free it, and should copy it
        // before the list is built again.
        return engine.Repair().killList.GetString();
    });
}

void QvBoomb(void) {
    qv::GuardExport(false, [] { return CallStep(LibraryEngine(), TerminateKillList, LibraryEngine()); });
}

void QvSetRepairNotifier(QvRepairNotifier notify, void* context) {
    qv::GuardExport(0, [&] {
        RepairNotifier& notifier = LibraryEngine().Repair().notifier;
        // A null callback has to empty the notifier; wrapped in the lambda it would look set and
        // be called through null.
        if (notify == nullptr)
            notifier = nullptr;
        else
            notifier = [notify, context](std::string_view caption, std::string_view text) {
                notify(std::string(caption).c_str(), std::string(text).c_str(), context);
            };
        return 0;
    });
}

} // extern "C"
