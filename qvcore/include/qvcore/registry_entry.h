#pragma once

// One registry entry of a pattern record or of an item's registry list: a root word, a backslash, the key
// path, and optionally a value name and the data it must hold. The rule scan, the repair and the
// quarantine all read entries through this one parser.
//
//     hklm\software\glimmerbar                                  key (or the value "glimmerbar" of
//                                                               hklm\software, see KeyOrValue)
//     hklm\software\microsoft\windows\currentversion\run\"glim" the value "glim" of ...\run
//     hkcu\software\x\"start page"="http://a.example/"          a value that must hold that data
//     hkcu\software\x\page=http://a.example/a\b                 unquoted name, data after the first "="
//
//     auto entry = ParseRegistryEntry(line);
//     if (entry && entry->form == RegistryEntryForm::Value && !entry->valueName.empty()) ...
//
// Root words are "hkcr", "hkcu", "hklm" and "hku", without regard to case. The parser keeps the letter
// case of key, name and data; callers lower-case what they compare.

#include "platform/registry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class RegistryEntryForm {
    // "root\key" with no value part. Only a line whose key ends in a backslash reads so ("hklm\a\").
    Key,
    // "root\key\name" without double quotes: the whole path may be a key, or its last part a value name
    // of the key before it. Callers try the key first.
    KeyOrValue,
    // A value name in double quotes, or an unquoted name followed by "=" and data.
    Value,
};

struct RegistryEntry {
    qv::platform::registry::Root root = qv::platform::registry::Root::LocalMachine;
    std::string rootWord; // as written ("hklm")
    // Key: the key. KeyOrValue and Value: the key that holds the value; may be empty (a name right under
    // the root).
    std::string key;
    std::string valueName;           // KeyOrValue and Value; "" is the key's default value
    std::optional<std::string> data; // after "=", with one pair of enclosing double quotes removed
    // The value part as written, from the opening double quote on (the name in quotes, "=", the data);
    // empty for an unquoted line.
    std::string quotedPart;
    RegistryEntryForm form = RegistryEntryForm::Key;

    // The path when the entry is read as a key: key and valueName joined for KeyOrValue.
    std::string KeyPath() const;
    // KeyPath into path, in the room it has.
    void KeyPathInto(std::string& path) const;
};

// An entry read in place: views of the text it was parsed from, and of the parser's room for the two
// pieces that do not lie whole in it (a quoted name with quotes inside it, a key path whose separators were
// doubled). What the rule scan parses, entry after entry, without copying. Fields as RegistryEntry's.
struct RegistryEntryView {
    qv::platform::registry::Root root = qv::platform::registry::Root::LocalMachine;
    std::string_view rootWord;
    std::string_view key;
    std::string_view valueName;
    std::optional<std::string_view> data;
    std::string_view quotedPart;
    std::string_view keyPath; // RegistryEntry::KeyPath()
    RegistryEntryForm form = RegistryEntryForm::Key;
};

// The root of a root word ("hklm", "HKCU", ...); nothing for any other word.
std::optional<qv::platform::registry::Root> RegistryRootOfWord(std::string_view word);
// The upper-case root word lists are written with: "HKCR", "HKCU", "HKLM", "HKU".
std::string_view RegistryRootWord(qv::platform::registry::Root root);

// Parses one entry, trimmed of blanks (spaces, tabs, CR, LF) on both sides. Nothing for an entry without
// a backslash after the root word, with an unknown root word, with an empty key path (a whole root is
// never an entry), or with an opening double quote that is never closed.
std::optional<RegistryEntry> ParseRegistryEntry(std::string_view text);
// The same into an entry read before, every field set anew in the room its strings have: a scan parsing
// entry after entry allocates nothing once the room has grown. False, the entry's fields left undefined,
// where the other gives nothing.
bool ParseRegistryEntry(std::string_view text, RegistryEntry& entry);
// The same as views of text, and of room where a piece must be put together; both must outlive the entry.
bool ParseRegistryEntry(std::string_view text, RegistryEntryView& entry, std::string& room);

// What one pass over an entry's text tells, eight bytes a step: whether it is plain ASCII (no NUL, no byte of
// 0x80 or more) and, for a plain text, whether it holds a double quote or "=", the text lower-cased and where
// its backslashes stand. The rule scan reads each field of a record so once, then parses it from the scan.
struct RegistryEntryScan {
    bool plain = true;
    bool quoteOrEquals = false;             // plain text only
    std::string_view lower;                 // plain text only; views `room`
    std::span<const std::uint32_t> slashes; // plain text only: the offset of each backslash, in order
    std::string room;                       // of lower, grown as texts need, never filled again
    std::vector<std::uint32_t> slashRoom;   // of slashes, the same
};
// Scans text into scan, in the room its members have.
void ScanRegistryEntryText(std::string_view text, RegistryEntryScan& scan);
// ParseRegistryEntry(text, entry, room) from a scan of text, for the entries most records hold: a plain text
// without double quotes, "=", blanks at either end or an empty name after its root word ("hklm\software\x",
// a key or value). True with the entry set as the parser sets it; false for any other text, entry left
// undefined (the parser then decides).
bool ParsePlainRegistryEntry(std::string_view text, const RegistryEntryScan& scan, RegistryEntryView& entry);

// A value's data as the rules, the quarantine and the repair compare it with an entry's data: a string's
// text, a DWORD as decimal text; nothing for a missing value or one of another type.
std::optional<std::string> RegistryValueText(const qv::platform::registry::Key& key, std::string_view name);
