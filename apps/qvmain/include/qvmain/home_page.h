#pragma once

// The home page without a window: the news files of the program folder, the notice, and the protection
// state it shows and stores.
//
//     std::vector<std::string> news = qvmain::ReadUpdateNews(folder + "UpInf.html");  // one item a line
//     Notice notice = qvmain::ReadNotice(folder + "alim.html");

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvmain {

// Lines longer than this are cut at a character boundary of code page 949 (a news line is a list item and
// the tail of an address, not a document).
inline constexpr std::size_t kNewsLineLimit = 1024;

// UpInf.html: every line one item, in file order (line ends CR LF or LF; no line end at the end is fine).
// A missing file gives none.
std::vector<std::string> ReadUpdateNews(const std::string& path);
// AddInf.html: all lines joined without separators, one item; nothing for a missing or empty file.
std::optional<std::string> ReadAddonNews(const std::string& path);

struct Notice {
    std::string address; // the first line: what a click opens; empty: a click does nothing
    std::string markup;  // the other lines joined
};
Notice ReadNotice(const std::string& path);

// The address a double-click on an update item opens: ID_URL_UPDATE immediately followed by the item.
std::string UpdateItemAddress(const std::string& url_update, const std::string& item);

// The monitor's answer to code 206.
enum class MonitorReach { Answered, Absent, Failed };
struct MonitorAnswer {
    MonitorReach reach = MonitorReach::Absent;
    std::int64_t state = 0;
};
// What the home page shows (1011 checked) and what it writes to [BASE] REALTIME: the answer when the monitor
// answered, 0 when it has no window, and nothing written when it is there but failed to answer (a busy
// monitor is not a stopped one) or is still starting (shown off until its 203 says protection is on).
// words_key is the language key of the state in words beside 1011: on, paused, starting, off (no monitor),
// no answer.
struct ProtectionShown {
    bool checked = false;
    std::optional<int> realtime_written;
    const char* words_key = "ID_QVMON_STATE_OFF";
};
ProtectionShown ProtectionOf(const MonitorAnswer& answer);

} // namespace qvmain
