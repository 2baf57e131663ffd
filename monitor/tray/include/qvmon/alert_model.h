#pragma once

// What qvmon's two pop-ups show, without a window: the detection alert's history of found files and its walk
// back, the address of the malware board, and the registry-change watch queue with the texts of each
// category.
//
//     CAlertHistory history;
//     history.Add("Adware.A", "C:\\a.exe");               // each code 202
//     if (auto older = history.WalkBack()) show(*older);  // after a delete or close
//
//     CWatchQueue watch;
//     if (watch.Add(record) == CWatchQueue::Added::Dropped) log("sixteenth notice dropped");
//
// Texts are code page 949.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvmon {

struct Detection {
    std::string name;
    std::string path;
};

// The found files of a run (each code 202 adds one) and how many the alert may still walk back through.
class CAlertHistory {
public:
    void Add(std::string name, std::string path);
    // The newest older entry whose path is not among the entries after it (without regard to case), counting
    // back from the one shown; nothing when none is left (the count stays at 1 or less).
    std::optional<Detection> WalkBack();
    void Clear();
    std::size_t Count() const { return m_count; }
    const std::vector<Detection>& Entries() const { return m_entries; }

private:
    std::vector<Detection> m_entries;
    std::size_t m_count = 0;
};

// The malware board's search page for a detection name: the name is URL-encoded (RFC 3986 unreserved bytes
// kept, every other byte as %XX), so that a name from a database cannot add parameters or leave the page.
std::string BoardAddress(std::string_view name);

// The registry-change notices waiting to be shown: 15 kept; a notice beyond them is dropped and counted.
class CWatchQueue {
public:
    static constexpr std::size_t kSlots = 15;
    struct Notice {
        std::string programPath;
        std::string company;
        std::string description;
        std::string data;
        std::uint32_t category = 0;
        std::uint32_t processId = 0;
    };
    enum class Added { Queued, Dropped };

    // Nothing for a record that is not the 868-byte notice.
    static std::optional<Notice> Parse(std::string_view record);
    Added Add(Notice notice);
    // The notice shown now; nothing when the queue is empty.
    const Notice* Current() const;
    // Moves to the next notice; false (and the queue emptied) after the last one.
    bool Next();
    std::size_t Queued() const { return m_notices.size(); }
    std::size_t Dropped() const { return m_dropped; }

private:
    std::vector<Notice> m_notices;
    std::size_t m_index = 0;
    std::size_t m_dropped = 0;
};

// Whether a notice of category is shown under the switches PROTECT_RUN, PROTECT_BHO, PROTECT_IE and
// PROTECT_OTHER: 0 needs the first, 1 and 2 the second, 3 the third, 4 the fourth; any other category is
// always shown.
bool WatchCategoryShown(std::uint32_t category, const std::uint32_t (&switches)[4]);

// The language keys of the watch dialog's four category texts (title, writer heading, explanation, data
// heading); nothing for a category outside 0-4 (the dialog keeps the texts it shows).
struct WatchTextKeys {
    std::string_view title, host, comments, data;
};
std::optional<WatchTextKeys> WatchTexts(std::uint32_t category);

} // namespace qvmon
