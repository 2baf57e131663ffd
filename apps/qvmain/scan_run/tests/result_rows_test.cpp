// The result rows against a plain list of rows doing the same: what is added, checked and changed reads
// back the same, through changes enough to make the table copy its texts anew.

#include "scan_run/result_rows.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

using scan_run::CResultRows;
using scan_run::ResultRow;

// The plain list the table must match.
struct PlainRows {
    std::vector<ResultRow> rows;

    std::size_t Add(const std::array<std::string, scan_run::kColumns>& parent,
                    const std::vector<std::array<std::string, 2>>& traces) {
        const std::size_t first = rows.size();
        rows.push_back({parent, true, true});
        for (const auto& trace : traces) {
            ResultRow row;
            row.columns[0] = trace[0];
            row.columns[1] = trace[1];
            rows.push_back(row);
        }
        return first;
    }
};

void ExpectSame(const CResultRows& table, const PlainRows& plain, const std::string& when) {
    const std::vector<ResultRow> rows = table.Snapshot();
    ASSERT_EQ(rows.size(), plain.rows.size()) << when;
    ASSERT_EQ(table.Count(), plain.rows.size()) << when;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].columns, plain.rows[i].columns) << when << ", row " << i;
        EXPECT_EQ(rows[i].parent, plain.rows[i].parent) << when << ", row " << i;
        EXPECT_EQ(rows[i].checked, plain.rows[i].checked) << when << ", row " << i;
        const ResultRow one = table.Row(i);
        EXPECT_EQ(one.columns, rows[i].columns) << when << ", row " << i;
    }
}

TEST(ResultRows, ReadBackAsAddedAndChangedWhateverTheirTexts) {
    struct Case {
        const char* what;
        std::array<std::string, scan_run::kColumns> parent;
        std::vector<std::array<std::string, 2>> traces;
        std::size_t changedRow; // from the detection's first row
        scan_run::Column column;
        std::string text;
    };
    const std::string nul("a\0b", 3);
    const std::vector<Case> cases = {
        {"a trace row given a repair state keeps its empty middle columns",
         {"Adware.Glimmerbar", "애드웨어", "3", "2", "치료 전", "0"},
         {{"HKLM\\software\\glimmerbar", "레지스트리"}, {"C:\\glim.exe", "파일"}},
         2,
         scan_run::kColumnRepair,
         "치료 완료"},
        {"empty texts and a NUL byte inside a text",
         {"", nul, "", "", "", ""},
         {{"", ""}},
         0,
         scan_run::kColumnName,
         nul + nul},
        {"a text longer than a block of texts, replaced by an empty one",
         {std::string(100000, 'x'), "t", "1", "1", "r", "1"},
         {},
         0,
         scan_run::kColumnName,
         ""},
    };
    for (const Case& c : cases) {
        CResultRows table;
        PlainRows plain;
        table.AddDetection({"Before", "t", "1", "0", "r", "0"}, {});
        plain.Add({"Before", "t", "1", "0", "r", "0"}, {});
        const std::size_t first = table.AddDetection(c.parent, c.traces);
        EXPECT_EQ(first, plain.Add(c.parent, c.traces)) << c.what;
        table.SetColumn(first + c.changedRow, c.column, c.text);
        plain.rows[first + c.changedRow].columns[c.column] = c.text;
        table.SetChecked(first, false);
        plain.rows[first].checked = false;
        ExpectSame(table, plain, c.what);
        EXPECT_EQ(table.DetectionCount(), 2u) << c.what;
        // Past the end: nothing changes, and the row read is empty and unchecked.
        table.SetColumn(plain.rows.size(), scan_run::kColumnName, "x");
        table.SetChecked(plain.rows.size(), true);
        ExpectSame(table, plain, std::string(c.what) + ", after changes past the end");
        const ResultRow past = table.Row(plain.rows.size());
        EXPECT_FALSE(past.checked || past.parent) << c.what;
    }
}

// Detections added from views, as the scan run adds them: trace labels that are views of one text, equal
// texts in other places, a view of part of a text, and a text changed in place between two detections;
// before and after the table holds as many shared tails as it may. Every row reads back as the plain list's.
TEST(ResultRows, RowsAddedFromViewsReadBackWhateverTheirLabelsShare) {
    CResultRows table;
    PlainRows plain;
    std::string registry = "Registry";
    std::string file = "File";
    const std::string fileElsewhere = "File";
    auto add = [&](std::string_view name, std::string_view count,
                   const std::vector<std::array<std::string_view, 2>>& traces) {
        const std::array<std::string_view, scan_run::kColumns> parent = {name,  "Adware", "3",
                                                                         count, "Before", "0"};
        std::array<std::string, scan_run::kColumns> parentCopy;
        std::copy(parent.begin(), parent.end(), parentCopy.begin());
        std::vector<std::array<std::string, 2>> traceCopies;
        for (const auto& trace : traces)
            traceCopies.push_back({std::string(trace[0]), std::string(trace[1])});
        ASSERT_EQ(table.AddDetectionViews(parent, traces), plain.Add(parentCopy, traceCopies)) << name;
    };
    auto addEach = [&](const std::string& when) {
        add("Adware.Runs", "3",
            {{"HKLM\\a", registry}, {"HKLM\\b", registry}, {"C:\\a.exe", file}, {"HKLM\\c", registry}});
        add("Adware.Equal", "3", {{"C:\\a.exe", file}, {"C:\\b.exe", fileElsewhere}, {"C:\\c.exe", file}});
        add("Adware.Part", "2",
            {{"HKLM\\a", registry},
             {"HKLM\\b", std::string_view(registry).substr(0, 3)},
             {"HKLM\\c", registry}});
        registry.replace(0, 3, "REG");
        add("Adware.Changed", "1", {{"HKLM\\a", registry}, {"HKLM\\b", registry}});
        registry.replace(0, 3, "Reg");
        add("Adware.None", "0", {});
        ExpectSame(table, plain, when);
    };
    addEach("with room for shared tails");
    {
        // A first text longer than a block of texts, then more: each keeps its own bytes.
        CResultRows fresh;
        PlainRows freshPlain;
        const std::array<std::string, scan_run::kColumns> longRow = {
            std::string(70000, 'x'), "t", "1", "1", "r", "0"};
        const std::array<std::string, scan_run::kColumns> shortRow = {"short", "t", "1", "1", "r", "0"};
        for (const auto& row : {longRow, shortRow, longRow, shortRow})
            ASSERT_EQ(fresh.AddDetection(row, {{"C:\\a.exe", "File"}}),
                      freshPlain.Add(row, {{"C:\\a.exe", "File"}}));
        ExpectSame(fresh, freshPlain, "a long first text");
    }
    // Every count its own tail, until the table keeps no more of them.
    for (int i = 0; i < 5000; ++i)
        add("Adware.Many", std::to_string(i), {{"C:\\many.exe", file}});
    file = "File, now after the table is full";
    addEach("once new tails are kept in their rows");
    table.SetColumn(plain.rows.size() - 2, scan_run::kColumnName, "changed");
    plain.rows[plain.rows.size() - 2].columns[scan_run::kColumnName] = "changed";
    ExpectSame(table, plain, "after a change");
}

// Each detection's tail (type, level, count, repair state, source) is compared with the one before where it
// lies: detections one after another whose tails differ in one way only (the same bytes split otherwise, one
// byte, an empty text, a text of 128 bytes or more, texts that together fill more than a short tail's room,
// the same bytes with their lengths split otherwise)
// each read back with their own.
TEST(ResultRows, EachDetectionKeepsItsOwnTailWhereTheOneBeforeIsAlike) {
    using Tail = std::array<std::string, scan_run::kColumns - 1>;
    const std::string longText(200, 'L');
    const std::vector<Tail> tails = {
        {"Adware", "3", "1", "Before", "0"},
        {"Adware", "3", "1", "Before", "0"},
        {"Adware3", "", "1", "Before", "0"},
        {"Adwar", "e3", "1", "Before", "0"},
        {"Adware", "3", "1", "Before", "1"},
        {"Adware", "3", "1", "Befora", "1"},
        {"adware", "3", "1", "Befora", "1"},
        {"adware", "3", "1", "", "1"},
        {longText, "3", "1", "", "1"},
        {longText, "3", "1", "", "1"},
        {longText + "x", "3", "1", "", "1"},
        {"Adware", "3", "1", "Before", "0"},
        {longText, longText, "1", "", "1"},
        {longText, longText, "2", "", "1"},
        {"Adware", "3", "1", "Before", "0"},
        // Where the bytes put together are the same, lengths and all, but split otherwise.
        {"x\x01", "y", "1", "Before", "0"},
        {"x", "\x01y", "1", "Before", "0"},
    };
    CResultRows table;
    PlainRows plain;
    int number = 0;
    for (const Tail& tail : tails) {
        std::array<std::string, scan_run::kColumns> parent;
        parent[0] = "Adware.Alike." + std::to_string(number++);
        std::copy(tail.begin(), tail.end(), parent.begin() + 1);
        const std::array<std::string_view, scan_run::kColumns> views = {parent[0], parent[1], parent[2],
                                                                        parent[3], parent[4], parent[5]};
        const std::array<std::string_view, 2> trace = {"C:\\a.exe", "File"};
        ASSERT_EQ(table.AddDetectionViews(views, {&trace, 1}), plain.Add(parent, {{"C:\\a.exe", "File"}}));
    }
    ExpectSame(table, plain, "tails alike");
}

// Thousands of column changes, enough for the table to copy its texts to new blocks several times, mixed
// with new detections, check marks and a clear: every row reads back as the plain list's.
TEST(ResultRows, ManyChangesKeepEveryRow) {
    std::mt19937 random(41);
    CResultRows table;
    PlainRows plain;
    auto text = [&](std::size_t most) {
        std::string t(random() % (most + 1), '\0');
        for (char& c : t)
            c = static_cast<char>(random() % 256);
        return t;
    };
    for (int round = 0; round < 3; ++round) {
        for (int step = 0; step < 2500; ++step) {
            const unsigned choice = random() % 10;
            if (choice < 2 || plain.rows.empty()) {
                std::array<std::string, scan_run::kColumns> parent;
                for (auto& column : parent)
                    column = text(24);
                std::vector<std::array<std::string, 2>> traces(random() % 4);
                for (auto& trace : traces)
                    trace = {text(80), text(8)};
                ASSERT_EQ(table.AddDetection(parent, traces), plain.Add(parent, traces));
            } else if (choice < 9) {
                const std::size_t row = random() % plain.rows.size();
                const auto column = static_cast<scan_run::Column>(random() % scan_run::kColumns);
                const std::string changed = text(1500);
                table.SetColumn(row, column, changed);
                plain.rows[row].columns[column] = changed;
            } else {
                const std::size_t row = random() % plain.rows.size();
                const bool checked = random() % 2 == 0;
                table.SetChecked(row, checked);
                plain.rows[row].checked = checked;
            }
        }
        // A few rows changed over and over: what they leave behind soon outweighs every row's texts.
        for (int change = 0; change < 2500; ++change) {
            const std::size_t row = random() % std::min<std::size_t>(plain.rows.size(), 8);
            const auto column = static_cast<scan_run::Column>(change % scan_run::kColumns);
            const std::string changed = std::string(1000, static_cast<char>('a' + change % 26));
            table.SetColumn(row, column, changed);
            plain.rows[row].columns[column] = changed;
        }
        ExpectSame(table, plain, "round " + std::to_string(round));
        table.SetCheckAll(round % 2 == 0);
        for (ResultRow& row : plain.rows)
            row.checked = round % 2 == 0;
        ExpectSame(table, plain, "after check all, round " + std::to_string(round));
        if (round == 1) {
            table.Clear();
            plain.rows.clear();
            EXPECT_TRUE(table.Empty());
            EXPECT_EQ(table.DetectionCount(), 0u);
        }
    }
}

} // namespace
