#include "table_store.h"

#include "platform/fs.h"
#include "platform/guard.h"
#include "platform/path.h"
#include "platform/target.h"
#include "qvmonctrl/driver_codes.h"

namespace fs = qv::platform::fs;
namespace guard = qv::platform::guard;
namespace path = qv::platform::path;

CTableStore::CTableStore(std::string targetFolder)
    : m_targetFolder(std::move(targetFolder)), m_tables(std::make_shared<const MonitorTables>()) {}

std::shared_ptr<const MonitorTables> CTableStore::Snapshot() const {
    std::lock_guard lock(m_tablesMutex);
    return m_tables;
}

void CTableStore::SetFilter(Device device) {
    // The filter lock is held while the list goes out: a swap and a new filter never send it out of order.
    std::lock_guard lock(m_filterMutex);
    m_filter = std::move(device);
    // A filter opened after the tables were published learns the listed files now.
    if (auto now = Snapshot(); m_filter && !now->identities.empty())
        SendListed(m_filter, *now);
}

void CTableStore::SendListed(const Device& device, const MonitorTables& tables) {
    std::vector<guard::ListedFile> files;
    files.reserve(tables.identities.size());
    for (const auto& [identity, listed] : tables.identities)
        files.push_back({identity, listed});
    Control(device, IOCTL_ZARAZ_SET_LISTED, guard::encode_listed_files(files));
}

void CTableStore::Swap(const MonitorTables& current, std::shared_ptr<MonitorTables> next) {
    if (next->names != current.names || next->protection != current.protection)
        next->identities = ListedIdentities(*next);
    const bool listedChanged = next->identities != current.identities;
    {
        std::lock_guard lock(m_tablesMutex);
        m_tables = std::move(next);
    }
    std::lock_guard lock(m_filterMutex);
    // The filter marks the listed files before it forgets the clean verdicts of the old tables.
    if (listedChanged && m_filter)
        SendListed(m_filter, *Snapshot());
    Control(m_filter, IOCTL_ZARAZ_FORGET_VERDICTS);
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
