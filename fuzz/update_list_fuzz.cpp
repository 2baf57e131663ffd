// The updater's list store on untrusted text: the server's update list as Parse reads it, and a list file as
// Load reads it. What the store writes back must read back to the same items and values, and every item's
// download lands in the download folder, whatever address the server gives.

#include "updater/download_step.h"
#include "updater/update_info.h"
#include "updater/update_info_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void CheckSameItems(const updater::CUpdateInfo& from, const updater::CUpdateInfo& reread, const char* section,
                    const std::vector<std::string>& keys) {
    for (const std::string& key : keys)
        Check(reread.Get(section, key) == from.Get(section, key));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    updater::CUpdateInfo server;
    server.Parse(text);
    const std::string local = updater::BuildLocalListText(server, server);
    updater::CUpdateInfo reread;
    reread.Parse(local);
    CheckSameItems(server, reread, "FILE", server.FileKeys());
    CheckSameItems(server, reread, "DB", server.DbKeys());
    CheckSameItems(server, reread, "EXTERN", server.ExternKeys());
    CheckSameItems(server, reread, "SERVER", server.ServerKeys());
    Check(reread.EngineKey() == server.EngineKey());
    Check(reread.AutoUpdateKey() == server.AutoUpdateKey());

    for (const auto* keys : {&server.FileKeys(), &server.DbKeys(), &server.ExternKeys()})
        for (const std::string& key : *keys)
            if (auto item = updater::MakeDownloadItem(server, key, "/opt/qv")) {
                const std::string_view path = item->tempPath;
                Check(path.starts_with("/opt/qv/Temp/"));
                const std::string_view name = path.substr(13);
                Check(!name.empty() && name != "." && name != ".." &&
                      name.find('/') == std::string_view::npos);
            }

    updater::CUpdateInfo loaded;
    loaded.LoadText(text);
    updater::CUpdateInfo again;
    again.LoadText(loaded.SaveText());
    Check(again.Entries().size() == loaded.Entries().size());
    for (const auto& [names, entry] : loaded.Entries()) {
        const auto found = again.Entries().find(names);
        Check(found != again.Entries().end() && found->second.key == entry.key &&
              found->second.value == entry.value);
    }
    return 0;
}
