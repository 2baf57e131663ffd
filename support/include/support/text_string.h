#pragma once

// CTextString: the suite's own owned byte string of code page 949 text.
//
//     CTextString path("C:\\Program Files\\Bad\\bad.EXE");
//     path.MakeLower();                       // "c:\program files\bad\bad.exe"
//     int slash = path.FindChar('\\');        // 2
//     CTextString name = path.MidToEnd(path.Find("bad.exe"));
//     name.Format("%s (%d bytes)", name.GetString(), 1024);
//
// Lengths and indices count bytes; searching, trimming, case changes and comparison step over double-byte
// characters as units (see cp949.h), so a trail byte that happens to be an ASCII letter is never changed,
// trimmed or matched on its own.
//
// The text is a C string: it never holds a NUL byte. Anything that would put a NUL into it (AssignChars over
// a NUL, AppendChar('\0'), "%c" of 0 in Format) ends the text there, so GetLength is the number of bytes
// before the first NUL and is constant time. A null C-string pointer reads as the empty text.

#include <compare>
#include <span>
#include <string>
#include <string_view>

class CTextString {
public:
    CTextString() = default;
    CTextString(const CTextString& other) = default;
    CTextString(CTextString&& other) noexcept = default;
    CTextString(const char* text); // NOLINT: implicit, as C string literals are passed everywhere
    // The bytes of text up to its first NUL.
    explicit CTextString(std::string_view text);
    virtual ~CTextString() = default;

    CTextString& operator=(const CTextString& other) = default;
    CTextString& operator=(CTextString&& other) noexcept = default;
    CTextString& operator=(const char* text) { return Assign(text); }

    CTextString& Assign(const char* text);
    CTextString& CopyFrom(const CTextString& other);
    // The text becomes the first n bytes of source, fewer when source ends (at a NUL) before them; negative n
    // as 0. Returns the new length.
    int AssignChars(int n, const char* source);

    CTextString& Append(const char* text);
    CTextString& AppendString(const CTextString& other);
    CTextString& AppendChar(char c);
    // Appends text up to its first NUL and "\r\n", as a list of lines grows; text may be this string's own.
    CTextString& AppendLine(std::string_view text);
    // AppendLine for a text that holds no NUL (a field of a list or a record, which the stores cut at one),
    // without looking for one.
    CTextString& AppendWholeLine(std::string_view text);
    // The text becomes a followed by b; either may be this string itself.
    void SetConcat(const CTextString& a, const CTextString& b);
    static CTextString ConcatStrings(const CTextString& a, const CTextString& b);
    static CTextString ConcatStringText(const CTextString& a, const char* b);

    void Empty() { m_text.clear(); }
    // Trades texts (and their room) with other: the library's string swap, where std::swap's three moves
    // cost twice as much. The rule scan hands a finding's file list back and forth this way.
    void Swap(CTextString& other) noexcept { m_text.swap(other.m_text); }

    // Byte i; i must lie within 0..GetLength() (the byte at GetLength() is the NUL). Checked in debug builds.
    char GetAt(int i) const;
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }

    // ASCII letters of single-byte characters only; double-byte characters are left alone.
    void MakeUpper();
    void MakeLower();
    // The same folding of bytes held elsewhere (a name appended to a block of names), in place.
    static void MakeLower(std::span<char> bytes);
    // A lowered copy of text, every byte kept (a NUL does not end it): the suite's one way to lower a text
    // of code page 949 into a key or a compared name.
    static std::string Lowered(std::string_view text);
    // White space: space, tab, LF, vertical tab, form feed, CR.
    void TrimLeft();
    void TrimRight();

    // Index of the first single-byte character c at or after start, or -1 (also when start is not below the
    // length, and for c == '\0'). A negative start counts as 0.
    int FindChar(char c) const { return FindCharFrom(c, 0); }
    int FindCharFrom(char c, int start) const;
    // Index of the first occurrence of text that begins at a character boundary at or after start and ends at
    // one, or -1. start may equal the length (only the empty text is found there); negative start counts as
    // 0.
    int Find(const char* text) const { return FindFrom(text, 0); }
    int FindFrom(const char* text, int start) const;

    // Negative start or count as 0; count clipped to the end; a start beyond the end gives the empty string.
    CTextString Mid(int start, int count) const;
    CTextString MidToEnd(int start) const { return Mid(start, GetLength() - start); }
    // The first or last n bytes; the whole text when n is at least the length; negative n as 0.
    CTextString Left(int n) const;
    CTextString Right(int n) const;

    // 0 when equal, else negative or positive: characters compared as code values (a double-byte character
    // as lead * 256 + trail), case matters; a text that is a prefix of the other is the smaller.
    int Compare(const char* text) const;

    // printf-style formatting into the string (the arguments may point into this string).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Replaces every occurrence of old_text (found as Find finds it) by new_text, left to right, without
    // overlap and without searching inside inserted text. Returns the number of replacements; an empty
    // old_text replaces nothing.
    int Replace(const char* old_text, const char* new_text);

    const char* GetString() const { return m_text.c_str(); }
    std::string_view View() const { return m_text; }
    operator std::string_view() const { return m_text; } // NOLINT: lets a CTextString go where a view goes

    friend bool operator==(const CTextString& a, const CTextString& b) { return a.m_text == b.m_text; }
    friend std::strong_ordering operator<=>(const CTextString& a, const CTextString& b) {
        return a.m_text <=> b.m_text; // byte order, for use as a map key
    }

private:
    std::string m_text; // never holds a NUL byte
};
