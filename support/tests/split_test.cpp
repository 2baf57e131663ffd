/*
 * Runs SplitFields over a table of texts and separators and compares the pieces it returns, in
 * order, with the expected list.
 */
#include "support/split.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(SplitFields, NonemptyFieldsInOrder) {
    struct Row {
        std::string text;
        std::string separator;
        // Neighbouring separators and those at either end add no empty field: "|||" expects an
        // empty list, "a||b|" two fields.
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"", "|", {}},
        {"|||", "|", {}},
        {"a", "|", {"a"}},
        {"a||b|", "|", {"a", "b"}},
        {"|c:\\x.exe|$SYSDIR\\y.dll", "|", {"c:\\x.exe", "$SYSDIR\\y.dll"}},
        {"one\r\ntwo\r\n", "\r\n", {"one", "two"}},
        {"one\r\n\r\ntwo", "\r\n", {"one", "two"}},
        {"a\rb\nc", "\r\n", {"a\rb\nc"}},                     // only the pair separates
        {"\xB0\xA1|\xB0\xA1", "|", {"\xB0\xA1", "\xB0\xA1"}}, // double-byte fields stay whole
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(SplitFields(row.text, row.separator), row.expected);
    }
}
