// WARNING: host system headers and libcurl belong in the platform layer only.

#include "platform/download.h"

#include "host_file.h"

#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform::net {

namespace {

using Clock = std::chrono::steady_clock;
using internal::UniqueFd;

// The bytes of a body go to a sink; a failed sink stops the transfer with its error.
using Sink = std::function<Result<void>(const char* data, std::size_t size)>;

// Why the transfer was ended from this side. run_transfer reads it before libcurl's own result,
// because an abort from a callback reaches libcurl only as a generic error that no longer tells a
// cancel from a failed sink.
enum class Stop { None, Cancelled, Stalled, Overtime, SinkFailed };

// The state of one download, shared by run_transfer and the libcurl callbacks, which get its
// address as their user pointer. The callbacks run inside curl_multi_perform on the calling
// thread, so the fields need no lock. It keeps a reference to the options, which must outlive it.
struct Transfer {
    Transfer(const DownloadOptions& o, Sink s, std::uint64_t limit)
        : options(o), sink(std::move(s)), max_size(limit) {}

    const DownloadOptions& options;
    Sink sink;
    // Zero means no limit.
    std::uint64_t max_size;

    // Counts the bytes the sink has accepted; a refused block is not added.
    std::uint64_t received = 0;
    // Zero while the length of the body is unknown.
    std::uint64_t total = 0;
    // Empty until the first report, so that even (0, 0) is told once; after that an unchanged pair
    // is not repeated.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> shown; // last (received, total) reported
    Clock::time_point started = Clock::now();
    Clock::time_point last_activity = started;
    // Keeps the stall check off during name lookup and connecting, when no data can be expected
    // yet.
    bool connected = false;
    Stop stop = Stop::None;
    std::optional<Error> sink_error;

    // Tells the caller of a change; false when the caller cancels.
    bool report() {
        if (!options.progress || (shown && shown->first == received && shown->second == total))
            return true;
        shown = std::pair(received, total);
        if (options.progress(received, total) == Progress::Cancel) {
            stop = Stop::Cancelled;
            return false;
        }
        return true;
    }
};

void global_init() {
    // curl_global_init must not race with itself, and downloads may start on several threads at
    // once; call_once makes later callers wait until the first has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_scheme(std::string_view url, std::string_view scheme) {
    // Guards the indexing below and the substr at the end, which need the scheme and three more
    // characters.
    if (url.size() < scheme.size() + 3)
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return url.substr(scheme.size(), 3) == "://";
}

// libcurl passes an item size of 1 first and the byte count second, so the ignored parameter loses
// nothing. Any return other than the full size ends the transfer.
std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // Checked before the sink sees the block, so the sink never holds more than the limit. With a
    // limit of 10 and 8 bytes received, a block of 3 gives 11 and is refused whole; a block of 2
    // gives exactly 10 and passes. This also covers bodies whose length the server did not
    // announce.
    if (t.max_size != 0 && t.received + size > t.max_size) {
        t.sink_error =
            Error(ErrorCode::OutOfRange, "the body is larger than " + std::to_string(t.max_size) + " bytes");
        t.stop = Stop::SinkFailed;
        return CURL_WRITEFUNC_ERROR;
    }
    if (auto written = t.sink(data, size); !written) {
        t.sink_error = std::move(written).error();
        t.stop = Stop::SinkFailed;
        return CURL_WRITEFUNC_ERROR;
    }
    t.received += size;
    // Taken after the sink returns, so the time spent writing does not count as a stall.
    t.last_activity = Clock::now();
    return size;
}

// libcurl calls this also while no data flows, so a cancel gets through on a silent connection. A
// nonzero return aborts the transfer; the reason has been left in stop beforehand.
int on_progress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.options.stop.stop_requested()) {
        t.stop = Stop::Cancelled;
        return 1;
    }
    // libcurl gives 0 for a length it does not know, which total keeps as its own "unknown".
    t.total = dltotal > 0 ? static_cast<std::uint64_t>(dltotal) : 0;
    return t.report() ? 0 : 1;
}

// Called once a connection stands (or is reused), before the request goes out: from here on the stall
// time-out counts, the connect time-out having governed until now.
int on_connected(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
    t.last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

Error http_error(long status) {
    ErrorCode code = ErrorCode::Io;
    if (status == 404 || status == 410)
        code = ErrorCode::NotFound;
    else if (status == 401 || status == 403)
        code = ErrorCode::Denied;
    return Error(code, "HTTP " + std::to_string(status));
}

// Prefers the text libcurl wrote for this transfer, which can name the host or the cause, and
// falls back to the general text for the code when the buffer is empty.
Error curl_error(CURLcode rc, const char* detail) {
    const std::string text = *detail ? detail : curl_easy_strerror(rc);
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return Error(ErrorCode::NotFound, text);
    case CURLE_OPERATION_TIMEDOUT:
        return Error(ErrorCode::Io, "timed out: " + text);
    case CURLE_FILESIZE_EXCEEDED:
        return Error(ErrorCode::OutOfRange, text);
    case CURLE_PARTIAL_FILE:
        return Error(ErrorCode::Io, "the body was cut short: " + text);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Error(ErrorCode::Unsupported, text);
    case CURLE_OUT_OF_MEMORY:
        return Error(ErrorCode::NoMemory, text);
    default:
        return Error(ErrorCode::Io, text);
    }
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Runs one transfer of url into sink; the final status on success.
Result<long> run_transfer(std::string_view url, Transfer& t) {
    if (!has_scheme(url, "http") && !has_scheme(url, "https") && !has_scheme(url, "ftp"))
        return Error(ErrorCode::Unsupported, "not an http, https or ftp address: " + std::string(url));
    // The address goes to libcurl as a C string, which would end at the NUL: a shorter address
    // than the caller gave would be fetched.
    if (url.find('\0') != std::string_view::npos)
        return Error(ErrorCode::Invalid, "an address holding a NUL");
    global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (!easy || !multi)
        return Error(ErrorCode::NoMemory, "no transfer handle");
    // A fresh copy from the server, never one a proxy or cache kept.
    headers.reset(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    // Appending to a list that is not empty returns the same head, so the result can be dropped;
    // if it fails, the list stays as it was. Without any list the request simply goes out without
    // these headers.
    if (headers)
        curl_slist_append(headers.get(), "Pragma: no-cache");

    // A string_view need not end in a NUL, which CURLOPT_URL requires.
    const std::string address(url);
    char detail[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // A redirect is held to the same schemes as the first address; has_scheme above has seen only
    // that one.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // Turns an HTTP status of 400 or more into CURLE_HTTP_RETURNED_ERROR, so the server's error
    // page does not land in the sink as if it were the body.
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.options.connect_timeout.count()));
    // Refuses a body by its announced length before any of it arrives; on_write enforces the same
    // limit on what really comes.
    if (t.max_size != 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_size));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
        return Error(ErrorCode::NoMemory, "no transfer handle");

    // Stays empty when the loop is left before libcurl has finished the transfer.
    std::optional<CURLcode> done;
    {
        // A stop asked for on another thread wakes the wait below at once.
        CURLM* m = multi.get();
        // curl_multi_wakeup may be called from another thread, unlike the other calls on this
        // handle. The enclosing block ends the callback's life before the handle is cleaned up:
        // its destructor waits for a wake that is still running on another thread.
        std::stop_callback wake(t.options.stop, [m] { curl_multi_wakeup(m); });
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
                break;
            // Comes before the cancel and time-out checks, so a transfer that has just finished is
            // not turned into a late cancel or a time-out.
            if (running == 0 || t.stop != Stop::None)
                break;
            if (t.options.stop.stop_requested()) {
                t.stop = Stop::Cancelled;
                break;
            }
            // Measures silence, not duration: each block accepted in on_write starts the count
            // again. With a limit of 5000 ms, a block every 4 seconds keeps the transfer going for
            // as long as it takes.
            if (t.connected && Clock::now() - t.last_activity > t.options.stall_timeout) {
                t.stop = Stop::Stalled;
                break;
            }
            // Counts from the creation of the Transfer, connecting included; a limit of zero or
            // less turns the check off.
            if (t.options.total_timeout.count() > 0 && Clock::now() - t.started > t.options.total_timeout) {
                t.stop = Stop::Overtime;
                break;
            }
            // Returns early on socket activity or a wake; the 100 ms cap makes sure the time-outs
            // above are looked at even when nothing happens.
            curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
            if (msg->msg == CURLMSG_DONE)
                done = msg->data.result;
    }
    curl_multi_remove_handle(multi.get(), e);

    // The reasons set on this side come first, as libcurl's result for them would say only that a
    // callback failed or would be absent.
    if (t.stop == Stop::Cancelled)
        return Error(ErrorCode::Cancelled, "the download was cancelled");
    if (t.stop == Stop::Stalled)
        return Error(ErrorCode::Io,
                     "timed out: no data for " + std::to_string(t.options.stall_timeout.count()) + " ms");
    if (t.stop == Stop::Overtime)
        return Error(ErrorCode::Io, "timed out: the download took longer than " +
                                        std::to_string(t.options.total_timeout.count()) + " ms");
    if (t.sink_error)
        return *t.sink_error;
    if (!done)
        return Error(ErrorCode::Io, "the transfer stopped");
    long status = 0;
    // For ftp this is the last reply code of the server, not an HTTP status.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (*done == CURLE_HTTP_RETURNED_ERROR)
        return http_error(status);
    if (*done != CURLE_OK)
        return curl_error(*done, detail);
    // libcurl leaves -1 when the server gave no length; total then keeps what on_progress last
    // stored.
    curl_off_t length = -1;
    curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0)
        t.total = static_cast<std::uint64_t>(length);
    // The last progress call may not have seen the final counts, so they are reported here if they
    // changed. The caller can still cancel at this point, and the finished body then counts as
    // cancelled.
    if (!t.report())
        return Error(ErrorCode::Cancelled, "the download was cancelled");
    return status;
}

// A download's temporary file: ".qv-download-" + 16 hex digits + ".tmp", locked while its download runs.
// A download killed mid-way leaves one unlocked; the next download into the folder removes it.
constexpr std::string_view kTempPrefix = ".qv-download-", kTempSuffix = ".tmp";

} // namespace

// Downloads into a temporary file in the target's own folder and renames it over path once it is
// complete. A reader of path therefore sees the old file or the whole new one, and a failure
// before the rename leaves the old file as it was.
Result<Downloaded> download_file(std::string_view url, const std::string& path,
                                 const DownloadOptions& options) {
    if (path.empty())
        return Error(ErrorCode::Invalid, "no file to download into");
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return Error(ErrorCode::Invalid, path + " is not a file");
    const std::string folder = internal::folder_of(path);
    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.get() < 0)
        return Error::from_errno(errno, "open " + folder);
    internal::remove_unlocked_temp_files(folder_fd.get(), kTempPrefix, kTempSuffix);
    auto made = QV_TRY(internal::create_locked_temp_file(folder_fd.get(), kTempPrefix, kTempSuffix, folder));
    UniqueFd fd = std::move(made.first);
    // In the root folder the plain join would begin with two slashes.
    const std::string temp_path = folder == "/" ? "/" + made.second : folder + "/" + made.second;
    // Deletes the temporary file on every early return below; keep is set once the rename has
    // taken its name away.
    struct Remover {
        const std::string& path;
        bool keep = false;
        ~Remover() {
            if (!keep)
                ::unlink(path.c_str());
        }
    } remover{temp_path};

    Transfer t(
        options,
        [&](const char* data, std::size_t size) {
            return internal::write_all(fd.get(), std::string_view(data, size), temp_path);
        },
        options.max_size);
    const long status = QV_TRY(run_transfer(url, t));

    // A replaced file passes on its permission bits, so one with 0600 stays private; a new file
    // gets 0644 whatever the umask, as fchmod does not apply it.
    if (::fchmod(fd.get(), replacing ? (old.st_mode & 07777) : 0644) != 0)
        return Error::from_errno(errno, "set the mode of " + temp_path);
    // The data must be on disk before the rename, or a crash could leave path naming an incomplete
    // file.
    if (::fsync(fd.get()) != 0)
        return Error::from_errno(errno, "flush " + temp_path);
    // Renamed while still locked: another download's sweep never takes a finished file.
    if (::rename(temp_path.c_str(), path.c_str()) != 0)
        return Error::from_errno(errno, "rename " + temp_path + " to " + path);
    remover.keep = true;
    // Closed by hand because a destructor could not report the error. The new file is already in
    // place then, and stays there even if this fails.
    if (::close(fd.release()) != 0)
        return Error::from_errno(errno, "close " + path);
    return Downloaded{t.received, status};
}

// The limit is the max_size argument, zero for none; options.max_size is not consulted here. On
// failure the part collected so far is dropped with body.
Result<std::string> fetch_text(std::string_view url, std::uint64_t max_size, const DownloadOptions& options) {
    std::string body;
    Transfer t(
        options,
        [&](const char* data, std::size_t size) -> Result<void> {
            body.append(data, size);
            return {};
        },
        max_size);
    QV_TRY(run_transfer(url, t));
    return body;
}

} // namespace qv::platform::net
