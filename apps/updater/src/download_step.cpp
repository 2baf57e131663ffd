/*
 * Turns one key of the server's list into a download and fetches it. MakeDownloadItem works out
 * the address, the temporary path and the announced size; DownloadUpdateFile takes that item,
 * fills in the limits its caller left at zero and passes progress on to the view. An item size of
 * 0 stands for "not known" and makes the general limit apply.
 */
#include "updater/download_step.h"

#include "updater/update_info_file.h"

#include <filesystem>
#include <system_error>

namespace updater {

namespace net = qv::platform::net;

int FileProgressPercent(std::uint64_t received, std::uint64_t total) {
    if (total == 0)
        return 0;
    // The cast drops the fraction, so 2 of 3 bytes show 66, not 67.
    const double percent = static_cast<double>(received) * 100.0 / static_cast<double>(total);
    // A server may send more than it announced; the bar's range ends at 100.
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

qv::Result<DownloadItem> MakeDownloadItem(const CUpdateInfo& server, std::string_view key,
                                          const std::string& programFolder) {
    DownloadItem item;
    item.address = server.Get("DOWN", key);
    if (item.address.empty())
        return qv::Error(qv::ErrorCode::Invalid, "the server list gives no address for " + std::string(key));
    const std::size_t slash = item.address.rfind('/');
    item.fileName = slash == std::string::npos ? item.address : item.address.substr(slash + 1);
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += kDownloadFolderName;
    item.tempPath = QV_TRY(ProgramFolderFile(folder, item.fileName));
    const std::string size = server.Get("SIZE", key);
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so stoull cannot
    // throw here. A longer or non-numeric size is passed over and does not fail the item.
    if (!size.empty() && size.size() <= 19 && size.find_first_not_of("0123456789") == std::string::npos)
        item.size = std::stoull(size);
    return item;
}

qv::Result<std::uint64_t> DownloadUpdateFile(const DownloadItem& item, IDownloadView& view,
                                             std::stop_token stop, net::DownloadOptions options) {
    std::error_code ec;
    std::filesystem::create_directory(std::filesystem::path(item.tempPath).parent_path(), ec);
    // No percentage equals -1, so the first progress call reaches the view even at 0; later calls
    // do so only when the whole number changes.
    int shown = -1;
    options.stop = std::move(stop);
    if (options.max_size == 0)
        options.max_size = item.size != 0 ? item.size : kMaxUpdateDownload;
    if (options.total_timeout.count() == 0)
        options.total_timeout = kUpdateDownloadTime;
    options.progress = [&](std::uint64_t received, std::uint64_t total) {
        const int percent = FileProgressPercent(received, total);
        if (percent != shown) {
            shown = percent;
            view.SetFileProgress(percent);
        }
        return net::Progress::Continue;
    };
    const net::Downloaded got = QV_TRY(net::download_file(item.address, item.tempPath, options));
    return got.size;
}

} // namespace updater
