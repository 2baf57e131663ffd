#pragma once

// Pattern text: the line-oriented text of the pattern, name, hash and INI-style databases.
//
//     [Adware.Example]
//     F=%ProgramFiles%\Example\example.exe|%System%\exhook.dll
//     R=hklm\software\example
//     REBOOT=1
//
// One line grammar serves the four parsers of CKeyedStringStore (keyed_string_store.h):
// - the text is split at line feeds; a NUL byte ends its line's text (the bytes after it up to the next line
//   feed are ignored, as no string of the store can hold them);
// - each line is trimmed of white space (cp949.h); a line that is then empty is skipped;
// - a line whose first byte is '[' and last byte is ']' is a section header, its name the text between;
// - any other line splits at its first '=' into key and value, neither trimmed again; a line without '=' or
//   beginning with '=' is of no use to the parsers.
// None of LF, NUL, white space, '[', ']' or '=' is ever a trail byte of code page 949, so the grammar never
// splits a double-byte character.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Key codes of pattern records. The key words of each code are given beside it; a later line of the same
// code in one section replaces an earlier one.
enum class PatternKeyCode : std::int32_t {
    File = 0,          // "F", "FILE"
    Dir = 1,           // "D"
    Reg = 2,           // "R", "REG"
    Url = 3,           // "URL"
    Reboot = 4,        // "REBOOT"
    Mr = 5,            // "MR"
    Class = 6,         // "CLASS"
    Pt = 7,            // "PT"
    Block = 8,         // "BLOCK"
    Hosts = 9,         // "HOSTS"
    IfFile = 10,       // "IF_F"
    RegCondition = 11, // no key word gives it
    RdDir = 12,        // "RD_DIR"
    RdEvilStr = 13,    // "RD_EVIL_STR"
    RdMaxFileCnt = 14, // "RD_MAX_FILE_CNT"
    RdMaxSize = 15,    // "RD_MAX_SIZE"
    RdMinSize = 16,    // "RD_MIN_SIZE"
    RdLen = 17,        // "RD_LEN"
    Md5Sp = 18,        // "MD5_SP"
    Md5 = 19,          // "MD5"
    Sz = 20,           // "SZ"
    Ext = 21,          // "EXT"
    SubSp = 22,        // "SUB_SP"
    Md5Sf = 23,        // "MD5_SF"
};

// The code of a key word, compared exactly (case matters); nothing for an unknown key.
std::optional<PatternKeyCode> FindPatternKeyCode(std::string_view key);

// The first key word of a code ("F" for File, "R" for Reg), or the empty view for RegCondition and for
// values outside the table.
std::string_view PatternKeyWord(PatternKeyCode code);

struct PatternLine {
    enum class Kind {
        Section, // "[name]": name in key
        Pair,    // "key=value"
        Other,   // no '=', or '=' first: key holds the whole line
    };
    Kind kind = Kind::Other;
    std::string_view key;
    std::string_view value;
};

// Where a walk of a text's lines is: the reader's state, and the pattern parse's.
struct PatternLineScan {
    explicit PatternLineScan(std::string_view text);

    const char* end;
    const char* at;  // the next line's start
    const char* nul; // the next NUL at or after `at`, or `end`: found once, not again in every line
    // The line feeds are looked for 64 bytes at a time: bit i of `feeds` is a feed not yet passed at
    // block + i, and the bytes from `next` on are not looked at yet.
    const char* block;
    const char* next;
    std::uint64_t feeds = 0;
};

// Walks the nonblank lines of a text by the grammar above. The views point into the text, which the reader
// does not change; the text must outlive them.
//
//     CPatternLineReader reader(text);
//     PatternLine line;
//     while (reader.Next(line))
//         ...
class CPatternLineReader {
public:
    explicit CPatternLineReader(std::string_view text);

    // Fills line with the next nonblank line; false at the end of the text.
    bool Next(PatternLine& line);

private:
    PatternLineScan m_scan;
};
