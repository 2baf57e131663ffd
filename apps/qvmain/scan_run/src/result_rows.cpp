#include "scan_run/result_rows.h"

#include "support/copy_bytes.h"
#include "support/same_bytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace scan_run {

namespace {

constexpr std::size_t kBlockSize = std::size_t{64} << 10;
// Tails kept once: the few types, levels, counts and repair states make some hundreds; past this many
// (texts set one by one), a row keeps its tail itself.
constexpr std::size_t kMaxTails = 4096;
// Changed columns are left behind until they outweigh the rows' live texts and this much.
constexpr std::size_t kWasteAllowance = std::size_t{1} << 20;

// Lengths as 7 bits a byte, the high bit set on all but the last: one byte for a text under 128 bytes.
std::size_t LengthBytes(std::size_t length) {
    std::size_t bytes = 1;
    for (; length >= 0x80; length >>= 7)
        ++bytes;
    return bytes;
}

char* PutLength(char* at, std::size_t length) {
    for (; length >= 0x80; length >>= 7)
        *at++ = static_cast<char>((length & 0x7f) | 0x80);
    *at++ = static_cast<char>(length);
    return at;
}

// A text's length and bytes, copied in place: the columns are mostly a few bytes long.
[[gnu::always_inline]] inline char* PutText(char* at, std::string_view text) {
    at = PutLength(at, text.size());
    qv::CopyBytes(at, text.data(), text.size());
    return at + text.size();
}

// Whether a kept tail holds these texts, compared where its bytes lie without putting the texts together:
// their lengths first, at once, then each text's length byte and bytes.
template <std::size_t N>
[[gnu::always_inline]] inline bool TailHolds(std::string_view tail,
                                             std::span<const std::string_view, N> texts) {
    std::size_t lengths = 0;
    std::size_t total = N;
#pragma GCC unroll 8
    for (std::string_view text : texts) {
        lengths |= text.size();
        total += text.size();
    }
    if (lengths >= 0x80 || total != tail.size())
        return false;
    const char* at = tail.data();
#pragma GCC unroll 8
    for (std::string_view text : texts) {
        if (static_cast<unsigned char>(*at) != text.size() ||
            !qv::SameBytes(at + 1, text.data(), text.size()))
            return false;
        at += 1 + text.size();
    }
    return true;
}

const char* GetLength(const char* at, std::size_t& length) {
    length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return at;
    }
}

} // namespace

[[gnu::always_inline]] inline char* CResultRows::TextBlocks::Take(std::size_t size) {
    if (!blocks.empty() && size <= kBlockSize - used) {
        char* taken = blocks.back().get() + used;
        used += size;
        return taken;
    }
    return TakeNew(size);
}

char* CResultRows::TextBlocks::TakeNew(std::size_t size) {
    if (size > kBlockSize) {
        // Before the block being filled, which goes on being filled.
        auto own = std::make_unique_for_overwrite<char[]>(size);
        char* taken = own.get();
        if (blocks.empty()) {
            // Taken as full: the next text starts a block of its own, not over this one.
            blocks.push_back(std::move(own));
            used = kBlockSize;
        } else {
            blocks.insert(blocks.end() - 1, std::move(own));
        }
        return taken;
    }
    blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    used = size;
    return blocks.back().get();
}

CResultRows::TailText::TailText(std::span<const std::string_view> texts) {
    // Each text under 128 bytes and all in the room (nearly always): one pass.
    char* at = m_room;
    for (std::string_view text : texts) {
        if (text.size() >= 0x80 || static_cast<std::size_t>(m_room + sizeof m_room - at) <= text.size()) {
            at = nullptr;
            break;
        }
        at = PutText(at, text);
    }
    if (at != nullptr) {
        m_text = {m_room, static_cast<std::size_t>(at - m_room)};
        return;
    }
    std::size_t size = 0;
    for (std::string_view text : texts)
        size += LengthBytes(text.size()) + text.size();
    m_long.resize(size);
    at = m_long.data();
    for (std::string_view text : texts)
        at = PutText(at, text);
    m_text = m_long;
}

std::uint32_t CResultRows::TailNumber(std::string_view tail) {
    // Rows come in runs of the same few tails (a detection's, then its traces' labels): the last ones
    // used are compared before the hash.
    for (const RecentTail& recent : m_recentTails)
        if (recent.number != kInlineTail && recent.text == tail)
            return recent.number;
    std::uint32_t number = kInlineTail;
    if (auto found = m_tailNumbers.find(tail); found != m_tailNumbers.end()) {
        number = found->second;
    } else if (m_tails.size() < kMaxTails) {
        number = static_cast<std::uint32_t>(m_tails.size());
        m_tailNumbers.emplace(m_tails.emplace_back(tail), number);
    }
    if (number != kInlineTail) {
        std::move_backward(m_recentTails.begin(), m_recentTails.end() - 1, m_recentTails.end());
        m_recentTails.front() = {m_tails[number], number};
    }
    return number;
}

std::uint32_t CResultRows::LabelTailNumber(std::string_view label, std::string& inlineTail) {
    // A label under 128 bytes is kept as its length's byte and its bytes: compared so with the last tails
    // used without putting it together.
    if (label.size() < 0x80)
        for (const RecentTail& recent : m_recentTails)
            if (recent.number != kInlineTail && recent.text.size() == label.size() + 1 &&
                static_cast<std::size_t>(static_cast<unsigned char>(recent.text[0])) == label.size() &&
                recent.text.substr(1) == label)
                return recent.number;
    const TailText tail(std::span<const std::string_view>(&label, 1));
    const std::uint32_t number = TailNumber(tail.Text());
    if (number == kInlineTail)
        inlineTail.assign(tail.Text());
    return number;
}

// Inlined where detections are added: a call and the entry handed back cost as much as the copy itself.
[[gnu::always_inline]] inline CResultRows::Entry
CResultRows::Keep(std::string_view first, std::string_view tail, std::uint32_t number, std::size_t columns) {
    Entry entry;
    entry.columns = static_cast<std::uint8_t>(columns);
    entry.tail = number;
    const bool inlineTail = number == kInlineTail;
    const std::size_t size = LengthBytes(first.size()) + first.size() + (inlineTail ? tail.size() : 0);
    char* at = m_texts.Take(size);
    entry.texts = at;
    at = PutText(at, first);
    if (inlineTail && !tail.empty())
        std::memcpy(at, tail.data(), tail.size());
    m_keptBytes += size;
    return entry;
}

CResultRows::Entry CResultRows::Keep(std::span<const std::string_view> texts) {
    const TailText tail(texts.subspan(1));
    return Keep(texts.front(), tail.Text(), TailNumber(tail.Text()), texts.size());
}

void CResultRows::Unpack(const Entry& entry, std::string_view (&texts)[kColumns]) const {
    const char* at = entry.texts;
    for (std::size_t i = 0; i < entry.columns; ++i) {
        if (i == 1 && entry.tail != kInlineTail)
            at = m_tails[entry.tail].data();
        std::size_t length = 0;
        at = GetLength(at, length);
        texts[i] = {at, length};
        at += length;
    }
}

// The bytes of the row's own texts in the blocks.
std::size_t CResultRows::KeptSize(const Entry& entry) const {
    std::string_view texts[kColumns];
    Unpack(entry, texts);
    std::size_t size = 0;
    for (std::size_t i = 0; i < (entry.tail == kInlineTail ? entry.columns : 1u); ++i)
        size += LengthBytes(texts[i].size()) + texts[i].size();
    return size;
}

ResultRow CResultRows::Expand(const Entry& entry) const {
    std::string_view texts[kColumns];
    Unpack(entry, texts);
    ResultRow row;
    for (std::size_t i = 0; i < entry.columns; ++i)
        row.columns[i] = std::string(texts[i]);
    row.parent = entry.parent;
    row.checked = entry.checked;
    return row;
}

std::size_t CResultRows::AddDetection(const std::array<std::string, kColumns>& parent,
                                      const std::vector<std::array<std::string, 2>>& traces) {
    std::array<std::string_view, kColumns> parentViews;
    std::copy(parent.begin(), parent.end(), parentViews.begin());
    std::vector<std::array<std::string_view, 2>> traceViews;
    traceViews.reserve(traces.size());
    for (const auto& trace : traces)
        traceViews.push_back({trace[0], trace[1]});
    return AddDetectionViews(parentViews, traceViews);
}

std::size_t CResultRows::AddDetectionViews(const std::array<std::string_view, kColumns>& parent,
                                           std::span<const std::array<std::string_view, 2>> traces) {
    const std::span<const std::string_view, kColumns - 1> parentTail(parent.data() + 1, kColumns - 1);
    std::lock_guard lock(m_mutex);
    const std::size_t first = m_rows.size();
    // Detections come in runs of one tail (type, level, count): the last one's is compared first, in place.
    Entry entry;
    if (m_lastDetectionTail.number != kInlineTail && TailHolds(m_lastDetectionTail.text, parentTail)) {
        entry = Keep(parent[0], {}, m_lastDetectionTail.number, kColumns);
    } else {
        const TailText tail(parentTail);
        const std::uint32_t number = TailNumber(tail.Text());
        m_lastDetectionTail = {number != kInlineTail ? std::string_view(m_tails[number]) : std::string_view(),
                               number};
        entry = Keep(parent[0], tail.Text(), number, kColumns);
    }
    entry.parent = true;
    m_rows.push_back(entry);
    ++m_detections;
    // A detection's traces come in runs of one label, mostly views of one text: a view of the text the
    // trace before had keeps its tail.
    std::string_view label;
    std::uint32_t number = kInlineTail;
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const std::string_view traceLabel = traces[i][1];
        if (i == 0 || traceLabel.data() != label.data() || traceLabel.size() != label.size()) {
            label = traceLabel;
            // Most often the label of the detection before, compared in place.
            const RecentTail& last = m_lastLabelTail;
            if (last.number != kInlineTail && label.size() < 0x80 && last.text.size() == label.size() + 1 &&
                qv::SameBytes(last.text.data() + 1, label.data(), label.size())) {
                number = last.number;
            } else {
                number = LabelTailNumber(label, m_inlineLabelTail);
                m_lastLabelTail = {
                    number != kInlineTail ? std::string_view(m_tails[number]) : std::string_view(), number};
            }
        }
        m_rows.push_back(Keep(traces[i][0], m_inlineLabelTail, number, 2));
    }
    return first;
}

std::size_t CResultRows::Count() const {
    std::lock_guard lock(m_mutex);
    return m_rows.size();
}

std::size_t CResultRows::DetectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_detections;
}

ResultRow CResultRows::Row(std::size_t index) const {
    std::lock_guard lock(m_mutex);
    return index < m_rows.size() ? Expand(m_rows[index]) : ResultRow{{}, false, false};
}

std::vector<ResultRow> CResultRows::Snapshot() const {
    std::lock_guard lock(m_mutex);
    std::vector<ResultRow> rows;
    rows.reserve(m_rows.size());
    for (const Entry& entry : m_rows)
        rows.push_back(Expand(entry));
    return rows;
}

void CResultRows::SetChecked(std::size_t index, bool checked) {
    std::lock_guard lock(m_mutex);
    if (index < m_rows.size())
        m_rows[index].checked = checked;
}

void CResultRows::SetCheckAll(bool checked) {
    std::lock_guard lock(m_mutex);
    for (Entry& entry : m_rows)
        entry.checked = checked;
}

void CResultRows::SetColumn(std::size_t index, Column column, std::string text) {
    std::lock_guard lock(m_mutex);
    if (index >= m_rows.size() || column >= kColumns)
        return;
    Entry& entry = m_rows[index];
    std::string_view texts[kColumns];
    Unpack(entry, texts);
    texts[column] = text;
    // A trace row gains the columns up to the one set, empty as they were.
    const auto columns = static_cast<std::uint8_t>(std::max<std::size_t>(entry.columns, column + 1));
    m_wasteBytes += KeptSize(entry);
    const Entry changed = Keep(std::span<const std::string_view>(texts, columns));
    entry.texts = changed.texts;
    entry.tail = changed.tail;
    entry.columns = changed.columns;
    CompactWhenWasteful();
}

void CResultRows::CompactWhenWasteful() {
    if (m_wasteBytes <= m_keptBytes - m_wasteBytes + kWasteAllowance)
        return;
    const TextBlocks old = std::exchange(m_texts, {});
    m_keptBytes = 0;
    m_wasteBytes = 0;
    for (Entry& entry : m_rows) {
        std::string_view texts[kColumns];
        Unpack(entry, texts);
        // A shared tail is found again where it is; only the row's own texts move.
        const Entry moved = Keep(std::span<const std::string_view>(texts, entry.columns));
        entry.texts = moved.texts;
        entry.tail = moved.tail;
    }
}

void CResultRows::Clear() {
    std::lock_guard lock(m_mutex);
    m_rows.clear();
    m_texts = {};
    m_tailNumbers.clear();
    m_tails.clear();
    m_recentTails.fill({});
    m_lastDetectionTail = {};
    m_lastLabelTail = {};
    m_keptBytes = 0;
    m_wasteBytes = 0;
    m_detections = 0;
}

} // namespace scan_run
