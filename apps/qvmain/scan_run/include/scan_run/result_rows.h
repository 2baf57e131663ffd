#pragma once

// The rows of a scan's result list: one top-level row of six columns per detection followed by its trace
// rows, each with a check mark. The list the scan page shows and the repair reads is this table; the
// window only draws it. Safe to use from the scan's worker and the window's thread at once.
//
//     size_t first = rows.AddDetection({"Adware.Glimmerbar", "애드웨어", "3", "2", "치료 전", "0"},
//                                      {{"HKLM\\software\\glimmerbar", "레지스트리"}});
//     rows.SetChecked(first, false);   // stays unchecked when later detections arrive

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scan_run {

// Columns of a top-level row.
enum Column : std::size_t {
    kColumnName = 0,   // detection name; of a trace row, the trace itself
    kColumnType = 1,   // type text; of a trace row, its label (registry, file, folder)
    kColumnLevel = 2,  // threat level
    kColumnCount = 3,  // item count
    kColumnRepair = 4, // repair state text
    kColumnSource = 5, // "0" engine detection, "1" folder-scan detection
    kColumns = 6,
};

// The source marker of a row: how the repair treats it.
inline constexpr const char* kSourceEngine = "0";
inline constexpr const char* kSourceFolderScan = "1";

struct ResultRow {
    std::array<std::string, kColumns> columns;
    bool parent = false;
    bool checked = true;
};

class CResultRows {
public:
    // Appends a detection's row and its trace rows (name, label each), all checked; rows already in the
    // list keep their marks. Returns the index of the new top-level row.
    std::size_t AddDetection(const std::array<std::string, kColumns>& parent,
                             const std::vector<std::array<std::string, 2>>& traces);
    // The same from views of the texts, which are copied.
    std::size_t AddDetectionViews(const std::array<std::string_view, kColumns>& parent,
                                  std::span<const std::array<std::string_view, 2>> traces);

    std::size_t Count() const;
    // The top-level rows: one a detection.
    std::size_t DetectionCount() const;
    ResultRow Row(std::size_t index) const; // an empty row past the end
    std::vector<ResultRow> Snapshot() const;
    bool Empty() const { return Count() == 0; }

    void SetChecked(std::size_t index, bool checked);
    void SetCheckAll(bool checked);
    void SetColumn(std::size_t index, Column column, std::string text);
    void Clear();

private:
    // A row as kept. Its first column (a name, a trace) is its own, in the text blocks; the columns after
    // it (type, level, count, repair state, source; a trace's label) repeat from row to row and are kept
    // once in a table of tails. Each text is its length and its bytes. 50,000 findings kept as six
    // std::string a row held 24 MB; kept so, 5 MB.
    struct Entry {
        const char* texts = nullptr; // the first column, then the tail when it is kInlineTail
        std::uint32_t tail = 0;      // the tail's number in m_tails, or kInlineTail
        std::uint8_t columns = 0;    // kColumns for a top-level row, 2 for a trace row
        bool parent = false;
        bool checked = true;
    };
    static constexpr std::uint32_t kInlineTail = UINT32_MAX;

    // Room for the texts, kept end to end in blocks of a fixed size (a longer row gets a block of its own):
    // blocks growing by half again or twice left a third of what they took unused.
    struct TextBlocks {
        std::vector<std::unique_ptr<char[]>> blocks; // the block being filled last
        std::size_t used = 0;                        // bytes of it taken
        char* Take(std::size_t size);
        [[gnu::noinline]] char* TakeNew(std::size_t size); // in a new block, or one of its own
    };

    // A row's tail as kept: each text's length and bytes; on the stack when it is short, as it nearly always
    // is.
    class TailText {
    public:
        explicit TailText(std::span<const std::string_view> texts);
        TailText(const TailText&) = delete;
        TailText& operator=(const TailText&) = delete;
        std::string_view Text() const { return m_text; }

    private:
        char m_room[256];
        std::string m_long;
        std::string_view m_text;
    };

    // The entry of a row of these texts (its marks left to the caller).
    Entry Keep(std::span<const std::string_view> texts);
    // The same with its tail put together, and the tail's number (kInlineTail: the tail is kept in the row).
    Entry Keep(std::string_view first, std::string_view tail, std::uint32_t number, std::size_t columns);
    // The tail's number, or kInlineTail once the table holds as many as it may.
    std::uint32_t TailNumber(std::string_view tail);
    // The number of a trace's tail, its label alone; when it is kInlineTail, inlineTail is set to the tail.
    std::uint32_t LabelTailNumber(std::string_view label, std::string& inlineTail);
    void Unpack(const Entry& entry, std::string_view (&texts)[kColumns]) const;
    std::size_t KeptSize(const Entry& entry) const; // bytes of the blocks the row's own texts take
    ResultRow Expand(const Entry& entry) const;
    // Copies every row's texts into new blocks, once changed columns left most of the old ones unused.
    void CompactWhenWasteful();

    mutable std::mutex m_mutex;
    // Grown in blocks: a list of many thousand rows is never copied whole to grow, which held it twice.
    std::deque<Entry> m_rows;
    TextBlocks m_texts;
    std::deque<std::string> m_tails; // never moved: m_tailNumbers views them
    std::unordered_map<std::string_view, std::uint32_t> m_tailNumbers;
    // The tails used last, with their texts (views of m_tails): compared without indexing the deque.
    struct RecentTail {
        std::string_view text;
        std::uint32_t number = kInlineTail;
    };
    std::array<RecentTail, 4> m_recentTails{};
    RecentTail m_lastDetectionTail; // the tail of the last top-level row added
    RecentTail m_lastLabelTail;     // the tail of the last trace label looked up
    // A trace label's tail once the table keeps no more of them, set where it is looked up (its room kept
    // from one detection to the next).
    std::string m_inlineLabelTail;
    std::size_t m_keptBytes = 0;  // bytes the blocks give rows
    std::size_t m_wasteBytes = 0; // of them, texts a changed column left behind
    std::size_t m_detections = 0;
};

} // namespace scan_run
