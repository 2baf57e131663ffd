#pragma once

// Downloads of one address at a time over HTTP, HTTPS or FTP (libcurl), each bounded in time and size,
// with progress and cancel. A file download writes a temporary file beside the target and renames it into
// place only when every byte came; a failed or cancelled download leaves nothing behind and the old file,
// if any, whole. No cache lies between the caller and the server: every call fetches a fresh copy.
//
//     std::stop_source stop;                      // stop.request_stop() from any thread cancels
//     net::DownloadOptions options;
//     options.stop = stop.get_token();
//     options.progress = [](std::uint64_t received, std::uint64_t total) {   // total 0: not known
//         show(total ? received * 100 / total : 0);
//         return net::Progress::Continue;
//     };
//     auto got = net::download_file("http://update.example.org/data/db.pat", "/opt/qv/TEMP/db.pat", options);
//     auto list = net::fetch_text("http://update.example.org/list.ini", 1 << 20);
//
// Failures: an HTTP status of 400 or more (the message begins "HTTP <status>"; 404 and 410 are NotFound,
// 401 and 403 Denied, the others Io), a connection not made within connect_timeout or a transfer that moves
// no byte for stall_timeout (Io, "timed out"), a transfer that has not ended within total_timeout (Io, "timed
// out"), a body cut short (Io), a body larger than max_size
// (OutOfRange), a cancel (Cancelled), an address of another scheme (Unsupported), a name that does not
// resolve (NotFound).

#include "support/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace qv::platform::net {

enum class Progress { Continue, Cancel };

// Called on the downloading thread each time the bytes received so far, or the total, change; total is 0
// while the size is not known (no Content-Length), and stays 0 to the end then. The last call, once every
// byte came, reports the whole size. Cancel stops the download.
using ProgressCallback = std::function<Progress(std::uint64_t received, std::uint64_t total)>;

struct DownloadOptions {
    std::chrono::milliseconds connect_timeout{30000};
    // The longest time without a byte: from the connection until the answer begins, and between bytes.
    std::chrono::milliseconds stall_timeout{60000};
    // The longest a whole transfer may take, connection included: a server that sends a byte now and then
    // never stalls. 0: no bound.
    std::chrono::milliseconds total_timeout{0};
    std::uint64_t max_size = 0; // 0: any size
    ProgressCallback progress;
    std::stop_token stop; // a stop requested from any thread cancels within a tenth of a second
};

struct Downloaded {
    std::uint64_t size = 0;
    long status = 0; // the final HTTP status (200), or the FTP reply code
};

// Downloads url into the host file path (replacing it), through a temporary file in the same folder
// (".qv-download-" + 16 hex digits + ".tmp"). Such files that no running download holds, left by a download
// that was killed, are removed first.
Result<Downloaded> download_file(std::string_view url, const std::string& path,
                                 const DownloadOptions& options = {});

// The whole body of url; max_size bounds it (refused with OutOfRange beyond), and overrides options.max_size.
Result<std::string> fetch_text(std::string_view url, std::uint64_t max_size,
                               const DownloadOptions& options = {});

} // namespace qv::platform::net
