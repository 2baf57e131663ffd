#include "table_store.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/target.h"
#include "qvmonctrl/driver_codes.h"

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;

CTableStore::CTableStore(std::string targetFolder)
    : m_targetFolder(std::move(targetFolder)), m_tables(std::make_shared<const MonitorTables>()) {}

std::shared_ptr<const MonitorTables> CTableStore::Snapshot() const {
    std::lock_guard lock(m_tablesMutex);
    return m_tables;
}

void CTableStore::SetFilter(Device device) {
    std::lock_guard lock(m_filterMutex);
    m_filter = std::move(device);
}

void CTableStore::Swap(const MonitorTables& current, std::shared_ptr<MonitorTables> next) {
    if (next->names != current.names || next->protection != current.protection)
        next->identities = ListedIdentities(*next);
    {
        std::lock_guard lock(m_tablesMutex);
        m_tables = std::move(next);
    }
    Device device;
    {
        std::lock_guard lock(m_filterMutex);
        device = m_filter;
    }
    Control(device, IOCTL_ZARAZ_FORGET_VERDICTS);
}

decltype(MonitorTables::identities) CTableStore::ListedIdentities(const MonitorTables& tables) const {
    decltype(MonitorTables::identities) out;
    auto target = qv::platform::target::Target::open(m_targetFolder);
    if (!target)
        return out;
    path::Resolver resolver(std::move(*target));
    for (const auto* table : {&tables.names, &tables.protection})
        for (const auto& [listed, name] : *table)
            if (auto id = fs::identity(resolver, listed))
                out.emplace(*id, listed);
    return out;
}
