/*
 * Routes a page number to the filler that owns it, and a selected row's key to that row's detail
 * table. FillPage asks the fillers in turn until one claims the page. PageDetail reads the devices
 * afresh on each call and finds the row by its key, so it does not depend on an earlier fill.
 */
#include "viewer/page_fill.h"

#include "viewer/activex_pages.h"
#include "viewer/installed_programs.h"
#include "viewer/internet_pages.h"
#include "viewer/navigation.h"
#include "viewer/network_page.h"
#include "viewer/process_page.h"
#include "viewer/service_pages.h"
#include "viewer/startup_entries.h"
#include "viewer/storage_page.h"
#include "viewer/system_pages.h"

namespace viewer {

namespace {

// Replaces the default module folder with the one given in HardwareSources, so the network page
// follows the same roots as the storage page.
NetworkSources NetworkSourcesOf(const HardwareSources& sources) {
    auto network = HostNetworkSources(sources.sys_root, sources.proc_root, sources.reverse_lookup);
    network.modules = sysinfo::ModuleRoots{sources.proc_root, sources.modules_root};
    return network;
}

} // namespace

bool FillPage(int page, const HardwareSources& sources, PageContent& content) {
    const qv::platform::registry::Registry* registry = sources.registry.get();
    // The chain stops at the first filler that returns true. The network sources are built in its
    // last operand, so other pages do not pay for reading the vendor names.
    return FillHardwarePage(page, sources, content) || FillServicePage(page, registry, content) ||
           FillSystemPage(page, sources.proc_root, sources.sys_root, registry, content) ||
           FillProcessPage(page, content) || FillInstalledPage(page, registry, content) ||
           FillStartupPage(page, registry, content) || FillInternetComponentPage(page, registry, content) ||
           FillInternetTracePage(page, content) ||
           FillNetworkPage(page, NetworkSourcesOf(sources), registry, content);
}

// Gives nullopt both for a page without details and for a key whose device is no longer there.
std::optional<PageTable> PageDetail(int page, const HardwareSources& sources, const std::string& key) {
    if (page == kNetworkPage) {
        // The adapter found again by its interface name: a few sysfs files and one bounded lookup.
        const auto network = NetworkSourcesOf(sources);
        for (const auto& adapter : ReadNetworkAdapters(network))
            if (adapter.name == key)
                return NetworkDetail(adapter, network, sources.registry.get());
        return std::nullopt;
    }
    if (page != kStoragePage)
        return std::nullopt;
    for (const auto& device :
         ReadBlockDevices(sources.sys_root, sysinfo::ModuleRoots{sources.proc_root, sources.modules_root}))
        if (DeviceKey(device) == key)
            return StorageDetail(device);
    return std::nullopt;
}

} // namespace viewer
