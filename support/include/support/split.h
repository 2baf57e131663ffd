#pragma once

// The nonempty fields of a text between separators: "|" between the entries of a pattern record, "\r\n"
// between the lines of a finding list. Neither separator is ever the trail byte of a code page 949
// character, so a plain byte search finds only whole separators.
//
//     ForEachField("a||b|", "|", [](std::string_view field) { ... });   // "a", "b"
//     std::vector<std::string> lines = SplitFields(list, "\r\n");
//     std::string_view entry = TrimBlanks(" 1024\t");                  // "1024"

#include "support/cp949.h"

#include <string>
#include <string_view>
#include <vector>

// Calls f with each nonempty field of text, in order.
template <typename F>
void ForEachField(std::string_view text, std::string_view separator, F f) {
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        const std::string_view field = text.substr(0, end);
        if (!field.empty())
            f(field);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + separator.size());
    }
}

// text without the white space at either end: space, tab, line feed, vertical tab, form feed, carriage
// return. None of them is ever a trail byte of a code page 949 character, so characters stay whole.
constexpr std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && cp949::IsWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && cp949::IsWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The nonempty fields of text, in order.
inline std::vector<std::string> SplitFields(std::string_view text, std::string_view separator) {
    std::vector<std::string> fields;
    ForEachField(text, separator, [&fields](std::string_view field) { fields.emplace_back(field); });
    return fields;
}
