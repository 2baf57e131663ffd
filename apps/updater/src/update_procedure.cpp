/*
 * Carries out one update from the local list to the restarted programs. Run reads the local list,
 * fetches the server's, compares the versions and plans a target for each item to be downloaded
 * before it stops a program. It then downloads to staged files, installs them as one transaction,
 * writes the new local list and commits. Its exits go through End, which removes the staged files
 * and, unless the update was installed, restarts the programs that were stopped. Progress goes to
 * the observer, and the helpers at the top turn modes, errors and outcomes into codes and texts.
 */
#include "updater/update_procedure.h"

#include "updater/download_step.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace updater {

namespace stdfs = std::filesystem;
namespace net = qv::platform::net;

// The whole command line must equal one switch, in lower case: "/b /x" or "/B" gives 0.
int ModeOfSwitch(std::string_view commandLine) {
    if (commandLine == "/s")
        return kModeButton;
    if (commandLine == "/b")
        return kModeBackground;
    if (commandLine == "/reinstall")
        return kModeReinstall;
    if (commandLine == "/x")
        return kModeStartMain;
    if (commandLine == "/h")
        return kModeHidden;
    return 0;
}

// A cancelled run ends the program in any mode; otherwise only the two modes that start without a
// window quit by themselves.
bool QuitsAfter(int mode, UpdateOutcome outcome) {
    if (outcome == UpdateOutcome::Cancelled)
        return true;
    return mode == kModeBackground || mode == kModeHidden;
}

// The message is looked at before the code, as it tells cases apart that the codes do not. The
// prefixes must match the wording of the download errors; a changed wording falls through to the
// switch and gives a less exact reason.
UpdateFailure DownloadFailureOf(const qv::Error& error) {
    const std::string& message = error.message();
    if (message.starts_with("HTTP "))
        return UpdateFailure::HttpStatus;
    if (message.starts_with("timed out"))
        return UpdateFailure::TimedOut;
    if (message.starts_with("the body was cut short"))
        return UpdateFailure::CutShort;
    switch (error.code()) {
    case qv::ErrorCode::OutOfRange:
        return UpdateFailure::TooLarge;
    case qv::ErrorCode::NotFound:
        return UpdateFailure::Unreachable;
    default:
        return UpdateFailure::DownloadOther;
    }
}

// Denied alone is not enough for ReadOnly: without the ending " is read-only" it counts as
// CannotWrite, like the remaining codes.
UpdateFailure InstallFailureOf(const qv::Error& error) {
    if (error.code() == qv::ErrorCode::Format || error.code() == qv::ErrorCode::NotFound)
        return UpdateFailure::Mismatch; // a size or digest that differs, or a download gone missing
    // Both refusals of a read-only file (the program folder's and the target's) end so.
    if (error.code() == qv::ErrorCode::Denied && error.message().ends_with(" is read-only"))
        return UpdateFailure::ReadOnly;
    return UpdateFailure::CannotWrite;
}

std::string FailureReasonText(const UpdateResult& result, const CUpdaterTexts& texts) {
    UpdaterText reason;
    switch (result.failure) {
    case UpdateFailure::None:
        return {};
    case UpdateFailure::RefusedList:
        reason = UpdaterText::WHY_REFUSED_LIST;
        break;
    case UpdateFailure::HttpStatus:
        reason = UpdaterText::WHY_HTTP_STATUS;
        break;
    case UpdateFailure::TimedOut:
        reason = UpdaterText::WHY_TIMED_OUT;
        break;
    case UpdateFailure::CutShort:
        reason = UpdaterText::WHY_CUT_SHORT;
        break;
    case UpdateFailure::TooLarge:
        reason = UpdaterText::WHY_TOO_LARGE;
        break;
    case UpdateFailure::Unreachable:
        reason = UpdaterText::WHY_UNREACHABLE;
        break;
    case UpdateFailure::DownloadOther:
        reason = UpdaterText::WHY_DOWNLOAD;
        break;
    case UpdateFailure::Mismatch:
        reason = UpdaterText::WHY_MISMATCH;
        break;
    case UpdateFailure::ReadOnly:
        reason = UpdaterText::WHY_READ_ONLY;
        break;
    case UpdateFailure::CannotWrite:
        reason = UpdaterText::WHY_CANNOT_WRITE;
        break;
    case UpdateFailure::ListNotWritten:
        reason = UpdaterText::WHY_LIST_NOT_WRITTEN;
        break;
    default:
        return {};
    }
    // A failed file "QvMain.exe" with the detail "QvMain.exe: HTTP 404" gives "QvMain.exe: ", the
    // reason in the chosen language, then " (HTTP 404)". The detail is cut at "HTTP " so that the
    // name does not appear twice.
    std::string text = result.failedFile.empty() ? std::string() : result.failedFile + ": ";
    text += texts.Get(reason);
    // The server's own word on the file ("HTTP 404") is no language text; it follows the reason.
    if (result.failure == UpdateFailure::HttpStatus && result.detail.find("HTTP ") != std::string::npos)
        text += " (" + result.detail.substr(result.detail.find("HTTP ")) + ")";
    return text;
}

int ExitCodeOf(UpdateOutcome outcome) {
    // The outcomes are listed without a default, which lets a compiler point out a new one; until
    // it has a case it ends as kExitFailed.
    switch (outcome) {
    case UpdateOutcome::Installed:
        return kExitUpdated;
    case UpdateOutcome::LastVersion:
        return kExitLastVersion;
    case UpdateOutcome::Cancelled:
        return kExitCancelled;
    case UpdateOutcome::LocalListUnreadable:
    case UpdateOutcome::ServerInfoFailed:
    case UpdateOutcome::Refused:
    case UpdateOutcome::DownloadFailed:
    case UpdateOutcome::InstallFailed:
        break;
    }
    return kExitFailed;
}

namespace {

// The file bar of the window, fed from the download thread.
class ObserverView : public IDownloadView {
public:
    explicit ObserverView(IUpdateObserver& observer) : m_observer(observer) {}
    void SetFileProgress(int percent) override { m_observer.OnFileProgress(percent); }

private:
    IUpdateObserver& m_observer;
};

UpdaterText DownloadingText(std::string_view section) {
    if (section == "FILE")
        return UpdaterText::PACK_DOWNLOADING;
    if (section == "DB")
        return UpdaterText::DB_DOWNLOADING;
    if (section == "ENGINE")
        return UpdaterText::ENGINE_DOWNLOADING;
    if (section == "AUTOUPDATE")
        return UpdaterText::SELF_DOWNLOADING;
    if (section == "ADD")
        return UpdaterText::ADD_DOWNLOADING;
    return UpdaterText::EXTERN_DOWNLOADING;
}

// The key must be one plain name, without separators, a drive colon or a NUL; the view's length of
// 4 includes that NUL. Names that merely contain dots, such as "a..b", pass.
bool IsSingleName(std::string_view key) {
    return !key.empty() && key != "." && key != ".." &&
           key.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

} // namespace

CUpdateProcedure::CUpdateProcedure(UpdateEnvironment env, const CUpdaterTexts& texts,
                                   CProgramControl& programs, IProgramStarter& starter,
                                   IUpdateObserver& observer)
    : m_env(std::move(env)), m_texts(texts), m_programs(programs), m_starter(starter), m_observer(observer) {}

// Remembers the text as well as showing it: End copies the last one into the result, so the window
// can show it again when the run is over.
void CUpdateProcedure::Status(UpdaterText text) {
    m_status = text;
    m_observer.OnStatus(text);
}

// An item counts as new when the local list has no value for it. FILE and DB items go under ADD
// with the server's version. With two new FILE items, one DB and one EXTERN item, the add list
// holds four keys and m_addCount is 3.
void CUpdateProcedure::MergeNewItems(CUpdateInfo& local, const CUpdateInfo& server) {
    for (const std::string& key : server.FileKeys())
        if (local.Get("FILE", key).empty()) {
            local.SetAdd("ADD", key, server.Get("FILE", key));
            ++m_addCount;
            ++m_fileOriginCount;
        }
    for (const std::string& key : server.DbKeys())
        if (local.Get("DB", key).empty()) {
            local.SetAdd("ADD", key, server.Get("DB", key));
            ++m_addCount;
            ++m_dbOriginCount;
        }
    // New EXTERN items follow the FILE and DB ones in the ADD list; the ADD walk stops before them.
    for (const std::string& key : server.ExternKeys())
        if (local.Get("EXTERN", key).empty()) {
            local.SetAdd("EXTERN", key, "");
            ++m_newExternCount;
        }
}

void CUpdateProcedure::ResetForReinstall(CUpdateInfo& local, const CUpdateInfo& server) {
    // The server may leave its addresses out; a list without them could never be updated again.
    auto address = [&](std::string_view key) {
        std::string value = server.Get("SERVER", key);
        return value.empty() ? local.Get("SERVER", key) : value;
    };
    // Both addresses are read before Clear, which wipes the local ones they may fall back to.
    const std::string first = address("SERVER_01");
    const std::string second = address("SERVER_02");
    local.Clear();
    if (!first.empty())
        local.Set("SERVER", "SERVER_01", first);
    if (!second.empty())
        local.Set("SERVER", "SERVER_02", second);
    // Version "0" makes any item with a server version above 0 due for download.
    for (const std::string& key : server.FileKeys())
        local.Set("FILE", key, "0");
    for (const std::string& key : server.DbKeys())
        local.Set("DB", key, "0");
    for (const std::string& key : server.ExternKeys())
        local.Set("EXTERN", key, "0");
    if (!server.EngineKey().empty())
        local.Set("ENGINE", server.EngineKey(), "0");
    if (!server.AutoUpdateKey().empty())
        local.Set("AUTOUPDATE", server.AutoUpdateKey(), "0");
    // The items counted as additions now stand in the lists above, and Clear emptied the add list.
    m_addCount = m_fileOriginCount = m_dbOriginCount = 0;
}

// Versions compare as numbers, so 9 is older than 12. The keys come from the local list; items new
// on the server are not seen here, and Run looks at the counters for those. An empty ENGINE or
// AUTOUPDATE key finds no value on either side and needs no update.
bool CUpdateProcedure::IsUpdateNeeded(const CUpdateInfo& local, const CUpdateInfo& server) {
    auto lower = [&](std::string_view section, const std::string& key) {
        return local.GetInt(section, key) < server.GetInt(section, key);
    };
    for (const std::string& key : local.FileKeys())
        if (lower("FILE", key))
            return true;
    for (const std::string& key : local.DbKeys())
        if (lower("DB", key))
            return true;
    for (const std::string& key : local.ExternKeys())
        if (lower("EXTERN", key))
            return true;
    return lower("ENGINE", local.EngineKey()) || lower("AUTOUPDATE", local.AutoUpdateKey());
}

// Gives the items in the order FILE, DB, ENGINE, AUTOUPDATE, ADD, EXTERN, including those that are
// up to date, since the overall bar counts them too. Run relies on this order when it pairs items
// with their plans.
std::vector<WalkItem> CUpdateProcedure::Walk(const CUpdateInfo& local, const CUpdateInfo& server) const {
    std::vector<WalkItem> walk;
    auto compare = [&](std::string_view section, const std::string& key) {
        walk.push_back({std::string(section), key, local.GetInt(section, key) < server.GetInt(section, key)});
    };
    for (const std::string& key : local.FileKeys())
        compare("FILE", key);
    for (const std::string& key : local.DbKeys())
        compare("DB", key);
    compare("ENGINE", local.EngineKey());
    compare("AUTOUPDATE", local.AutoUpdateKey());
    const auto& added = local.AddKeys();
    // Stops at m_addCount, because the keys behind it are new EXTERN items, which the server's
    // EXTERN list below already covers.
    for (int i = 0; i < m_addCount && i < static_cast<int>(added.size()); ++i)
        walk.push_back({"ADD", added[static_cast<std::size_t>(i)], true});
    for (const std::string& key : server.ExternKeys())
        compare("EXTERN", key);
    return walk;
}

int CUpdateProcedure::OverallTotal(const CUpdateInfo& local) const {
    // For example, 3 FILE, 2 DB, 1 added and 1 new EXTERN item give 3 + 2 + 1 + 1 + 2 = 9.
    return static_cast<int>(local.FileKeys().size() + local.DbKeys().size()) + m_addCount + m_newExternCount +
           2;
}

bool CUpdateProcedure::FetchServerInfo(const CUpdateInfo& local, std::string_view key, CUpdateInfo& server) {
    const std::string address = local.Get("SERVER", key);
    if (address.empty())
        return false;
    // Works on a copy of the options: the list's own transfer must not move a progress bar, and it
    // has to end when this run is stopped.
    net::DownloadOptions options = m_env.download;
    options.progress = nullptr;
    options.stop = m_stop;
    auto text = net::fetch_text(address, kMaxServerListBytes, options);
    if (!text)
        return false;
    server.Parse(*text);
    // A reply without FILE or DB items counts as a failure, so Run goes on to the second address.
    // Parse clears first, so nothing of the first reply remains.
    return !server.FileKeys().empty() && !server.DbKeys().empty();
}

// Returns the path of the stored notes, or nothing on any failure; the update itself does not
// depend on them.
std::optional<std::string> CUpdateProcedure::FetchUpdateNotes(const CUpdateInfo& server) {
    const std::string address = server.Get("UPDATE_INFO", "URL");
    const std::size_t slash = address.rfind('/');
    const std::string name = slash == std::string::npos ? address : address.substr(slash + 1);
    // The folder is joined by plain concatenation, here and below, so programFolder must end in a
    // separator.
    auto path = ProgramFolderFile(m_env.programFolder + "update", name);
    if (address.empty() || !path)
        return std::nullopt;
    net::DownloadOptions options = m_env.download;
    options.progress = nullptr;
    options.stop = m_stop;
    auto text = net::fetch_text(address, kMaxServerListBytes, options);
    if (!text)
        return std::nullopt;
    std::string lines;
    // Gives every line a CRLF end: "a\nb" becomes "a\r\nb\r\n". A final LF adds no empty line,
    // because the loop ends once at reaches the size.
    for (std::size_t at = 0; at < text->size();) {
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos)
            end = text->size();
        std::string_view line(text->data() + at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.append(line);
        lines += "\r\n";
        at = end + 1;
    }
    std::error_code ec;
    // The error is not looked at: without the folder the file below cannot be opened, and the
    // flush test catches that.
    stdfs::create_directory(m_env.programFolder + "update", ec);
    // Written beside the final name and then renamed, so a failed write leaves earlier notes as
    // they were.
    const std::string next = *path + ".qvnew";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        out << lines;
        if (!out.flush()) {
            stdfs::remove(next, ec);
            return std::nullopt;
        }
    }
    stdfs::rename(next, *path, ec);
    if (ec) {
        stdfs::remove(next, ec);
        return std::nullopt;
    }
    return *path;
}

// The common way out of Run. After Installed the restart has already been done there, so it is
// skipped here; a failed or cancelled run gets its stopped programs back. Staged files that were
// never created or have already gone cause no error.
UpdateResult CUpdateProcedure::End(UpdateResult result) {
    std::error_code ec;
    for (const std::string& staged : m_staged)
        stdfs::remove(staged, ec);
    m_staged.clear();
    if (result.outcome != UpdateOutcome::Installed && m_programs.ProgramsStopped()) {
        m_programs.RestartPrograms(m_env.mode, m_env.updaterSwitch, m_starter);
        result.programsRestarted = true;
    }
    result.status = m_status;
    m_observer.OnState(UpdateState::Ended);
    return result;
}

UpdateResult CUpdateProcedure::Run(std::stop_token stop) {
    m_stop = stop;
    // The counters, the staged list and the stopped programs belong to one run; clearing them lets
    // the same object run again.
    m_addCount = m_fileOriginCount = m_dbOriginCount = m_newExternCount = 0;
    m_staged.clear();
    m_programs.Reset();
    m_observer.OnState(UpdateState::Checking);
    // Shows the text first, because End takes the result's status from the last one shown. A
    // cancelled run sets none and keeps the text of the step it was in.
    auto failed = [&](UpdateOutcome outcome, UpdaterText text, std::string detail,
                      UpdateFailure failure = UpdateFailure::None, std::string file = {}) {
        Status(text);
        UpdateResult result;
        result.outcome = outcome;
        result.detail = std::move(detail);
        result.failure = failure;
        result.failedFile = std::move(file);
        return End(std::move(result));
    };
    auto cancelled = [&] {
        UpdateResult result;
        result.outcome = UpdateOutcome::Cancelled;
        result.detail = "cancelled";
        return End(std::move(result));
    };

    CUpdateInfoCipher cipher;
    CUpdateInfo local;
    CUpdateInfo server;
    auto infoPath = ProgramFolderFile(m_env.programFolder, m_texts.Get(UpdaterText::UPDATE_INFO));
    if (!infoPath)
        return failed(UpdateOutcome::LocalListUnreadable, UpdaterText::FAIL_CLIENT_UPDATE_INFO,
                      infoPath.error().message());
    if (auto read = ReadLocalUpdateInfo(*infoPath, cipher, local); !read)
        return failed(UpdateOutcome::LocalListUnreadable, UpdaterText::FAIL_CLIENT_UPDATE_INFO,
                      read.error().message());
    // The second address is asked only when the first gave no usable list.
    if (!FetchServerInfo(local, "SERVER_01", server) && !FetchServerInfo(local, "SERVER_02", server)) {
        // A stop makes a fetch fail as well, so it is ruled out before the servers are blamed.
        if (m_stop.stop_requested())
            return cancelled();
        return failed(UpdateOutcome::ServerInfoFailed, UpdaterText::FAIL_SERVER_INFO,
                      "no server gave a list with FILE and DB items");
    }
    MergeNewItems(local, server);
    if (m_env.mode == kModeReinstall)
        ResetForReinstall(local, server);
    // The counters stand for items IsUpdateNeeded cannot see. LastVersion goes through failed with
    // no failure kind, so no reason text appears for it.
    if (!IsUpdateNeeded(local, server) && m_addCount == 0 && m_newExternCount == 0)
        return failed(UpdateOutcome::LastVersion, UpdaterText::LAST_VERSION, {});

    // Every item is placed before anything happens: a list naming a place outside the program folder, or a
    // name that is no file name, is refused while the suite still runs untouched.
    const std::vector<WalkItem> walk = Walk(local, server);
    struct Planned {
        // Points into walk, which is const and lives until Run returns.
        const WalkItem* item;
        DownloadItem download;
        std::string target;        // host path
        std::string targetWindows; // the target's path, for a place in its tree
    };
    std::vector<Planned> planned;
    for (const WalkItem& item : walk) {
        if (!item.download)
            continue;
        auto refused = [&](std::string detail) {
            return failed(UpdateOutcome::Refused, UpdaterText::FAIL_SERVER_INFO, std::move(detail),
                          UpdateFailure::RefusedList, item.key);
        };
        // The key is tested before it takes part in any path.
        if (!IsSingleName(item.key))
            return refused("the item \"" + item.key + "\" is no file name");
        auto download = MakeDownloadItem(server, item.key, m_env.programFolder);
        if (!download)
            return refused(download.error().message());
        auto place = InstallTarget(server.Get("PATH", download->fileName), download->fileName, m_env.folders);
        if (!place)
            return refused(place.error().message());
        std::string target = place->host;
        if (place->InTarget()) {
            // The target's Windows, system and program-files folders: written beneath its drive.
            if (m_env.resolver == nullptr)
                return refused("no target to install " + place->windows + " into");
            // The place is checked first and translated to a host path only if it passed; either
            // error refuses the whole list.
            auto checked = CheckPlaceInTarget(*m_env.resolver, place->windows);
            auto host =
                checked ? m_env.resolver->to_host(place->windows) : qv::Result<std::string>(checked.error());
            if (!host)
                return refused(host.error().message());
            target = *host;
        } else if (auto program =
                       FindProgramFile(stdfs::path(target).parent_path().string(), download->fileName)) {
            // The texts name Windows files ("QvMain.exe"); the suite's programs here carry no ".exe".
            target = *program;
        }
        // The download is moved from last, after its file name has served for the target above.
        planned.push_back({&item, std::move(*download), std::move(target), place->windows});
    }
    // A new EXTERN item passes the test above by its count alone, while Walk still compares its
    // version, so there may be nothing to fetch.
    if (planned.empty())
        return failed(UpdateOutcome::LastVersion, UpdaterText::LAST_VERSION, {});

    const int total = OverallTotal(local);
    int position = 0;
    m_observer.OnOverallRange(total);
    m_observer.OnOverallPos(0);
    m_observer.OnFileName("");
    Status(UpdaterText::SERVER_CHECK);
    // Asked for only now, so a background run that finds nothing to do, or fails earlier, shows no
    // window.
    m_observer.OnShowWindow();
    std::error_code ec;
    stdfs::create_directory(m_env.programFolder + std::string(kDownloadFolderName), ec);

    m_observer.OnState(UpdateState::Downloading);
    m_programs.StopPrograms();
    // The programs may be down already; the way out through End starts them again.
    if (m_stop.stop_requested())
        return cancelled();

    ObserverView view(m_observer);
    std::vector<InstallStep> steps;
    std::vector<std::string> runAfter; // EXTERN items installed under their own names
    bool databaseDownloaded = false;
    std::size_t next = 0;
    // kWalkSections must name the sections in Walk's order, because planned[next++] hands out the
    // plans in that order.
    for (std::string_view section : kWalkSections) {
        for (const WalkItem& item : walk) {
            if (item.section != section)
                continue;
            // The position moves for items that need no download too, and once more after each
            // section, so it can outrun the total. With a total of 9 it stops at 8.
            m_observer.OnOverallPos(std::min(++position, total - 1));
            if (!item.download)
                continue;
            // There is one plan for each item marked for download, so next moves on just for
            // those.
            const Planned& plan = planned[next++];
            Status(DownloadingText(section));
            databaseDownloaded |= section == "DB";
            m_observer.OnFileName(plan.download.fileName);
            m_observer.OnFileProgress(0);
            // Noted before the download starts, so End also removes a file that arrived only in
            // part.
            m_staged.push_back(plan.download.tempPath);
            auto got = DownloadUpdateFile(plan.download, view, m_stop, m_env.download);
            if (!got) {
                // A stop can surface as some other error, so the token is asked as well as the
                // code.
                if (m_stop.stop_requested() || got.error().code() == qv::ErrorCode::Cancelled)
                    return cancelled();
                return failed(UpdateOutcome::DownloadFailed, UpdaterText::FAIL_DOWNLOAD,
                              plan.download.fileName + ": " + got.error().message(),
                              DownloadFailureOf(got.error()), item.key); // the list's name of it
            }
            InstallStep step{plan.download.fileName,
                             plan.download.tempPath,
                             plan.target,
                             plan.targetWindows,
                             *got,
                             std::nullopt};
            // The digest is optional: without an MD5 entry for the file the step carries none.
            if (std::string md5 = server.Get("MD5", plan.download.fileName); !md5.empty())
                step.md5 = md5;
            // A later download of the same name replaced the staged file: it is installed once.
            std::erase_if(steps, [&](const InstallStep& s) { return s.target == step.target; });
            steps.push_back(std::move(step));
            // Only programs the suite installed into its own folder are started; one placed in the target's
            // tree would run on the host outside Wine.
            if (section == "EXTERN" && item.key == plan.download.fileName && plan.targetWindows.empty())
                runAfter.push_back(plan.target);
        }
        m_observer.OnOverallPos(std::min(++position, total - 1));
    }
    // The installation is the last step: the bar reaches its end only once it succeeded, so a failed
    // installation never shows a full bar.
    m_observer.OnOverallPos(total - 1);
    // The last point at which a cancel is obeyed. From here the installation runs on until it
    // succeeds or fails, and a closing window waits for it.
    if (m_stop.stop_requested())
        return cancelled();

    m_observer.OnState(UpdateState::Installing);
    Status(UpdaterText::OK_DOWNLOADING);
    CInstallTransaction install(m_env.selfPath, m_env.resolver);
    auto installFailed = [&](const qv::Error& error) {
        // The file bar told the last download; it now tells the file that was not installed.
        m_observer.OnFileName(install.FailedFile());
        m_observer.OnFileProgress(0);
        return failed(UpdateOutcome::InstallFailed, UpdaterText::FAIL_INSTALL, error.message(),
                      InstallFailureOf(error), install.FailedFile());
    };
    // The whole set is checked before the first target is replaced, so a file that fails the check
    // stops the installation before Apply.
    if (auto checked = install.Check(steps); !checked)
        return installFailed(checked.error());
    if (auto applied = install.Apply(); !applied)
        return installFailed(applied.error());
    UpdaterFiles files{m_env.programFolder, m_texts.Get(UpdaterText::UPDATE_INFO), m_env.configName};
    // Written between Apply and Commit, while the installation can still be undone.
    auto written = WriteLocalUpdateInfo(files, cipher, server, local);
    if (!written) {
        // Without the new list the old versions would stand beside new files, so the files go back
        // as well.
        install.Rollback();
        m_observer.OnFileName("");
        m_observer.OnFileProgress(0);
        return failed(UpdateOutcome::InstallFailed, UpdaterText::FAIL_INSTALL, written.error().message(),
                      UpdateFailure::ListNotWritten, m_texts.Get(UpdaterText::UPDATE_INFO));
    }
    install.Commit();
    m_observer.OnOverallPos(total);
    UpdateResult result;
    result.outcome = UpdateOutcome::Installed;
    result.installed = install.Installed();
    // Versions that could not be recorded leave the update installed; they are just mentioned in
    // the detail.
    if (written->versionsError)
        result.detail = "versions not recorded: " + written->versionsError->message();

    std::optional<std::string> notes;
    // Notes are fetched only when an item of the DB section was downloaded, and before the
    // programs start again.
    if (databaseDownloaded)
        notes = FetchUpdateNotes(server);
    m_observer.OnFileName("");
    Status(UpdaterText::OK_DOWNLOAD);
    m_observer.OnState(UpdateState::Finishing);
    // Done here because End restarts programs only after an update that was not installed.
    m_programs.RestartPrograms(m_env.mode, m_env.updaterSwitch, m_starter);
    result.programsRestarted = m_programs.ProgramsStopped() || m_env.mode == kModeStartMain;
    // These start after the suite's own programs, in the order they were downloaded.
    for (const std::string& program : runAfter)
        m_starter.Open(program, "");
    // The notes this update fetched, under the name their address gives them in "update": a fixed
    // "Update.txt" of the program folder is a file nothing writes.
    if (m_env.showNotesAfter && m_env.openNotes && notes)
        m_env.openNotes(*notes);
    return End(std::move(result));
}

} // namespace updater
