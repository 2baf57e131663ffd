#pragma once

// CUpdateInfo: an update list in memory. One INI-like text describes what is installed (the local list, kept
// enciphered in the update-info file) and what the update server offers (the server list):
//
//     [FILE]
//     QvMain.exe=12
//     [DOWN]
//     QvMain.exe=http://update.example/pack/QvMain.exe
//
//     updater::CUpdateInfo server;
//     server.Parse(text);
//     for (const std::string& key : server.FileKeys())
//         std::int32_t version = server.GetInt("FILE", key);
//     std::string address = server.Get("down", "qvmain.exe");   // sections and keys in any letter case
//
// Lookups fold the case of ASCII letters (double-byte characters stay as they are). The key lists that the
// update walks are filled only under headers of exactly that spelling: "[file]" entries are found by Get but
// never walked.

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updater {

// A line of a parsed or loaded text that holds no entry and is not a section header.
struct SkippedLine {
    enum class Reason {
        NoEquals, // no "=" anywhere in the line
        EmptyKey, // the line begins with "="
    };
    std::size_t line = 0; // 1-based, counted in the text as given
    Reason reason = Reason::NoEquals;

    friend bool operator==(const SkippedLine&, const SkippedLine&) = default;
};

class CUpdateInfo {
public:
    struct Entry {
        std::string section; // as written
        std::string key;
        std::string value;
    };
    // (section, key), both with ASCII letters lower-cased, to the entry as written.
    using EntryMap = std::map<std::pair<std::string, std::string>, Entry>;

    CUpdateInfo() = default;
    virtual ~CUpdateInfo() = default;

    // Replaces the whole content (entries, key lists, skipped lines, error text) with the entries of text;
    // the text ends at its first NUL. False when that text is empty.
    //
    // Everything before the first "[" is dropped. Each line is trimmed of white space; "[name]" opens a
    // section; any other line is split at its first "=" into key and value (blanks around "=" stay part of
    // them). A later entry of the same section and key replaces the value, and its key goes into the
    // section's list again. Lines without "=" or with an empty key are skipped and listed in Skipped().
    bool Parse(std::string_view text);

    // The value of the entry, or "" when there is none.
    std::string Get(std::string_view section, std::string_view key) const;
    // Get read as the C library's atol reads a number: "12a" is 12, "" and "x" are 0; 32-bit, held at the
    // limits.
    std::int32_t GetInt(std::string_view section, std::string_view key) const;

    // Stores the entry, replacing one of the same section and key, and appends the key to the list of its
    // section when that is "FILE", "DB" or "EXTERN" (this spelling only), or makes it the single key of
    // "ENGINE" or "AUTOUPDATE". Other sections get the entry alone.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Stores the entry alone and appends the key to the ADD keys, whatever the section.
    void SetAdd(std::string_view section, std::string_view key, std::string_view value);

    // Empties the entries, every key list, the skipped lines and the error text (the path stays).
    void Clear();

    const std::vector<std::string>& FileKeys() const { return m_fileKeys; }
    const std::vector<std::string>& DbKeys() const { return m_dbKeys; }
    const std::vector<std::string>& AddKeys() const { return m_addKeys; }
    const std::vector<std::string>& ExternKeys() const { return m_externKeys; }
    const std::vector<std::string>& ServerKeys() const { return m_serverKeys; }
    // The last key read or set in that section; "" when there is none.
    const std::string& EngineKey() const { return m_engineKey; }
    const std::string& AutoUpdateKey() const { return m_autoUpdateKey; }

    const EntryMap& Entries() const { return m_entries; }
    const std::vector<SkippedLine>& Skipped() const { return m_skipped; }

    // A plain INI file into the entries alone (no key list is filled): keeps path for Save, clears the rest,
    // then reads the file as LoadText does. Errors: Invalid for an empty path, NotFound, Denied for anything
    // but a regular file, OutOfRange beyond kMaxListFileBytes, Io.
    qv::Result<void> Load(const std::string& path);
    // What Load does with the file's text: line by line (LF or CRLF), each trimmed, "[name]" a header and
    // "key=value" an entry under the current section ("" before the first header); a line ends at a NUL.
    void LoadText(std::string_view text);

    // Writes SaveText() over the file of the last Load, under a temporary name renamed into place, so the
    // old file stays whole when anything fails. Fails with ErrorText() "파일명이 누락되었습니다." when no
    // path was loaded, and "파일(<path>)을 열 수 없습니다." when the file cannot be written (code page 949).
    qv::Result<void> Save();
    // The entries in map order (by lower-cased section, then lower-cased key): "[section]" before the first
    // entry of each section, with two empty lines between sections, "key=value" lines, two empty lines at
    // the end; every line ended by CRLF. Entries before any header come first, without one.
    std::string SaveText() const;

    // The last failure of Save in code page 949; empty after a Save that succeeded.
    const std::string& ErrorText() const { return m_errorText; }
    const std::string& Path() const { return m_path; }

    // The largest list file Load reads.
    static constexpr std::uint64_t kMaxListFileBytes = std::uint64_t{16} << 20;

private:
    void Store(std::string_view section, std::string_view key, std::string_view value);
    // Appends the key to the walked list of its section (FILE, DB, EXTERN), or makes it the ENGINE or
    // AUTOUPDATE key; other sections keep no list here.
    void ListKey(std::string_view section, std::string_view key);
    // One trimmed line under the current section; false when it was skipped.
    bool TakeEntryLine(std::string_view line, std::string_view section, std::size_t lineNumber);

    std::string m_errorText;
    EntryMap m_entries;
    std::vector<std::string> m_fileKeys;
    std::vector<std::string> m_dbKeys;
    std::vector<std::string> m_addKeys;
    std::vector<std::string> m_externKeys;
    std::string m_autoUpdateKey;
    std::string m_engineKey;
    std::string m_path;
    std::vector<std::string> m_serverKeys;
    std::vector<SkippedLine> m_skipped;
};

} // namespace updater
