#pragma once

// CKeyedStringStore: the engines' two-key string store and the home of parsed database text.
//
//     CKeyedStringStore reported;
//     reported.SetEntry("c:\\windows\\bad.exe", "FLAG", "OK");
//     if (reported.GetEntry(path, "FLAG").Compare("OK") == 0)
//         ...
//
//     CKeyedStringStore patterns;
//     patterns.ParsePatternText(database_text, CKeyedStringStore::Keep::No);
//     for (int section = 0; section < patterns.GetSectionCount(); ++section)
//         CTextString files = patterns.GetRecord(section, PatternKeyCode::File);
//
// It holds entries by (first key, second key), pattern records by (section number, PatternKeyCode), section
// names by number, the size flags of hash lists, and the number of section headers parsed. Keys compare byte
// for byte (case matters). Keys and values are copied in, cut at their first NUL like every CTextString;
// results come back as new strings. Entries' keys and values lie end to end in one buffer of the store's,
// found through an open index of their hashes: adding an entry allocates nothing of its own, and a survey's
// 150,000 entries cost a few growths of the buffer. No locking: one thread at a time per store.

#include "support/open_index.h"
#include "support/pattern_text.h"
#include "support/text_hash.h"
#include "support/text_record_table.h"
#include "support/text_string.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CKeyedStringStore {
public:
    // What a parser does with what the store already holds.
    enum class Keep : int {
        No = 0,  // empty the parser's parts of the store first; sections count from 0
        Yes = 1, // add to it; sections count on from the current count
    };

    CKeyedStringStore() = default;
    CKeyedStringStore(const CKeyedStringStore&) = default;
    CKeyedStringStore(CKeyedStringStore&&) noexcept = default;
    CKeyedStringStore& operator=(const CKeyedStringStore&) = default;
    CKeyedStringStore& operator=(CKeyedStringStore&&) noexcept = default;
    virtual ~CKeyedStringStore() = default;

    // A second key cut at its first NUL and hashed once, for a caller that adds many entries under one
    // second key ("VALUE"): each call given it hashes the first key only. It finds the entries the same
    // text does.
    class SecondKey {
    public:
        explicit SecondKey(std::string_view text) : m_text(text), m_hash(qv::TextHashUpToNul(m_text)) {}
        std::string_view Text() const { return m_text; }
        std::uint64_t Hash() const { return m_hash; }

    private:
        std::string_view m_text; // the caller's text, cut: it must outlive the key
        std::uint64_t m_hash;
    };

    // Entry (first, second) := value, created or replaced. Returns 1.
    int SetEntry(std::string_view first, std::string_view second, std::string_view value);
    int SetEntry(std::string_view first, const SecondKey& second, std::string_view value);
    // The value, or the empty string when there is none; an entry whose value is empty is erased by the
    // lookup.
    CTextString GetEntry(std::string_view first, std::string_view second);
    // True when GetEntry would give a nonempty value; erases an empty one alike, but copies no value.
    bool HasEntry(std::string_view first, std::string_view second);
    // 1 when the entry existed and was erased, else 0.
    int RemoveEntry(std::string_view first, std::string_view second);
    // Appends text and "\r\n" to the entry's value, creating the entry when it is missing. Returns 1.
    int AppendEntryLine(std::string_view first, std::string_view second, std::string_view text);
    int AppendEntryLine(std::string_view first, const SecondKey& second, std::string_view text);
    // An entry AppendEntryLineKept made or found, for AppendLine to add more lines to without a lookup:
    // good until the entry is removed or the store cleared or assigned. A caller adding many lines to a few
    // keys keeps it.
    class KeptEntry {
    private:
        friend class CKeyedStringStore;
        explicit KeptEntry(std::size_t number) : m_number(number) {}
        std::size_t m_number = 0;
    };
    // AppendEntryLine, giving the entry.
    KeptEntry AppendEntryLineKept(std::string_view first, std::string_view second, std::string_view text);
    KeptEntry AppendEntryLineKept(std::string_view first, const SecondKey& second, std::string_view text);
    // Appends text (cut at its first NUL) and "\r\n" to the value of an entry AppendEntryLineKept gave.
    void AppendLine(KeptEntry entry, std::string_view text);
    // A number that changes, to one no store of the process has had, whenever an entry is created or the
    // store is made a copy of another (a copy takes a new number too): a set of first keys read from the
    // store stays a superset of its keys while the number stays.
    std::uint64_t KeysVersion() const { return m_keys_version.number; }
    // The last number any store of the process took: while it stays, no store has gained a key.
    static std::uint64_t LastKeysVersion();
    // True when the store holds an entry (records and section names aside); a store that holds none
    // answers every lookup with the empty string.
    bool HasEntries() const { return m_live != 0; }

    void SetRecord(int section, PatternKeyCode code, std::string_view value);
    // The value, or the empty string; a record whose value is empty is erased by the lookup.
    CTextString GetRecord(int section, PatternKeyCode code);
    // The value as the store holds it (empty when absent), without a copy: good until the store changes.
    // Inline: the rule scan asks it some twenty times a section, mostly for codes the section lacks.
    std::string_view RecordView(int section, PatternKeyCode code) const {
        return m_records.Find(section, code).value_or(std::string_view());
    }
    int RemoveRecord(int section, PatternKeyCode code);
    // True when the record's value is exactly "1".
    bool TestRecordFlag(int section, PatternKeyCode code);

    // True when a hash list named this size (its decimal text, "-" for a negative one) in a "SIZE" line.
    bool IsSizeListed(std::int32_t size) const;

    CTextString GetSectionName(int section) const;
    // The same in place: valid until the store next changes.
    std::string_view SectionNameView(int section) const {
        return section < 0 ? std::string_view() : m_section_names.Get(static_cast<std::size_t>(section));
    }
    // qv::TextHash of that name, made when the name was stored: the rule scan keys its result table by the
    // name, and a name holds no NUL (a NUL ends a line), so it is the key's hash as it stands.
    std::uint64_t SectionNameHash(int section) const {
        return section < 0 ? qv::TextHash({}) : m_section_names.Hash(static_cast<std::size_t>(section));
    }
    int GetSectionCount() const { return m_section_count; }

    // Empties entries, section names, size flags and records; the section count becomes 0.
    void Clear();

    // The parsers read text by the grammar of pattern_text.h and leave it unchanged. Each returns 1.
    //
    // ParsePatternText: keep No first empties records, entries and section names. A header opens section
    // number = section count, stores its name and counts it; "KEY=value" with a key word of PatternKeyCode
    // sets record (current section, code) := value; other lines are skipped. Lines before the first header
    // of a text go to section 0.
    int ParsePatternText(std::string_view text, Keep keep);
    // TakePatternText: ParsePatternText, the text then kept by the store as the place of its records'
    // values when it held no record before, so that no value is copied; else the text is parsed as it is.
    int TakePatternText(std::string&& text, Keep keep);
    // The same for `size` bytes in a buffer of their own, which the store takes when it keeps the text.
    int TakePatternText(std::unique_ptr<char[]>&& bytes, std::size_t size, Keep keep);
    // ParseIniText: keep No first empties records, entries and section names. A header names the current
    // section (counted nowhere); "KEY=value" sets entry (current section name, KEY) := value; lines without
    // '=' are skipped. Before the first header the section name is empty.
    int ParseIniText(std::string_view text, Keep keep);
    // ParseHashList: keep No first empties entries, section names and size flags. A header names the
    // current section and is counted; "NAME=" and "REBOOT=" lines set entry (section name, key) := value;
    // "SIZE=n" flags n for IsSizeListed; other lines are skipped.
    int ParseHashList(std::string_view text, Keep keep);
    // ParseNameList: as ParseHashList, keeping "NAME=" lines only.
    int ParseNameList(std::string_view text, Keep keep);

    // Calls visit(start, bytes) for each stretch of room the parsers reserved for records and section names
    // that none fills (they reserve for as many as the text could hold): a caller that parses no more
    // may give it back to the host (host_memory::give_back). Parsing more fills it as before.
    template <typename Visit>
    void VisitUnusedRoom(Visit&& visit) {
        m_records.VisitUnusedRoom(visit);
        m_section_names.VisitUnusedRoom(visit);
    }

    // Calls fn(first, second, value) for every entry, in no particular order.
    template <typename Fn>
    void ForEachEntry(Fn&& fn) const {
        m_entries.ForEach([&](const Entry& entry) {
            if (entry.live)
                fn(FirstOf(entry), SecondOf(entry), ValueOf(entry));
        });
    }

private:
    enum class ListKeys { NameRebootSize, NameOnly };
    int ParseList(std::string_view text, Keep keep, ListKeys keys);
    // ParsePatternText's lines; kept: the text is the records' own (CPatternRecordTable::Adopt).
    void ParsePatternLines(std::string_view text, bool kept);
    // TakePatternText's parse of a text the records have adopted.
    void ParseAdoptedText();
    // Drops the records, entries and sections (not the size flags) before a text read with Keep::No.
    void ForgetText();
    // Held at the largest number rather than wrapped: no text is long enough to get there honestly.
    void CountSection() {
        if (m_section_count < std::numeric_limits<std::int32_t>::max())
            ++m_section_count;
    }
    void NewKeysVersion();

    // KeysVersion's number: a store made a copy of another, or assigned one, takes a new number, so that
    // the process-wide last number moves with every change of any store's keys.
    struct KeysNumber {
        std::uint64_t number = 0;
        KeysNumber() = default;
        KeysNumber(const KeysNumber&) : number(Next()) {}
        KeysNumber(KeysNumber&& other) noexcept : number(other.number) {}
        KeysNumber& operator=(const KeysNumber&) {
            number = Next();
            return *this;
        }
        KeysNumber& operator=(KeysNumber&&) noexcept {
            number = Next();
            return *this;
        }
        static std::uint64_t Next();
    };

    // An entry: its keys ("first NUL second") and its value, in the store's arena, kept with the hash of its
    // keys. The value has room to grow in place (a list appended to line by line); past its room it grows
    // where it is when it is the arena's last piece, else moves with twice the room. A lookup hashes the two
    // keys where they are, once (KeysOf), and compares them there: finding an entry builds no joined key, and
    // adding one hashes nothing again.
    struct EntryKeys {
        std::string_view first;
        std::string_view second;
        std::size_t hash;
    };
    // Both keys cut at their first NUL, and their hash.
    static EntryKeys KeysOf(std::string_view first, std::string_view second);
    static EntryKeys KeysOf(std::string_view first, const SecondKey& second);
    static std::size_t JoinHashes(std::uint64_t first, std::uint64_t second) {
        return first ^ (second + 0x9e3779b97f4a7c15u + (first << 6) + (first >> 2));
    }
    struct Entry {
        std::size_t hash;
        char* keys; // "first NUL second"
        char* value;
        std::size_t valueSize;
        std::size_t valueRoom;   // bytes at value the value may fill in place
        std::uint32_t firstSize; // a key is a path or a name: far below 4 GB
        std::uint32_t secondSize;
        // An erased entry keeps its keys, its room and its place in the index, and comes back when its keys
        // are set again: the index never loses an entry, so it needs no mark for a freed slot.
        bool live;
    };
    static std::string_view FirstOf(const Entry& entry) { return {entry.keys, entry.firstSize}; }
    static std::string_view SecondOf(const Entry& entry) {
        return {entry.keys + entry.firstSize + 1, entry.secondSize};
    }
    static std::string_view ValueOf(const Entry& entry) { return {entry.value, entry.valueSize}; }

    // The entries by number and the arena of their texts: blocks that never move, so a text of the store's
    // stays where it is while the store grows, and no entry's text is allocated or freed on its own. A copy
    // holds each entry's keys and value end to end, without the room and the old places of moved values.
    class EntryArena {
    public:
        EntryArena() = default;
        EntryArena(const EntryArena& other);
        EntryArena(EntryArena&& other) noexcept { *this = std::move(other); }
        EntryArena& operator=(const EntryArena& other);
        EntryArena& operator=(EntryArena&& other) noexcept;
        ~EntryArena() = default;

        std::size_t Count() const { return m_count; }
        Entry& operator[](std::size_t number) {
            return m_entries[number / kEntryBlock][number % kEntryBlock];
        }
        const Entry& operator[](std::size_t number) const {
            return m_entries[number / kEntryBlock][number % kEntryBlock];
        }
        // A new entry, live, holding copies of the keys and room for `room` bytes of value, the value empty.
        Entry& Add(const EntryKeys& keys, std::size_t room);
        // Room of `bytes` for a value, which the caller fills.
        char* Allocate(std::size_t bytes) {
            if (bytes > m_left)
                NewBlock(bytes);
            char* at = m_next;
            m_next += bytes;
            m_left -= bytes;
            return at;
        }
        // Grows the arena's last piece, which ends at `end`, by `bytes` where it is; false when another
        // piece ends there or its block has not the room.
        bool Extend(const char* end, std::size_t bytes) {
            if (end != m_next || bytes > m_left)
                return false;
            m_next += bytes;
            m_left -= bytes;
            return true;
        }
        template <typename Fn>
        void ForEach(Fn&& fn) const {
            for (std::size_t number = 0; number < m_count; ++number)
                fn((*this)[number]);
        }

    private:
        static constexpr std::size_t kEntryBlock = 1024;
        void NewBlock(std::size_t bytes);
        // Appends a copy of entry; returns it.
        Entry& Push(const Entry& entry);

        std::vector<std::unique_ptr<Entry[]>> m_entries; // blocks of kEntryBlock entries
        std::size_t m_count = 0;
        std::vector<std::unique_ptr<char[]>> m_blocks; // the texts
        char* m_next = nullptr;                        // free room of the last block
        std::size_t m_left = 0;
    };

    int SetEntry(const EntryKeys& keys, std::string_view value);
    KeptEntry AppendEntryLineKept(const EntryKeys& keys, std::string_view text);
    bool SameKeys(const EntryKeys& keys, const Entry& entry) const;
    // The entry of these keys, live or erased; null when the store never had them.
    Entry* Find(const EntryKeys& keys);
    // The number of the entry of these keys; a new one, live, with an empty value and `room` bytes of room
    // for it, when the store never had them (`added` then true).
    std::size_t FindOrAdd(const EntryKeys& keys, std::size_t room, bool& added);
    // Makes the entry's value `size` bytes long, its first `keep` bytes kept; returns where it starts. The
    // old place of a moved value stays as it was: each move at least doubles the room, so those old places
    // stay fewer bytes than the rooms in use, as a string's capacity would.
    char* Place(Entry& entry, std::size_t keep, std::size_t size);
    // Appends line (cut already) and "\r\n" to the entry's value.
    void AppendLine(Entry& entry, std::string_view line);
    void Revive(Entry& entry);
    void Erase(Entry& entry);
    void ClearEntries();

    // Section names by section number (sections are numbered densely from 0): a name lying in the kept
    // text (the pattern text the record table adopted) is held where it lies, any other is copied, end to
    // end in one text rather than one string each.
    class SectionNames {
    public:
        // Inline for a parse's common case, the next section's name: no copy of a kept name.
        void Set(std::size_t section, std::string_view name) {
            // A name before the kept text comes out as a very large offset, past its end.
            const std::size_t at = reinterpret_cast<std::uintptr_t>(name.data()) -
                                   reinterpret_cast<std::uintptr_t>(m_kept.data());
            if (section == m_spans.size() && m_spans.size() < m_spans.capacity() && at <= m_kept.size() &&
                name.size() <= m_kept.size() - at) {
                m_spans.push_back({at | kKeptBit, name.size(), qv::TextHash(name)});
                return;
            }
            SetElsewhere(section, name);
        }
        // Room for this many more copied name bytes and names, so that a parse does not move them as it
        // grows.
        void Reserve(std::size_t bytes, std::size_t names);
        // visit(start, bytes) for the room reserved for names that none fills yet.
        template <class Visit>
        void VisitUnusedRoom(Visit&& visit) {
            if (m_spans.capacity() > m_spans.size())
                visit(static_cast<void*>(m_spans.data() + m_spans.size()),
                      (m_spans.capacity() - m_spans.size()) * sizeof(Span));
        }
        // The empty text for a section without a name.
        std::string_view Get(std::size_t section) const {
            if (section >= m_spans.size())
                return {};
            const Span span = m_spans[section];
            return (span.offset & kKeptBit) != 0 ? m_kept.substr(span.offset & ~kKeptBit, span.length)
                                                 : std::string_view(m_text).substr(span.offset, span.length);
        }
        // qv::TextHash of the name, that of the empty text for a section without one.
        std::uint64_t Hash(std::size_t section) const {
            return section < m_spans.size() ? m_spans[section].hash : qv::TextHash({});
        }
        // The kept text from now on, whose names Set holds where they lie; the names of an earlier kept text
        // are copied first. The caller keeps the text alive as long as these names or it changes it again.
        void Keep(std::string_view kept);
        void Clear();

    private:
        // Bit 63 of an offset: the name lies in m_kept, else in m_text.
        static constexpr std::size_t kKeptBit = std::size_t{1} << 63;
        struct Span {
            std::size_t offset;
            std::size_t length;
            std::uint64_t hash; // of the name, kept so that no scan hashes it again
        };

        void SetElsewhere(std::size_t section, std::string_view name);

        std::string m_text;
        std::string_view m_kept;
        std::vector<Span> m_spans;
    };

    // Member order as the engines know it: records, section names, entries, size flags, section count.
    CPatternRecordTable m_records;
    SectionNames m_section_names;
    // The entries, found through an open index of their hashes.
    EntryArena m_entries;
    qv::OpenIndex m_index;
    std::size_t m_live = 0;                       // entries not erased
    std::unordered_set<std::string> m_size_flags; // decimal texts of listed sizes
    std::int32_t m_section_count = 0;
    KeysNumber m_keys_version;
};
