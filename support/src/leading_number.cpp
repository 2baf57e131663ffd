/*
 * Turns the leading blanks, optional sign and digits of a text into an int32_t; no digits give 0.
 */
#include "support/leading_number.h"

#include "support/cp949.h"

#include <climits>

namespace qv {

int32_t LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && cp949::IsWhiteSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps value from overflowing; "-2147483648" also ends here, and INT_MIN is
        // its exact value.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

} // namespace qv
