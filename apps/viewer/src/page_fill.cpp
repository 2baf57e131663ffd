#include "viewer/page_fill.h"

#include "common/settings.h"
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

NetworkSources NetworkSourcesOf(const HardwareSources& sources) {
    auto network = HostNetworkSources(sources.sys_root, sources.proc_root, sources.reverse_lookup);
    network.modules = sysinfo::ModuleRoots{sources.proc_root, sources.modules_root};
    return network;
}

} // namespace

bool FillPage(int page, const HardwareSources& sources, PageContent& content) {
    return FillHardwarePage(page, sources, content) || FillServicePage(page, content) ||
           FillSystemPage(page, sources.proc_root, sources.sys_root, content) ||
           FillProcessPage(page, content) || FillInstalledPage(page, content) ||
           FillStartupPage(page, content) || FillInternetComponentPage(page, content) ||
           FillInternetTracePage(page, content) || FillNetworkPage(page, NetworkSourcesOf(sources), content);
}

std::optional<PageTable> PageDetail(int page, const HardwareSources& sources, const std::string& key) {
    if (page == kNetworkPage) {
        // The adapter found again by its interface name: a few sysfs files and one bounded lookup.
        const auto network = NetworkSourcesOf(sources);
        auto registry = common::OpenTargetRegistry();
        for (const auto& adapter : ReadNetworkAdapters(network))
            if (adapter.name == key)
                return NetworkDetail(adapter, network, registry ? &*registry : nullptr);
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
