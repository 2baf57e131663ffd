#pragma once

// The loader of the protection databases on a thread of its own (LoadDatabases, monitor_core.h), its end
// posted to the window thread: the loader touches no widget. Ready once a load succeeded; a result posted
// after the loader is gone is dropped.
//
//     CDatabaseLoader loader(context, [&](LoadOutcome outcome) { ... });
//     if (!loader.Start()) ...                 // no thread: protection stays off
//     if (loader.Ready()) ...
//     loader.ReloadProtectionTargets();        // code 207

#include "monitor_context.h"

#include <atomic>
#include <functional>
#include <memory>

namespace qvmon {

class CDatabaseLoader {
public:
    using Finished = std::function<void(LoadOutcome)>;
    CDatabaseLoader(const CMonitorContext& context, Finished finished);
    ~CDatabaseLoader();
    CDatabaseLoader(const CDatabaseLoader&) = delete;
    CDatabaseLoader& operator=(const CDatabaseLoader&) = delete;

    // Starts a load (no longer ready until it succeeds); false when no thread could be started.
    bool Start();
    bool Ready() const { return m_ready.load(); }

    // The protection targets again (the databases were updated): released, and loaded by DB_USE 1.
    void ReloadProtectionTargets() const;

private:
    const CMonitorContext& m_context;
    Finished m_finished;
    std::atomic<bool> m_ready{false};
    // Guards the loader against a posted result arriving after it is gone.
    std::shared_ptr<CDatabaseLoader*> m_alive;
};

} // namespace qvmon
