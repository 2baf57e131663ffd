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

// Keys are cut at their first NUL, so a NUL between them keeps every pair of keys apart, and one after
// them ends the keys. Room for `room` bytes of value is kept.
CKeyedStringStore::Entry CKeyedStringStore::EntryOf(const EntryKeys& keys, std::string_view value,
                                                    std::size_t room) {
    Entry entry{std::string(), keys.hash, keys.first.size() + 1 + keys.second.size()};
    // Sized once and the parts copied in: five appends each checked the room and called a copy.
    entry.text.reserve(entry.keys + 1 + std::max(room, value.size()));
    entry.text.resize(entry.keys + 1 + value.size());
    // An empty key or value may have no bytes at all (a null data pointer), which memcpy must not be given.
    char* out = entry.text.data();
    qv::CopyBytes(out, keys.first.data(), keys.first.size());
    out += keys.first.size();
    *out++ = '\0';
    qv::CopyBytes(out, keys.second.data(), keys.second.size());
    out += keys.second.size();
    *out++ = '\0';
    qv::CopyBytes(out, value.data(), value.size());
    return entry;
}

bool CKeyedStringStore::SameKeys(const EntryKeys& keys, const Entry& entry) {
    const std::string_view text = std::string_view(entry.text).substr(0, entry.keys);
    return entry.hash == keys.hash && text.size() == keys.first.size() + 1 + keys.second.size() &&
           text.starts_with(keys.first) && text[keys.first.size()] == '\0' && text.ends_with(keys.second);
}

CKeyedStringStore::Entry* CKeyedStringStore::Find(const EntryKeys& keys) {
    if (m_index.IsEmpty())
        return nullptr;
    const qv::OpenIndex::Slot& slot =
        m_index.Probe(keys.hash, [&](std::size_t number) { return SameKeys(keys, m_entries[number]); });
    return slot.entry == 0 ? nullptr : &m_entries[slot.entry - 1];
}

CKeyedStringStore::Entry& CKeyedStringStore::Add(const EntryKeys& keys, std::string_view value,
                                                 std::size_t room) {
    m_index.MakeRoom(m_entries.size(), [this](std::size_t number) { return m_entries[number].hash; });
    qv::OpenIndex::Slot& slot = m_index.Probe(keys.hash, [](std::size_t) { return false; });
    m_entries.push_back(EntryOf(keys, value, room));
    qv::OpenIndex::Fill(slot, m_entries.size() - 1, keys.hash);
    ++m_live;
    NewKeysVersion();
    return m_entries.back();
}

void CKeyedStringStore::Revive(Entry& entry, std::string_view value) {
    entry.text.resize(entry.keys + 1);
    entry.text.append(value);
    entry.live = true;
    ++m_live;
    NewKeysVersion();
}

void CKeyedStringStore::Erase(Entry& entry) {
    entry.text.resize(entry.keys + 1);
    entry.live = false;
    --m_live;
}

void CKeyedStringStore::ClearEntries() {
    m_entries.clear();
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
    Entry* found = Find(keys);
    if (found == nullptr)
        Add(keys, value, value.size());
    else if (!found->live)
        Revive(*found, value);
    else
        found->text.replace(found->keys + 1, std::string::npos, value); // value may lie in the old one
    return 1;
}

CTextString CKeyedStringStore::GetEntry(std::string_view first, std::string_view second) {
    if (m_live == 0) // most stores of a scan are empty: no key to hash
        return CTextString();
    Entry* found = Find(KeysOf(first, second));
    if (found == nullptr || !found->live)
        return CTextString();
    if (found->Value().empty()) {
        Erase(*found);
        return CTextString();
    }
    return CTextString(found->Value());
}

bool CKeyedStringStore::HasEntry(std::string_view first, std::string_view second) {
    if (m_live == 0)
        return false;
    Entry* found = Find(KeysOf(first, second));
    if (found == nullptr || !found->live)
        return false;
    if (found->Value().empty()) {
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

std::string& CKeyedStringStore::AppendEntryLineKept(std::string_view first, std::string_view second,
                                                    std::string_view text) {
    return AppendEntryLineKept(KeysOf(first, second), text);
}

std::string& CKeyedStringStore::AppendEntryLineKept(std::string_view first, const SecondKey& second,
                                                    std::string_view text) {
    return AppendEntryLineKept(KeysOf(first, second), text);
}

std::string& CKeyedStringStore::AppendEntryLineKept(const EntryKeys& keys, std::string_view text) {
    const std::string_view line = UpToNul(text);
    Entry* found = Find(keys);
    if (found == nullptr) {
        // Most keys get one line: the text is made at its size, not grown twice.
        found = &Add(keys, line, line.size() + 2);
    } else if (!found->live) {
        Revive(*found, line);
    } else {
        found->text.append(line);
    }
    found->text.append("\r\n");
    return found->text;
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
