// Two repairs of the network and the browser that the repair of detected items and the boot-time
// hand-over call: a Winsock catalog entry pointed back at the system's provider, and the browser toolbar's
// layout reset.

#include "platform/registry.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "support/ascii.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace registry = qv::platform::registry;

namespace {

constexpr std::string_view kCatalogEntries =
    "system\\currentcontrolset\\services\\winsock2\\parameters\\protocol_catalog9\\catalog_entries\\";
constexpr std::string_view kProviderPath = "%SystemRoot%\\System32\\mswsock.dll";
// A PackedCatalogItem begins with the provider's path in a 260-byte field (MAX_PATH); the protocol
// description follows it.
constexpr std::size_t kProviderPathField = 260;
// What is written when the entry has no item, or one too short to hold the path field.
constexpr std::size_t kNewItemSize = 1024;

constexpr std::string_view kToolbarKey = "Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser";

} // namespace

qv::Result<void> RepairWinsockCatalogEntry(CScanEngine& engine, std::string_view catalogEntryKey) {
    std::string key(catalogEntryKey);
    if (ascii::Lower(key.substr(0, 5)) == "hklm\\")
        key.erase(0, 5);
    const std::string lower = ascii::Lower(key);
    if (lower.size() <= kCatalogEntries.size() ||
        lower.compare(0, kCatalogEntries.size(), kCatalogEntries) != 0 ||
        lower.find('\\', kCatalogEntries.size()) != std::string::npos)
        return qv::Error(qv::ErrorCode::Invalid, "not a Winsock catalog entry: " + key);
    auto opened = EngineRegistry(engine);
    if (!opened)
        return qv::Error(opened.error().code(),
                         "Winsock catalog entry " + key + ": " + opened.error().message());
    registry::Registry* reg = *opened;
    auto entry = reg->open_key(registry::Root::LocalMachine, key);
    if (!entry)
        return qv::Error(entry.error().code(),
                         "Winsock catalog entry " + key + ": " + entry.error().message());

    registry::Value item;
    item.type = registry::ValueType::Binary;
    if (auto old = entry->query_raw("PackedCatalogItem"); old && old->data.size() >= kProviderPathField)
        item.data = old->data;
    else
        item.data.assign(kNewItemSize, 0);
    std::fill(item.data.begin(), item.data.begin() + kProviderPathField, std::uint8_t{0});
    std::memcpy(item.data.data(), kProviderPath.data(), kProviderPath.size());
    if (auto written = entry->set_raw("PackedCatalogItem", item); !written)
        return qv::Error(written.error().code(),
                         "Winsock catalog entry " + key + ": " + written.error().message());
    return {};
}

qv::Result<void> ResetBrowserToolbarLayout(CScanEngine& engine) {
    registry::Registry* reg = QV_TRY(EngineRegistry(engine));
    if (auto toolbar = reg->open_key(registry::Root::CurrentUser, kToolbarKey)) {
        if (toolbar->has_value("ITBarLayout"))
            if (auto deleted = toolbar->delete_value("ITBarLayout"); !deleted)
                return qv::Error(deleted.error().code(),
                                 "browser toolbar layout: " + deleted.error().message());
    }
    // Registering the toolbar library again is a Windows program's work inside the target; this suite
    // starts none on the host, so the user is told what to run.
    engine.NoteScanLog("to do in the target: run \"REGSVR32 /s /i BROWSEUI.DLL\" to register the browser "
                       "toolbar again");
    return {};
}
