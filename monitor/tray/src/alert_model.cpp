/*
 * Keeps found files and registry notices in vectors, each with a position beside it: the alert's
 * count runs down from the newest entry, the watch queue's index runs up from the oldest. A raw
 * record goes through Parse and Add, then is read with Current and Next. The category functions
 * only map a number to a switch or to language keys. Nothing here locks, so callers on several
 * threads would have to take turns.
 */
#include "qvmon/alert_model.h"

#include "platform/text.h"
#include "qvmonctrl/notice.h"

#include <cstring>

namespace qvmon {

void CAlertHistory::Add(std::string name, std::string path) {
    m_entries.push_back({std::move(name), std::move(path)});
    ++m_count;
}

// Entries stay in the vector; only the count goes down. With a.exe, b.exe, A.exe and a count of 3,
// the first call returns b.exe (count 2); the second drops to 1, finds a.exe again as A.exe and
// returns nothing.
std::optional<Detection> CAlertHistory::WalkBack() {
    while (m_count > 1) {
        --m_count;
        const Detection& candidate = m_entries[m_count - 1];
        bool later = false;
        // m_count is now the index just after the candidate. The scan runs to the vector's end,
        // past entries already walked back through too, so a path seen later is not offered again.
        for (std::size_t i = m_count; i < m_entries.size() && !later; ++i)
            later = qv::platform::text::equal_ignoring_case_cp949(m_entries[i].path, candidate.path);
        if (!later)
            return candidate;
    }
    return std::nullopt;
}

void CAlertHistory::Clear() {
    m_entries.clear();
    m_count = 0;
}

std::string BoardAddress(std::string_view name) {
    // The board's host is ours to choose; its path and query are the board software's.
    std::string address = "http://www.example.com/bbs/zboard.php?page=1&id=malware&select_arrange=headnum"
                          "&desc=asc&page_num=10&selected=&exec=&keyword=&sn=off&ss=on&sc=off&keyword=";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : name) {
        // A code page 949 byte of 0x80 or more is negative where char is signed, and its shift
        // would index outside kHex. As unsigned, 0xB0 gives %B0.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            address += c;
        } else {
            address += '%';
            address += kHex[b >> 4];
            address += kHex[b & 0xF];
        }
    }
    return address;
}

std::optional<CWatchQueue::Notice> CWatchQueue::Parse(std::string_view record) {
    // The size must match exactly: a shorter record would make the copy below read past its end.
    if (record.size() != sizeof(RegistryChangeNotice))
        return std::nullopt;
    RegistryChangeNotice raw{};
    // Copied rather than cast, because the bytes of a view need not be aligned for the structure.
    std::memcpy(&raw, record.data(), sizeof raw);
    return Notice{NoticeText(raw.programPath),
                  NoticeText(raw.companyName),
                  NoticeText(raw.fileDescription),
                  NoticeText(raw.registryPath),
                  raw.category,
                  raw.processId};
}

CWatchQueue::Added CWatchQueue::Add(Notice notice) {
    // Notices already passed by Next still count, since they stay in the vector until the last one
    // is done. After 15 adds and 5 moves the next notice is still dropped.
    if (m_notices.size() >= kSlots) {
        ++m_dropped;
        return Added::Dropped;
    }
    m_notices.push_back(std::move(notice));
    return Added::Queued;
}

// The pointer goes into the vector, so it must not be kept across Add, which may reallocate, or
// Next, which may clear.
const CWatchQueue::Notice* CWatchQueue::Current() const {
    return m_index < m_notices.size() ? &m_notices[m_index] : nullptr;
}

bool CWatchQueue::Next() {
    if (++m_index < m_notices.size())
        return true;
    // Also reached on an empty queue. Resetting the index makes the next notice added the current
    // one.
    m_notices.clear();
    m_index = 0;
    return false;
}

bool WatchCategoryShown(std::uint32_t category, const std::uint32_t (&switches)[4]) {
    switch (category) {
    case 0:
        return switches[0] != 0;
    case 1:
    case 2:
        return switches[1] != 0;
    case 3:
        return switches[2] != 0;
    case 4:
        return switches[3] != 0;
    default:
        return true;
    }
}

// The views point at string literals, so they stay valid for the whole run.
std::optional<WatchTextKeys> WatchTexts(std::uint32_t category) {
    switch (category) {
    case 0:
        return WatchTextKeys{"ID_QVMON_WATCH_RUN_TITLE", "ID_QVMON_WATCH_HOST_RUN_TITLE",
                             "ID_QVMON_WATCH_RUN_COMMENTS", "ID_QVMON_WATCH_ADD_RUN_TITLE"};
    case 1:
    case 2:
        return WatchTextKeys{"ID_QVMON_WATCH_BHO_TITLE", "ID_QVMON_WATCH_HOST_BHO_TITLE",
                             "ID_QVMON_WATCH_BHO_COMMENTS", "ID_QVMON_WATCH_ADD_BHO_TITLE"};
    case 3:
        return WatchTextKeys{"ID_QVMON_WATCH_STARTPAGE_TITLE", "ID_QVMON_WATCH_HOST_STARTPAGE_TITLE",
                             "ID_QVMON_WATCH_STARTPAGE_COMMENTS", "ID_QVMON_WATCH_ADD_STARTPAGE"};
    case 4:
        return WatchTextKeys{"ID_QVMON_WATCH_OTHER_TITLE", "ID_QVMON_WATCH_HOST_OTHER_TITLE",
                             "ID_QVMON_WATCH_OTHER_COMMENTS", "ID_QVMON_WATCH_ADD_OTHER_TITLE"};
    default:
        return std::nullopt;
    }
}

} // namespace qvmon
