/*
 * Turns CP949 text with a few HTML-like tags into positioned runs, without drawing anything.
 * LayoutMarkup pulls tokens one at a time from ReadMarkupToken, keeps the pen position, style bits
 * and colour stack between them, and asks the caller's measurer for sizes. The white-space flag
 * belongs to the layout loop and is passed by reference, so a space seen before a tag still counts
 * for the word after it. ShortenText stands apart and cuts plain text to a width with trailing
 * dots.
 */
#include "uikit/markup.h"

#include "support/cp949.h"

#include <algorithm>

namespace {

struct MarkupTagEntry {
    std::string_view name;
    int32_t code;
    bool takesAttributes;
    bool breaksLine;
};

// Searched from the last entry back, so "br" is tried before "b" and "sub"/"sup" before "strong".
constexpr MarkupTagEntry kTags[] = {
    {"b", kMarkupBold, false, false},          {"br", kMarkupLineBreak, false, true},
    {"em", kMarkupItalic, false, false},       {"font", kMarkupFont, true, false},
    {"i", kMarkupItalic, false, false},        {"p", kMarkupParagraph, false, true},
    {"strong", kMarkupBold, false, false},     {"sub", kMarkupSubscript, false, false},
    {"sup", kMarkupSuperscript, false, false}, {"u", kMarkupUnderline, false, false},
};

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The prefix must already be in lower case, since only the text is folded.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(text[i]) != prefix[i])
            return false;
    return true;
}

// A word runs to white space or '<'; `from` is where the scan for its end begins.
std::size_t WordEnd(std::string_view text, std::size_t from) {
    std::size_t at = from;
    // Steps by whole characters, so the second byte of a double-byte character is not tested as
    // white space or '<'.
    while (at < text.size() && !cp949::IsWhiteSpace(text[at]) && text[at] != '<')
        at += cp949::CharLength(text, at);
    return at;
}

} // namespace

// The caller resumes at start + length of the returned token. The flag is set when white space was
// skipped and cleared here only for a line-breaking tag, so the caller has to clear it once a word
// has used it.
MarkupToken ReadMarkupToken(std::string_view text, std::size_t position, bool& preceded_by_space) {
    std::size_t at = position;
    while (at < text.size() && cp949::IsWhiteSpace(text[at]))
        ++at;
    if (at > position)
        preceded_by_space = true;
    if (at >= text.size())
        return {kMarkupEnd, at, 0};
    if (text[at] != '<')
        return {kMarkupWord, at, WordEnd(text, at) - at};

    const bool closing = at + 1 < text.size() && text[at + 1] == '/';
    const std::size_t name_start = at + (closing ? 2 : 1);
    std::size_t name_end = name_start;
    while (name_end < text.size() && !cp949::IsWhiteSpace(text[name_end]) && text[name_end] != '<' &&
           text[name_end] != '>')
        ++name_end;
    const std::string_view name = text.substr(name_start, name_end - name_start);

    for (auto entry = std::rbegin(kTags); entry != std::rend(kTags); ++entry) {
        // A name need only begin with the entry's name: "<br/>" yields the name "br/", which still
        // matches "br". The search order therefore decides between entries that share a beginning.
        if (!StartsWithIgnoringCase(name, entry->name))
            continue;
        std::size_t end;
        if (entry->takesAttributes) {
            // With no '>' the tag takes the rest of the text.
            const std::size_t close = text.find('>', name_end);
            end = close == std::string_view::npos ? text.size() : close + 1;
        } else if (name_end < text.size() && text[name_end] == '>') {
            end = name_end + 1;
        } else {
            break; // a tag without attributes must close right after its name: read as a word
        }
        if (entry->breaksLine) {
            // White space on both sides of a line-breaking tag is swallowed, so the new line does
            // not start with a gap.
            preceded_by_space = false;
            while (end < text.size() && cp949::IsWhiteSpace(text[end]))
                ++end;
        }
        return {entry->code + (closing ? kMarkupClosing : 0), at, end - at};
    }
    // A closing tag that matched nothing is consumed without being shown, while an unmatched
    // opening tag falls through and becomes a word.
    if (closing) {
        const std::size_t end = name_end < text.size() && text[name_end] == '>' ? name_end + 1 : name_end;
        return {kMarkupDropped, at, end - at};
    }
    // Scanning from at + 1 steps over the '<' itself. Starting at it would give a word of length
    // zero, and the layout loop would not advance.
    return {kMarkupWord, at, WordEnd(text, at + 1) - at};
}

int32_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Reads up to six hex digits after an optional quote and '#'. Characters that are not hex digits
// count as 0, as do missing ones. "#FF8000" gives red 255, green 128, blue 0, packed with red in
// the low byte as 0x0080FF.
uint32_t ParseMarkupColor(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '\'' || text[at] == '"'))
        ++at;
    if (at < text.size() && text[at] == '#')
        ++at;
    int32_t digits[6] = {};
    for (int i = 0; i < 6 && at + i < text.size(); ++i)
        digits[i] = HexDigitValue(text[at + i]);
    const uint32_t red = static_cast<uint32_t>(digits[0] * 16 + digits[1]);
    const uint32_t green = static_cast<uint32_t>(digits[2] * 16 + digits[3]);
    const uint32_t blue = static_cast<uint32_t>(digits[4] * 16 + digits[5]);
    return red | (green << 8) | (blue << 16);
}

void MarkupColorStack::Push(uint32_t color) {
    // Past eight levels the colour still changes but the replaced one is not saved, which keeps
    // the writes within eight slots.
    if (depth_ < 8)
        saved_[depth_++] = current_;
    current_ = color;
}

bool MarkupColorStack::Pop() {
    if (depth_ == 0) {
        // After an earlier push, slot 0 still holds the colour that was current at depth zero, so
        // a surplus closing tag returns to it.
        current_ = saved_[0];
        return false;
    }
    current_ = saved_[--depth_];
    return true;
}

// Measuring and drawing share this one pass, so both wrap alike; with kMarkupCalcRect no runs are
// stored and only the extents are of use. Runs carry absolute positions, while x and y are offsets
// from the box's corner.
MarkupLayout LayoutMarkup(std::string_view text, MarkupBox box, uint32_t flags,
                          const MarkupMeasurer& measurer, uint32_t entry_color) {
    MarkupLayout layout;
    const bool measuring = (flags & kMarkupCalcRect) != 0;
    const bool single_line = (flags & kMarkupSingleLine) != 0;
    const uint32_t draw_flags = (flags & ~(kMarkupCenter | kMarkupRight | kMarkupTabStop)) | kMarkupNoPrefix;
    // A working copy that can grow in the loop and then stays wide for all later words.
    int32_t box_width = std::max(box.width, 0);

    // Height of a capital with a ring above and a small letter with a descender.
    const int32_t line_height = measurer.Measure("\xC5\x79", 0).height;
    // Measured once in the plain style, so every line has the same height whatever styles its
    // words use.
    layout.lineHeight = line_height;
    MarkupColorStack colors(entry_color);
    int32_t x = 0, y = 0, widest = 0, style = 0, last_style = -1, space_width = 0;
    bool space = false;

    for (std::size_t at = 0;;) {
        const MarkupToken token = ReadMarkupToken(text, at, space);
        if (token.code == kMarkupEnd)
            break;
        at = token.start + token.length;
        // Closing codes are the plain code plus kMarkupClosing, so this offset has to lie above
        // each plain code.
        const bool closing = token.code >= kMarkupClosing;
        const int32_t code = closing ? token.code - kMarkupClosing : token.code;
        const std::string_view piece = text.substr(token.start, token.length);
        switch (code) {
        case kMarkupBold:
        case kMarkupItalic:
        case kMarkupUnderline:
        case kMarkupSuperscript:
        case kMarkupSubscript: {
            const int32_t bit = code == kMarkupBold          ? kStyleBold
                                : code == kMarkupItalic      ? kStyleItalic
                                : code == kMarkupUnderline   ? kStyleUnderline
                                : code == kMarkupSuperscript ? kStyleSuperscript
                                                             : kStyleSubscript;
            style = closing ? style & ~bit : style | bit;
            break;
        }
        case kMarkupLineBreak:
            if (!closing && !single_line) {
                x = 0;
                y += line_height;
            }
            break;
        case kMarkupParagraph:
            if (!closing && !single_line) {
                // Only a paragraph with something other than white space before it moves down, by
                // one and a half lines: a line height of 16 gives 24. A leading one leaves the
                // text at the top.
                if (text.find_first_not_of(" \t\n\v\f\r") < token.start)
                    y += (3 * line_height) / 2;
                x = 0;
            }
            break;
        case kMarkupFont:
            if (closing) {
                colors.Pop();
            } else {
                // "<font" + one character, then the attribute.
                const std::string_view rest = piece.size() > 6 ? piece.substr(6) : std::string_view{};
                if (StartsWithIgnoringCase(rest, "color="))
                    colors.Push(ParseMarkupColor(rest.substr(6)));
            }
            break;
        case kMarkupWord: {
            if (closing)
                break; // a closing tag the table lacks
            // The width of a space depends on the style, so it is measured again only when the
            // style changes; the initial -1 forces the first measurement.
            if (style != last_style) {
                space_width = measurer.Measure(" ", style).width;
                last_style = style;
            }
            const int32_t width = measurer.Measure(piece, style).width;
            // A word wider than the box widens the box, since words are not split.
            if (box_width < width)
                box_width = width;
            if (space)
                x += space_width;
            // Only a word with a space before it may move, so pieces joined across a tag stay
            // together. With a box of 100, x at 70, a space of 5 and a word of 40, x becomes 75,
            // and 115 exceeds 100, so the word starts the next line at 0.
            if (x + width > box_width && space) {
                if (flags & kMarkupWordBreak) {
                    x = 0;
                    y += line_height;
                } else {
                    // Without word breaking the line grows to hold the word instead of wrapping.
                    box_width = x + width;
                }
            }
            if (!measuring) {
                MarkupRun run;
                run.text = std::string(piece);
                run.style = style;
                run.color = colors.Current();
                run.left = box.left + x;
                run.top = box.top + y;
                run.right = box.left + box_width;
                run.bottom = box.top + y + line_height;
                run.flags = draw_flags | ((style & kStyleSubscript) ? kMarkupBottom | kMarkupSingleLine : 0);
                // The test on x leaves out a word that has just wrapped to 0, because its space
                // was dropped with the old line.
                if (space && (style & kStyleUnderline) && x >= space_width) {
                    run.underlinedSpace = true;
                    run.spaceLeft = box.left + x - space_width;
                    run.spaceTop = box.top < 0 ? box.top - y : box.top + y;
                    run.spaceWidth = space_width;
                }
                layout.runs.push_back(std::move(run));
            }
            x += width;
            widest = std::max(widest, x);
            space = false;
            break;
        }
        default:
            break;
        }
    }
    layout.lastLineOffset = y;
    layout.widestLine = widest;
    layout.calcRight = box.left + widest;
    layout.calcBottom = box.top < 0 ? box.top - y - line_height : box.top + y + line_height;
    return layout;
}

// The text is returned whole only if margin and text stay strictly below the width. The measuring
// callback is called again for each shorter candidate.
std::string ShortenText(std::string_view text, int32_t width, int32_t margin,
                        const std::function<int32_t(std::string_view)>& text_width) {
    if (text.empty() || margin + text_width(text) < width)
        return std::string(text);
    std::vector<std::size_t> ends; // end offset of each character
    for (std::size_t i = 0; i < text.size(); i += cp949::CharLength(text, i))
        ends.push_back(i + cp949::CharLength(text, i));
    const int32_t dots = text_width("...");
    std::size_t kept = ends.size();
    // Drops at least the last character, then more until the rest fits with the dots, but keeps
    // the first even if it does not. Five characters of 10 with dots of 9 and a width of 40: four
    // need 49, three need 39, so three stay.
    while (kept > 1) {
        --kept;
        if (margin + dots + text_width(text.substr(0, ends[kept - 1])) < width)
            break;
    }
    return std::string(text.substr(0, ends[kept - 1])) + "...";
}
