#pragma once

// The registry journal of a quarantine archive ("Reg.jml"): registry keys and values as .reg text, written
// by the exporter and read back by a restricted importer that accepts exactly what the exporter writes.
//
//     std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
//     AppendKeyExport(*key, text);                        // the key, its values, then its subkeys
//     AppendValueExport(*key, "Start Page", text);        // one value under its key line
//
//     auto journal = ParseRegistryJournal(text);           // Format names the first refused line
//     if (journal)
//         QV_TRY(ImportRegistryJournal(registry, *journal));
//
// Text is code page 949 with "\r\n" line ends. Values of every type are written at full length:
// "name"="text" for a string that code page 949 holds exactly, dword:xxxxxxxx for a four-byte DWORD, and
// hex(t):bytes (hex: for binary) for everything else, string types in the UTF-16LE bytes of the hive, as
// version 5 .reg files have them. The default value is "@". In names and text "\" is written "\\" and
// a double quote "\"". The importer refuses deletion lines ("[-key]", "name"=-), roots other than the five
// HKEY_ names, and any line it cannot read; a refused journal imports nothing.

#include "platform/registry.h"
#include "support/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "Windows Registry Editor Version 5.00" and "REGEDIT4".
inline constexpr std::string_view kRegistryHeaderV5 = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kRegistryHeaderV4 = "REGEDIT4";

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS".
std::string_view RegistryRootName(qv::platform::registry::Root root);

// "\" doubled and a double quote written "\"".
std::string EscapeRegText(std::string_view text);

// The lines of one value, without its key line: "name"=data "\r\n" (hex data wrapped with ",\" as regedit
// does). Value as the hive stores it (query_raw).
std::string FormatRegValue(std::string_view name, const qv::platform::registry::Value& raw);

// Appends "[ROOT\key]", the key's values, an empty line, then each subkey the same way, depth first.
// A key or value that cannot be read leaves only what was read.
void AppendKeyExport(const qv::platform::registry::Key& key, std::string& text);
// Appends "[ROOT\key]" and the value's line; only the key line when the value cannot be read. False then.
bool AppendValueExport(const qv::platform::registry::Key& key, std::string_view valueName, std::string& text);

struct JournalValue {
    std::string name;                  // "" is the default value
    qv::platform::registry::Value raw; // as the hive stores it (set_raw)
};

struct JournalKey {
    qv::platform::registry::Root root = qv::platform::registry::Root::LocalMachine;
    std::string path; // below the root, never empty
    std::vector<JournalValue> values;
};

// Parses a journal. Format (with "line N: why") for a missing header, a deletion line, a root other than
// the five, a key line for a whole root, a value before any key line, or anything else unreadable.
qv::Result<std::vector<JournalKey>> ParseRegistryJournal(std::string_view text);

// Creates every key and writes every value; stops at the first failure and returns it.
qv::Result<void> ImportRegistryJournal(const qv::platform::registry::Registry& registry,
                                       const std::vector<JournalKey>& journal);
