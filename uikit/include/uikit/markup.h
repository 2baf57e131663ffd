#pragma once

// Mark-up text: a short code page 949 text with a few inline tags (b, strong, i, em, u, sup, sub, br, p and
// font color=#RRGGBB) laid out word by word, wrapping words inside a box. The layout is display-free: it
// measures through a MarkupMeasurer and returns the runs to draw; the window side draws them with the fonts
// of each style.
//
//     MarkupLayout layout = LayoutMarkup(text, {rect.left, rect.top, rect.right - rect.left},
//                                        kMarkupWordBreak, measurer, text_colour);
//     for (const MarkupRun& run : layout.runs) ...   // draw run.text in run.style and run.color
//
// The one function of the format, DrawMarkupText, is this layout followed by drawing the runs.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Tag codes; a closing tag reads as its code plus kMarkupClosing.
enum MarkupTagCode : int32_t {
    kMarkupEnd = -1,
    kMarkupWord = 0,
    kMarkupBold = 1,
    kMarkupLineBreak = 2,
    kMarkupFont = 3,
    kMarkupItalic = 4,
    kMarkupParagraph = 5,
    kMarkupSubscript = 6,
    kMarkupSuperscript = 7,
    kMarkupUnderline = 8,
    kMarkupClosing = 256,
};
// A closing tag of a name the table lacks: read and dropped.
constexpr int32_t kMarkupDropped = kMarkupWord + kMarkupClosing;

// Style bits.
enum MarkupStyle : int32_t {
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleUnderline = 4,
    kStyleSuperscript = 8,
    kStyleSubscript = 16,
};

// Text format flags, with the system's text-drawing values.
enum MarkupFlags : uint32_t {
    kMarkupCenter = 0x1,
    kMarkupRight = 0x2,
    kMarkupBottom = 0x8,
    kMarkupWordBreak = 0x10,
    kMarkupSingleLine = 0x20,
    kMarkupTabStop = 0x80,
    kMarkupCalcRect = 0x400,
    kMarkupNoPrefix = 0x800,
};

struct MarkupToken {
    int32_t code = kMarkupEnd;
    std::size_t start = 0;  // offset of the token in the text, after the white space before it
    std::size_t length = 0; // bytes of the token (a line-break tag includes the white space after it)
};

// Reads the token at `position`. White space before it sets `preceded_by_space`; a line-break tag clears it.
// The flag is left set across other tags, so white space around tags counts once before the next word.
MarkupToken ReadMarkupToken(std::string_view text, std::size_t position, bool& preceded_by_space);

// "#RRGGBB" after one optional quote: a system colour value (red in the low byte); a non-digit counts as 0.
uint32_t ParseMarkupColor(std::string_view text);
int32_t HexDigitValue(char c);

// The colour stack of one layout: eight saved colours. A ninth push still sets the colour but is not saved;
// a pop on an empty stack sets the bottom entry's colour (the entry colour).
class MarkupColorStack {
public:
    explicit MarkupColorStack(uint32_t entry_color) : current_(entry_color) { saved_[0] = entry_color; }
    void Push(uint32_t color);
    bool Pop();
    uint32_t Current() const { return current_; }

private:
    uint32_t saved_[8] = {};
    int32_t depth_ = 0;
    uint32_t current_;
};

struct MarkupExtent {
    int32_t width = 0;
    int32_t height = 0;
};

// Measures code page 949 text in the font of a style (0: the entry font).
class MarkupMeasurer {
public:
    virtual ~MarkupMeasurer() = default;
    virtual MarkupExtent Measure(std::string_view text, int32_t style) const = 0;
};

// The box: left and top of the text and the width to wrap in (a negative width counts as 0).
struct MarkupBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
};

struct MarkupRun {
    std::string text;
    int32_t style = 0;
    uint32_t color = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0; // the word's drawing rectangle
    uint32_t flags = 0;                               // drawing flags for this word
    bool underlinedSpace = false;                     // an underlined space is drawn just before the word
    int32_t spaceLeft = 0, spaceTop = 0, spaceWidth = 0;
};

struct MarkupLayout {
    std::vector<MarkupRun> runs; // empty when only measuring
    int32_t lastLineOffset = 0;  // vertical offset of the last line (the return value of the drawing call)
    int32_t widestLine = 0;
    int32_t lineHeight = 0;
    int32_t calcRight = 0, calcBottom = 0; // the measured rectangle's right and bottom edges
};

MarkupLayout LayoutMarkup(std::string_view text, MarkupBox box, uint32_t flags,
                          const MarkupMeasurer& measurer, uint32_t entry_color);

// Shortens `text` to fit `width` with `margin`: unchanged when it is empty or margin + its width is less than
// width; otherwise whole characters are removed from its end until margin + width("...") + the rest's width
// is less than width or one character is left, and "..." is appended. Never cuts a double-byte character.
std::string ShortenText(std::string_view text, int32_t width, int32_t margin,
                        const std::function<int32_t(std::string_view)>& text_width);
