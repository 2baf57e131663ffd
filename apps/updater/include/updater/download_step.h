#pragma once

// The updater's download of one item: its address from the server list, its name and temporary place in
// the program folder, and the transfer with the file bar following it. The update window implements
// IDownloadView; the download runs on a worker thread, which calls the view.
//
//     auto item = QV_TRY(updater::MakeDownloadItem(server, "QvMain.exe", programFolder));
//     view.SetFileName(item.fileName);
//     auto got = updater::DownloadUpdateFile(item, view, stop.get_token());   // on the worker thread

#include "platform/download.h"
#include "support/result.h"
#include "updater/update_info.h"

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace updater {

// The folder of the program folder that downloads go to before they are installed.
inline constexpr std::string_view kDownloadFolderName = "Temp";

// What the window shows of a download.
class IDownloadView {
public:
    virtual ~IDownloadView() = default;
    // The file bar's position, 0 to 100; called on the download thread, once for each new position.
    virtual void SetFileProgress(int percent) = 0;
};

// The file bar's position for bytes received of a total: received * 100 / total computed in floating point
// and truncated, held to 0..100; 0 while the total is not known.
int FileProgressPercent(std::uint64_t received, std::uint64_t total);

struct DownloadItem {
    std::string address;  // the server list's DOWN value of the item
    std::string fileName; // the address after its last '/', code page 949
    std::string tempPath; // host path: the program folder, "Temp/", the file name
    // The size the server list gives in section "SIZE" under the item's key (bytes, decimal); 0 when it
    // gives none.
    std::uint64_t size = 0;
};

// Bounds of a download when the caller gives none: the item's size from the server list, else this; and
// the longest a whole download may take (a server sending a byte now and then never stalls).
inline constexpr std::uint64_t kMaxUpdateDownload = 256ull << 20;
inline constexpr std::chrono::minutes kUpdateDownloadTime{30};

// The download of the item key: the address is the server list's value of section "DOWN" with that key.
// Invalid when the server gives no address, or an address whose last part is no single file name (empty,
// ".", "..", holding '\'), which would otherwise name a folder or a place outside the download folder.
qv::Result<DownloadItem> MakeDownloadItem(const CUpdateInfo& server, std::string_view key,
                                          const std::string& programFolder);

// Downloads the item into its temporary path (the download folder made when missing), the view's file bar
// following; options give the time-outs (their progress and stop are replaced); a max_size or total_timeout
// of 0 takes the bounds above. The size on success; the
// download's failure otherwise, with nothing left at the temporary path.
qv::Result<std::uint64_t> DownloadUpdateFile(const DownloadItem& item, IDownloadView& view,
                                             std::stop_token stop = {},
                                             qv::platform::net::DownloadOptions options = {});

} // namespace updater
