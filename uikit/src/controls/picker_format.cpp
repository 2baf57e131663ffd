/*
 * Turns a date and time into text by a picture such as "yyyy-MM-dd", reading it in runs of the
 * same letter. The run's length picks the form of the field, and quoted parts are copied as they
 * stand. A second function tells whether a picture has a date field outside its quotes.
 */
#include "uikit/picker_format.h"

#include <cstdio>

namespace {

std::string Digits(int value, int width) {
    char text[16];
    // The width is a minimum: a longer value is written in full.
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

} // namespace

std::string FormatPickerText(std::string_view format, const PickerTime& time) {
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '\'') {
            // Quoted text up to the next lone quote; '' inside or alone is one quote.
            std::size_t j = i + 1;
            if (j < format.size() && format[j] == '\'') {
                out += '\'';
                i = j + 1;
                continue;
            }
            while (j < format.size()) {
                if (format[j] == '\'' && j + 1 < format.size() && format[j + 1] == '\'') {
                    out += '\'';
                    j += 2;
                } else if (format[j] == '\'') {
                    break;
                } else {
                    out += format[j++];
                }
            }
            // Steps past the closing quote. If none was found, j is the format's size and this
            // ends the loop.
            i = j + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        // Hour 0 and hour 12 both read as 12, and 13 reads as 1.
        const int twelve = time.hour % 12 == 0 ? 12 : time.hour % 12;
        switch (c) {
        case 'y':
            // For 2024, three or more letters give 2024, two give 24 and one gives 4.
            out += run >= 3   ? Digits(time.year, 4)
                   : run == 2 ? Digits(time.year % 100, 2)
                              : Digits(time.year % 10, 1);
            break;
        case 'M':
            out += Digits(time.month, run >= 2 ? 2 : 1);
            break;
        case 'd':
            out += Digits(time.day, run >= 2 ? 2 : 1);
            break;
        case 'H':
            out += Digits(time.hour, run >= 2 ? 2 : 1);
            break;
        case 'h':
            out += Digits(twelve, run >= 2 ? 2 : 1);
            break;
        case 'm':
            out += Digits(time.minute, run >= 2 ? 2 : 1);
            break;
        case 's':
            out += Digits(time.second, run >= 2 ? 2 : 1);
            break;
        case 't':
            out += time.hour < 12 ? (run >= 2 ? "AM" : "A") : (run >= 2 ? "PM" : "P");
            break;
        default:
            // Other characters are copied with their full run, so separators need no quotes.
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

bool PickerFormatHasDate(std::string_view format) {
    bool quoted = false;
    for (const char c : format) {
        // A doubled quote flips the flag twice and so leaves it as it was.
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && (c == 'y' || c == 'M' || c == 'd'))
            return true;
    }
    return false;
}
