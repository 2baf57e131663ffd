#pragma once

// The tables the checks read, as snapshots: readers copy the pointer under the lock, a change builds a new
// snapshot and swaps it in. After each change the file filter forgets the verdicts it kept, which came from
// the old tables.

#include "devices.h"
#include "qvmonctrl/tables.h"

#include <memory>
#include <mutex>
#include <string>

class CTableStore {
public:
    // The listed files' identities are looked up in the target at targetFolder.
    explicit CTableStore(std::string targetFolder);

    std::shared_ptr<const MonitorTables> Snapshot() const;

    // Applies change to a copy of the current tables and publishes it. Callers hold the controller's load
    // lock, so no other change slips in between the copy and the swap.
    template <typename Change>
    void Publish(Change change) {
        auto current = Snapshot();
        auto next = std::make_shared<MonitorTables>(*current);
        change(*next);
        Swap(*current, std::move(next));
    }

    // The filter told to judge every file again after a change, and the listed files whenever they change;
    // none while protection is stopped.
    void SetFilter(Device device);

private:
    // Tells the filter the listed files of tables, by identity, so it judges their opens by any name.
    static void SendListed(const Device& device, const MonitorTables& tables);
    void Swap(const MonitorTables& current, std::shared_ptr<MonitorTables> next);
    // Each listed file of the name and protection tables that exists now, by identity. Folder entries are
    // folder rules and have none.
    decltype(MonitorTables::identities) ListedIdentities(const MonitorTables& tables) const;

    const std::string m_targetFolder;
    mutable std::mutex m_tablesMutex;
    std::shared_ptr<const MonitorTables> m_tables;
    std::mutex m_filterMutex;
    Device m_filter;
};
