// The repair exports over the library's one engine.

#include "library_engine.h"
#include "qvcore/engine.h"
#include "qvcore/exports.h"
#include "qvcore/repair.h"
#include "steps.h"

#include <string>

extern "C" {

// Connects the C repair calls to the shared engine and its repair state, which carries failed
// items, the kill list request and the notifier between calls. Guard supplies the answer when a
// call throws; a null item name gets the same 1 without reaching the engine.
int QvAdRepair(const char* itemName) {
    if (itemName == nullptr)
        return 1;
    return Guard(1, [&] { return RepairDetectedItems(LibraryEngine(), itemName); });
}

int QvAdFailedRepair(void) {
    return Guard(1, [] {
        CScanEngine& engine = LibraryEngine();
        const CRepairState& state = engine.Repair();
        // Without the hand-over, whatever failed is still left.
        const int left =
            state.failedFiles.IsEmpty() && state.failedRegistry.IsEmpty() && !state.restartNeeded ? 0 : 1;
        // With one entry in failedFiles left is 1; it is 0 only when both lists are empty and no
        // restart is needed.
        return CallStep(engine, left, ScheduleBootRepair, engine);
    });
}

const char* QvGetBoombList(void) {
    return Guard(static_cast<const char*>(""), [] {
        CScanEngine& engine = LibraryEngine();
        engine.Repair().killListFetched = true;
        // Runs after the flag is set, so the list counts as fetched even if building it throws and
        // the caller gets an empty text.
        BuildKillList(engine);
        return engine.m_killList.GetString();
    });
}

void QvBoomb(void) {
    Guard(0, [] { return TerminateKillList(LibraryEngine()); });
}

void QvSetRepairNotifier(QvRepairNotifier notify, void* context) {
    Guard(0, [&] {
        RepairNotifier& notifier = LibraryEngine().Repair().notifier;
        if (notify == nullptr)
            notifier = nullptr;
        else
            notifier = [notify, context](std::string_view caption, std::string_view text) {
                // A string_view need not end in NUL, hence the copies; they die when notify
                // returns, so the callback must not keep the pointers.
                notify(std::string(caption).c_str(), std::string(text).c_str(), context);
            };
        return 0;
    });
}

} // extern "C"
