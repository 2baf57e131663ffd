/*
 * Fills the cookie and history pages from the browser's index files and removes what they list.
 * FillInternetTracePage opens the target, reads the store for the page asked for and hands it to
 * CookieContent or HistoryContent, which also accept a failed store and turn its error into the
 * status text. RemoveCookies and RemoveHistory ask the user first, then clear the index entries
 * and after that the folder. That order matters, because the result of the first step decides what
 * may be deleted in the second.
 */
#include "viewer/internet_pages.h"

#include "common/registry_removal.h"
#include "common/text_forms.h"
#include "platform//fs.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "qvopt/privacy_cleaner.h"
#include "support/cp949.h"

namespace viewer {

namespace {

namespace url_cache = qv::platform::url_cache;
namespace shell = qv::platform::shell;
using qv::platform::registry::Root;

constexpr size_t kMaxSite = 1024;
constexpr std::string_view kCookieMarker = "Cookie:";
constexpr std::string_view kTypedUrls = "Software\\Microsoft\\Internet Explorer\\TypedURLs";

bool IsCookie(const url_cache::Entry& entry) {
    return entry.url.size() >= kCookieMarker.size() &&
           qv::platform::text::equal_ignoring_case_cp949(entry.url.substr(0, kCookieMarker.size()),
                                                         kCookieMarker);
}

// Either sign is enough: the type bit of the entry, or an address that history_address changes,
// which means it was stored in the history's own form.
bool IsVisit(const url_cache::Entry& entry) {
    return (entry.type & url_cache::kUrlHistoryEntry) != 0 ||
           url_cache::history_address(entry.url) != entry.url;
}

std::string Number(size_t n) {
    return std::to_string(n);
}

// Why a store gave no rows; empty when it was read.
std::string StoreStatus(const qv::Result<url_cache::Store>& store, std::string_view what) {
    if (store)
        return {};
    // A missing index gets its own wording without error details; other failures append the
    // message of the error.
    if (store.error().code() == qv::ErrorCode::NotFound)
        return cp949(std::string(what) + " 색인 파일(index.dat)이 없어 목록이 비어 있습니다.");
    return cp949(std::string(what) + " 색인 파일을 읽지 못해 목록이 비어 있습니다.") + " (" +
           store.error().message() + ")";
}

} // namespace

std::string CookieSite(std::string_view url) {
    if (url.size() < kCookieMarker.size() ||
        !qv::platform::text::equal_ignoring_case_cp949(url.substr(0, kCookieMarker.size()), kCookieMarker))
        return {};
    std::string_view site = url.substr(kCookieMarker.size());
    site = site.substr(0, site.find('/'));
    return std::string(cp949::FitInBuffer(site, kMaxSite + 1));
}

// The function accessed is called only for a store that was read, so it may be null when the store
// holds an error but not otherwise.
PageContent CookieContent(const qv::Result<url_cache::Store>& store,
                          const std::function<std::optional<std::uint64_t>(const std::string&)>& accessed) {
    PageTable t;
    t.columns = {{cp949("마지막 접근 날짜"), 200}, {"URL", 400}};
    PageContent content;
    content.status = StoreStatus(store, "쿠키 폴더에");
    if (store)
        for (const auto& entry : store->index.entries) {
            // An entry without a local file is skipped, because the row is keyed by the path of
            // that file.
            if (!IsCookie(entry) || entry.local_file.empty())
                continue;
            auto file = url_cache::local_path(*store, entry);
            if (!file)
                continue;
            // A cookie listed in the index but gone from the folder gives no row.
            auto when = accessed(*file);
            if (!when)
                continue;
            // A time that cannot be formatted leaves its cell blank but keeps the row.
            t.Add(*file, 34,
                  {Cell{common::FormatFileTime(*when).value_or(""), {}}, Cell{CookieSite(entry.url), {}}});
        }
    content.lists.push_back(std::move(t));
    return content;
}

// Unlike the cookie page, this one takes the access time from the index entry itself and asks
// nothing of the file system. Its rows are keyed by the address as stored, while the cell shows
// the form given by history_address.
PageContent HistoryContent(const qv::Result<url_cache::Store>& store) {
    PageTable t;
    t.columns = {{cp949("마지막 접근 날짜"), 180}, {cp949("제목"), 200}, {"URL", 230}};
    PageContent content;
    content.status = StoreStatus(store, "방문기록의");
    if (store)
        for (const auto& entry : store->index.entries)
            if (IsVisit(entry))
                t.Add(entry.url, 35,
                      {Cell{common::FormatFileTimeUtc(entry.last_accessed).value_or(""), {}},
                       Cell{entry.title, {}}, Cell{url_cache::history_address(entry.url), {}}});
    // Only a store that was read may report an empty history; otherwise this would overwrite the
    // reason StoreStatus gave.
    if (store && t.rows.empty())
        content.status = cp949("방문기록이 없습니다.");
    content.lists.push_back(std::move(t));
    return content;
}

bool FillInternetTracePage(int page, PageContent& content) {
    if (page != kCookiePage && page != kHistoryPage)
        return false;
    auto target = CCleanerTarget::Open("");
    if (!target) {
        // The open error is wrapped as a failed store, so that the page still gets its columns.
        // The status is replaced afterwards, since the one built from this store would speak of
        // the index file instead of the target.
        const qv::Result<url_cache::Store> none = target.error();
        content = page == kCookiePage ? CookieContent(none, nullptr) : HistoryContent(none);
        content.status =
            cp949("대상 시스템을 열지 못해 목록이 비어 있습니다.") + " (" + target.error().message() + ")";
        return true;
    }
    auto& resolver = (*target)->Resolver();
    const auto& sh = (*target)->Shell();
    if (page == kHistoryPage) {
        content = HistoryContent(url_cache::read_store(resolver, sh, url_cache::Container::History));
        return true;
    }
    content = CookieContent(url_cache::read_store(resolver, sh, url_cache::Container::Cookies),
                            [&](const std::string& file) -> std::optional<std::uint64_t> {
                                auto info = qv::platform::fs::stat(resolver, file);
                                // A folder at the cookie's path is treated like a missing file and
                                // gives no row.
                                if (!info || (info->attributes & qv::platform::fs::kDirectory))
                                    return std::nullopt;
                                return info->last_access_time;
                            });
    return true;
}

// Deletes the index entries first, then the rest of the folder except the files of cookies that
// could not be deleted. A refusal at the question returns before anything is touched, with asked
// not set.
TraceRemoval RemoveCookies(Asker& asker, CCleanerTarget& target) {
    TraceRemoval out;
    if (!asker.Ask(cp949("인터넷 쿠기를 제거하시겠습니까?"), cp949("인터넷 쿠기 제거")))
        return out;
    out.asked = true;
    CPrivacyCleaner cleaner;
    UrlCacheReport report;
    (void)cleaner.DeleteUrlCacheEntries(target, 1, &report);
    // A cookie that stayed keeps its file and the index that lists it, so that the page shows it again.
    size_t removed = 0, stayed = report.index_failures.size();
    std::vector<std::string> keep;
    for (const auto& removal : report.removals) {
        if (!removal.failure) {
            ++removed;
            continue;
        }
        ++stayed;
        if (!removal.local_file.empty())
            keep.emplace_back(qv::platform::path::file_name(removal.local_file));
    }
    // With three removals of which one failed, removed is 2, stayed is 1, and keep holds that
    // cookie's file name and index.dat.
    if (stayed > 0)
        keep.emplace_back("index.dat");

    auto folder = target.FindFolder(shell::Folder::Cookies);
    bool all_gone = false;
    if (folder)
        (void)cleaner.DeleteFolderContents(target, *folder, shell::Folder::Cookies, keep, &all_gone);
    // A cookie folder that is not found counts as nothing left to delete. If it exists, it must
    // have been emptied as well.
    out.removed = stayed == 0 && (all_gone || !folder);
    out.status = cp949("쿠키 ") + Number(removed) + cp949("개를 지웠습니다.");
    // The leftover files of the folder are mentioned only when no cookie stayed, as the first
    // message already explains why files remain.
    if (stayed > 0)
        out.status += " " + Number(stayed) + cp949("개는 지우지 못했습니다.");
    else if (folder && !all_gone)
        out.status += " " + cp949("쿠키 폴더의 파일 일부를 지우지 못했습니다.");
    return out;
}

// Works in three stages, each entered only if the one before succeeded: index entries, history
// folder, typed addresses. A failure in the first two returns early with the typed addresses
// untouched.
TraceRemoval RemoveHistory(Asker& asker, CCleanerTarget& target) {
    TraceRemoval out;
    if (!asker.Ask(cp949("인터넷 방문기록을 제거하시겠습니까?"), cp949("인터넷 방문기록 제거")))
        return out;
    out.asked = true;
    auto cleared = url_cache::clear_history(target.Resolver(), target.Shell());
    size_t removed = 0;
    // No index at all means there is no history to clear, so NotFound goes on to the folder like a
    // success, with a count of 0.
    bool worked = cleared || cleared.error().code() == qv::ErrorCode::NotFound;
    if (cleared)
        for (const auto& removal : *cleared) {
            // One failed entry is enough to keep the folder from being emptied, but the loop still
            // counts the others.
            if (removal.failure)
                worked = false;
            else
                ++removed;
        }
    if (worked)
        if (auto folder = target.FindFolder(shell::Folder::History)) {
            bool all_gone = false;
            CPrivacyCleaner().DeleteFolderContents(target, *folder, shell::Folder::History, {}, &all_gone);
            // From here the folder alone decides; when it is not found, worked keeps its earlier
            // value.
            worked = all_gone;
        }
    if (!worked) {
        out.status = cp949("방문기록을 지우지 못했습니다. 입력한 주소 목록도 그대로 둡니다.");
        if (!cleared && cleared.error().code() != qv::ErrorCode::NotFound)
            out.status += " (" + cleared.error().message() + ")";
        return out;
    }
    // The addresses typed into the browser go only with the history they belong to.
    const int typed = common::DeleteRegistryTree(target.Registry(), Root::CurrentUser, kTypedUrls);
    // The results 0 and 2 both count as removed. For any other the history is already gone, so the
    // status gives its count and adds the number returned.
    out.removed = typed == 0 || typed == 2;
    out.status = cp949("방문기록 ") + Number(removed) + cp949("개를 지웠습니다.");
    if (!out.removed)
        out.status +=
            " " + cp949("입력한 주소 목록은 지우지 못했습니다.") + " (" + std::to_string(typed) + ")";
    return out;
}

} // namespace viewer
