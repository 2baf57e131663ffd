#pragma once

// The internet cookie page and the visited-address history page, read from the target browser's URL
// cache (platform/url_cache.h), and their removals: all cookies, or the whole history.
//
//     auto store = url_cache::read_store(resolver, shell, url_cache::Container::Cookies);
//     PageContent page = viewer::CookieContent(store, accessed);          // worker
//     TraceRemoval done = viewer::RemoveCookies(target);                   // worker, after the question
//
// Texts are code page 949.

#include "platform/url_cache.h"
#include "support/result.h"
#include "viewer/asker.h"
#include "viewer/page_table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CCleanerTarget;

namespace viewer {

inline constexpr int kCookiePage = 13;
inline constexpr int kHistoryPage = 14;

// The site part of a cookie entry's address: the text after its seven-character marker ("Cookie:") up to
// the first "/", at most 1024 bytes (never half a character); empty for another address.
std::string CookieSite(std::string_view url);

// The cookie page's table: one row per cookie entry whose file is in the cookies folder, in the index's
// order: the file's last access (local time), the site part. The row's key is the file's Windows path.
// `accessed` gives a file's last-access FILETIME, nothing when the file is not there.
PageContent CookieContent(const qv::Result<qv::platform::url_cache::Store>& store,
                          const std::function<std::optional<std::uint64_t>(const std::string&)>& accessed);

// The history page's table: one row per visited address, in the index's order: the last visit (as the
// index holds it, not turned into local time), the title, the address. The row's key is the entry's URL.
PageContent HistoryContent(const qv::Result<qv::platform::url_cache::Store>& store);

// Fills page 13 (cookies) or 14 (history) from the target (WINEPREFIX, else ~/.wine); false for others.
bool FillInternetTracePage(int page, PageContent& content);

struct TraceRemoval {
    bool asked = false;   // the user said yes
    bool removed = false; // everything meant to go went
    std::string status;   // what went and what stayed
};

// The cookie page's removal: after a yes, the URL cache's cookie entries with their files, then the rest
// of the cookies folder ("desktop.ini" kept). While an entry stays (its file could not be removed), the
// index that lists it stays too, so its row is shown again.
TraceRemoval RemoveCookies(Asker& asker, CCleanerTarget& target);

// The history page's removal: after a yes, every entry of the history index, then the history folder's
// contents; the typed-address list (HKCU ...\Internet Explorer\TypedURLs) only when that worked.
TraceRemoval RemoveHistory(Asker& asker, CCleanerTarget& target);

} // namespace viewer
