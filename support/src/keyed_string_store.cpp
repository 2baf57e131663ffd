#include "support/keyed_string_store.h"

#include "support/copy_bytes.h"
#include "support/find_byte.h"
#include "support/text_hash.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Most keys and values are short: a search sixteen bytes a step, inline, costs less than the library's.
[[gnu::always_inline]] inline std::string_view UpToNul(std::string_view text) {
    return text.substr(0, qv::FindEitherByte(text, 0, '\0', '\0'));
}

} // namespace

CKeyedStringStore::EntryKeys CKeyedStringStore::KeysOf(std::string_view first, std::string_view second) {
    const std::uint64_t h = qv::TextHashUpToNul(first);
    const std::uint64_t tail = qv::TextHashUpToNul(second);
    return {first, second, JoinHashes(h, tail)};
}

CKeyedStringStore::EntryKeys CKeyedStringStore::KeysOf(std::string_view first, const SecondKey& second) {
    const std::uint64_t h = qv::TextHashUpToNul(first);
    return {first, second.Text(), JoinHashes(h, second.Hash())};
}

CKeyedStringStore::EntryArena::EntryArena(const EntryArena& other) {
    std::size_t bytes = 0;
    other.ForEach([&](const Entry& entry) {
        bytes += std::size_t{entry.firstSize} + 1 + entry.secondSize + entry.valueSize;
    });
    if (bytes != 0)
        NewBlock(bytes);
    m_entries.reserve(other.m_entries.size());
    other.ForEach([&](const Entry& entry) {
        const std::size_t keySize = std::size_t{entry.firstSize} + 1 + entry.secondSize;
        Entry& copy = Push(entry);
        copy.keys = Allocate(keySize + entry.valueSize);
        std::memcpy(copy.keys, entry.keys, keySize);
        copy.value = copy.keys + keySize;
        if (entry.valueSize != 0)
            std::memcpy(copy.value, entry.value, entry.valueSize);
        copy.valueRoom = entry.valueSize;
    });
}

CKeyedStringStore::EntryArena& CKeyedStringStore::EntryArena::operator=(const EntryArena& other) {
    if (this != &other)
        *this = EntryArena(other);
    return *this;
}

CKeyedStringStore::EntryArena& CKeyedStringStore::EntryArena::operator=(EntryArena&& other) noexcept {
    // The blocks move with their vectors, so the free room still lies where m_next says.
    m_entries = std::move(other.m_entries);
    m_count = std::exchange(other.m_count, 0);
    m_blocks = std::move(other.m_blocks);
    m_next = std::exchange(other.m_next, nullptr);
    m_left = std::exchange(other.m_left, 0);
    other.m_entries.clear();
    other.m_blocks.clear();
    return *this;
}

CKeyedStringStore::Entry& CKeyedStringStore::EntryArena::Push(const Entry& entry) {
    if (m_count % kEntryBlock == 0)
        m_entries.emplace_back(new Entry[kEntryBlock]); // left unset until used
    Entry& added = (*this)[m_count++];
    added = entry;
    return added;
}

CKeyedStringStore::Entry& CKeyedStringStore::EntryArena::Add(const EntryKeys& keys, std::size_t room) {
    const std::size_t keySize = keys.first.size() + 1 + keys.second.size();
    // The keys and the room of the value to come in one piece. Keys are cut at their first NUL, so a NUL
    // between them keeps every pair of keys apart.
    char* text = Allocate(keySize + room);
    qv::CopyBytes(text, keys.first.data(), keys.first.size());
    text[keys.first.size()] = '\0';
    qv::CopyBytes(text + keys.first.size() + 1, keys.second.data(), keys.second.size());
    return Push(Entry{keys.hash, text, text + keySize, 0, room, static_cast<std::uint32_t>(keys.first.size()),
                      static_cast<std::uint32_t>(keys.second.size()), true});
}

void CKeyedStringStore::EntryArena::NewBlock(std::size_t bytes) {
    // Each block twice the one before up to a megabyte, so that a small store takes one small block and a
    // survey's some 15 MB take a few large ones; a larger piece gets a block of its own size.
    constexpr std::size_t kFirst = 4096, kLargest = std::size_t{1} << 20;
    const std::size_t size =
        std::max(bytes, std::min(kLargest, kFirst << std::min<std::size_t>(m_blocks.size(), 8)));
    m_blocks.emplace_back(new char[size]);
    m_next = m_blocks.back().get();
    m_left = size;
}

bool CKeyedStringStore::SameKeys(const EntryKeys& keys, const Entry& entry) const {
    if (entry.hash != keys.hash || entry.firstSize != keys.first.size() ||
        entry.secondSize != keys.second.size())
        return false;
    // An empty key may have no bytes at all (a null data pointer), which memcmp must not be given.
    return (keys.first.empty() || std::memcmp(entry.keys, keys.first.data(), keys.first.size()) == 0) &&
           (keys.second.empty() ||
            std::memcmp(entry.keys + keys.first.size() + 1, keys.second.data(), keys.second.size()) == 0);
}

CKeyedStringStore::Entry* CKeyedStringStore::Find(const EntryKeys& keys) {
    if (m_index.IsEmpty())
        return nullptr;
    const qv::OpenIndex::Slot& slot =
        m_index.Probe(keys.hash, [&](std::size_t number) { return SameKeys(keys, m_entries[number]); });
    return slot.entry == 0 ? nullptr : &m_entries[slot.entry - 1];
}

std::size_t CKeyedStringStore::FindOrAdd(const EntryKeys& keys, std::size_t room, bool& added) {
    // Room first, so that one probe finds the entry or the slot for a new one.
    m_index.MakeRoom(m_entries.Count(), [this](std::size_t number) { return m_entries[number].hash; });
    qv::OpenIndex::Slot& slot =
        m_index.Probe(keys.hash, [&](std::size_t number) { return SameKeys(keys, m_entries[number]); });
    added = slot.entry == 0;
    if (!added)
        return slot.entry - 1;
    m_entries.Add(keys, room);
    const std::size_t number = m_entries.Count() - 1;
    qv::OpenIndex::Fill(slot, number, keys.hash);
    ++m_live;
    NewKeysVersion();
    return number;
}

char* CKeyedStringStore::Place(Entry& entry, std::size_t keep, std::size_t size) {
    if (size > entry.valueRoom) {
        if (m_entries.Extend(entry.value + entry.valueRoom, size - entry.valueRoom)) {
            entry.valueRoom = size;
        } else {
            // A value that grew once is likely to grow again (a list appended to line by line): twice the
            // room.
            const std::size_t room = std::max(size, 2 * entry.valueRoom);
            char* moved = m_entries.Allocate(room);
            if (keep != 0)
                std::memcpy(moved, entry.value, keep);
            entry.value = moved;
            entry.valueRoom = room;
        }
    }
    entry.valueSize = size;
    return entry.value;
}

void CKeyedStringStore::Revive(Entry& entry) {
    entry.live = true;
    ++m_live;
    NewKeysVersion();
}

void CKeyedStringStore::Erase(Entry& entry) {
    entry.valueSize = 0;
    entry.live = false;
    --m_live;
}

void CKeyedStringStore::ClearEntries() {
    m_entries = EntryArena();
    m_index.Release();
    m_live = 0;
}

int CKeyedStringStore::SetEntry(std::string_view first, std::string_view second, std::string_view value) {
    return SetEntry(KeysOf(first, second), value);
}

int CKeyedStringStore::SetEntry(std::string_view first, const SecondKey& second, std::string_view value) {
    return SetEntry(KeysOf(first, second), value);
}

int CKeyedStringStore::SetEntry(const EntryKeys& keys, std::string_view value) {
    value = UpToNul(value);
    bool added = false;
    Entry& entry = m_entries[FindOrAdd(keys, value.size(), added)];
    if (!entry.live)
        Revive(entry);
    // The value may be the entry's own: in place it may overlap, and moved its old place stays.
    char* out = Place(entry, 0, value.size());
    if (!value.empty())
        std::memmove(out, value.data(), value.size());
    return 1;
}

CTextString CKeyedStringStore::GetEntry(std::string_view first, std::string_view second) {
    if (m_live == 0) // most stores of a scan are empty: no key to hash
        return CTextString();
    Entry* found = Find(KeysOf(first, second));
    if (found == nullptr || !found->live)
        return CTextString();
    if (found->valueSize == 0) {
        Erase(*found);
        return CTextString();
    }
    return CTextString(ValueOf(*found));
}

bool CKeyedStringStore::HasEntry(std::string_view first, std::string_view second) {
    if (m_live == 0)
        return false;
    Entry* found = Find(KeysOf(first, second));
    if (found == nullptr || !found->live)
        return false;
    if (found->valueSize == 0) {
        Erase(*found);
        return false;
    }
    return true;
}

int CKeyedStringStore::RemoveEntry(std::string_view first, std::string_view second) {
    Entry* found = Find(KeysOf(first, second));
    if (found == nullptr || !found->live)
        return 0;
    Erase(*found);
    return 1;
}

int CKeyedStringStore::AppendEntryLine(std::string_view first, std::string_view second,
                                       std::string_view text) {
    AppendEntryLineKept(KeysOf(first, second), text);
    return 1;
}

int CKeyedStringStore::AppendEntryLine(std::string_view first, const SecondKey& second,
                                       std::string_view text) {
    AppendEntryLineKept(KeysOf(first, second), text);
    return 1;
}

CKeyedStringStore::KeptEntry CKeyedStringStore::AppendEntryLineKept(std::string_view first,
                                                                    std::string_view second,
                                                                    std::string_view text) {
    return AppendEntryLineKept(KeysOf(first, second), text);
}

CKeyedStringStore::KeptEntry CKeyedStringStore::AppendEntryLineKept(std::string_view first,
                                                                    const SecondKey& second,
                                                                    std::string_view text) {
    return AppendEntryLineKept(KeysOf(first, second), text);
}

CKeyedStringStore::KeptEntry CKeyedStringStore::AppendEntryLineKept(const EntryKeys& keys,
                                                                    std::string_view text) {
    const std::string_view line = UpToNul(text);
    bool added = false;
    // Most keys get one line: room for it and its line end, and no more.
    const std::size_t number = FindOrAdd(keys, line.size() + 2, added);
    Entry& entry = m_entries[number];
    if (added) {
        // Fresh room, apart from every text the line may lie in.
        qv::CopyBytes(entry.value, line.data(), line.size());
        entry.value[line.size()] = '\r';
        entry.value[line.size() + 1] = '\n';
        entry.valueSize = line.size() + 2;
        return KeptEntry(number);
    }
    if (!entry.live)
        Revive(entry);
    AppendLine(entry, line);
    return KeptEntry(number);
}

void CKeyedStringStore::AppendLine(KeptEntry kept, std::string_view text) {
    AppendLine(m_entries[kept.m_number], UpToNul(text));
}

void CKeyedStringStore::AppendLine(Entry& entry, std::string_view line) {
    const std::size_t size = entry.valueSize;
    char* out = Place(entry, size, size + line.size() + 2) + size;
    // The line may be the entry's own value, whose old place a move leaves as it was.
    if (!line.empty())
        std::memmove(out, line.data(), line.size());
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
}

void CKeyedStringStore::SectionNames::SetElsewhere(std::size_t section, std::string_view name) {
    const Span span{m_text.size(), name.size(), qv::TextHash(name)};
    if (section == m_spans.size()) // the parsers number sections in order: the common case
        m_spans.push_back(span);
    else {
        if (section > m_spans.size())
            m_spans.resize(section + 1, Span{0, 0, qv::TextHash({})});
        m_spans[section] = span;
    }
    m_text.append(name); // a name set again leaves its old text behind, unused
}

void CKeyedStringStore::SectionNames::Reserve(std::size_t bytes, std::size_t names) {
    if (m_text.size() + bytes > m_text.capacity())
        m_text.reserve(m_text.size() + bytes);
    if (m_spans.size() + names > m_spans.capacity())
        m_spans.reserve(m_spans.size() + names);
}

void CKeyedStringStore::SectionNames::Keep(std::string_view kept) {
    for (Span& span : m_spans) {
        if ((span.offset & kKeptBit) == 0)
            continue;
        const std::string_view name = m_kept.substr(span.offset & ~kKeptBit, span.length);
        span.offset = m_text.size();
        m_text.append(name);
    }
    m_kept = kept;
}

void CKeyedStringStore::SectionNames::Clear() {
    m_text.clear();
    m_kept = {};
    m_spans.clear();
}

void CKeyedStringStore::SetRecord(int section, PatternKeyCode code, std::string_view value) {
    m_records.Set(section, code, UpToNul(value));
}

CTextString CKeyedStringStore::GetRecord(int section, PatternKeyCode code) {
    std::optional<std::string_view> value = m_records.Find(section, code);
    if (!value)
        return CTextString();
    if (value->empty()) {
        m_records.Erase(section, code);
        return CTextString();
    }
    return CTextString(*value);
}

int CKeyedStringStore::RemoveRecord(int section, PatternKeyCode code) {
    return m_records.Erase(section, code) ? 1 : 0;
}

bool CKeyedStringStore::TestRecordFlag(int section, PatternKeyCode code) {
    return GetRecord(section, code).View() == "1";
}

bool CKeyedStringStore::IsSizeListed(std::int32_t size) const {
    char text[16];
    char* end = std::to_chars(text, text + sizeof text, size).ptr;
    return m_size_flags.contains(std::string(text, end));
}

CTextString CKeyedStringStore::GetSectionName(int section) const {
    return CTextString(SectionNameView(section));
}

void CKeyedStringStore::Clear() {
    ClearEntries();
    m_section_names.Clear();
    m_size_flags.clear();
    m_records.Clear();
    m_section_count = 0;
}

namespace {

// One counter for every store, so no two stores (nor one store at two times) share a version.
std::atomic<std::uint64_t> g_lastKeysVersion{0};

} // namespace

std::uint64_t CKeyedStringStore::KeysNumber::Next() {
    return g_lastKeysVersion.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t CKeyedStringStore::LastKeysVersion() {
    return g_lastKeysVersion.load(std::memory_order_relaxed);
}

void CKeyedStringStore::NewKeysVersion() {
    m_keys_version.number = KeysNumber::Next();
}
