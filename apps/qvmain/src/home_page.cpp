/*
 * Turns small text files and the monitor's answer into values for the home page. The news and
 * notice readers share one line splitter, which drops line ends and shortens long lines, and
 * differ in how they join its result. A file that cannot be opened gives no lines, so it reads
 * like an empty one.
 */
#include "qvmain/home_page.h"

#include "platform/ipc.h"
#include "support/cp949.h"

#include <fstream>

namespace qvmain {

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kNewsLineLimit)
            line = std::string(cp949::FitInBuffer(line, kNewsLineLimit + 1));
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

std::vector<std::string> ReadUpdateNews(const std::string& path) {
    return Lines(path);
}

std::optional<std::string> ReadAddonNews(const std::string& path) {
    std::string all;
    for (const std::string& line : Lines(path))
        all += line;
    // Line ends are already gone, so a file of blank lines alone also gives nullopt.
    if (all.empty())
        return std::nullopt;
    return all;
}

Notice ReadNotice(const std::string& path) {
    Notice n;
    const auto lines = Lines(path);
    if (lines.empty())
        return n;
    n.address = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        n.markup += lines[i];
    return n;
}

std::string UpdateItemAddress(const std::string& url_update, const std::string& item) {
    return url_update + item;
}

ProtectionShown ProtectionOf(const MonitorAnswer& a) {
    switch (a.reach) {
    case MonitorReach::Answered:
        // A monitor still starting protects nothing yet, and is not off either: REALTIME stays.
        if (a.state == qv::platform::ipc::PROTECTION_STARTING)
            return {false, std::nullopt, "ID_QVMON_STATE_STARTING"};
        if (a.state == qv::platform::ipc::PROTECTION_RUNNING)
            return {true, 1, "ID_QVMON_STATE_RUNNING"};
        // Whatever other state the monitor answers with counts as paused and gives 0.
        return {false, 0, "ID_QVMON_STATE_PAUSED"};
    case MonitorReach::Absent:
        return {false, 0, "ID_QVMON_STATE_OFF"};
    case MonitorReach::Failed:
        // A failed query proves neither on nor off, so the value stays empty, while Absent gives
        // 0.
        return {false, std::nullopt, "ID_QVMON_STATE_NO_ANSWER"};
    }
    return {};
}

} // namespace qvmain
